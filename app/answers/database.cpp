#include "app/answers/database.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <atomic>

#include "app/answers/statement_deadline.h"

namespace mrimbot {
namespace {

// Defaults come first: libpq and the SQLite driver both take the last
// value of an option, so what the operator writes in options wins.
QString WithDefaults(const QString& Defaults, const QString& Options) {
  return Options.isEmpty() ? Defaults : Defaults + u';' + Options;
}

// A server that never answers the connection must not hold the start or a
// lookup: libpq's connect limit, whole seconds of at least 2. Keepalives
// find a server whose host went away without a word.
QString PostgresDefaults(int StatementTimeoutMs) {
  const int ConnectSeconds =
      StatementTimeoutMs > 0 ? std::max(2, (StatementTimeoutMs + 999) / 1000) : 10;
  return QStringLiteral(
             "connect_timeout=%1;keepalives=1;keepalives_idle=30;keepalives_interval=10;"
             "keepalives_count=3")
      .arg(ConnectSeconds);
}

// The server stops a statement that runs past the limit (a lock held by a
// writer, a slow plan) and frees what it holds; an operator who set a
// statement_timeout of their own in options keeps theirs.
bool SetStatementTimeout(const TDatabaseSettings& Settings, const QString& ConnectionName,
                         QString& Error) {
  if (Settings.StatementTimeoutMs <= 0 ||
      Settings.Options.contains(QLatin1String("statement_timeout")))
    return true;
  const TStatementDeadline Deadline(ConnectionName, Settings.StatementTimeoutMs);
  QSqlQuery Q(QSqlDatabase::database(ConnectionName, false));
  if (Q.exec(QStringLiteral("set statement_timeout = %1").arg(Settings.StatementTimeoutMs)))
    return true;
  Error = QCoreApplication::translate("Database",
                                      "Cannot set the statement time limit on database \"%1\": %2")
              .arg(Settings.Database, Q.lastError().text());
  return false;
}

sqlite3* SqliteHandle(const QSqlDatabase& Db) {
  const QVariant Handle = Db.driver()->handle();
  if (!Handle.isValid() || qstrcmp(Handle.typeName(), "sqlite3*") != 0) return nullptr;
  return *static_cast<sqlite3* const*>(Handle.constData());
}

// A reader that may not create files beside a write-ahead file (another
// user, a read-only mount, the service's sandbox) can open it only while
// its -wal and -shm files are there, and SQLite removes both when its last
// writer closes. Our writers leave them in place; the flag is the file
// handle's, so it holds too for a file switched to WAL after the open, and
// means nothing to a file with a rollback journal.
void KeepWalFiles(const QSqlDatabase& Db) {
  if (sqlite3* Handle = SqliteHandle(Db); Handle != nullptr) {
    int Keep = 1;
    sqlite3_file_control(Handle, "main", SQLITE_FCNTL_PERSIST_WAL, &Keep);
  }
}

// Bytes 18 and 19 of an SQLite file's header are 2 in write-ahead mode.
bool IsWalFile(const QString& Path) {
  QFile F(Path);
  if (!F.open(QIODevice::ReadOnly)) return false;
  const QByteArray Header = F.read(20);
  return Header.size() == 20 && Header.startsWith("SQLite format 3") && Header[18] == 2 &&
         Header[19] == 2;
}

}  // namespace

TSqlEngine EngineOf(const QSqlDatabase& Db) {
  return Db.driverName() == QLatin1String("QPSQL") ? TSqlEngine::PostgreSQL : TSqlEngine::SQLite;
}

sqlite3* SqliteHandleOf(const QSqlDatabase& Db) {
  return Db.isValid() && Db.driver() != nullptr ? SqliteHandle(Db) : nullptr;
}

QString ExplainSqliteFailure(const TDatabaseSettings& Settings, const QString& Error) {
  // The bot never creates the file; on a first start the operator has not
  // made it yet, and SQLite's own words do not say so.
  if (Settings.Driver == QLatin1String("QSQLITE") && !QFileInfo::exists(Settings.Database))
    return Error + QStringLiteral(
                       " (there is no file \"%1\": make the answers table with \"mrimbot-answers "
                       "init\" and fill it with \"mrimbot-answers import FILE.csv\", or name "
                       "another file in [Quillmardb] database)")
                       .arg(Settings.Database);
  if (Settings.Driver != QLatin1String("QSQLITE") || !IsWalFile(Settings.Database) ||
      QFile::exists(Settings.Database + QStringLiteral("-shm")))
    return Error;
  return Error + QStringLiteral(
                     " (\"%1\" is in write-ahead mode and its -shm file could not be made "
                     "beside it: run mrimbot-answers on it once as the file's owner, which "
                     "leaves the -wal and -shm files for readers, or let this user write "
                     "its folder)")
                     .arg(Settings.Database);
}

QString UniqueConnectionName(const QString& Prefix) {
  static std::atomic<unsigned> Counter{0};
  return QStringLiteral("%1-%2").arg(Prefix).arg(Counter++);
}

bool OpenDatabase(const TDatabaseSettings& Settings, const QString& ConnectionName,
                  TDatabaseAccess Access, QString& Error) {
  if (!QSqlDatabase::isDriverAvailable(Settings.Driver)) {
    Error = QCoreApplication::translate("Database", "Database driver %1 is not available")
                .arg(Settings.Driver);
    return false;
  }
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(Settings.Driver, ConnectionName);
    Db.setDatabaseName(Settings.Database);
    QString Options = Settings.Options;
    if (Settings.Driver == QLatin1String("QSQLITE")) {
      // A writer holding the file makes a reader wait this long at most.
      if (Settings.StatementTimeoutMs > 0)
        Options = WithDefaults(
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(Settings.StatementTimeoutMs), Options);
      if (Access == TDatabaseAccess::ReadOnly)
        Options = Options.isEmpty() ? QStringLiteral("QSQLITE_OPEN_READONLY")
                                    : Options + QStringLiteral(";QSQLITE_OPEN_READONLY");
    } else {
      if (!Settings.Host.isEmpty()) Db.setHostName(Settings.Host);
      if (Settings.Port > 0) Db.setPort(Settings.Port);
      if (!Settings.User.isEmpty()) Db.setUserName(Settings.User);
      if (!Settings.Password.isEmpty()) Db.setPassword(Settings.Password);
      Options = WithDefaults(PostgresDefaults(Settings.StatementTimeoutMs), Options);
    }
    Db.setConnectOptions(Options);
    if (Db.open()) {
      if (Settings.Driver == QLatin1String("QSQLITE")) {
        if (Access == TDatabaseAccess::ReadWrite) KeepWalFiles(Db);
        return true;
      }
      if (SetStatementTimeout(Settings, ConnectionName, Error)) return true;
      Db.close();
    } else {
      Error = QCoreApplication::translate("Database", "Cannot open database \"%1\" (%2): %3")
                  .arg(Settings.Database, Settings.Driver, Db.lastError().text());
    }
  }
  QSqlDatabase::removeDatabase(ConnectionName);
  return false;
}

void CloseDatabase(const QString& ConnectionName) {
  {
    QSqlDatabase Db = QSqlDatabase::database(ConnectionName, false);
    if (Db.isValid()) Db.close();
  }
  QSqlDatabase::removeDatabase(ConnectionName);
}

}  // namespace mrimbot
