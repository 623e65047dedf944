#pragma once

// CSV of the answers table: UTF-8, header "inmess,otvet", RFC 4180 quoting
// (fields may hold commas, quotes and line breaks).

#include <QString>
#include <utility>
#include <vector>

namespace mrimbot {

using TAnswerRow = std::pair<QString, QString>;  // inmess, otvet

// Parses Text (BOM allowed). On a malformed file returns false and Error
// names the line.
bool ParseAnswersCsv(const QString& Text, std::vector<TAnswerRow>& Rows, QString& Error);

// The CSV text of Rows with its header; line breaks CR LF, fields quoted
// when needed.
QString FormatAnswersCsv(const std::vector<TAnswerRow>& Rows);

}  // namespace mrimbot
