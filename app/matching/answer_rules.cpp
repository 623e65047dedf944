/*
 * Turns a rule into a compiled form once and then tries that form on messages. Compile reduces
 * word and phrase patterns to stems and hands an expression to PCRE2; TRuleSubject::Of reduces a
 * message in the same way, so Matches only compares prepared data. Pattern and message must go
 * through the same stemming, or equal words would not meet. ValidateRule runs the same compilation
 * and keeps just the verdict.
 */
#include "app/matching/answer_rules.h"

#include <QCoreApplication>

// Has to come before pcre2.h: it selects the 16-bit functions, which take QString's UTF-16 buffer
// without conversion.
#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include "app/matching/stemmer.h"
#include "app/matching/text_normalize.h"

namespace mrimbot {
namespace {

// Bounds on one match: backtracking steps, nesting depth and heap, so that a
// pattern such as (a+)+$ on a long message gives up in well under a
// millisecond instead of running for ever.
constexpr uint32_t MatchLimit = 100000;
constexpr uint32_t DepthLimit = 1000;
constexpr uint32_t HeapLimitKiB = 1024;

// Order and repeats are kept, because a phrase is later joined back from this list.
QStringList StemsOf(const QString& Text, TStemmer& Stemmer) {
  QStringList Out;
  for (const QString& W : SplitAnswerWords(Text)) Out << Stemmer.Stem(W);
  return Out;
}

}  // namespace

// Owns both PCRE2 objects. Either may still be null when Compile gives up halfway, hence the
// checks in the destructor.
struct TCompiledRule::TRegex {
  pcre2_code* Code = nullptr;
  pcre2_match_context* Context = nullptr;
  ~TRegex() {
    if (Context != nullptr) pcre2_match_context_free(Context);
    if (Code != nullptr) pcre2_code_free(Code);
  }
};

// Case and outer spaces are ignored, so " Any " gives AnyPhrase. On an unknown name Kind keeps its
// old value.
bool ParseRuleKind(const QString& Name, TRuleKind& Kind) {
  const QString N = Name.trimmed().toLower();
  if (N == QLatin1String("all")) {
    Kind = TRuleKind::AllWords;
  } else if (N == QLatin1String("any")) {
    Kind = TRuleKind::AnyPhrase;
  } else if (N == QLatin1String("regex")) {
    Kind = TRuleKind::Regex;
  } else {
    return false;
  }
  return true;
}

QString RuleKindName(TRuleKind Kind) {
  switch (Kind) {
    case TRuleKind::AllWords:
      return QStringLiteral("all");
    case TRuleKind::AnyPhrase:
      return QStringLiteral("any");
    case TRuleKind::Regex:
      return QStringLiteral("regex");
  }
  return {};
}

TRuleSubject TRuleSubject::Of(const QString& Text, TStemmer& Stemmer, qsizetype MaxWords) {
  TRuleSubject S;
  S.Key = NormalizeAnswerKey(Text);
  S.SpacedStems = QStringLiteral(" ");
  // MaxWords limits only the stems; Key is built from the whole text, so an expression also sees
  // the words beyond it.
  for (const QString& W : SplitAnswerWords(Text, MaxWords)) {
    const QString Stem = Stemmer.Stem(W);
    S.Stems.insert(Stem);
    S.SpacedStems += Stem + QLatin1Char(' ');
  }
  return S;
}

// Defined here, where TRegex is complete, since unique_ptr needs the full type to delete it.
TCompiledRule::~TCompiledRule() = default;

// Out is assigned only on success; on failure it stays as it was and Error holds the reason.
bool TCompiledRule::Compile(const TAnswerRule& Rule, TStemmer& Stemmer,
                            std::unique_ptr<TCompiledRule>& Out, QString& Error) {
  std::unique_ptr<TCompiledRule> R(new TCompiledRule);
  R->FRule = Rule;
  switch (Rule.Kind) {
    case TRuleKind::AllWords: {
      const QStringList Stems = StemsOf(Rule.Pattern, Stemmer);
      if (Stems.isEmpty()) {
        Error = QCoreApplication::translate("Answers", "the pattern has no words");
        return false;
      }
      R->FAlternatives.push_back(Stems);
      break;
    }
    case TRuleKind::AnyPhrase: {
      // Parts without words are dropped, so "price||delivery|" leaves two phrases.
      for (const QString& Phrase : Rule.Pattern.split(QLatin1Char('|'))) {
        const QStringList Stems = StemsOf(Phrase, Stemmer);
        if (!Stems.isEmpty()) R->FAlternatives.push_back(Stems);
      }
      if (R->FAlternatives.empty()) {
        Error = QCoreApplication::translate("Answers", "the pattern has no phrase with words");
        return false;
      }
      break;
    }
    case TRuleKind::Regex: {
      int Code = 0;
      PCRE2_SIZE Offset = 0;
      auto Regex = std::make_unique<TRegex>();
      // UCP makes \w and \b work for Cyrillic letters, and CASELESS lets a pattern with capitals
      // meet the lower-case key.
      Regex->Code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(Rule.Pattern.utf16()),
                                  static_cast<PCRE2_SIZE>(Rule.Pattern.size()),
                                  PCRE2_UTF | PCRE2_UCP | PCRE2_CASELESS, &Code, &Offset, nullptr);
      if (Regex->Code == nullptr) {
        PCRE2_UCHAR Buffer[256];
        // The size is counted in code units, not bytes: 512 / 2 = 256.
        pcre2_get_error_message(Code, Buffer, sizeof Buffer / sizeof Buffer[0]);
        Error =
            QCoreApplication::translate("Answers", "invalid regular expression at offset %1: %2")
                .arg(Offset)
                .arg(QString::fromUtf16(reinterpret_cast<const char16_t*>(Buffer)));
        return false;
      }
      Regex->Context = pcre2_match_context_create(nullptr);
      if (Regex->Context == nullptr) {
        Error = QCoreApplication::translate("Answers", "out of memory");
        return false;
      }
      pcre2_set_match_limit(Regex->Context, MatchLimit);
      pcre2_set_depth_limit(Regex->Context, DepthLimit);
      pcre2_set_heap_limit(Regex->Context, HeapLimitKiB);
      // Must precede the trial below, as Matches reads FRegex.
      R->FRegex = std::move(Regex);
      // An expression that matches nothing at all ("", "a*") would answer
      // every message.
      bool LimitHit = false;
      // A default subject has an empty Key: "a*" matches it and is refused, "a+" does not and
      // passes.
      if (R->Matches(TRuleSubject{}, LimitHit)) {
        Error = QCoreApplication::translate(
            "Answers",
            "the expression matches an empty message, so it would answer "
            "every message");
        return false;
      }
      break;
    }
  }
  Out = std::move(R);
  return true;
}

bool TCompiledRule::Matches(const TRuleSubject& Subject, bool& LimitHit) const {
  LimitHit = false;
  switch (FRule.Kind) {
    case TRuleKind::AllWords:
      // Order and repeats don't matter here. Compile guarantees that front() exists.
      for (const QString& S : FAlternatives.front())
        if (!Subject.Stems.contains(S)) return false;
      return true;
    case TRuleKind::AnyPhrase:
      // The spaces at both ends keep to whole stems: " ab " is not found in " abc ".
      for (const QStringList& Phrase : FAlternatives)
        if (Subject.SpacedStems.contains(QLatin1Char(' ') + Phrase.join(QLatin1Char(' ')) +
                                         QLatin1Char(' ')))
          return true;
      return false;
    case TRuleKind::Regex: {
      pcre2_match_data* Data = pcre2_match_data_create_from_pattern(FRegex->Code, nullptr);
      if (Data == nullptr) return false;
      // PCRE2 checks the subject's UTF-16 first: a malformed one is no match.
      const int Rc =
          pcre2_match(FRegex->Code, reinterpret_cast<PCRE2_SPTR>(Subject.Key.utf16()),
                      static_cast<PCRE2_SIZE>(Subject.Key.size()), 0, 0, Data, FRegex->Context);
      pcre2_match_data_free(Data);
      if (Rc == PCRE2_ERROR_MATCHLIMIT || Rc == PCRE2_ERROR_DEPTHLIMIT ||
          Rc == PCRE2_ERROR_HEAPLIMIT)
        LimitHit = true;
      // Zero also means a match, one with more groups than the match data holds; no match and
      // errors are negative.
      return Rc >= 0;
    }
  }
  return false;
}

bool ValidateRule(const TAnswerRule& Rule, QString& Error) {
  TStemmer Stemmer;
  std::unique_ptr<TCompiledRule> Compiled;
  return TCompiledRule::Compile(Rule, Stemmer, Compiled, Error);
}

}  // namespace mrimbot
