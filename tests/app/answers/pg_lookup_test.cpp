// The bot's PostgreSQL lookup against the test server: answers for a batch,
// a NUL in the text, and outages (a frozen server, a table locked by a
// writer, a table gone), each costing one bounded wait and ending by itself
// once the server answers again.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/answers/pg_lookup.h"
#include "tests/app/postgres_fixture.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot {
namespace {

constexpr int LimitMs = 300;
// A hang shows as a wait far past this; a working bound stays well below.
constexpr qint64 HangMs = 10000;

class PgLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    auto Started =
        test::TTestPostgres::Start({{QString::fromUtf8("привет"), QString::fromUtf8("ответ")},
                                    {QStringLiteral("it's"), QStringLiteral("")}});
    if (!Started) GTEST_SKIP() << "no test PostgreSQL server (MRIMBOT_TEST_PG_HOST)";
    Pg.emplace(std::move(*Started));
  }
  std::optional<test::TTestPostgres> Pg;
};

TEST_F(PgLookup, AnswersABatchInOrder) {
  TPgLookup L(Pg->BotSettings(LimitMs));
  QString Error;
  ASSERT_TRUE(L.Open(Error)) << Error.toStdString();
  const std::string Nul("при\0вет", 13);
  const std::vector<std::string_view> Texts{"привет", Nul, "it's", "нет", "привет"};
  std::vector<TPgLookup::TAnswer> A;
  ASSERT_TRUE(L.Lookup(Texts, A, Error)) << Error.toStdString();
  ASSERT_EQ(A.size(), Texts.size());
  const struct {
    bool Found;
    std::string Otvet;
  } Expected[] = {{true, "ответ"}, {false, ""}, {true, ""}, {false, ""}, {true, "ответ"}};
  for (std::size_t I = 0; I < A.size(); ++I) {
    SCOPED_TRACE(I);
    EXPECT_EQ(A[I].Found, Expected[I].Found);
    EXPECT_EQ(A[I].OtvetUtf8, Expected[I].Otvet);
  }
  EXPECT_FALSE(L.InOutage());
}

// Answers read ahead for a hand-off serve its lookups without asking the
// server again, and only until the event loop turns.
TEST_F(PgLookup, AnswersReadAheadServeThisTurnOnly) {
  TPgLookup L(Pg->BotSettings(LimitMs));
  QString Error;
  ASSERT_TRUE(L.Open(Error)) << Error.toStdString();
  L.Ahead({"привет", "нет", "привет"});
  Pg->Exec(QStringLiteral("alter table %1.otvets rename to otvets_away").arg(Pg->Schema()));
  TPgLookup::TAnswer A;
  ASSERT_TRUE(L.Lookup("привет", A, Error)) << Error.toStdString();
  EXPECT_EQ(A.OtvetUtf8, "ответ");
  ASSERT_TRUE(L.Lookup("нет", A, Error)) << Error.toStdString();
  EXPECT_FALSE(A.Found);
  QCoreApplication::processEvents();
  EXPECT_FALSE(L.Lookup("привет", A, Error));
  EXPECT_TRUE(Error.contains(QLatin1String("does not exist"))) << Error.toStdString();
  Pg->Exec(QStringLiteral("alter table %1.otvets_away rename to otvets").arg(Pg->Schema()));
}

struct TFault {
  const char* Name;
  std::function<void(test::TTestPostgres&)> Make, Undo;
  const char* Cause;  // in the error of the lookup that met it
};

void PrintTo(const TFault& F, std::ostream* Os) {
  *Os << F.Name;
}

class PgLookupOutage : public PgLookup, public ::testing::WithParamInterface<TFault> {};

TEST_P(PgLookupOutage, CostsOneWaitAndEndsByItself) {
  const TFault& F = GetParam();
  TPgLookup L(Pg->BotSettings(LimitMs));
  QString Error;
  ASSERT_TRUE(L.Open(Error)) << Error.toStdString();
  TPgLookup::TAnswer A;
  F.Make(*Pg);
  QElapsedTimer T;
  T.start();
  EXPECT_FALSE(L.Lookup("привет", A, Error));
  EXPECT_TRUE(Error.contains(QLatin1String(F.Cause))) << Error.toStdString();
  EXPECT_LT(T.elapsed(), HangMs);
  EXPECT_TRUE(L.InOutage());

  // While it lasts, every lookup fails at once, also with the retries
  // running between them.
  // Only the lookups are timed: the spins between them run long on a
  // loaded machine, and they are not what is checked.
  qint64 LookupsMs = 0;
  int Failed = 0;
  for (int I = 0; I < 20; ++I) {
    WaitUntil([] { return false; }, 30);
    T.restart();
    Failed += L.Lookup("привет", A, Error) ? 0 : 1;
    LookupsMs += T.elapsed();
  }
  // The frozen server's own process alone is stopped: a new connection
  // may already be served, which ends the outage early.
  if (std::string_view(F.Name) != "frozen") {
    EXPECT_EQ(Failed, 20);
  }
  EXPECT_LT(LookupsMs, LimitMs);

  F.Undo(*Pg);
  EXPECT_TRUE(WaitUntil([&] { return L.Lookup("привет", A, Error); }, 5000)) << Error.toStdString();
  EXPECT_EQ(A.OtvetUtf8, "ответ");
  EXPECT_FALSE(L.InOutage());
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PgLookupOutage,
    ::testing::Values(
        TFault{"frozen", [](test::TTestPostgres& P) { ASSERT_GE(P.Freeze(), 1u); },
               [](test::TTestPostgres& P) { P.Thaw(); }, "did not answer"},
        TFault{
            "locked",
            [](test::TTestPostgres& P) {
              P.Exec(QStringLiteral("begin"));
              P.Exec(
                  QStringLiteral("lock table %1.otvets in access exclusive mode").arg(P.Schema()));
            },
            [](test::TTestPostgres& P) { P.Exec(QStringLiteral("commit")); }, "statement timeout"},
        TFault{
            "gone",
            [](test::TTestPostgres& P) {
              P.Exec(QStringLiteral("alter table %1.otvets rename to otvets_away").arg(P.Schema()));
            },
            [](test::TTestPostgres& P) {
              P.Exec(QStringLiteral("alter table %1.otvets_away rename to otvets").arg(P.Schema()));
            },
            "does not exist"}),
    [](const ::testing::TestParamInfo<TFault>& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace mrimbot
