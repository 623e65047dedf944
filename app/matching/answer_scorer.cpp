#include "app/matching/answer_scorer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "app/matching/message_shape.h"
#include "app/matching/stop_words.h"
#include "app/matching/synonyms.h"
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
// Of that, an unknown word in a verb's form counts for this part: a deed no
// question names («даёте», «добавляете») says less of what is asked than a
// thing does.
constexpr double UnknownVerbShare = 0.5;
constexpr double MissedTopicFactor = 0.9;
// An object word: one that weighs at least this part of the question's
// rarest word. One named by the message and missing from a question that
// names another blocks that question.
constexpr double ObjectShare = 0.3;
// A question of one deed met by a message that names a thing beside it
// counts for this part of its score.
constexpr double OtherObjectFactor = 0.8;
// A word met through a stem of its root counts for this part of itself.
constexpr double RootFactor = 0.75;
// A question met by no word of the message as it was written, only by
// readings of them, counts for this part of its score.
constexpr double GuessFactor = 0.8;
// Met through synonym groups and no word of the question as written: the
// group says the two mean the same, less surely than the same word does.
// A message of that one phrase alone is the question whichever it is.
constexpr double GroupFactor = 0.85;
// An unknown word this many letters off a question's missing word may be
// that word misspelt, so it does not name another thing.
constexpr int UnknownTypoReach = 2;
constexpr qsizetype SameWordLetters = 3;

// The shortest word a typo is read in.
constexpr qsizetype MinTypoWord = 4;

bool HasLetter(const QString& S) {
  return std::any_of(S.cbegin(), S.cend(), [](QChar C) { return C.isLetter(); });
}

// Short words only: a longer one that is a letter off a stop word is as
// often a word of its own («доброй» / «добрый»).
constexpr qsizetype MaxMisspeltStopWord = 4;

bool IsMisspeltStopWord(const QString& W) {
  if (W.size() > MaxMisspeltStopWord) return false;
  // A letter left out, swapped or mistyped; not one more (a real word
  // such as «сок» is a stop word «со» and a letter).
  for (const QString& S : StopWords())
    if (S.size() >= W.size() && S.size() <= W.size() + 1 && EditDistance(W, S, 1) <= 1) return true;
  return false;
}

// What a diminutive's stem may be made of: «скидочк» of «скидк», «собачк» of
// «собак», «тортик» of «торт», «стаканчик» of «стакан». Only for stems long
// enough that what is left is still a word.
QStringList DiminutiveBases(const QString& Stem) {
  constexpr qsizetype MinBase = 3;
  QStringList Out;
  const auto Cut = [&](QStringView Suffix, QStringView Then) {
    if (Stem.size() - Suffix.size() >= MinBase && Stem.endsWith(Suffix))
      Out << Stem.left(Stem.size() - Suffix.size()) + Then.toString();
  };
  Cut(u"очк", u"к");
  Cut(u"ечк", u"к");
  if (Out.isEmpty()) Cut(u"чк", u"к");
  Cut(u"чик", u"");
  if (Out.isEmpty()) Cut(u"ик", u"");
  Cut(u"очек", u"ок");
  if (Out.isEmpty() && Stem.size() >= MinBase + 3) {
    Cut(u"ек", u"");
    Cut(u"ок", u"");
  }
  return Out;
}

}  // namespace

int TypoAllowance(const QString& Stem) {
  // A number one digit off is another number (a price, an order), not a
  // typo of it; nor are its neighbours kept for the look-up.
  if (!HasLetter(Stem)) return 0;
  return Stem.size() >= 8 ? 2 : Stem.size() >= MinTypoWord ? 1 : 0;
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

namespace {

constexpr quint64 FnvBasis = 14695981039346656037ULL;

quint64 FnvStep(quint64 H, QChar C) {
  return (H ^ C.unicode()) * 1099511628211ULL;
}

}  // namespace

quint64 Hash64(QStringView Text) {
  quint64 H = FnvBasis;
  for (const QChar C : Text) H = FnvStep(H, C);
  return H;
}

std::vector<quint64> DeletionHashes(const QString& Stem) {
  std::vector<quint64> Out;
  if (TypoAllowance(Stem) == 0) {
    // Too short to read as a typo itself, but a longer word one letter off
    // («кафэ», «кофэ») may be it misspelt.
    if (HasLetter(Stem)) Out.push_back(Hash64(Stem));
    return Out;
  }
  Out.reserve(static_cast<std::size_t>(Stem.size()) + 1);
  // The hash of the stem with letter I left out, from the hash of the
  // letters before it: no shorter copy is made (every message's unknown
  // word comes here, and every stem at load).
  quint64 Before = FnvBasis;
  for (qsizetype I = 0; I < Stem.size(); ++I) {
    quint64 H = Before;
    for (qsizetype J = I + 1; J < Stem.size(); ++J) H = FnvStep(H, Stem[J]);
    Out.push_back(H);
    Before = FnvStep(Before, Stem[I]);
  }
  Out.push_back(Before);
  return Out;
}

double TermWeight(qint64 Documents, int Df) {
  return std::log(1.0 + static_cast<double>(Documents) / std::max(Df, 1));
}

TMessageTerms MessageTerms(QStringView Text, TStemmer& Stemmer, const TTermTables& Tables) {
  TMessageTerms Out;
  QStringList Words, Stems;
  const QStringList All = SplitAnswerWords(Text.left(MaxScanChars), MaxWords);
  Words.reserve(All.size());
  Stems.reserve(All.size());
  for (const QString& W : All) {
    if (IsStopWord(W)) {
      Out.Addressed = Out.Addressed || IsAddressWord(W);
      continue;
    }
    Words << W;
    Stems << Stemmer.Stem(W);
  }
  // The operator's synonyms first: a phrase of a group is one term, the
  // group's, in the message as in the stored questions.
  std::vector<qsizetype> From;
  QStringList Terms = Tables.ApplySynonyms ? Tables.ApplySynonyms(Stems, &From) : Stems;
  // A group no question holds says nothing of any: its phrase is read as
  // its own words, which a question may hold («скидочки» when the
  // operator's «скидки» left the common group).
  if (!From.empty() && std::any_of(Terms.cbegin(), Terms.cend(), [&](const QString& T) {
        return TSynonymMap::IsGroupTerm(T) && !Tables.Find(T);
      })) {
    QStringList Read;
    std::vector<qsizetype> ReadFrom;
    for (qsizetype J = 0; J < Terms.size(); ++J) {
      const qsizetype Begin = From[static_cast<std::size_t>(J)];
      const qsizetype End =
          J + 1 < Terms.size() ? From[static_cast<std::size_t>(J + 1)] : Stems.size();
      if (!TSynonymMap::IsGroupTerm(Terms[J]) || Tables.Find(Terms[J])) {
        Read << Terms[J];
        ReadFrom.push_back(Begin);
        continue;
      }
      for (qsizetype K = Begin; K < End; ++K) {
        Read << Stems[K];
        ReadFrom.push_back(K);
      }
    }
    Terms = std::move(Read);
    From = std::move(ReadFrom);
  }
  // The words' own stems first: a guess for one word never takes the place
  // of another word's own stem.
  struct TSlot {
    QString Word, Stem;
    std::optional<TIndexTerm> Own;
  };
  // A message has a few dozen words at most: flat lists beat hash sets.
  std::vector<TSlot> Slots;
  Slots.reserve(static_cast<std::size_t>(Terms.size()));
  std::vector<qint64> Seen;
  const auto Met = [&Seen](qint64 Id) {
    if (std::find(Seen.cbegin(), Seen.cend(), Id) != Seen.cend()) return true;
    Seen.push_back(Id);
    return false;
  };
  for (qsizetype J = 0; J < Terms.size(); ++J) {
    const QString& S = Terms[J];
    if (std::any_of(Slots.cbegin(), Slots.cend(), [&S](const TSlot& T) { return T.Stem == S; }))
      continue;
    TSlot Slot{From.empty() ? Words[J] : Words[From[static_cast<std::size_t>(J)]], S,
               Tables.Find(S)};
    if (Slot.Own) Met(Slot.Own->Id);
    Slots.push_back(std::move(Slot));
  }
  Out.Slots = static_cast<int>(Slots.size());
  std::vector<std::pair<QString, TIndexTerm>> Near;
  std::vector<TIndexTerm> Roots;
  for (int Slot = 0; Slot < Out.Slots; ++Slot) {
    const auto& [W, S, Own] = Slots[static_cast<std::size_t>(Slot)];
    if (TSynonymMap::IsGroupTerm(S)) {
      if (Slot < 64 && IsDeedWord(W)) Out.DeedSlots |= quint64{1} << Slot;
      if (Tables.DescribeGroup) Out.Groups << Tables.DescribeGroup(S);
      // Its "word" is the group's term: the query asks for the group's words.
      if (Own)
        Out.Known.push_back({S, *Own, false, Slot, 1.0});
      else
        ++Out.Uncorrected;
      continue;
    }
    if (Slot < 64 && IsDeedWord(W)) Out.DeedSlots |= quint64{1} << Slot;
    bool Found = Own.has_value();
    if (Own) Out.Known.push_back({W, *Own, false, Slot, 1.0});
    // A short stem of a longer word («торы» / «тор») may still be a letter
    // short of a known one.
    if (!Own && (TypoAllowance(S) > 0 || (W.size() >= MinTypoWord && HasLetter(S)))) {
      // A typo one letter off a known stem stands for that stem.
      Near.clear();
      Tables.Near(S, Near);
      for (auto& [K, N] : Near) {
        if (std::find(Seen.cbegin(), Seen.cend(), N.Id) != Seen.cend() || EditDistance(S, K, 1) > 1)
          continue;
        Seen.push_back(N.Id);
        // The engine is asked for a stored word of that stem: the stem
        // itself, stemmed again there, may become another.
        QString Asked = N.Word;
        Out.Known.push_back({std::move(Asked), std::move(N), true, Slot, CorrectedFactor});
        Found = true;
      }
    }
    if (Tables.Roots && (Own || !Found)) {
      // Words of its root that the stemmer left apart.
      Roots.clear();
      Tables.Roots(W, S, Roots);
      for (TIndexTerm& R : Roots) {
        if (Met(R.Id)) continue;
        QString Asked = R.Word;
        Out.Known.push_back({std::move(Asked), std::move(R), true, Slot, RootFactor});
        Found = true;
      }
    }
    if (!Found) {
      // «тортик», «скидочка», «собачка»: the word its diminutive is made of.
      for (const QString& Base : DiminutiveBases(S))
        for (const QString& B : {Base, Stemmer.Stem(Base)}) {
          std::optional<TIndexTerm> R = Tables.Find(B);
          if (!R || Met(R->Id)) continue;
          QString Asked = R->Word;
          Out.Known.push_back({std::move(Asked), std::move(*R), true, Slot, RootFactor});
          Found = true;
        }
    }
    if (!Found) {
      // «гед», «кк», «ест»: a stop word misspelt says no more than the word;
      // but it may as well be a thing of its own («чай» / «чей»), which no
      // question lacking one may answer.
      Out.Unknown << W;
      if (!IsMisspeltStopWord(W)) {
        ++Out.Uncorrected;
        if (IsVerbForm(W)) ++Out.UncorrectedVerbs;
      }
    }
  }
  return Out;
}

std::vector<TMessageTerm> QueryTerms(const TMessageTerms& Message, const TTermTables& Tables) {
  // The rarest stems find the candidates; stems of many questions add
  // little to the score and would make the engine return a large part of
  // the table. The rarest one is always asked for.
  std::vector<TMessageTerm> Sorted = Message.Known;
  // A word of the message itself goes before a guess.
  std::sort(Sorted.begin(), Sorted.end(), [](const TMessageTerm& A, const TMessageTerm& B) {
    if (A.Corrected != B.Corrected) return B.Corrected;
    return A.Term.Df != B.Term.Df ? A.Term.Df < B.Term.Df : A.Term.Id < B.Term.Id;
  });
  std::vector<TMessageTerm> Out;
  qint64 Postings = 0;
  std::size_t Asked = 0;
  for (TMessageTerm& T : Sorted) {
    if (!Out.empty() && (Asked >= MaxQueryTerms || Postings + T.Term.Df > MaxCandidatePostings))
      break;
    Postings += T.Term.Df;
    ++Asked;
    // A synonym group is asked for by a word of each of its phrases.
    if (TSynonymMap::IsGroupTerm(T.Word) && Tables.GroupWords) {
      for (const QString& W : Tables.GroupWords(T.Word)) {
        TMessageTerm Each = T;
        Each.Word = W;
        Out.push_back(std::move(Each));
      }
      continue;
    }
    Out.push_back(std::move(T));
  }
  return Out;
}

std::vector<TScoredQuestion> RankCandidates(const TMessageTerms& Message,
                                            const std::vector<TCandidateTerms>& Candidates,
                                            qint64 Documents) {
  // The message's weight: each of its words once, at the weight of its
  // surest reading (its own stem, a typo's, a stem of its root), and the
  // words no question holds, which say the message is about something the
  // table does not answer.
  // A message has a handful of terms: a flat list is the fastest look-up.
  struct TWeighted {
    qint64 Id;
    double Weight;  // with the reading's factor
    double Factor;
    int Slot;
  };
  std::vector<TWeighted> Terms;
  Terms.reserve(Message.Known.size());
  std::vector<double> SlotWeight(static_cast<std::size_t>(Message.Slots), 0.0);
  std::vector<char> SlotOwn(static_cast<std::size_t>(Message.Slots), 0);
  // Of the message's own words, those that name a thing: a verb asks of a
  // deed («делаете», «пользуетесь») and names no other object.
  std::vector<char> SlotThing(static_cast<std::size_t>(Message.Slots), 0);
  for (const TMessageTerm& T : Message.Known) {
    const double W = TermWeight(Documents, T.Term.Df) * T.Factor;
    Terms.push_back({T.Term.Id, W, T.Factor, T.Slot});
    auto& Slot = SlotWeight[static_cast<std::size_t>(T.Slot)];
    Slot = std::max(Slot, W);
    // A word of the message's own, or a phrase of a synonym group as
    // written; the group's term names a kind of question rather than a
    // thing.
    if (!T.Corrected) {
      SlotOwn[static_cast<std::size_t>(T.Slot)] = TSynonymMap::IsGroupTerm(T.Word) ? 1 : 2;
      SlotThing[static_cast<std::size_t>(T.Slot)] =
          TSynonymMap::IsGroupTerm(T.Word) || IsVerbForm(T.Word) ? 0 : 1;
    }
  }
  double MessageTotal = 0;
  for (const double W : SlotWeight) MessageTotal += W;
  MessageTotal += (Message.Uncorrected - (1 - UnknownVerbShare) * Message.UncorrectedVerbs) *
                  UnknownFactor * std::log(1.0 + static_cast<double>(Documents));
  // The candidates' stems are mostly of a few questions each: their weights
  // are worked out once per count, not once per candidate.
  std::array<double, 64> WeightByDf;
  WeightByDf.fill(-1);
  const auto Weight = [&](int Df) {
    if (Df < 0 || static_cast<std::size_t>(Df) >= WeightByDf.size())
      return TermWeight(Documents, Df);
    double& W = WeightByDf[static_cast<std::size_t>(Df)];
    if (W < 0) W = TermWeight(Documents, Df);
    return W;
  };
  std::vector<TScoredQuestion> Scored;
  Scored.reserve(Candidates.size());
  std::vector<double> SlotHit(SlotWeight.size());
  std::vector<double> TermHit;  // of the question's terms: the factor each is met with
  const auto Find = [&Terms](qint64 Id) {
    return std::find_if(Terms.cbegin(), Terms.cend(),
                        [Id](const TWeighted& T) { return T.Id == Id; });
  };
  for (const TCandidateTerms& C : Candidates) {
    if (C.MenuChoice) continue;
    std::fill(SlotHit.begin(), SlotHit.end(), 0.0);
    TermHit.assign(C.Terms.size(), 0.0);
    for (std::size_t I = 0; I < C.Terms.size(); ++I) {
      const auto M = Find(C.Terms[I].Id);
      if (M == Terms.cend()) continue;
      TermHit[I] = M->Factor;
      auto& Hit = SlotHit[static_cast<std::size_t>(M->Slot)];
      Hit = std::max(Hit, M->Weight);
    }
    // A group the question says in several words meets the message's
    // phrase of it as a whole.
    for (const TCandidateTerms::TGroup& G : C.Groups) {
      const auto M = Find(G.Id);
      if (M == Terms.cend()) continue;
      for (const int I : G.Covers)
        if (I >= 0 && static_cast<std::size_t>(I) < TermHit.size())
          TermHit[static_cast<std::size_t>(I)] = 1.0;
      auto& Hit = SlotHit[static_cast<std::size_t>(M->Slot)];
      Hit = std::max(Hit, M->Weight);
    }
    double DocTotal = 0, DocHit = 0, TopW = 0, DocMissed = 0;
    bool TopHit = false;
    for (std::size_t I = 0; I < C.Terms.size(); ++I) {
      const double W = Weight(C.Terms[I].Df);
      DocTotal += W;
      DocHit += TermHit[I] * W;
      if (W > TopW) {
        TopW = W;
        TopHit = TermHit[I] > 0;
      }
      if (TermHit[I] == 0) DocMissed = std::max(DocMissed, W);
    }
    if (DocTotal <= 0) continue;
    double MessageHit = 0, MessageMissed = 0;
    char OwnHit = 0;  // the surest of the slots met: 2 a word, 1 a group, 0 a guess
    for (std::size_t I = 0; I < SlotHit.size(); ++I) {
      MessageHit += SlotHit[I];
      if (SlotHit[I] == 0 && SlotThing[I]) MessageMissed = std::max(MessageMissed, SlotWeight[I]);
      if (SlotHit[I] > 0) OwnHit = std::max(OwnHit, SlotOwn[I]);
    }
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
    // Met only through guesses (typos, roots), no word as written.
    if (OwnHit == 0) Score *= GuessFactor;
    if (OwnHit == 1 && Message.Slots > 1) Score *= GroupFactor;
    // The message names a thing another question holds, and this question
    // a thing the message does not: the same action about another object
    // («замена счётчика воды» / «замена счётчика газа»). It blocks.
    // A word no question holds is such a thing too («сколько весит слон?»),
    // unless it may be the missing word itself, misspelt beyond the typo
    // reading's reach or in a form of its own («торы», «пришёл» / «приходит»),
    // or a phrase of a missing synonym group.
    const auto OtherThing = [&](const QString& U) {
      if (IsVerbForm(U)) return false;
      for (std::size_t I = 0; I < C.Terms.size(); ++I) {
        const QString& Lacked = C.Terms[I].Word;
        if (TermHit[I] > 0 || Weight(C.Terms[I].Df) < ObjectShare * TopW) continue;
        if (TSynonymMap::IsGroupTerm(Lacked) ||
            QStringView(U).left(SameWordLetters) == QStringView(Lacked).left(SameWordLetters) ||
            EditDistance(U, Lacked, UnknownTypoReach) <= UnknownTypoReach)
          return false;
      }
      return true;
    };
    // A question of one deed, all of it met, and a message that names a
    // thing beside it: the question's object is the business itself («Как к
    // вам проехать?»), the message's another («как проехать на вокзал?»),
    // unless it speaks to the business too («как к вам проехать от
    // вокзала»). A qualifier or a stop word misspelt names no thing.
    if (C.Terms.size() == 1 && DocMissed == 0 && Message.DeedSlots != 0 && !Message.Addressed &&
        Message.Slots > 1) {
      bool MetDeed = false, Thing = false;
      for (std::size_t I = 0; I < SlotHit.size(); ++I) {
        if (SlotHit[I] > 0)
          MetDeed = MetDeed || (I < 64 && (Message.DeedSlots >> I & 1));
        else if (SlotThing[I] && SlotWeight[I] > 0)
          Thing = true;
      }
      for (const QString& U : Message.Unknown)
        Thing = Thing || !(IsMisspeltStopWord(U) || IsAdjectiveForm(U) || IsVerbForm(U));
      if (MetDeed && Thing) Score *= OtherObjectFactor;
    }
    // The cheap test first: the scan of the unknown words reads every term.
    if (DocMissed >= ObjectShare * TopW &&
        (MessageMissed >= ObjectShare * TopW ||
         std::any_of(Message.Unknown.cbegin(), Message.Unknown.cend(), OtherThing)))
      Score = 0;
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
