/*
 * Folds text into two forms for comparison: one key for a whole message, and a list of its words.
 * Both go through FoldInto, so a spelling folded in one is folded alike in the other.
 */
#include "app/matching/text_normalize.h"

namespace mrimbot {
namespace {

// Format characters count as blanks too, so a soft hyphen inside a word splits it in the key.
bool IsBlank(QChar C) {
  return C.isSpace() || C.category() == QChar::Other_Control || C.category() == QChar::Other_Format;
}

// Symbols count as well as punctuation, so "C++" gets the key "c".
bool IsTrailingPunctuation(QChar C) {
  return C.isPunct() || C.isSymbol();
}

void FoldInto(QString& Out, QStringView Part) {
  const qsizetype From = Out.size();
  Out += Part.toString().toCaseFolded();
  // Runs after case folding, so «Ё» is already «ё» and one comparison covers both.
  for (qsizetype I = From; I < Out.size(); ++I)
    if (Out[I] == QChar(0x0451)) Out[I] = QChar(0x0435);  // ё -> е
}

}  // namespace

QString FoldAnswerWord(QStringView Word) {
  QString Out;
  Out.reserve(Word.size());
  FoldInto(Out, Word);
  return Out;
}

QString NormalizeAnswerKey(QStringView Text) {
  QString Out;
  Out.reserve(Text.size());
  qsizetype I = 0;
  const qsizetype N = Text.size();
  while (I < N) {
    if (IsBlank(Text[I])) {
      while (I < N && IsBlank(Text[I])) ++I;
      // Nothing is written before the first word, which drops leading blanks; a trailing space
      // goes in the trim below.
      if (!Out.isEmpty()) Out += QLatin1Char(' ');
      continue;
    }
    const qsizetype Start = I;
    while (I < N && !IsBlank(Text[I])) ++I;
    FoldInto(Out, Text.mid(Start, I - Start));
  }
  // "доставка ?!" and "доставка" are one question: drop punctuation and the
  // blanks before it from the end, as often as they alternate.
  qsizetype End = Out.size();
  // A text of punctuation alone ends as an empty key.
  while (End > 0 && (Out[End - 1] == QLatin1Char(' ') || IsTrailingPunctuation(Out[End - 1])))
    --End;
  Out.truncate(End);
  return Out;
}

QStringList SplitAnswerWords(QStringView Text, qsizetype MaxWords) {
  QStringList Words;
  qsizetype I = 0;
  const qsizetype N = Text.size();
  while (I < N && Words.size() < MaxWords) {
    while (I < N && !Text[I].isLetterOrNumber()) ++I;
    const qsizetype Start = I;
    while (I < N && Text[I].isLetterOrNumber()) ++I;
    // Text that ends in separators leaves Start equal to I, and no empty word is added.
    if (I > Start) Words << FoldAnswerWord(Text.mid(Start, I - Start));
  }
  return Words;
}

}  // namespace mrimbot
