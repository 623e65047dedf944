#pragma once

// mrimbot-answers synonyms: the operator's groups of words that mean the
// same, kept in otvet_synonyms.

#include <QSqlDatabase>
#include <QStringList>
#include <QTextStream>

namespace mrimbot {

// Their lines in the tool's --help.
QString SynonymCommandsHelp();

// True when Args (command and its arguments) are a synonyms command.
bool IsSynonymsCommand(const QStringList& Args);

// Runs one on an open read-write connection; the exit code.
int RunSynonymsCommand(const QStringList& Args, const QSqlDatabase& Db, QTextStream& Out,
                       QTextStream& Err);

}  // namespace mrimbot
