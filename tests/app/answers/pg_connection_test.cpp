// The lookups' own PostgreSQL connection against the test server: values
// reach the server as bytes, a batch shares one round trip and keeps each
// statement's own outcome, and no wait on a server outlives its bound.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QSqlQuery>

#include <optional>
#include <string>
#include <vector>

#include "app/answers/pg_connection.h"
#include "tests/app/postgres_fixture.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot {
namespace {

// A hang shows as a wait far past this; a working bound stays well below.
constexpr qint64 HangMs = 10000;
const std::string Lookup = "select otvet from otvets where inmess = $1";

class PgConnection : public ::testing::Test {
 protected:
  void SetUp() override {
    auto Started =
        test::TTestPostgres::Start({{QString::fromUtf8("привет"), QString::fromUtf8("ответ")},
                                    {QStringLiteral("it's \\ 100%"), QStringLiteral("quoted")},
                                    {QStringLiteral(""), QStringLiteral("empty")}});
    if (Started) Pg.emplace(std::move(*Started));
    if (!Pg) GTEST_SKIP() << "no test PostgreSQL server (MRIMBOT_TEST_PG_HOST)";
  }

  bool Open(TPgConnection& C, int StatementTimeoutMs = 2000) {
    QString Error;
    const bool Ok =
        C.Connect(Pg->BotSettings(StatementTimeoutMs), 10000, Error, {{"lookup", Lookup, 1}});
    EXPECT_TRUE(Ok) << Error.toStdString();
    return Ok;
  }

  std::optional<test::TTestPostgres> Pg;
};

TEST_F(PgConnection, BatchOfLookupsKeepsEachOutcome) {
  TPgConnection C;
  ASSERT_TRUE(Open(C));
  const std::string Nul("при\0вет", 13);
  // Each value as its bytes: quotes, backslashes, the empty text; a NUL,
  // which text never holds, fails that statement alone.
  const struct {
    std::string In;
    std::optional<std::string> Out;  // nullopt: no row
    bool Fails;
  } Cases[] = {
      {"привет", "ответ", false}, {"it's \\ 100%", "quoted", false},
      {"", "empty", false},       {"нет такого", std::nullopt, false},
      {Nul, std::nullopt, true},  {"привет", std::nullopt, true},  // aborted after the NUL
  };
  std::vector<std::vector<std::string_view>> Params;
  for (const auto& K : Cases) Params.push_back({K.In});
  std::vector<TPgRows> Results;
  QString Error;
  ASSERT_TRUE(C.ExecBatch("lookup", Params, Results, Error)) << Error.toStdString();
  ASSERT_EQ(Results.size(), std::size(Cases));
  for (std::size_t I = 0; I < std::size(Cases); ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(!Results[I].Error.isEmpty(), Cases[I].Fails) << Results[I].Error.toStdString();
    if (Cases[I].Fails) continue;
    ASSERT_EQ(Results[I].Rows(), Cases[I].Out ? 1 : 0);
    if (Cases[I].Out) {
      EXPECT_EQ(Results[I].At(0, 0), Cases[I].Out);
    }
  }
  // The failed statement cost nothing more: the connection goes on.
  TPgRows Row;
  ASSERT_TRUE(C.Exec("lookup", {"привет"}, Row, Error)) << Error.toStdString();
  EXPECT_EQ(Row.At(0, 0), "ответ");
  EXPECT_TRUE(C.IsReady());
}

TEST_F(PgConnection, ServerLimitStopsASlowStatementAndKeepsTheConnection) {
  TPgConnection C;
  ASSERT_TRUE(Open(C, 200));
  QString Error;
  ASSERT_TRUE(C.Prepare("slow", "select pg_sleep($1::float8)", 1, Error)) << Error.toStdString();
  TPgRows Rows;
  EXPECT_FALSE(C.Exec("slow", {"5"}, Rows, Error));
  EXPECT_TRUE(Error.contains(QLatin1String("statement timeout"))) << Error.toStdString();
  EXPECT_TRUE(C.IsReady());
  EXPECT_TRUE(C.Exec("lookup", {"привет"}, Rows, Error)) << Error.toStdString();
}

TEST_F(PgConnection, FrozenServerCostsOneBoundedWait) {
  TPgConnection C;
  ASSERT_TRUE(Open(C, 300));
  ASSERT_GE(Pg->Freeze(), 1u);
  QElapsedTimer T;
  T.start();
  TPgRows Rows;
  QString Error;
  EXPECT_FALSE(C.Exec("lookup", {"привет"}, Rows, Error));
  EXPECT_LT(T.elapsed(), HangMs);
  EXPECT_TRUE(Error.contains(QLatin1String("did not answer"))) << Error.toStdString();
  EXPECT_EQ(C.State(), TPgConnection::TState::Closed);
  Pg->Thaw();
  ASSERT_TRUE(Open(C));
  EXPECT_TRUE(C.Exec("lookup", {"привет"}, Rows, Error)) << Error.toStdString();
}

// A listener that takes connections and never says a word: a server whose
// host is there but whose database does not answer.
TEST(PgConnect, SilentServerNeverHoldsACallerAndFailsInTheEnd) {
  const int L = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(L, 0);
  sockaddr_in A{};
  A.sin_family = AF_INET;
  A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof A;
  ASSERT_EQ(::bind(L, reinterpret_cast<sockaddr*>(&A), sizeof A), 0);
  ASSERT_EQ(::listen(L, 4), 0);
  ASSERT_EQ(::getsockname(L, reinterpret_cast<sockaddr*>(&A), &Len), 0);
  TDatabaseSettings S;
  S.Driver = QStringLiteral("QPSQL");
  S.Host = QStringLiteral("127.0.0.1");
  S.Port = ntohs(A.sin_port);
  S.Database = QStringLiteral("x");
  S.User = QStringLiteral("bot");
  S.StatementTimeoutMs = 200;
  TPgConnection C;
  QString Error;
  ASSERT_TRUE(C.StartConnect(S, Error)) << Error.toStdString();
  QElapsedTimer T;
  T.start();
  int Polls = 0;
  while (C.PollConnect(0, Error) == TPgConnection::TState::Connecting && T.elapsed() < HangMs) {
    ++Polls;
    ::usleep(10000);
  }
  ::close(L);
  EXPECT_EQ(C.State(), TPgConnection::TState::Closed);
  EXPECT_GT(Polls, 10);  // each poll came back without waiting for the server
  EXPECT_TRUE(Error.contains(QLatin1String("did not accept"))) << Error.toStdString();
}

TEST_F(PgConnection, RefusedSignInSaysWhyWithoutThePassword) {
  TDatabaseSettings S = Pg->BotSettings(2000);
  S.Password = QStringLiteral("wrong 'pass' \\word");
  TPgConnection C;
  QString Error;
  EXPECT_FALSE(C.Connect(S, 10000, Error));
  EXPECT_TRUE(Error.contains(QLatin1String("password authentication failed")))
      << Error.toStdString();
  EXPECT_FALSE(Error.contains(S.Password));
}

TEST_F(PgConnection, NotificationsArriveWithoutAWait) {
  TPgConnection C;
  ASSERT_TRUE(Open(C));
  QString Error;
  ASSERT_TRUE(C.Command("listen otvets_changed", Error)) << Error.toStdString();
  Pg->Exec(QStringLiteral("notify otvets_changed"));
  std::vector<std::string> Channels;
  EXPECT_TRUE(
      WaitUntil([&] { return C.TakeNotifications(Channels, Error) && !Channels.empty(); }, 5000));
  EXPECT_EQ(Channels, std::vector<std::string>{"otvets_changed"});
}

}  // namespace
}  // namespace mrimbot
