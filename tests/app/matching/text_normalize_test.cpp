// The normalised key (the normalized stage's and the index's) and the folded
// word (the full text's): case, «ё», blanks of every kind, and punctuation
// at the end only.

#include "app/matching/text_normalize.h"

#include <gtest/gtest.h>

namespace mrimbot {
namespace {

TEST(TextNormalize, KeyFoldsCaseAndYoCollapsesBlanksAndDropsEndPunctuation) {
  const struct {
    const char16_t* Text;
    const char16_t* Key;
  } Cases[] = {
      {u"  Доставка   ЕСТЬ?! ", u"доставка есть"},
      {u"Ёлка\tи\u200bЁЖ", u"елка и еж"},  // a zero-width space is a blank too
      {u"доставка ?! . ", u"доставка"},
      {u"цена: 100 руб.", u"цена: 100 руб"},  // inside, punctuation stays
      {u"?!", u""},
      {u"", u""},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(NormalizeAnswerKey(QStringView(C.Text)), QString::fromUtf16(C.Key))
        << QString::fromUtf16(C.Text).toStdString();
}

TEST(TextNormalize, WordsAreFoldedRunsOfLettersAndDigits) {
  EXPECT_EQ(FoldAnswerWord(u"ЁЛОЧНЫЕ"), QStringLiteral("елочные"));
  EXPECT_EQ(SplitAnswerWords(u"Привет, МИР-2024!"),
            QStringList({QStringLiteral("привет"), QStringLiteral("мир"), QStringLiteral("2024")}));
  EXPECT_EQ(SplitAnswerWords(u"раз два три", 2),
            QStringList({QStringLiteral("раз"), QStringLiteral("два")}));
}

}  // namespace
}  // namespace mrimbot
