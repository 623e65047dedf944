#include "app/settings/shown_value.h"

#include <QCoreApplication>

namespace mrimbot {

QString ShownValue(QStringView Value, qsizetype Max) {
  QString Shown = Value.left(Max).toString();
  for (QChar& C : Shown)
    if (C.category() == QChar::Other_Control) C = u'?';
  if (Value.size() > Max)
    Shown += QCoreApplication::translate("mrimbot", "… (%1 characters)").arg(Value.size());
  return Shown;
}

}  // namespace mrimbot
