#pragma once

// mrimbot-answers synonyms: the operator's groups of words that mean the
// same, kept in otvet_synonyms.

#include <QSqlDatabase>
#include <QStringList>
#include <QTextStream>

namespace mrimbot {

// Their lines in the tool's --help.
inline constexpr const char* SynonymCommands =
    "  synonyms list      the synonym groups\n"
    "  synonyms add WORD WORD...  add a group of words or short phrases that mean\n"
    "                     the same («цена» «стоимость» «сколько стоит»)\n"
    "  synonyms remove ID remove a group\n"
    "  synonyms import FILE.csv  add the groups of a file with the header words,\n"
    "                     one group a line, its phrases in cells or split by |\n";

// True when Args (command and its arguments) are a synonyms command.
bool IsSynonymsCommand(const QStringList& Args);

// Runs one on an open read-write connection; the exit code.
int RunSynonymsCommand(const QStringList& Args, const QSqlDatabase& Db, QTextStream& Out,
                       QTextStream& Err);

}  // namespace mrimbot
