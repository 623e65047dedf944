#include "app/answers_tool/counted_text.h"

#include <QCoreApplication>

#include <algorithm>
#include <climits>

namespace mrimbot {

QString CountedText(const TCountedText& Text, qint64 N) {
  return QCoreApplication::translate("mrimbot-answers", N == 1 ? Text.One : Text.Many, nullptr,
                                     static_cast<int>(std::clamp<qint64>(N, 0, INT_MAX)));
}

}  // namespace mrimbot
