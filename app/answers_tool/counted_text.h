#pragma once

// A count in one of the tool's sentences. English has the singular for one
// alone, which a single "%n" text cannot say: each sentence is written twice
// (QT_TRANSLATE_N_NOOP in context "mrimbot-answers"), and the catalogue gives
// both the forms its language takes for %n.

#include <QString>

namespace mrimbot {

struct TCountedText {
  const char* One;
  const char* Many;
};

QString CountedText(const TCountedText& Text, qint64 N);

}  // namespace mrimbot
