#pragma once

// What the commands that keep the operator's own tables (rules, synonyms)
// share: reading their CSV files, removing a row by its id, and writing many
// in one transaction.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <utility>
#include <vector>

namespace mrimbot {

// Deletes the row of Table whose id is IdText; Noun names such a row in the
// errors ("\"x\" is no rule id", "no rule 7").
bool RemoveById(const QSqlDatabase& Db, const char* Table, const QString& IdText,
                const QString& Noun, qint64& Id, QString& Error);

// The CSV records of a UTF-8 file, each with the line it starts on.
bool ReadUtf8CsvFile(const QString& Path, std::vector<std::pair<int, QStringList>>& Records,
                     QString& Error);

// Runs Write inside one transaction: all of it is stored, or none.
bool InOneTransaction(const QSqlDatabase& Db, const std::function<bool(QString&)>& Write,
                      QString& Error);

// Says on Err that Command failed and why; the command's exit status.
int Fail(QTextStream& Err, const QString& Command, const QString& Error);

}  // namespace mrimbot
