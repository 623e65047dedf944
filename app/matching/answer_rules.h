#pragma once

// The operator's rules (table otvet_rules): a pattern of one of three kinds,
// the answer to send when it matches, and a priority (higher first, then the
// lower id). The matcher tries them after the normalised key and before full
// text.
//   all    every word of the pattern occurs in the message, in any form
//          («доставка цена» matches «какая цена доставки?»)
//   any    one of the phrases, separated by '|', occurs in the message as
//          whole words in this order, in any form
//   regex  a PCRE2 regular expression on the message's normalised key (see
//          NormalizeAnswerKey: lower case, ё as е, single spaces), run with a
//          match limit so that no pattern can hang the bot

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace mrimbot {

class TStemmer;

enum class TRuleKind { AllWords, AnyPhrase, Regex };

bool ParseRuleKind(const QString& Name, TRuleKind& Kind);
QString RuleKindName(TRuleKind Kind);

struct TAnswerRule {
  qint64 Id = 0;
  QString Pattern;
  TRuleKind Kind = TRuleKind::AllWords;
  QString Otvet;
  int Priority = 0;
};

// A message as the rules see it.
struct TRuleSubject {
  QString Key;          // NormalizeAnswerKey
  QSet<QString> Stems;  // of its words
  QString SpacedStems;  // " s1 s2 s3 ", for phrases
  static TRuleSubject Of(const QString& Text, TStemmer& Stemmer, qsizetype MaxWords);
};

class TCompiledRule {
 public:
  // False with the reason for a pattern that cannot be used (a regular
  // expression that does not compile, a pattern without words).
  static bool Compile(const TAnswerRule& Rule, TStemmer& Stemmer,
                      std::unique_ptr<TCompiledRule>& Out, QString& Error);
  ~TCompiledRule();
  TCompiledRule(const TCompiledRule&) = delete;
  TCompiledRule& operator=(const TCompiledRule&) = delete;

  const TAnswerRule& Rule() const { return FRule; }
  // LimitHit is set when the expression gave up at its match limit (no match).
  bool Matches(const TRuleSubject& Subject, bool& LimitHit) const;

 private:
  TCompiledRule() = default;
  TAnswerRule FRule;
  std::vector<QStringList> FAlternatives;  // stems of each phrase, or the words of "all"
  struct TRegex;
  std::unique_ptr<TRegex> FRegex;
};

// Checks a rule before it is stored: the same test the matcher makes.
bool ValidateRule(const TAnswerRule& Rule, QString& Error);

}  // namespace mrimbot
