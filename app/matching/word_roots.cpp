#include "app/matching/word_roots.h"

#include <algorithm>

namespace mrimbot {
namespace {

qsizetype CommonLetters(QStringView A, QStringView B) {
  qsizetype N = 0;
  while (N < A.size() && N < B.size() && A[N] == B[N] && A[N].isLetter()) ++N;
  return N;
}

// Scanning the words of one beginning stops here: a beginning that many
// words share says little about any of them.
constexpr int MaxScan = 64;

}  // namespace

bool ShareRoot(const TWordForm& A, const TWordForm& B) {
  const qsizetype Common = CommonLetters(A.Word, B.Word);
  if (A.Stem == B.Stem || Common < MinRootLetters) return false;
  // The stems part at most at their last two letters («доставк» /
  // «доставля»), or one begins the other word («зап» / «записаться»).
  const qsizetype Shorter = std::min(A.Stem.size(), B.Stem.size());
  return Common >= Shorter - 2 || (!A.Stem.isEmpty() && B.Word.startsWith(A.Stem)) ||
         (!B.Stem.isEmpty() && A.Word.startsWith(B.Stem));
}

void TRootIndex::Add(const TWordForm& Form, int Id) {
  if (Form.Word.size() >= MinRootLetters) FSorted.push_back({Form, Id});
}

void TRootIndex::Finish() {
  std::sort(FSorted.begin(), FSorted.end(),
            [](const TEntry& A, const TEntry& B) { return A.Form.Word < B.Form.Word; });
}

std::vector<int> TRootIndex::Near(const TWordForm& Form, std::size_t Max) const {
  if (Form.Word.size() < MinRootLetters) return {};
  const QStringView Root = QStringView(Form.Word).left(MinRootLetters);
  auto It =
      std::lower_bound(FSorted.begin(), FSorted.end(), Root,
                       [](const TEntry& E, QStringView R) { return QStringView(E.Form.Word) < R; });
  std::vector<std::pair<qsizetype, int>> Found;  // shared letters, id
  for (int Seen = 0; It != FSorted.end() && It->Form.Word.startsWith(Root) && Seen < MaxScan;
       ++It, ++Seen)
    if (ShareRoot(Form, It->Form))
      Found.emplace_back(CommonLetters(Form.Word, It->Form.Word), It->Id);
  std::stable_sort(Found.begin(), Found.end(),
                   [](const auto& A, const auto& B) { return A.first > B.first; });
  std::vector<int> Ids;
  for (const auto& [Letters, Id] : Found) {
    if (Ids.size() >= Max) break;
    if (std::find(Ids.begin(), Ids.end(), Id) == Ids.end()) Ids.push_back(Id);
  }
  return Ids;
}

}  // namespace mrimbot
