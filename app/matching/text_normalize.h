#pragma once

// How the matcher sees a message's text: one normalised key for the whole
// message, and its words for rules and full text. Both fold case (Cyrillic
// included) and read ё as е, so that people's spelling does not matter.

#include <QString>
#include <QStringList>
#include <QStringView>

namespace mrimbot {

// The text with Unicode case folding, ё = е, every run of blanks, line breaks
// and control characters as one space, leading and trailing blanks dropped
// and trailing punctuation dropped. Two texts a person would call the same
// question get the same key; inner punctuation stays.
QString NormalizeAnswerKey(QStringView Text);

// The words of Text: runs of letters and digits, case-folded, ё = е. At most
// MaxWords are returned (the rest of the text is not read).
QStringList SplitAnswerWords(QStringView Text, qsizetype MaxWords = 1 << 20);

// One word folded as SplitAnswerWords folds it.
QString FoldAnswerWord(QStringView Word);

}  // namespace mrimbot
