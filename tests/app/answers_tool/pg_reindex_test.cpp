// Rebuilding the answers index on PostgreSQL while bots read it: the new
// index is built beside the old one and swapped in by a short rename, so a
// bot's read never waits on the rebuild, and a bot that holds the old index
// only delays the swap.
#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <optional>
#include <thread>

#include "app/answers/database.h"
#include "app/matching/answer_index.h"
#include "tests/app/postgres_fixture.h"

namespace mrimbot {
namespace {

class PgReindex : public ::testing::Test {
 protected:
  void SetUp() override {
    auto Started = test::TTestPostgres::Start({});
    if (!Started) GTEST_SKIP() << "no test PostgreSQL server (MRIMBOT_TEST_PG_HOST)";
    Pg.emplace(std::move(*Started));
    Add(0, 5000);
    QString Error;
    ASSERT_TRUE(OpenDatabase(Pg->BotSettings(0), Tool, TDatabaseAccess::ReadWrite, Error))
        << Error.toStdString();
  }
  void TearDown() override {
    if (Pg) CloseDatabase(Tool);
  }
  void Add(int From, int Count) {
    Pg->Exec(QStringLiteral("insert into %1.otvets select 'вопрос номер ' || g, 'ответ ' || g "
                            "from generate_series(%2, %3) g")
                 .arg(Pg->Schema())
                 .arg(From)
                 .arg(From + Count - 1));
  }
  bool Rebuild(QString& Error) {
    qint64 Questions = 0;
    return RebuildAnswerIndex(QSqlDatabase::database(Tool, false), Questions, Error);
  }
  int Count(const QString& Sql) {
    QSqlQuery Q = Pg->Exec(Sql.arg(Pg->Schema()));
    return Q.next() ? Q.value(0).toInt() : -1;
  }

  std::optional<test::TTestPostgres> Pg;
  QString Tool = UniqueConnectionName(QStringLiteral("reindex-tool"));
};

TEST_F(PgReindex, BotsReadTheOldIndexUnhinderedUntilTheNewOneIsSwappedIn) {
  QString Error;
  ASSERT_TRUE(Rebuild(Error)) << Error.toStdString();
  Add(5000, 10);

  // A bot that gives up on any lock after 100 ms, reading all along.
  std::atomic<bool> Done{false};
  std::atomic<int> Reads{0}, Failures{0};
  QString Failure;
  std::thread Bot([&] {
    const QString Name = UniqueConnectionName(QStringLiteral("reindex-bot"));
    QString Why;
    if (!OpenDatabase(Pg->BotSettings(0), Name, TDatabaseAccess::ReadOnly, Why)) {
      Failure = Why;
      ++Failures;
      return;
    }
    {
      QSqlQuery Q(QSqlDatabase::database(Name, false));
      Q.exec(QStringLiteral("set lock_timeout = 100"));
      while (!Done) {
        if (Q.exec(
                QStringLiteral("select count(*) from otvet_keys where nkey = 'вопрос номер 7'")) &&
            Q.next()) {
          ++Reads;
        } else {
          Failure = Q.lastError().text();
          ++Failures;
        }
      }
    }
    CloseDatabase(Name);
  });
  const bool Rebuilt = Rebuild(Error);
  Done = true;
  Bot.join();
  ASSERT_TRUE(Rebuilt) << Error.toStdString();
  EXPECT_GT(Reads, 0);
  EXPECT_EQ(Failures, 0) << Failure.toStdString();
  EXPECT_EQ(Count(QStringLiteral("select count(*) from %1.otvet_keys where nkey = 'вопрос номер "
                                 "5009'")),
            1);
  EXPECT_EQ(Count(QStringLiteral("select count(*) from pg_tables where schemaname = '%1' and "
                                 "tablename like '%\\_new'")),
            0);
  // The change log holds only what changed since the build before the
  // last: the rows added for this build, gone after the next.
  EXPECT_EQ(Count(QStringLiteral("select count(*) from %1.otvet_changes")), 10);
  ASSERT_TRUE(Rebuild(Error)) << Error.toStdString();
  EXPECT_EQ(Count(QStringLiteral("select count(*) from %1.otvet_changes")), 0);
  Add(6000, 3);
  ASSERT_TRUE(Rebuild(Error)) << Error.toStdString();
  EXPECT_EQ(Count(QStringLiteral("select count(*) from %1.otvet_changes")), 3);
}

TEST_F(PgReindex, TheBotsStatementLimitDoesNotCutTheBuild) {
  // The limit the settings give every connection, the tool's too: far below
  // what building the index of a large table takes.
  QSqlQuery Q(QSqlDatabase::database(Tool, false));
  ASSERT_TRUE(Q.exec(QStringLiteral("set statement_timeout = 1")));
  QString Error;
  ASSERT_TRUE(Rebuild(Error)) << Error.toStdString();
  ASSERT_TRUE(Q.exec(QStringLiteral("set statement_timeout = 0")));
  EXPECT_EQ(Count(QStringLiteral("select count(*) from %1.otvet_keys")), 5000);
}

TEST_F(PgReindex, ABotHoldingTheOldIndexOnlyDelaysTheSwap) {
  QString Error;
  ASSERT_TRUE(Rebuild(Error)) << Error.toStdString();
  Add(5000, 10);
  std::atomic<bool> Holding{false};
  std::thread Bot([&] {
    const QString Name = UniqueConnectionName(QStringLiteral("reindex-holder"));
    QString Why;
    if (!OpenDatabase(Pg->BotSettings(0), Name, TDatabaseAccess::ReadOnly, Why)) return;
    {
      QSqlQuery Q(QSqlDatabase::database(Name, false));
      Q.exec(QStringLiteral("begin"));
      Q.exec(QStringLiteral("select count(*) from otvet_keys"));
      Holding = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      Q.exec(QStringLiteral("commit"));
    }
    CloseDatabase(Name);
  });
  while (!Holding) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const bool Rebuilt = Rebuild(Error);
  Bot.join();
  ASSERT_TRUE(Rebuilt) << Error.toStdString();
  EXPECT_EQ(Count(QStringLiteral("select count(*) from %1.otvet_keys where nkey = 'вопрос номер "
                                 "5009'")),
            1);
}

}  // namespace
}  // namespace mrimbot
