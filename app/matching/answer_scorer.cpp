#include "app/matching/answer_scorer.h"

#include <QSet>
#include <algorithm>
#include <cmath>
#include <string_view>

#include "app/matching/stop_words.h"
#include "app/matching/text_normalize.h"

namespace mrimbot::scorer {
namespace {

constexpr std::size_t MaxQueryTerms = 2;
// The questions the engine may rank for one message, summed over its terms.
constexpr qint64 MaxCandidatePostings = 64;
// A typo read as a known word counts a little less than the word itself.
constexpr double CorrectedFactor = 0.8;
// A word no stored question holds counts against the message at this part of
// the weight of the rarest word.
constexpr double UnknownFactor = 0.75;
constexpr double MissedTopicFactor = 0.9;

}  // namespace

int TypoAllowance(const QString& Stem) {
  return Stem.size() >= 8 ? 2 : Stem.size() >= 4 ? 1 : 0;
}

int EditDistance(const QString& AText, const QString& BText, int Max) {
  const std::u16string_view A(reinterpret_cast<const char16_t*>(AText.utf16()),
                              static_cast<std::size_t>(AText.size()));
  const std::u16string_view B(reinterpret_cast<const char16_t*>(BText.utf16()),
                              static_cast<std::size_t>(BText.size()));
  const std::size_t N = A.size(), M = B.size();
  if ((N > M ? N - M : M - N) > static_cast<std::size_t>(Max)) return Max + 1;
  std::vector<int> Prev2(M + 1), Prev(M + 1), Cur(M + 1);
  for (std::size_t J = 0; J <= M; ++J) Prev[J] = static_cast<int>(J);
  for (std::size_t I = 1; I <= N; ++I) {
    Cur[0] = static_cast<int>(I);
    int RowMin = Cur[0];
    for (std::size_t J = 1; J <= M; ++J) {
      const int Cost = A[I - 1] == B[J - 1] ? 0 : 1;
      Cur[J] = std::min({Prev[J] + 1, Cur[J - 1] + 1, Prev[J - 1] + Cost});
      if (I > 1 && J > 1 && A[I - 1] == B[J - 2] && A[I - 2] == B[J - 1])
        Cur[J] = std::min(Cur[J], Prev2[J - 2] + 1);
      RowMin = std::min(RowMin, Cur[J]);
    }
    if (RowMin > Max) return Max + 1;
    std::swap(Prev2, Prev);
    std::swap(Prev, Cur);
  }
  return Prev[M];
}

quint64 Hash64(QStringView Text) {
  quint64 H = 14695981039346656037ULL;
  for (const QChar C : Text) {
    H ^= C.unicode();
    H *= 1099511628211ULL;
  }
  return H;
}

std::vector<quint64> DeletionHashes(const QString& Stem) {
  std::vector<quint64> Out;
  if (TypoAllowance(Stem) == 0) return Out;
  Out.reserve(static_cast<std::size_t>(Stem.size()) + 1);
  for (qsizetype I = 0; I < Stem.size(); ++I) {
    QString Shorter = Stem;
    Shorter.remove(I, 1);
    Out.push_back(Hash64(Shorter));
  }
  Out.push_back(Hash64(Stem));
  return Out;
}

double TermWeight(qint64 Documents, int Df) {
  return std::log(1.0 + static_cast<double>(Documents) / std::max(Df, 1));
}

TMessageTerms MessageTerms(QStringView Text, TStemmer& Stemmer, const TTermTables& Tables) {
  // The message's stems: known ones (held by some question), and unknown
  // ones, kept for typo matching.
  TMessageTerms Out;
  QStringList Unknown;
  QSet<QString> Seen;
  for (const QString& W : SplitAnswerWords(Text.left(MaxScanChars), MaxWords)) {
    if (IsStopWord(W)) continue;
    const QString S = Stemmer.Stem(W);
    if (Seen.contains(S)) continue;
    Seen.insert(S);
    if (std::optional<TIndexTerm> T = Tables.Find(S))
      Out.Known.push_back({W, std::move(*T), false});
    else
      Unknown << S;
  }
  // A typo one letter off a known stem stands for that stem.
  std::vector<std::pair<QString, TIndexTerm>> Near;
  for (const QString& U : Unknown) {
    bool Found = false;
    if (TypoAllowance(U) > 0) {
      Near.clear();
      Tables.Near(U, Near);
      for (auto& [K, T] : Near) {
        if (Seen.contains(K) || EditDistance(U, K, 1) > 1) continue;
        Seen.insert(K);
        // The engine is asked for a stored word of that stem: the stem
        // itself, stemmed again there, may become another.
        QString Word = T.Word;
        Out.Known.push_back({std::move(Word), std::move(T), true});
        Found = true;
      }
    }
    if (!Found) ++Out.Uncorrected;
  }
  return Out;
}

std::vector<TMessageTerm> QueryTerms(const TMessageTerms& Message) {
  // The rarest stems find the candidates; stems of many questions add
  // little to the score and would make the engine return a large part of
  // the table. The rarest one is always asked for.
  std::vector<TMessageTerm> Sorted = Message.Known;
  // A word of the message itself goes before a typo's reading, which is a
  // guess.
  std::sort(Sorted.begin(), Sorted.end(), [](const TMessageTerm& A, const TMessageTerm& B) {
    if (A.Corrected != B.Corrected) return B.Corrected;
    return A.Term.Df != B.Term.Df ? A.Term.Df < B.Term.Df : A.Term.Id < B.Term.Id;
  });
  std::vector<TMessageTerm> Out;
  qint64 Postings = 0;
  for (TMessageTerm& T : Sorted) {
    if (!Out.empty() &&
        (Out.size() >= MaxQueryTerms || Postings + T.Term.Df > MaxCandidatePostings))
      break;
    Postings += T.Term.Df;
    Out.push_back(std::move(T));
  }
  return Out;
}

std::vector<TScoredQuestion> RankCandidates(const TMessageTerms& Message,
                                            const std::vector<TCandidateTerms>& Candidates,
                                            qint64 Documents) {
  // The message's weight: its known stems, the typos read as known stems (a
  // little less sure), and the words no question holds, which say the
  // message is about something the table does not answer.
  // A message has a handful of terms: a flat list is the fastest look-up.
  struct TWeighted {
    qint64 Id;
    double Weight;
    bool Corrected;
  };
  std::vector<TWeighted> Terms;
  Terms.reserve(Message.Known.size());
  double MessageTotal = 0;
  for (const TMessageTerm& T : Message.Known) {
    const double W = TermWeight(Documents, T.Term.Df) * (T.Corrected ? CorrectedFactor : 1.0);
    Terms.push_back({T.Term.Id, W, T.Corrected});
    MessageTotal += W;
  }
  MessageTotal +=
      Message.Uncorrected * UnknownFactor * std::log(1.0 + static_cast<double>(Documents));
  std::vector<TScoredQuestion> Scored;
  Scored.reserve(Candidates.size());
  for (const TCandidateTerms& C : Candidates) {
    double DocTotal = 0, DocHit = 0, MessageHit = 0, TopW = 0;
    bool TopHit = false;
    for (const TIndexTerm& Term : C.Terms) {
      const double W = TermWeight(Documents, Term.Df);
      DocTotal += W;
      const auto M = std::find_if(Terms.cbegin(), Terms.cend(),
                                  [&Term](const TWeighted& T) { return T.Id == Term.Id; });
      if (W > TopW) {
        TopW = W;
        TopHit = M != Terms.cend();
      }
      if (M != Terms.cend()) {
        DocHit += M->Corrected ? CorrectedFactor * W : W;
        MessageHit += M->Weight;
      }
    }
    if (DocTotal <= 0) continue;
    // How much of the stored question the message covers, and how much of
    // the message the question explains, taken together as their harmonic
    // mean: a question inside a longer message still answers, a message
    // about something else that shares a word or two does not.
    const double Covered = DocHit / DocTotal;
    const double Explained = MessageTotal > 0 ? MessageHit / MessageTotal : 1.0;
    double Score = Covered + Explained > 0 ? 2 * Covered * Explained / (Covered + Explained) : 0.0;
    // The question's rarest word is what it is about; without it the rest
    // is seldom the same question.
    if (!TopHit) Score *= MissedTopicFactor;
    Scored.push_back({C.Id, Score});
  }
  // Ties go to the lower id, which is the earlier text on either engine.
  const auto Better = [](const TScoredQuestion& A, const TScoredQuestion& B) {
    return A.Score != B.Score ? A.Score > B.Score : A.Id < B.Id;
  };
  const std::size_t Top = std::min<std::size_t>(2, Scored.size());
  std::partial_sort(Scored.begin(), Scored.begin() + static_cast<std::ptrdiff_t>(Top), Scored.end(),
                    Better);
  Scored.resize(Top);
  return Scored;
}

}  // namespace mrimbot::scorer
