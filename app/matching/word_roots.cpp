#include "app/matching/word_roots.h"

#include <algorithm>
#include <optional>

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

bool IsVowel(QChar C) {
  return QStringView(u"аеёиоуыэюя").contains(C);
}

}  // namespace

bool ShareRoot(const TWordForm& A, const TWordForm& B) {
  const qsizetype Common = CommonLetters(A.Word, B.Word);
  if (A.Stem == B.Stem || Common < MinRootLetters) return false;
  // A whole word that ends in a vowel and goes on in another with a
  // consonant is that word and another root («завтра» / «завтрак», «пицца»
  // / «пиццерия»), not one of its forms.
  const TWordForm& Short = A.Word.size() <= B.Word.size() ? A : B;
  const TWordForm& Long = &Short == &A ? B : A;
  if (Common == Short.Word.size() && Long.Word.size() > Common && IsVowel(Short.Word.back()) &&
      !IsVowel(Long.Word[Common]))
    return false;
  // The stems part at most at their last two letters («доставк» /
  // «доставля»), or one begins the other word («зап» / «записаться»).
  const qsizetype Shorter = std::min(A.Stem.size(), B.Stem.size());
  return Common >= Shorter - 2 || (!A.Stem.isEmpty() && B.Word.startsWith(A.Stem)) ||
         (!B.Stem.isEmpty() && A.Word.startsWith(B.Stem));
}

namespace {

std::optional<TWordForm> WithoutPrefix(const TWordForm& Form) {
  // The verbs' prefixes that make a noun's verb («бронь» / «забронировать»,
  // «регистрация» / «зарегистрироваться»); what is left must still be a
  // long word.
  static const char16_t* const Prefixes[] = {u"пере", u"при", u"про", u"под", u"раз", u"рас",
                                             u"за",   u"на",  u"по",  u"от",  u"вы",  u"об"};
  for (const char16_t* P : Prefixes) {
    const QStringView Prefix(P);
    if (Form.Word.size() - Prefix.size() >= MinRootLetters + 1 && Form.Word.startsWith(Prefix) &&
        Form.Stem.startsWith(Prefix))
      return TWordForm{Form.Word.mid(Prefix.size()), Form.Stem.mid(Prefix.size())};
  }
  return std::nullopt;
}

}  // namespace

std::vector<TWordForm> RootForms(const TWordForm& Form) {
  if (Form.Word.size() < MinRootLetters) return {};
  std::vector<TWordForm> Out{Form};
  if (std::optional<TWordForm> Bare = WithoutPrefix(Form)) Out.push_back(std::move(*Bare));
  return Out;
}

void TRootIndex::Add(const TWordForm& Form, int Id) {
  for (TWordForm& F : RootForms(Form)) FSorted.push_back({std::move(F), Id});
}

void TRootIndex::Finish() {
  std::sort(FSorted.begin(), FSorted.end(),
            [](const TEntry& A, const TEntry& B) { return A.Form.Word < B.Form.Word; });
}

std::vector<int> TRootIndex::Near(const TWordForm& Form, std::size_t Max) const {
  if (Form.Word.size() < MinRootLetters) return {};
  std::vector<std::pair<qsizetype, int>> Found;  // shared letters, id
  auto Scan = [&](const TWordForm& Probe) {
    const QStringView Root = QStringView(Probe.Word).left(MinRootLetters);
    auto It = std::lower_bound(
        FSorted.begin(), FSorted.end(), Root,
        [](const TEntry& E, QStringView R) { return QStringView(E.Form.Word) < R; });
    for (int Seen = 0; It != FSorted.end() && It->Form.Word.startsWith(Root) && Seen < MaxScan;
         ++It, ++Seen)
      if (ShareRoot(Probe, It->Form) && It->Form.Stem != Form.Stem)
        Found.emplace_back(CommonLetters(Probe.Word, It->Form.Word), It->Id);
  };
  Scan(Form);
  if (const std::optional<TWordForm> Bare = WithoutPrefix(Form)) Scan(*Bare);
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
