// What lets a message meet a stored question in other words: stems of one
// root, and the operator's synonyms.

#include <gtest/gtest.h>

#include "app/matching/common_synonyms.h"
#include "app/matching/stemmer.h"
#include "app/matching/stop_words.h"
#include "app/matching/synonyms.h"
#include "app/matching/text_normalize.h"
#include "app/matching/word_roots.h"

namespace mrimbot {
namespace {

TEST(WordRoots, WordsOfOneRootMeetShortOnesDoNot) {
  TStemmer S;
  const auto Form = [&](const char* Word) {
    const QString W = QString::fromUtf8(Word);
    return TWordForm{W, S.Stem(W)};
  };
  const struct {
    const char* A;
    const char* B;
    bool Meet;
  } Cases[] = {
      {"оформить", "оформление", true},  {"записаться", "запись", true},
      {"доставить", "доставка", true},   {"заказать", "заказ", true},
      {"стол", "столица", false},        {"вернуть", "возврат", false},
      {"доставка", "доставляете", true}, {"12345", "123456", false},
      {"доставка", "доставки", false},  // one stem already: nothing to add
      {"завтра", "завтракать", false},  // a whole word, and another root after it
      {"пицца", "пиццерия", false},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(ShareRoot(Form(C.A), Form(C.B)), C.Meet) << C.A << " / " << C.B;
  TRootIndex Index;
  int Id = 0;
  for (const char* W :
       {"оформление", "оформитель", "оформ", "запись", "форма", "записка", "забронировать"})
    Index.Add(Form(W), ++Id);
  Index.Finish();
  // The longest shared beginning first, the word of its own stem left out.
  // «записка» meets «записаться» too: the reading counts for less.
  EXPECT_EQ(Index.Near(Form("оформить")), (std::vector<int>{2, 1}));
  EXPECT_EQ(Index.Near(Form("оформить"), 1), (std::vector<int>{2}));
  EXPECT_EQ(Index.Near(Form("записаться")), (std::vector<int>{6, 4}));
  EXPECT_TRUE(Index.Near(Form("форм")).empty());
  // A verb's prefix is looked past, on either side.
  EXPECT_EQ(Index.Near(Form("бронирование")), (std::vector<int>{7}));
  TRootIndex Meals;
  Meals.Add(Form("позавтракать"), 1);
  Meals.Finish();
  EXPECT_EQ(Meals.Near(Form("завтрак")), (std::vector<int>{1}));
  EXPECT_TRUE(Meals.Near(Form("завтра")).empty());
}

TEST(SynonymMap, PhrasesBecomeTheirGroupsTerm) {
  TStemmer S;
  const std::vector<TSynonymGroup> Groups{
      {1, {QStringLiteral("цена"), QStringLiteral("стоимость"), QStringLiteral("сколько стоит")}},
      {2, {QStringLiteral("стоит"), QStringLiteral("надо ли")}},
      {3, {QStringLiteral("вернуть"), QStringLiteral("возврат")}}};
  TSynonymMap Map;
  Map.Build(Groups, S);
  const struct {
    const char* Text;
    const char* Terms;
  } Cases[] = {
      {"стоимость доставки", "#1 доставк"},
      {"сколько стоит доставка", "#1 доставк"},  // the longest phrase wins
      {"стоит ли брать", "#2 брат"},
      {"доставка сколько", "доставк скольк"},
      {"возврат денег и вернуть товар", "#3 денег #3 товар"},
  };
  for (const auto& C : Cases) {
    QStringList Stems;
    for (const QString& W : SplitAnswerWords(QString::fromUtf8(C.Text)))
      if (!IsStopWord(W)) Stems << S.Stem(W);
    EXPECT_EQ(Map.Apply(Stems).join(u' ').toStdString(), C.Terms) << C.Text;
  }
  EXPECT_EQ(Map.WordsOf(QStringLiteral("#1")),
            (QStringList{QStringLiteral("цена"), QStringLiteral("стоимость"),
                         QStringLiteral("сколько")}));
  EXPECT_EQ(Map.Describe(QStringLiteral("#3")), QStringLiteral("вернуть|возврат"));
}

// A common group that did not parse would be left out unseen, and a phrase
// that another group or a longer phrase takes would never stand for its own.
TEST(SynonymMap, EveryCommonGroupParsesAndEachPhraseIsItsGroups) {
  TStemmer S;
  const std::vector<TSynonymGroup> Groups = CommonSynonyms(S);
  ASSERT_FALSE(Groups.empty());
  TSynonymMap Map;
  Map.Build(Groups, S);
  for (std::size_t I = 0; I < Groups.size(); ++I) {
    const TSynonymGroup& G = Groups[I];
    EXPECT_EQ(G.Id, -static_cast<qint64>(I) - 1) << "the group before is left out";
    for (const QString& P : G.Phrases)
      EXPECT_EQ(Map.Apply(SynonymStems(P, S)), QStringList{QStringLiteral("#%1").arg(G.Id)})
          << P.toStdString();
  }
}

// An operator's phrase moves out of its common group alone: the rest of that
// group still joins, unless too little of it is left to join anything.
TEST(SynonymMap, AnOperatorsPhraseLeavesTheRestOfItsCommonGroup) {
  struct TCase {
    const char* Operator;
    const char* Message;
    const char* Other;  // "" where the two must stay apart
    bool Joined;
  };
  const TCase Cases[] = {
      {"большими партиями|оптом", "оптовый", "оптовые закупки", true},
      {"большими партиями|оптом", "оптом", "большими партиями", true},
      {"большими партиями|оптом", "оптом", "оптовый", false},
      {"стоимость|тариф", "цена", "почём", true},
      {"стоимость|тариф", "стоимость", "цена", false},
      // «наличные|наличка|кэш» with two taken leaves one: no group.
      {"наличные|деньги", "наличка", "кэш", true},
      {"наличные|наличка", "кэш", "наличка", false},
      // A common phrase that holds the operator's would take it from them.
      {"терминал|картой", "оплатить картой", "безналичная оплата", false},
      {"терминал|картой", "безнал", "безналичная оплата", true},
  };
  TStemmer S;
  for (const TCase& C : Cases) {
    std::vector<TSynonymGroup> Groups(1);
    Groups[0].Id = 1;
    Groups[0].Phrases = QString::fromUtf8(C.Operator).split(u'|');
    AddCommonSynonyms(Groups, S);
    TSynonymMap Map;
    Map.Build(Groups, S);
    const QStringList A = Map.Apply(SynonymStems(QString::fromUtf8(C.Message), S));
    const QStringList B = Map.Apply(SynonymStems(QString::fromUtf8(C.Other), S));
    const bool Joined = A.size() == 1 && A == B && TSynonymMap::IsGroupTerm(A.front());
    EXPECT_EQ(Joined, C.Joined) << C.Operator << ": " << C.Message << " / " << C.Other;
  }
}

}  // namespace
}  // namespace mrimbot
