// The shape of a message: whether it asks, its clauses, a menu choice, and a
// statement told where a stored question asks.

#include "app/matching/message_shape.h"

#include <gtest/gtest.h>

#include "app/matching/stemmer.h"

namespace mrimbot {
namespace {

QString U(const char* Utf8) {
  return QString::fromUtf8(Utf8);
}

TEST(MessageShape, ClausesAndWhichOfThemAsk) {
  const struct {
    const char* Text;
    std::vector<std::pair<const char*, bool>> Clauses;
  } Cases[] = {
      {"Здравствуйте, подскажите, сколько стоит доставка?",
       {{"Здравствуйте", false}, {"подскажите", false}, {"сколько стоит доставка?", true}}},
      {"Заказал торт и хочу узнать когда привезут",
       {{"Заказал торт", false}, {"хочу узнать когда привезут", true}}},
      {"Доставка есть? А оплата картой", {{"Доставка есть?", true}, {"оплата картой", false}}},
      {"одно\r\nдругое; третье... пятое", {{"одно", false}, {"другое", false}, {"третье", false}}},
      {" , ?! ", {}},
  };
  for (const auto& C : Cases) {
    const std::vector<TClause> Got = SplitClauses(U(C.Text), 3);
    ASSERT_EQ(Got.size(), C.Clauses.size()) << C.Text;
    for (std::size_t I = 0; I < Got.size(); ++I) {
      EXPECT_EQ(Got[I].Text, U(C.Clauses[I].first)) << C.Text;
      EXPECT_EQ(Got[I].Asks, C.Clauses[I].second) << C.Text << " / " << C.Clauses[I].first;
    }
    // Asked for at least two, a message of one clause gives none; the
    // others the same clauses.
    const std::vector<TClause> Several = SplitClauses(U(C.Text), 3, 2);
    EXPECT_EQ(Several.size(), Got.size() < 2 ? 0 : Got.size()) << C.Text;
  }
  EXPECT_TRUE(SplitClauses(U("сколько стоит доставка"), 3, 2).empty());
}

TEST(MessageShape, VerbFormsAreToldFromThings) {
  for (const auto& [Word, Verb] :
       std::vector<std::pair<const char*, bool>>{{"делаете", true},
                                                 {"печёте", true},
                                                 {"дадите", true},
                                                 {"пользуетесь", true},
                                                 {"возвращают", true},
                                                 {"записаться", true},
                                                 {"подскажите", true},
                                                 {"пакете", false},  // в пакете
                                                 {"печать", false},
                                                 {"часть", false},
                                                 {"торт", false},
                                                 {"ест", false}})
    EXPECT_EQ(IsVerbForm(U(Word)), Verb) << Word;
}

// What names a deed, a qualifier or the business itself: the deed-and-object
// rules read them.
TEST(MessageShape, DeedsQualifiersAndTheBusinessAddressed) {
  const struct {
    const char* Word;
    bool Deed, Adjective, Address;
  } Cases[] = {
      {"проехать", true, false, false},    {"забрать", true, false, false},
      {"делаете", true, false, false},     {"печать", false, false, false},
      {"вокзал", false, false, false},     {"мобильное", false, true, false},
      {"центральной", false, true, false}, {"ваше", false, false, true},
      {"вам", false, false, true},         {"вокзала", false, false, false},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(IsDeedWord(U(C.Word)), C.Deed) << C.Word;
    EXPECT_EQ(IsAdjectiveForm(U(C.Word)), C.Adjective) << C.Word;
    EXPECT_EQ(IsAddressWord(U(C.Word)), C.Address) << C.Word;
  }
}

// A question of which thing is not a message asking whether the business
// does a deed to it; a request for the thing, or a question asked alike, is.
TEST(MessageShape, AQuestionOfWhichThingIsNotOneOfADeed) {
  TStemmer S;
  const struct {
    const char* Message;
    const char* Question;
    bool Another;
  } Cases[] = {
      {"ремонтируете ли вы телефоны?", "Какой у вас телефон?", true},
      {"РЕМОНТИРУЕТЕ ТЕЛЕФОНЫ?", "Какой у вас телефон?", true},
      {"продаёте телефоны?", "Какой у вас телефон?", true},
      {"дайте телефон", "Какой у вас телефон?", false},  // a request
      {"скажите ваш телефон", "Какой у вас телефон?", false},
      {"какой телефон вы даёте?", "Какой у вас телефон?", false},  // asked alike
      {"телефон", "Какой у вас телефон?", false},
      {"скидку даёте?", "Есть ли у вас скидки?", false},  // asks only whether
      {"печёте торты?", "Какой торт заказать?", false},   // a question of two words
  };
  for (const auto& C : Cases)
    EXPECT_EQ(AsksOfAnotherDeed(U(C.Message), U(C.Question), S), C.Another)
        << C.Message << " / " << C.Question;
}

TEST(MessageShape, AskingAlike) {
  const struct {
    const char* Message;
    const char* Question;
    bool Alike;
  } Cases[] = {
      {"заказ мой где?", "Где мой заказ?", true},
      {"гед мой заказ", "Где мой заказ?", true},  // misspelt
      {"кк сделать заказ", "Как сделать заказ?", true},
      {"заказ мой где?", "Как сделать заказ?", false},
      {"мой заказ", "Где мой заказ?", false},                // it asks nothing
      {"можно ли заказ", "Можно ли сделать заказ?", false},  // only whether
  };
  for (const auto& C : Cases)
    EXPECT_EQ(AsksAlike(U(C.Message), U(C.Question)), C.Alike) << C.Message << " / " << C.Question;
}

TEST(MessageShape, MenuChoicesAndStatements) {
  for (const auto& [Text, Menu] : std::vector<std::pair<const char*, bool>>{
           {"3", true}, {" 12 ", true}, {"3)", true}, {"у меня 3 вопроса", false}, {"", false}})
    EXPECT_EQ(IsMenuChoice(U(Text)), Menu) << Text;
  TStemmer S;
  const struct {
    const char* Message;
    const char* Question;
    bool Tells;
  } Cases[] = {
      {"оформил заказ", "Как оформить заказ?", true},
      {"я уже оплатила заказ", "Как оплатить заказ?", true},
      {"оформил заказ, как отменить?", "Как оформить заказ?", false},  // it asks
      {"как оформить заказ", "Как оформить заказ?", false},
      {"стол заказ", "Как заказать стол?", false},    // «стол» is no verb of the question
      {"оформил заказ", "Оформление заказа", false},  // nor does a heading ask
      {"парковку нашли", "Есть ли у вас парковка?", true},
      {"забыл пароль", "Что делать, если забыл пароль?", false},
      {"курьер привёз заказ", "Как долго ждать доставку?", true},
      {"торт испекли к сроку", "Можно ли заказать торт?", true},
      {"всё получилось", "Как получить чек?", true},
      {"бизнес ланч", "Есть ли бизнес ланч?", false},  // no deed
      // «как» that compares asks nothing.
      {"торт хранила в холодильнике, как написано", "Куда написать жалобу?", true},
      {"торт хранила в холодильнике, как хранить?", "Как хранить торт?", false},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(TellsWhatQuestionAsks(U(C.Message), U(C.Question), S), C.Tells)
        << C.Message << " / " << C.Question;
}

}  // namespace
}  // namespace mrimbot
