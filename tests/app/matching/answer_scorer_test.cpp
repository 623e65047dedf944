// The full-text ranking without a database: term tables of the test's own,
// built from the same stemmer the index uses.

#include "app/matching/answer_scorer.h"
#include "app/matching/synonyms.h"

#include <gtest/gtest.h>

#include <QHash>
#include <algorithm>

namespace mrimbot {
namespace {

// Questions as lists of words; stem ids and document frequencies as an
// index built from them would hold them.
class TTables {
 public:
  explicit TTables(const std::vector<QStringList>& Questions) {
    for (const QStringList& Q : Questions) {
      TCandidateTerms Doc;
      Doc.Id = static_cast<qint64>(FDocs.size()) + 1;
      for (const QString& W : Q) {
        const QString S = FStemmer.Stem(W);
        if (!FTerms.contains(S)) FTerms.insert(S, {FTerms.size() + 1, 0, W});
        ++FTerms[S].Df;
        Doc.Terms.push_back({FTerms[S].Id, 0, W});
      }
      FDocs.push_back(Doc);
    }
    for (TCandidateTerms& D : FDocs)
      for (TIndexTerm& T : D.Terms)
        for (const TIndexTerm& K : FTerms)
          if (K.Id == T.Id) T.Df = K.Df;
  }

  TTermTables Tables() const {
    TTermTables T;
    T.Documents = static_cast<qint64>(FDocs.size());
    T.Find = [this](const QString& Stem) -> std::optional<TIndexTerm> {
      const auto It = FTerms.constFind(Stem);
      return It == FTerms.constEnd() ? std::nullopt : std::optional<TIndexTerm>(*It);
    };
    // Every known stem: the scorer checks the distance itself.
    T.Near = [this](const QString&, std::vector<std::pair<QString, TIndexTerm>>& Near) {
      for (auto It = FTerms.cbegin(); It != FTerms.cend(); ++It) Near.emplace_back(It.key(), *It);
    };
    return T;
  }
  TMessageTerms Message(const QString& Text) {
    return scorer::MessageTerms(Text, FStemmer, Tables());
  }
  const std::vector<TCandidateTerms>& Docs() const { return FDocs; }

 private:
  TStemmer FStemmer;
  QHash<QString, TIndexTerm> FTerms;
  std::vector<TCandidateTerms> FDocs;
};

TEST(AnswerScorer, MessageTermsSkipStopWordsRepeatsAndReadTyposAsKnownStems) {
  TTables T({{QStringLiteral("доставка"), QStringLiteral("цена")},
             {QStringLiteral("торт"), QStringLiteral("шоколадный")},
             {QStringLiteral("заказ"), QStringLiteral("12345")},
             {QStringLiteral("кафе")}});
  const struct {
    const char* Text;
    int Known, Corrected, Uncorrected;
  } Cases[] = {
      {"кафэ", 1, 1, 0},                    // a short known stem misspelt in a longer word
      {"торы", 1, 1, 0},                    // a short stem of a word long enough for a typo
      {"тортик", 1, 1, 0},                  // a diminutive, of a known word
      {"котик", 0, 0, 1},                   // of none
      {"сколько стоит доставка", 1, 0, 2},  // "сколько" is no stop word, "стоит" unknown
      {"доставка доставки доставку", 1, 0, 0},  // one stem however often
      {"пожалуйста доставка", 1, 0, 0},         // a stop word counts for nothing
      {"доствка", 1, 1, 0},                     // a letter missing
      {"шоколадный трот", 2, 1, 0},             // two letters swapped
      {"сок", 0, 0, 1},                         // too short to read as another word
      {"12346", 0, 0, 1},                       // another number, not a typo of one
      {"гед доставка", 1, 0, 0},                // a short stop word misspelt: nothing
      {"кк доставка", 1, 0, 0},
      {"доброй", 0, 0, 1},  // a longer one may be a word of its own
      {"", 0, 0, 0},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    const TMessageTerms M = T.Message(QString::fromUtf8(C.Text));
    EXPECT_EQ(static_cast<int>(M.Known.size()), C.Known);
    int Corrected = 0;
    for (const TMessageTerm& K : M.Known) Corrected += K.Corrected ? 1 : 0;
    EXPECT_EQ(Corrected, C.Corrected);
    EXPECT_EQ(M.Uncorrected, C.Uncorrected);
  }
  // A typo's reading asks the engine for a stored word, not the typo.
  const TMessageTerms Typo = T.Message(QStringLiteral("доствка"));
  ASSERT_EQ(Typo.Known.size(), 1u);
  EXPECT_EQ(Typo.Known[0].Word, QStringLiteral("доставка"));
}

// The look-up side of the typo reading: a word one letter off a stored stem
// shares a hash with it, a short stored stem included; a number none.
TEST(AnswerScorer, DeletionHashesMeetTypos) {
  const auto Meet = [](const char* Typo, const char* Stored) {
    const std::vector<quint64> A = scorer::DeletionHashes(QString::fromUtf8(Typo)),
                               B = scorer::DeletionHashes(QString::fromUtf8(Stored));
    return std::any_of(A.begin(), A.end(),
                       [&](quint64 H) { return std::find(B.begin(), B.end(), H) != B.end(); });
  };
  EXPECT_TRUE(Meet("доствк", "доставк"));
  EXPECT_TRUE(Meet("кафэ", "каф"));
  EXPECT_TRUE(Meet("тор", "торт"));
  EXPECT_FALSE(Meet("кафэ", "кот"));
  EXPECT_TRUE(scorer::DeletionHashes(QStringLiteral("12")).empty());
}

TEST(AnswerScorer, QueryTermsAreTheRarestAndAlwaysOne) {
  auto Term = [](qint64 Id, int Df, bool Corrected = false) {
    return TMessageTerm{QString::number(Id), {Id, Df, {}}, Corrected};
  };
  const struct {
    const char* Name;
    std::vector<TMessageTerm> Known;
    std::vector<qint64> Asked;
  } Cases[] = {
      {"rarest two", {Term(1, 30), Term(2, 3), Term(3, 10)}, {2, 3}},
      {"a common word after a rare one is left out", {Term(1, 5), Term(2, 60)}, {1}},
      {"the rarest always, however common", {Term(1, 500), Term(2, 900)}, {1}},
      {"a typo's reading after the message's own words", {Term(1, 2, true), Term(2, 9)}, {2, 1}},
      {"equal counts by id", {Term(7, 4), Term(3, 4)}, {3, 7}},
      {"nothing known", {}, {}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<qint64> Asked;
    for (const TMessageTerm& T : scorer::QueryTerms({C.Known, 0, 0, {}, {}}, {}))
      Asked.push_back(T.Term.Id);
    EXPECT_EQ(Asked, C.Asked);
  }
}

TEST(AnswerScorer, RankingPrefersTheQuestionTheMessageCovers) {
  TTables T({{QStringLiteral("доставка"), QStringLiteral("цена")},
             {QStringLiteral("доставка"), QStringLiteral("время")},
             {QStringLiteral("торт"), QStringLiteral("цена")},
             {QStringLiteral("доставка"), QStringLiteral("цена")}});
  const auto Rank = [&](const char* Text) {
    return scorer::RankCandidates(T.Message(QString::fromUtf8(Text)), T.Docs(),
                                  static_cast<qint64>(T.Docs().size()));
  };
  // The whole question asked: a full score; its twin ties and loses on id.
  auto Top = Rank("цена доставки");
  ASSERT_EQ(Top.size(), 2u);
  EXPECT_EQ(Top[0].Id, 1);
  EXPECT_DOUBLE_EQ(Top[0].Score, 1.0);
  EXPECT_EQ(Top[1].Id, 4);
  EXPECT_DOUBLE_EQ(Top[1].Score, 1.0);
  // Words no question holds weigh against every candidate; a deed less
  // than a thing.
  Top = Rank("цена доставки на луну");
  ASSERT_FALSE(Top.empty());
  EXPECT_LT(Top[0].Score, 1.0);
  EXPECT_GT(Top[0].Score, 0.5);
  EXPECT_GT(Rank("цена доставки добавляете")[0].Score, Top[0].Score);
  // Without the question's rarest word the rest seldom is the same question.
  Top = Rank("время");
  ASSERT_FALSE(Top.empty());
  EXPECT_EQ(Top[0].Id, 2);
  EXPECT_TRUE(Rank("").empty() || Rank("")[0].Score == 0.0);
  EXPECT_TRUE(scorer::RankCandidates(T.Message(QStringLiteral("цена")), {}, 4).empty());
}

TEST(AnswerScorer, AWordNoQuestionHoldsIsAnotherThingUnlessItMayBeTheMissingOne) {
  TTables T({{QStringLiteral("весит"), QStringLiteral("торт")},
             {QStringLiteral("хранить"), QStringLiteral("торт")},
             {QStringLiteral("хранить"), QStringLiteral("хлеб")},
             {QStringLiteral("доставка"), QStringLiteral("цена")},
             {QStringLiteral("делаете"), QStringLiteral("надпись")}});
  const struct {
    const char* Text;
    bool Blocked;
  } Cases[] = {
      {"весит слон", true},
      {"весит кирпич", true},
      {"весит хлеб", true},
      // A short word one letter off a stop word may still be a thing.
      {"весит чай", true},
      // A verb asks of a deed and names no other thing, known or not.
      {"весит делаете", false},
      {"весит добавляете", false},
      // The missing word misspelt past the typo reading, or in another form.
      {"весит торы", false},
      {"весит тортище", false},
      // Nothing the message names beside the question's own words.
      {"весит", false},
  };
  for (const auto& C : Cases) {
    const auto Top = scorer::RankCandidates(T.Message(QString::fromUtf8(C.Text)), {T.Docs()[0]},
                                            static_cast<qint64>(T.Docs().size()));
    ASSERT_EQ(Top.size(), 1u) << C.Text;
    EXPECT_EQ(Top[0].Score == 0.0, C.Blocked) << C.Text << " " << Top[0].Score;
  }
}

// A synonym group no question holds would hide the words of its phrase from
// the questions that hold them.
TEST(AnswerScorer, AGroupNoQuestionHoldsIsReadAsItsOwnWords) {
  TTables T({{QStringLiteral("скидки")}, {QStringLiteral("электронной"), QStringLiteral("почты")}});
  TStemmer S;
  TSynonymMap Map;
  Map.Build({{-1, {QStringLiteral("скидочка"), QStringLiteral("распродажа")}},
             {-2, {QStringLiteral("электронная почта"), QStringLiteral("имейл")}}},
            S);
  TTermTables Tables = T.Tables();
  Tables.ApplySynonyms = [&Map](const QStringList& Stems, std::vector<qsizetype>* From) {
    return Map.Apply(Stems, From);
  };
  const struct {
    const char* Text;
    int Known, Uncorrected;
  } Cases[] = {
      {"скидочки есть", 1, 0},      // the diminutive's word, through the group's phrase
      {"электронная почта", 2, 0},  // both words of a phrase of two
      {"имейл", 0, 1},              // a phrase with no word of a question
      {"распродажа скидки", 1, 1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    const TMessageTerms M = scorer::MessageTerms(QString::fromUtf8(C.Text), S, Tables);
    EXPECT_EQ(static_cast<int>(M.Known.size()), C.Known);
    EXPECT_EQ(M.Uncorrected, C.Uncorrected);
  }
}

// A question of one deed names its object by speaking to the business; a
// message that names another thing beside that deed asks of that thing.
TEST(AnswerScorer, AQuestionOfOneDeedAndAMessageNamingAThingBesideIt) {
  TTables T({{QStringLiteral("проехать")}, {QStringLiteral("парковка")}, {QStringLiteral("торт")}});
  const struct {
    const char* Text;
    std::size_t Question;
    bool Lower;
  } Cases[] = {
      {"как проехать на вокзал", 0, true},
      {"как проехать к торту", 0, true},            // a thing another question holds
      {"как к вам проехать от вокзала", 0, false},  // speaks to the business
      {"как проехать гед", 0, false},               // a stop word misspelt
      {"как проехать центральной", 0, false},       // a qualifier
      {"парковка для машины", 1, false},            // a question of a thing
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    const auto Rank = [&](const QString& M) {
      const auto Top = scorer::RankCandidates(T.Message(M), {T.Docs()[C.Question]},
                                              static_cast<qint64>(T.Docs().size()));
      return Top.empty() ? 0.0 : Top[0].Score;
    };
    // The same message spoken to the business («вам» is a stop word and
    // weighs nothing) is the question with another thing beside it.
    const double Score = Rank(QString::fromUtf8(C.Text));
    const double Addressed = Rank(QString::fromUtf8(C.Text) + QStringLiteral(" вам"));
    EXPECT_GT(Score, 0.0);
    if (C.Lower)
      EXPECT_LT(Score, Addressed);
    else
      EXPECT_DOUBLE_EQ(Score, Addressed);
  }
}

TEST(AnswerScorer, EditDistanceCountsASwapAsOneAndStopsEarly) {
  const struct {
    const char* A;
    const char* B;
    int Max, Distance;
  } Cases[] = {
      {"доставка", "доставка", 1, 0},
      {"доставка", "доствака", 1, 1},
      {"доставка", "доствка", 1, 1},
      {"доставка", "дост", 1, 2},
      {"", "а", 1, 1},
      {"абвгд", "вгдеж", 2, 3},
  };
  // Past Max only "more than Max" is promised.
  for (const auto& C : Cases)
    EXPECT_EQ(std::min(scorer::EditDistance(QString::fromUtf8(C.A), QString::fromUtf8(C.B), C.Max),
                       C.Max + 1),
              C.Distance)
        << C.A << " / " << C.B;
}

// A typo one letter off meets a stem where one of them, a letter dropped,
// hashes as the other: the stem's own hash and one per letter dropped.
TEST(AnswerScorer, DeletionHashesAreThoseOfTheStemAndEachShorterCopy) {
  for (const char* Text : {"торт", "доставка", "ёлочн", "abcdefgh"}) {
    const QString Stem = QString::fromUtf8(Text);
    std::vector<quint64> Want;
    for (qsizetype I = 0; I < Stem.size(); ++I)
      Want.push_back(scorer::Hash64(QString(Stem).remove(I, 1)));
    Want.push_back(scorer::Hash64(Stem));
    EXPECT_EQ(scorer::DeletionHashes(Stem), Want) << Text;
  }
  // Too short to correct: only itself, which a longer word a letter off
  // finds. A number or nothing: none.
  EXPECT_EQ(scorer::DeletionHashes(QStringLiteral("чай")),
            std::vector<quint64>{scorer::Hash64(QStringLiteral("чай"))});
  for (const char* Text : {"12345", ""})
    EXPECT_TRUE(scorer::DeletionHashes(QString::fromUtf8(Text)).empty()) << Text;
}

}  // namespace
}  // namespace mrimbot
