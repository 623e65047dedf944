#include "app/matching/text_normalize.h"

#include <algorithm>
#include <utility>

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

// Folds in place (one copy of the text, not two): case folding maps each
// character alone, so a text folds as its parts do.
QString Folded(QString Text) {
  Text = std::move(Text).toCaseFolded();
  for (QChar& C : Text)
    if (C == QChar(0x0451)) C = QChar(0x0435);  // ё -> е
  return Text;
}

}  // namespace

QString FoldAnswerWord(QStringView Word) {
  return Folded(Word.toString());
}

QString NormalizeAnswerKey(QStringView Text) {
  QString Out;
  Out.reserve(Text.size());
  qsizetype I = 0;
  const qsizetype N = Text.size();
  while (I < N) {
    if (IsBlank(Text[I])) {
      while (I < N && IsBlank(Text[I])) ++I;
      if (!Out.isEmpty()) Out += QLatin1Char(' ');
      continue;
    }
    const qsizetype Start = I;
    while (I < N && !IsBlank(Text[I])) ++I;
    Out += Text.mid(Start, I - Start);
  }
  Out = Folded(std::move(Out));
  // "доставка ?!" and "доставка" are one question: drop punctuation and the
  // blanks before it from the end, as often as they alternate.
  qsizetype End = Out.size();
  while (End > 0 && (Out[End - 1] == QLatin1Char(' ') || IsTrailingPunctuation(Out[End - 1])))
    --End;
  Out.truncate(End);
  return Out;
}

QStringList SplitAnswerWords(QStringView Text, qsizetype MaxWords) {
  QStringList Words;
  // A message has a handful of words: one allocation for most.
  Words.reserve(std::min<qsizetype>(MaxWords, 16));
  qsizetype I = 0;
  const qsizetype N = Text.size();
  while (I < N && Words.size() < MaxWords) {
    while (I < N && !Text[I].isLetterOrNumber()) ++I;
    const qsizetype Start = I;
    while (I < N && Text[I].isLetterOrNumber()) ++I;
    if (I > Start) Words << FoldAnswerWord(Text.mid(Start, I - Start));
  }
  return Words;
}

}  // namespace mrimbot
