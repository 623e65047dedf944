/*
 * Converts text between UTF-8 and Windows-1251 by way of QString, whose toStdString returns UTF-8.
 */
#include "tools/mrim-sim/cp1251_text.h"

#include <QString>

std::string Utf8ToCp1251(std::string_view Utf8) {
  return mrimbot::ToCp1251(QString::fromUtf8(Utf8.data(), static_cast<qsizetype>(Utf8.size())));
}

std::string Cp1251ToUtf8(std::string_view Cp1251) {
  return mrimbot::FromCp1251(Cp1251).toStdString();
}
