#pragma once

// CSV of the answers table: header "inmess,otvet", RFC 4180 quoting (fields
// may hold the delimiter, quotes and line breaks). The delimiter is a comma
// unless told otherwise (a spreadsheet's CSV often uses a semicolon).

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace mrimbot {

using TAnswerRow = std::pair<QString, QString>;  // inmess, otvet

// Parses Text (BOM allowed). On a malformed file returns false and Error
// names the line and what was expected there. Columns after inmess and otvet
// (such as the misses report's count and best candidate) are read past; in
// such a file a row whose otvet is empty is one the operator has not filled
// in yet, and is left out (counted in Unfilled).
bool ParseAnswersCsv(const QString& Text, std::vector<TAnswerRow>& Rows, QString& Error,
                     QChar Delimiter = u',', qsizetype* Unfilled = nullptr);

// The records of any CSV text (BOM allowed), each with the line it starts
// on; for files of other columns, such as the rules.
bool ParseCsvRecords(const QString& Text, std::vector<std::pair<int, QStringList>>& Records,
                     QString& Error, QChar Delimiter = u',');

// One field as written in CSV: quoted when it holds the delimiter, a quote
// or a line break.
QString CsvField(const QString& Field, QChar Delimiter = u',');

// The CSV text of Rows with its header; line breaks CR LF, fields quoted
// when needed.
QString FormatAnswersCsv(const std::vector<TAnswerRow>& Rows, QChar Delimiter = u',');

}  // namespace mrimbot
