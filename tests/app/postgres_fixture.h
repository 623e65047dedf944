#pragma once
// The test PostgreSQL server (started by scripts/with-postgres.sh) with a
// schema of one test's own holding an answers table. The bot's connections
// carry the schema's name as their application name, so the test can find
// the server processes serving them, and stop them with SIGSTOP to play a
// server that no longer answers.

#include <signal.h>
#include <unistd.h>

#include <QFile>
#include <QSqlQuery>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include "app/answers/database.h"
#include "app/settings/secrets.h"
#include "app/settings/settings.h"

namespace mrimbot::test {

// The test server as scripts/with-postgres.sh names it in the environment
// (MRIMBOT_TEST_PG_*), its password read from the file named there. Nothing
// when no test server runs; PasswordRead false (Error saying why) when the
// password file could not be read.
inline std::optional<TDatabaseSettings> TestPostgresSettings(bool& PasswordRead, QString& Error) {
  const QString Host = qEnvironmentVariable("MRIMBOT_TEST_PG_HOST");
  if (Host.isEmpty()) return std::nullopt;
  TDatabaseSettings S;
  S.Driver = QStringLiteral("QPSQL");
  S.Host = Host;
  S.Port = qEnvironmentVariableIntValue("MRIMBOT_TEST_PG_PORT");
  S.User = qEnvironmentVariable("MRIMBOT_TEST_PG_USER");
  S.Database = qEnvironmentVariable("MRIMBOT_TEST_PG_DB");
  PasswordRead =
      ReadPasswordFile(qEnvironmentVariable("MRIMBOT_TEST_PG_PASSWORD_FILE"), S.Password, Error);
  return S;
}

// A settings file's [Quillmardb] section naming S's server, with the tables
// of Schema found through search_path and the password in PasswordFile.
inline QString TestPostgresIni(const TDatabaseSettings& S, const QString& PasswordFile,
                               const QString& Schema) {
  return QStringLiteral(
             "[Quillmardb]\ndriver=QPSQL\nhost=%1\nport=%2\nuser=%3\ndatabase=%4\n"
             "password_file=%5\noptions=\"options='-c search_path=%6'\"\n")
      .arg(S.Host)
      .arg(S.Port)
      .arg(S.User, S.Database, PasswordFile, Schema);
}

class TTestPostgres {
 public:
  // Nothing when no test server runs (MRIMBOT_TEST_PG_HOST unset).
  static std::optional<TTestPostgres> Start(const std::vector<std::pair<QString, QString>>& Rows) {
    bool PasswordRead = false;
    QString Error;
    const auto Server = TestPostgresSettings(PasswordRead, Error);
    if (!Server) return std::nullopt;
    EXPECT_TRUE(PasswordRead) << Error.toStdString();
    std::optional<TTestPostgres> Pg(std::in_place);
    TDatabaseSettings& S = Pg->FAdmin;
    S = *Server;
    S.StatementTimeoutMs = 0;
    static std::atomic<int> Counter{0};
    Pg->FSchema = QStringLiteral("t%1_%2").arg(::getpid()).arg(Counter++);
    EXPECT_TRUE(OpenDatabase(S, Pg->FName, TDatabaseAccess::ReadWrite, Error))
        << Error.toStdString();
    Pg->Exec(QStringLiteral("create schema %1").arg(Pg->FSchema));
    Pg->Exec(QStringLiteral("create table %1.otvets (inmess TEXT, otvet TEXT)").arg(Pg->FSchema));
    for (const auto& [In, Out] : Rows) {
      QSqlQuery Q(QSqlDatabase::database(Pg->FName, false));
      Q.prepare(QStringLiteral("insert into %1.otvets values (?, ?)").arg(Pg->FSchema));
      Q.addBindValue(In);
      Q.addBindValue(Out);
      EXPECT_TRUE(Q.exec());
    }
    return Pg;
  }
  TTestPostgres() = default;
  TTestPostgres(TTestPostgres&& Other) noexcept
      : FAdmin(Other.FAdmin), FName(Other.FName), FSchema(std::exchange(Other.FSchema, {})) {}
  TTestPostgres(const TTestPostgres&) = delete;
  ~TTestPostgres() {
    if (FSchema.isEmpty()) return;
    for (const pid_t Pid : FStopped) ::kill(Pid, SIGCONT);
    Exec(QStringLiteral("drop schema %1 cascade").arg(FSchema));
    CloseDatabase(FName);
  }

  // The test's schema, for statements of its own (its connection's search
  // path is the server's default).
  const QString& Schema() const { return FSchema; }

  // The bot's settings: its connections find the table in the schema.
  TDatabaseSettings BotSettings(int StatementTimeoutMs) const {
    TDatabaseSettings S = FAdmin;
    S.Options = QStringLiteral("options='-c search_path=%1';application_name=%1").arg(FSchema);
    S.StatementTimeoutMs = StatementTimeoutMs;
    return S;
  }
  // The same as the lines of a settings file's [Quillmardb] section; the
  // password is in PasswordFile.
  QString IniSection(const QString& PasswordFile, int StatementTimeoutMs) const {
    return QStringLiteral(
               "[Quillmardb]\ndriver=QPSQL\nhost=%1\nport=%2\nuser=%3\ndatabase=%4\n"
               "password_file=%5\nstatement_timeout_ms=%6\n"
               "options=\"options='-c search_path=%7';application_name=%7\"\n")
        .arg(FAdmin.Host)
        .arg(FAdmin.Port)
        .arg(FAdmin.User, FAdmin.Database, PasswordFile)
        .arg(StatementTimeoutMs)
        .arg(FSchema);
  }

  // Stops every server process that serves the bot; they stay stopped
  // until Thaw (or the end of the test).
  std::size_t Freeze() {
    QSqlQuery Q =
        Exec(QStringLiteral(
                 "select pid, client_port from pg_stat_activity where application_name = '%1'")
                 .arg(FSchema));
    std::size_t N = 0;
    while (Q.next()) {
      const auto Pid = static_cast<pid_t>(Q.value(0).toInt());
      if (::kill(Pid, SIGSTOP) == 0) {
        FStopped.push_back(Pid);
        FStoppedPorts.push_back(Q.value(1).toInt());
        ++N;
      }
    }
    return N;
  }
  // True while a statement waits, unread, on a server process that Freeze
  // stopped: the server's end of its connection has bytes queued.
  bool StatementWaiting() const {
    QFile Tcp(QStringLiteral("/proc/net/tcp"));
    if (!Tcp.open(QIODevice::ReadOnly)) return false;
    const auto Hex = [](int Port) {
      return QStringLiteral(":%1").arg(Port, 4, 16, QLatin1Char('0')).toUpper();
    };
    Tcp.readLine();  // the heading
    for (QByteArray Line = Tcp.readLine(); !Line.isEmpty(); Line = Tcp.readLine()) {
      // sl local remote state tx_queue:rx_queue ...; state 01: established.
      const QStringList F = QString::fromLatin1(Line).simplified().split(u' ');
      if (F.size() < 5 || !F[1].endsWith(Hex(FAdmin.Port)) || F[3] != QLatin1String("01")) continue;
      bool Ours = false;
      for (const int Port : FStoppedPorts) Ours = Ours || F[2].endsWith(Hex(Port));
      bool Ok = false;
      if (Ours && F[4].section(u':', 1).toULongLong(&Ok, 16) > 0 && Ok) return true;
    }
    return false;
  }
  void Thaw() {
    for (const pid_t Pid : FStopped) ::kill(Pid, SIGCONT);
    FStopped.clear();
    FStoppedPorts.clear();
  }

  QSqlQuery Exec(const QString& Sql) {
    QSqlQuery Q(QSqlDatabase::database(FName, false));
    EXPECT_TRUE(Q.exec(Sql)) << Sql.toStdString();
    return Q;
  }

 private:
  TDatabaseSettings FAdmin;
  QString FName = UniqueConnectionName(QStringLiteral("test-admin"));
  QString FSchema;
  std::vector<pid_t> FStopped;
  std::vector<int> FStoppedPorts;  // the bot's ends of their connections
};

}  // namespace mrimbot::test
