#pragma once

// The matcher's commands of mrimbot-answers: reindex, rules and explain.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include "app/settings/settings.h"

namespace mrimbot {

// Their lines in the tool's --help.
inline constexpr const char* MatcherCommands =
    "  reindex            rebuild the matcher's index after otvets was changed by\n"
    "                     another program\n"
    "  rules list         the operator's rules, highest priority first\n"
    "  rules add all|any|regex PATTERN ANSWER [PRIORITY]\n"
    "                     add a rule (all: every word; any: one of the phrases\n"
    "                     separated by |; regex: a regular expression)\n"
    "  rules remove ID    remove a rule\n"
    "  rules import FILE.csv  add the rules of a file kind,pattern,otvet[,priority]\n"
    "  explain TEXT       which stage answers TEXT, with the row and the score\n";

// True when Command is one of them.
bool IsMatcherCommandName(const QString& Command);

// True when Args (command and its arguments) are one of the commands above.
bool IsMatcherCommand(const QStringList& Args);

// Runs one of them on an open read-write connection; the exit code.
int RunMatcherCommand(const QStringList& Args, const QSqlDatabase& Db, const TSettings& Settings,
                      QTextStream& Out, QTextStream& Err);

// Rebuilds the index after otvets was created or filled, reporting on Out.
bool ReindexAnswers(const QSqlDatabase& Db, QTextStream& Out, QString& Error);

// After init or import: rebuilds the index when the settings' mode reads it
// or one is already there (so it never falls behind); in exact mode without
// an index it does nothing, so that such imports cost what they always did.
bool KeepAnswerIndex(const QSqlDatabase& Db, const TSettings& Settings, QTextStream& Out,
                     QString& Error);

}  // namespace mrimbot
