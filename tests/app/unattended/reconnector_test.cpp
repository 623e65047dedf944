#include "app/unattended/reconnector.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <ostream>

#include "app/bot/Unit1.h"
#include "app/files/cp1251.h"
#include "app/headless/bot_service.h"
#include "app/headless/headless_platform.h"
#include "app/unattended/unattended.h"
#include "tests/app/unattended_fixture.h"
#include "tests/support/work_dir_test.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot {
namespace {

using unattended_test::TFakeServers;

struct TDelayCase {
  int Attempt;
  double Unit;
  int Expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case readably instead of as
// raw bytes.
void PrintTo(const TDelayCase& C, std::ostream* Os) {
  *Os << "try " << C.Attempt << " unit " << C.Unit;
}

class ReconnectDelay : public ::testing::TestWithParam<TDelayCase> {};

TEST_P(ReconnectDelay, DoublesUpToTheMaximumWithJitterBelowIt) {
  const TDelayCase C = GetParam();
  // The base is 5000 doubled per attempt and capped at 300000; Unit then picks a point between 75%
  // and 100% of it. Attempt 5 gives 5000 * 32 = 160000. Attempt 1000 with Unit 0.5 is capped first
  // and then takes 87.5%, which is 262500; a count that large also shows that the doubling does
  // not overflow.
  EXPECT_EQ(ReconnectDelayMs(C.Attempt, TReconnectOptions{5000, 300000}, C.Unit), C.Expected);
}

INSTANTIATE_TEST_SUITE_P(Schedule, ReconnectDelay,
                         ::testing::Values(TDelayCase{0, 1.0, 5000}, TDelayCase{1, 1.0, 10000},
                                           TDelayCase{5, 1.0, 160000},
                                           TDelayCase{6, 1.0, 300000},  // 320 s capped
                                           TDelayCase{1000, 1.0, 300000}, TDelayCase{0, 0.0, 3750},
                                           TDelayCase{6, 0.0, 225000},
                                           TDelayCase{1000, 0.5, 262500},
                                           TDelayCase{0, 7.0, 5000}));  // Unit clamped

TEST(ReconnectDelay, InitialAboveTheMaximumIsCapped) {
  EXPECT_EQ(ReconnectDelayMs(0, TReconnectOptions{900, 100}, 1.0), 100);
}

// The service's bot (reconnect on by default) against the fake servers,
// with short delays and no jitter, so each delay is known.
class Reconnect : public test::TWorkDirTest {
 protected:
  void SetUp() override {
    TWorkDirTest::SetUp();
    if (HasFatalFailure()) return;
    unattended_test::CreateAnswers(FDir.filePath(QStringLiteral("answers.sqlite")), {});
    FServers = std::make_unique<TFakeServers>();
    TSettings S = unattended_test::BotSettings(*FServers, FDir);
    S.Client.ReconnectInitialMs = 40;
    S.Client.ReconnectMaxMs = 100;
    QString Error;
    FBot = TBotService::Create(S, Error);
    ASSERT_TRUE(FBot) << Error.toStdString();
    ASSERT_NE(R(), nullptr);
    R()->SetRandom([] { return 1.0; });
    FBot->Start();
    // Signed in: the sign-in's last step sets the status panel.
    ASSERT_TRUE(WaitUntil([&] {
      return FBot->Platform().StatusBar1().PanelText() == ToCp1251(u"Онлайн") && R()->Armed();
    }));
  }

  void TearDown() override {
    FBot.reset();
    FServers.reset();
    TWorkDirTest::TearDown();
  }

  // Borrowed from the bot and valid only while FBot lives; null when reconnecting is off.
  TReconnector* R() { return FBot->Unattended().Reconnector(); }
  size_t Logins() const { return FServers->Main.ReceivedCount(mtLogin); }

  std::unique_ptr<TFakeServers> FServers;
  std::unique_ptr<TBotService> FBot;
};

TEST_F(Reconnect, DroppedConnectionSignsInAgainAndResetsTheSchedule) {
  for (int Drop = 1; Drop <= 2; ++Drop) {
    FServers->Main.CloseClient();
    // The sign-in from SetUp counts as the first, so drop 1 leads to 2 logins and drop 2 to 3.
    ASSERT_TRUE(WaitUntil([&] { return Logins() == static_cast<size_t>(Drop + 1); }));
    // A login packet received does not yet mean a completed sign-in. Waiting for the attempt count
    // to return to 0 keeps the next drop from hitting a half-finished one.
    ASSERT_TRUE(WaitUntil([&] { return R()->Armed() && R()->Attempts() == 0 && !R()->Pending(); }));
  }
  EXPECT_EQ(FServers->Main.ConnectionCount(), 3);
}

TEST_F(Reconnect, RefusedTriesBackOffThenSucceedWhenTheServersReturn) {
  // Read before the servers are destroyed, since the replacement must listen on the same port.
  const uint16_t MainPort = FServers->Main.Port();
  FServers.reset();  // both servers gone: every try is refused
  ASSERT_TRUE(WaitUntil([&] { return R()->Attempts() >= 3 && R()->Pending(); }));
  // Each refused try schedules exactly one more, at the doubled delay.
  EXPECT_EQ(R()->PendingDelayMs(), 100);
  EXPECT_TRUE(R()->Armed());

  // The main server comes back where it was (the bot keeps the last address
  // when the redirect server does not answer).
  auto Main = std::make_unique<TFakeMainServer>(4 * 1024 * 1024, MainPort);
  // Another process may have taken the freed port, which says nothing about the reconnector, so
  // the test is skipped.
  if (!Main->IsListening()) GTEST_SKIP() << "port " << MainPort << " taken meanwhile";
  Main->AutoHello(30);
  Main->AutoLogin(unattended_test::BotMail, unattended_test::BotPassword,
                  ContactListBody(TFakeContactList{}));
  ASSERT_TRUE(WaitUntil([&] { return Main->ReceivedCount(mtLogin) == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return R()->Attempts() == 0 && !R()->Pending(); }));
  // Main is a local and would be destroyed before TearDown runs, so the bot is released here while
  // its server still exists.
  FBot.reset();
}

TEST_F(Reconnect, RejectedLoginStaysOffline) {
  // The server now expects another password, so the bot's unchanged one is refused at the next
  // sign-in.
  FServers->Main.AutoLogin(unattended_test::BotMail, "changed", ContactListBody(TFakeContactList{}),
                           "Invalid login");
  FServers->Main.CloseClient();
  // The drop itself still causes one retry, the second login; its rejection is what disarms the
  // reconnector.
  ASSERT_TRUE(WaitUntil([&] { return Logins() == 2 && !R()->Armed(); }));
  FServers->Main.CloseClient();
  SpinFor(300);  // several times the longest delay
  EXPECT_EQ(Logins(), 2u);
  EXPECT_FALSE(R()->Pending());
}

TEST_F(Reconnect, LogoutByTheServerStaysOffline) {
  ASSERT_TRUE(FServers->Main.Send(mtLogout, 0, LogoutBody(0x10)));
  // The logout must be handled before the connection closes, or the close could count as an
  // ordinary drop and start a retry.
  ASSERT_TRUE(WaitUntil([&] { return !R()->Armed(); }));
  FServers->Main.CloseClient();
  ASSERT_TRUE(FServers->Main.WaitForDisconnect());
  SpinFor(300);
  EXPECT_EQ(FServers->Main.ConnectionCount(), 1);
  EXPECT_FALSE(R()->Pending());
}

// A service started while the servers are unreachable keeps trying from its
// very first sign-in, and gets through once they are back.
TEST(ReconnectAtStart, FirstSignInFailingIsTriedAgain) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString OldCwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(Dir.path()));
  unattended_test::CreateAnswers(Dir.filePath(QStringLiteral("answers.sqlite")), {});
  auto Servers = std::make_unique<TFakeServers>();
  const uint16_t RedirectPort = Servers->Redirect.Port();
  const uint16_t MainPort = Servers->Main.Port();
  TSettings S = unattended_test::BotSettings(*Servers, Dir);
  S.Client.ReconnectInitialMs = 40;
  S.Client.ReconnectMaxMs = 100;
  // The ports are already copied into S, so the bot starts with valid addresses where nobody
  // listens.
  Servers.reset();  // nothing answers at start

  QString Error;
  std::unique_ptr<TBotService> Bot = TBotService::Create(S, Error);
  ASSERT_TRUE(Bot) << Error.toStdString();
  TReconnector* R = Bot->Unattended().Reconnector();
  ASSERT_NE(R, nullptr);
  R->SetRandom([] { return 1.0; });
  Bot->Start();
  ASSERT_TRUE(WaitUntil([&] { return R->Attempts() >= 2 && R->Pending(); }));

  auto Main = std::make_unique<TFakeMainServer>(4 * 1024 * 1024, MainPort);
  auto Redirect =
      std::make_unique<TFakeRedirectServer>(std::string{}, TRedirectMode::Answer, RedirectPort);
  // This test has no fixture, and GTEST_SKIP returns at once, so the bot and the working directory
  // are put back by hand first.
  if (!Main->IsListening() || !Redirect->IsListening()) {
    Bot.reset();
    QDir::setCurrent(OldCwd);
    GTEST_SKIP() << "a port was taken meanwhile";
  }
  Main->AutoHello(30);
  Main->AutoLogin(unattended_test::BotMail, unattended_test::BotPassword,
                  ContactListBody(TFakeContactList{}));
  Redirect->PointTo(MainPort);
  // EXPECT rather than ASSERT, so that a failure here still reaches the cleanup below.
  EXPECT_TRUE(WaitUntil([&] { return Main->ReceivedCount(mtLogin) == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return R->Attempts() == 0 && !R->Pending(); }));
  // Main and Redirect were declared after Bot and would be destroyed before it; the explicit reset
  // ends the bot first.
  Bot.reset();
  QDir::setCurrent(OldCwd);
}

// The window program's defaults: no reconnector, a drop stays a drop.
TEST(ReconnectOff, WindowDefaultsLeaveTheComponentsEventsAlone) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  unattended_test::CreateAnswers(Dir.filePath(QStringLiteral("answers.sqlite")), {});
  TFakeServers Servers;
  const TSettings S = unattended_test::BotSettings(Servers, Dir);
  THeadlessForm Platform;
  TForm1 Form(Platform, S);
  QString Error;
  ASSERT_TRUE(Form.OpenQuery(&Error)) << Error.toStdString();
  TUnattended Unattended(Form, Platform, S, TUnattendedDefaults{}, {}, {});
  EXPECT_EQ(Unattended.Reconnector(), nullptr);
  EXPECT_EQ(Unattended.Autosave(), nullptr);

  Platform.ClickButton3();
  ASSERT_TRUE(WaitUntil([&] { return Servers.Main.ReceivedCount(mtLogin) == 1; }));
  ASSERT_TRUE(WaitUntil([&] { return Platform.StatusBar1().PanelText() == ToCp1251(u"Онлайн"); }));
  Servers.Main.CloseClient();
  ASSERT_TRUE(Servers.Main.WaitForDisconnect());
  // An absence cannot be waited for, so the loop runs for a while and the connection count must
  // still be 1.
  SpinFor(200);
  EXPECT_EQ(Servers.Main.ConnectionCount(), 1);
  EXPECT_EQ(Platform.StatusBar1().PanelText(), ToCp1251(u"Оффлайн"));
}

}  // namespace
}  // namespace mrimbot
