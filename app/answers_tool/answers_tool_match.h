#pragma once

// The matcher's commands of mrimbot-answers: reindex, rules and explain.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include "app/settings/settings.h"

namespace mrimbot {

// Their lines in the tool's --help.
QString MatcherCommandsHelp();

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
