#pragma once

// Words that say nothing about what is asked: pronouns, prepositions,
// particles and the polite openings of a message («здравствуйте, подскажите
// пожалуйста»). The full-text stage weighs neither these in a message nor in
// a stored question.

#include <QString>
#include <QStringList>

namespace mrimbot {

// Word: folded as SplitAnswerWords gives it.
bool IsStopWord(const QString& Word);
// All of them.
const QStringList& StopWords();

}  // namespace mrimbot
