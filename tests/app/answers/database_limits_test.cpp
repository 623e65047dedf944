// Time limits of the answers database: a PostgreSQL server that stops
// answering, a table a writer has locked, an SQLite file a writer holds.
// Each costs one failed lookup, never the bot, and the store answers again
// as soon as the database does.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <atomic>
#include <optional>

#include "app/answers/database.h"
#include "app/files/cp1251.h"
#include "app/settings/secrets.h"
#include "tests/app/answers/bot_lookup.h"
#include "tests/app/postgres_fixture.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot {
namespace {

constexpr int LimitMs = 300;
// A hang shows as a lookup far past this; a working limit stays well below.
constexpr qint64 HangMs = 10000;

std::string Cp(const char* Utf8) {
  return ToCp1251(QString::fromUtf8(Utf8));
}

// A connection of the test's own, for set-up and for playing the writer.
class TAdmin {
 public:
  explicit TAdmin(const TDatabaseSettings& S) {
    QString Error;
    FOpen = OpenDatabase(S, FName, TDatabaseAccess::ReadWrite, Error);
    EXPECT_TRUE(FOpen) << Error.toStdString();
  }
  ~TAdmin() {
    if (FOpen) CloseDatabase(FName);
  }
  QSqlQuery Exec(const QString& Sql) {
    QSqlQuery Q(QSqlDatabase::database(FName, false));
    EXPECT_TRUE(Q.exec(Sql)) << Sql.toStdString() << ": " << Q.lastError().text().toStdString();
    return Q;
  }

 private:
  QString FName = UniqueConnectionName(QStringLiteral("admin"));
  bool FOpen = false;
};

class DatabaseLimits : public ::testing::Test {
 protected:
  // The test server with a schema of the test's own holding one answer;
  // the bot's connection is named, so its server process can be found.
  std::optional<TDatabaseSettings> Postgres() {
    bool PasswordRead = false;
    QString Error;
    const auto Server = test::TestPostgresSettings(PasswordRead, Error);
    if (!Server) return std::nullopt;
    EXPECT_TRUE(PasswordRead) << Error.toStdString();
    TDatabaseSettings S = *Server;
    static std::atomic<int> Counter{0};
    FSchema = QStringLiteral("limits%1_%2").arg(::getpid()).arg(Counter++);
    // The test's own statements run without the bot's short limit: on a
    // loaded machine a create table may take longer than a lookup may.
    S.StatementTimeoutMs = 0;
    FAdminSettings = S;
    TAdmin(S).Exec(QStringLiteral("create schema %1").arg(FSchema));
    S.Options = QStringLiteral("options='-c search_path=%1';application_name=%1").arg(FSchema);
    {
      TAdmin A(S);
      A.Exec(QStringLiteral("create table otvets (inmess TEXT, otvet TEXT)"));
      A.Exec(QString::fromUtf8("insert into otvets values ('привет', 'ответ')"));
    }
    S.StatementTimeoutMs = LimitMs;
    return S;
  }
  void TearDown() override {
    if (!FSchema.isEmpty())
      TAdmin(FAdminSettings).Exec(QStringLiteral("drop schema %1 cascade").arg(FSchema));
  }

  // The server process serving the bot's connection.
  pid_t Backend() {
    QSqlQuery Q = TAdmin(FAdminSettings)
                      .Exec(QStringLiteral("select pid from pg_stat_activity where "
                                           "application_name = '%1'")
                                .arg(FSchema));
    return Q.next() ? static_cast<pid_t>(Q.value(0).toInt()) : 0;
  }

  // Looks "привет" up; Ms is how long it took.
  bool Lookup(test::TBotLookup& Q, std::string& Answer, QString& Error, qint64& Ms) {
    QElapsedTimer Timer;
    Timer.start();
    const bool Ok = Q.Lookup(Cp("привет"), Answer, &Error);
    Ms = Timer.elapsed();
    return Ok;
  }

  QString FSchema;
  TDatabaseSettings FAdminSettings;
};

TEST_F(DatabaseLimits, FrozenPostgresServerCostsOneLookup) {
  const auto S = Postgres();
  if (!S) GTEST_SKIP() << "no test PostgreSQL server (MRIMBOT_TEST_PG_HOST)";
  test::TBotLookup Q(*S);
  std::string Answer;
  QString Error;
  qint64 Ms = 0;
  ASSERT_TRUE(Lookup(Q, Answer, Error, Ms)) << Error.toStdString();
  EXPECT_EQ(Answer, Cp("ответ"));

  // The connection stays up but its server process answers nothing.
  const pid_t Frozen = Backend();
  ASSERT_GT(Frozen, 0);
  ASSERT_EQ(::kill(Frozen, SIGSTOP), 0);
  const bool Ok = Lookup(Q, Answer, Error, Ms);
  ::kill(Frozen, SIGCONT);
  EXPECT_FALSE(Ok);
  EXPECT_EQ(Answer, "");
  EXPECT_TRUE(Error.contains(QLatin1String("did not answer"))) << Error.toStdString();
  EXPECT_LT(Ms, HangMs);

  // Meanwhile every lookup fails at once; a fresh connection, a fresh
  // server process: real answers again, by themselves.
  EXPECT_FALSE(Lookup(Q, Answer, Error, Ms));
  EXPECT_LT(Ms, LimitMs);
  ASSERT_TRUE(WaitUntil([&] { return Lookup(Q, Answer, Error, Ms); }, 5000)) << Error.toStdString();
  EXPECT_EQ(Answer, Cp("ответ"));
}

TEST_F(DatabaseLimits, TableLockedByAWriterCostsOneLookup) {
  const auto S = Postgres();
  if (!S) GTEST_SKIP() << "no test PostgreSQL server (MRIMBOT_TEST_PG_HOST)";
  test::TBotLookup Q(*S);
  std::string Answer;
  QString Error;
  qint64 Ms = 0;
  ASSERT_TRUE(Lookup(Q, Answer, Error, Ms)) << Error.toStdString();
  {
    TDatabaseSettings WriterSettings = *S;
    WriterSettings.StatementTimeoutMs = 0;
    TAdmin Writer(WriterSettings);
    Writer.Exec(QStringLiteral("begin"));
    Writer.Exec(QStringLiteral("lock table otvets in access exclusive mode"));
    EXPECT_FALSE(Lookup(Q, Answer, Error, Ms));
    EXPECT_EQ(Answer, "");
    // The server's own limit, not the cut connection.
    EXPECT_TRUE(Error.contains(QLatin1String("statement timeout"))) << Error.toStdString();
    EXPECT_LT(Ms, HangMs);
    // While the writer holds the lock, no lookup waits for it again.
    EXPECT_FALSE(Lookup(Q, Answer, Error, Ms));
    EXPECT_LT(Ms, LimitMs);
    Writer.Exec(QStringLiteral("rollback"));
  }
  ASSERT_TRUE(WaitUntil([&] { return Lookup(Q, Answer, Error, Ms); }, 5000)) << Error.toStdString();
  EXPECT_EQ(Answer, Cp("ответ"));
}

TEST_F(DatabaseLimits, OperatorsOwnStatementTimeoutWins) {
  const auto S = Postgres();
  if (!S) GTEST_SKIP() << "no test PostgreSQL server (MRIMBOT_TEST_PG_HOST)";
  TDatabaseSettings Own = *S;
  Own.Options =
      QStringLiteral("options='-c search_path=%1 -c statement_timeout=1234'").arg(FSchema);
  const QString Name = UniqueConnectionName(QStringLiteral("own"));
  QString Error;
  ASSERT_TRUE(OpenDatabase(Own, Name, TDatabaseAccess::ReadOnly, Error)) << Error.toStdString();
  {
    QSqlQuery Q(QSqlDatabase::database(Name, false));
    ASSERT_TRUE(Q.exec(QStringLiteral("show statement_timeout")) && Q.next());
    EXPECT_EQ(Q.value(0).toString(), QStringLiteral("1234ms"));
  }
  CloseDatabase(Name);
}

TEST_F(DatabaseLimits, SqliteFileHeldByAWriterCostsOneLookup) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  TDatabaseSettings S;
  S.Database = Dir.filePath(QStringLiteral("answers.sqlite"));
  S.StatementTimeoutMs = LimitMs;
  TDatabaseSettings WriterSettings = S;
  WriterSettings.StatementTimeoutMs = 0;
  TAdmin Writer(WriterSettings);
  Writer.Exec(QStringLiteral("create table otvets (inmess TEXT, otvet TEXT)"));
  Writer.Exec(QString::fromUtf8("insert into otvets values ('привет', 'ответ')"));

  test::TBotLookup Q(S);
  std::string Answer;
  QString Error;
  qint64 Ms = 0;
  ASSERT_TRUE(Lookup(Q, Answer, Error, Ms)) << Error.toStdString();
  // The store ends its read transaction once the event loop runs again.
  QCoreApplication::processEvents();
  Writer.Exec(QStringLiteral("begin exclusive"));
  EXPECT_FALSE(Lookup(Q, Answer, Error, Ms));
  EXPECT_EQ(Answer, "");
  // Well under the driver's own five seconds of waiting.
  EXPECT_LT(Ms, 4000);
  Writer.Exec(QStringLiteral("commit"));
  ASSERT_TRUE(Lookup(Q, Answer, Error, Ms)) << Error.toStdString();
  EXPECT_EQ(Answer, Cp("ответ"));
}

}  // namespace
}  // namespace mrimbot
