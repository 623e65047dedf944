#pragma once

// Opening the database behind the alias Quillmardb from its settings.

#include <QSqlDatabase>
#include <QString>

#include "app/settings/settings.h"

struct sqlite3;

namespace mrimbot {

enum class TDatabaseAccess { ReadOnly, ReadWrite };

enum class TSqlEngine { SQLite, PostgreSQL };
TSqlEngine EngineOf(const QSqlDatabase& Db);

// The SQLite handle under Qt's driver of Db, or nullptr on another engine.
sqlite3* SqliteHandleOf(const QSqlDatabase& Db);

// Adds and opens a connection named ConnectionName. SQLite files are opened
// read-only for the bot, which never writes the table, so a missing file is
// an error rather than a new empty database. On failure the connection is
// removed again and Error says why (never the password). A writer of a
// write-ahead SQLite file leaves its -wal and -shm files at its close, so
// that readers who may not create files there can still open it.
bool OpenDatabase(const TDatabaseSettings& Settings, const QString& ConnectionName,
                  TDatabaseAccess Access, QString& Error);

// Error, with the likely cause added when Settings name an SQLite file that
// is not there, or one in write-ahead mode that a reader could not open for
// want of its -shm file.
QString ExplainSqliteFailure(const TDatabaseSettings& Settings, const QString& Error);

// Removes the connection; all queries on it must be gone.
void CloseDatabase(const QString& ConnectionName);

// A connection name no other connection of this process uses.
QString UniqueConnectionName(const QString& Prefix);

}  // namespace mrimbot
