#include "app/answers/database.h"

#include <QSqlError>
#include <atomic>

namespace mrimbot {

QString UniqueConnectionName(const QString& Prefix) {
  static std::atomic<unsigned> Counter{0};
  return QStringLiteral("%1-%2").arg(Prefix).arg(Counter++);
}

bool OpenDatabase(const TDatabaseSettings& Settings, const QString& ConnectionName,
                  TDatabaseAccess Access, QString& Error) {
  if (!QSqlDatabase::isDriverAvailable(Settings.Driver)) {
    Error = QStringLiteral("Database driver %1 is not available").arg(Settings.Driver);
    return false;
  }
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(Settings.Driver, ConnectionName);
    Db.setDatabaseName(Settings.Database);
    QString Options = Settings.Options;
    if (Settings.Driver == QLatin1String("QSQLITE")) {
      if (Access == TDatabaseAccess::ReadOnly)
        Options = Options.isEmpty() ? QStringLiteral("QSQLITE_OPEN_READONLY")
                                    : Options + QStringLiteral(";QSQLITE_OPEN_READONLY");
    } else {
      if (!Settings.Host.isEmpty()) Db.setHostName(Settings.Host);
      if (Settings.Port > 0) Db.setPort(Settings.Port);
      if (!Settings.User.isEmpty()) Db.setUserName(Settings.User);
      if (!Settings.Password.isEmpty()) Db.setPassword(Settings.Password);
    }
    Db.setConnectOptions(Options);
    if (Db.open()) return true;
    Error = QStringLiteral("Cannot open database \"%1\" (%2): %3")
                .arg(Settings.Database, Settings.Driver, Db.lastError().text());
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
