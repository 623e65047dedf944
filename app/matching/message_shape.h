#pragma once

// The shape of a message beside its words: whether it asks at all, its
// clauses, and the few forms that decide which stored question it can be.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

namespace mrimbot {

class TStemmer;

// A question mark, or a word that asks («как», «где», «сколько», «можно»…).
bool AsksSomething(QStringView Text);

struct TClause {
  QString Text;
  bool Asks = false;  // AsksSomething of the clause itself
};

// The clauses of a message: cut at sentence ends, commas, semicolons, line
// breaks and the conjunctions that join clauses («и», «а», «но», «или»),
// blank ones dropped; at most Max (the rest of the text is not read). None
// when there are fewer than Least: a caller that wants several is spared the
// one clause's reading.
std::vector<TClause> SplitClauses(QStringView Text, qsizetype Max, qsizetype Least = 1);

// The message asks with the same word as the stored question («где», «как»,
// «когда», «сколько», «почему», «кто», «что», «какой»…), a short one
// misspelt by a letter included («гед мой заказ»). What tells «где мой
// заказ?» from «как сделать заказ?» when the rest is alike.
bool AsksAlike(QStringView Message, QStringView Question);

// A word in a form only a verb takes (a present or future of «вы» or
// «они», an imperative, a reflexive infinitive): it names a deed, not a thing.
bool IsVerbForm(QStringView Word);

// A verb's form (IsVerbForm) or an infinitive («проехать», «забрать»).
bool IsDeedWord(QStringView Word);

// A word in a form of an adjective (a long one: «мобильное», «свежий»,
// «для детского»): it says which, and names no thing of its own.
bool IsAdjectiveForm(QStringView Word);

// A word that speaks to the business: «вы», «вас», «вам», «ваш», …
bool IsAddressWord(QStringView Word);

// A stored question that is only a menu choice (its words are numbers): it
// answers a message that is that choice and nothing more.
bool IsMenuChoice(QStringView Question);

// The message tells of a deed the stored question asks how to do
// («оформил заказ» / «как оформить заказ?»): a past-tense verb of the
// message has the stem of an infinitive of the question, the question asks
// and the message does not. Such a message is not that question.
bool TellsWhatQuestionAsks(QStringView Message, QStringView Question, TStemmer& Stemmer);

// The stored question asks which of a thing it names and no more («Какой у
// вас телефон?»), the message asks in another way whether the business does
// a deed of its own («ремонтируете ли вы телефоны?»): not that question.
bool AsksOfAnotherDeed(QStringView Message, QStringView Question, TStemmer& Stemmer);

}  // namespace mrimbot
