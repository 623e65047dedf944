// What the window says about its connection, against the loopback fake
// servers: the status panel and the title for each way a connection ends,
// the sign-in under way, automatic sign-ins without a box, a hanging
// attempt given up by a new press, and why a server could not be reached.
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

#include <functional>

#include "app/unattended/reconnector.h"
#include "app/unattended/unattended.h"
#include "proto/packet.h"
#include "tests/app/bot_fixture.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/loopback_socket.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot::test {
namespace {

class ConnectionStateTest : public TBotTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Main.IsListening());
    Main.AutoHello(30);
    Main.AutoLogin("bot@mail.ru", "secret", ContactListBody(TFakeContactList{}));
    Redirect.PointTo(Main.Port());
    WriteOperatorFiles();
  }
  // The window as the program starts it, with these settings.
  void StartWith(TSettings S) {
    if (!QFile::exists(DbPath())) CreateAnswers(DbPath(), {});
    QString Error;
    Window = CreateMainWindow(S, Error, &Boxes);
    ASSERT_TRUE(Window) << Error.toStdString();
    RecordNotices(*Window, Notices);
  }
  TSettings Settings() { return BotSettings(DbPath(), Redirect.Port()); }
  // Settings that sign in again after a drop, first after InitialMs.
  TSettings Reconnecting(int InitialMs, int MaxMs) {
    TSettings S = Settings();
    S.Client.Reconnect = true;
    S.Client.ReconnectInitialMs = InitialMs;
    S.Client.ReconnectMaxMs = MaxMs;
    return S;
  }
  void Click() { Find<QPushButton>(Window.get(), "Button3")->click(); }
  std::string Panel() { return Window->StatusBar1().PanelText(); }
  bool PanelIs(const char16_t* Text) { return Panel() == W(Text); }
  void SignIn() {
    Click();
    ASSERT_TRUE(WaitUntil([&] { return PanelIs(u"Онлайн"); }));
  }

  // The notices as a Russian operator reads them.
  TRussianTexts Russian;
  TFakeMainServer Main;
  TFakeRedirectServer Redirect;
  QStringList Notices;
};

TEST_F(ConnectionStateTest, EveryEndOfTheConnectionShowsOffline) {
  uint8_t Huge[kHeaderSize];
  TPacketHeader H;
  H.Magic = kMagic;
  H.ProtoVersion = kProtoVersion;
  H.MsgType = mtMessageIn;
  H.DataLen = 0x7FFFFFFF;  // past any bound: the stream is broken
  HeaderToBytes(H, Huge);
  const struct {
    const char* Name;
    std::function<void(TFakeMainServer&)> End;
  } Cases[] = {
      {"closed by the server", [](TFakeMainServer& M) { M.CloseClient(); }},
      {"broken stream",
       [&](TFakeMainServer& M) {
         M.SendRaw(std::string(reinterpret_cast<const char*>(Huge), kHeaderSize));
       }},
      {"logged out", [](TFakeMainServer& M) { M.Send(mtLogout, 0, LogoutBody(0x10)); }},
  };
  StartWith(Settings());
  EXPECT_TRUE(Window->windowTitle().contains(QStringLiteral("Оффлайн")));
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Boxes.Clear();
    SignIn();
    EXPECT_TRUE(Window->windowTitle().contains(QStringLiteral("Онлайн")));
    C.End(Main);
    EXPECT_TRUE(WaitUntil([&] { return PanelIs(u"Оффлайн"); }));
    EXPECT_TRUE(Window->windowTitle().contains(QStringLiteral("Оффлайн")));
    Main.CloseClient();  // after a logout the server hangs up
    ASSERT_TRUE(Main.WaitForDisconnect());
    EXPECT_TRUE(Boxes.Errors().empty());
  }
  // A lost signed-in connection says so, naming the server.
  EXPECT_TRUE(Notices.filter(QStringLiteral("потеряно"))
                  .join(u' ')
                  .contains(QString::fromStdString(Main.Address())))
      << Notices.join(u'\n').toStdString();
}

TEST_F(ConnectionStateTest, RejectedLoginEndsOfflineWithoutBox) {
  Main.AutoLogin("bot@mail.ru", "other", ContactListBody(TFakeContactList{}));
  StartWith(Settings());
  Click();
  ASSERT_TRUE(Main.WaitForPacket(mtLogin));
  EXPECT_TRUE(WaitUntil([&] { return PanelIs(u"Оффлайн"); }));
  EXPECT_TRUE(Window->windowTitle().contains(QStringLiteral("Оффлайн")));
  EXPECT_TRUE(Boxes.Messages().empty());
}

// The redirect query waits with the event loop turning: the window goes on
// painting (a timer of the window runs meanwhile) and shows the sign-in as
// under way, panel and title.
TEST_F(ConnectionStateTest, WindowKeepsRunningWhileTheRedirectQueryWaits) {
  Redirect.SetMode(TRedirectMode::NeverAnswer);
  TSettings S = Settings();
  S.Redirect.TimeoutMs = 600;
  StartWith(S);
  std::string SeenPanel;
  QString SeenTitle;
  bool Ran = false;
  QTimer::singleShot(100, Window.get(), [&] {
    Ran = true;
    SeenPanel = Panel();
    SeenTitle = Window->windowTitle();
    Window->repaint();
  });
  Click();  // returns once the query has given up
  EXPECT_TRUE(Ran);
  EXPECT_EQ(SeenPanel, W(u"Соединение…"));
  EXPECT_TRUE(SeenTitle.contains(QStringLiteral("Соединение…")));
  // And it said why, naming the server.
  EXPECT_FALSE(
      Notices.filter(QStringLiteral("127.0.0.1:%1: время ожидания истекло").arg(Redirect.Port()))
          .isEmpty())
      << Notices.join(u'\n').toStdString();
}

// An attempt that hangs - the connect never answered, or the greeting never
// answered - is given up by a new press, which starts again at once.
TEST_F(ConnectionStateTest, PressingAgainGivesUpAHangingAttempt) {
  TUnansweredPort Unanswered;
  ASSERT_NE(Unanswered.Port(), 0);
  const struct {
    const char* Name;
    std::function<void()> Hang;
  } Cases[] = {
      {"connect never answered", [&] { Redirect.PointTo(Unanswered.Port()); }},
      {"greeting never answered", [&] { Main.ClearScript(); }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Window.reset();
    Boxes.Clear();
    Notices.clear();
    const int Before = Main.ConnectionCount();
    C.Hang();
    StartWith(Settings());
    Click();
    SpinFor(200);
    EXPECT_EQ(Panel(), W(u"Соединение…"));
    EXPECT_TRUE(Window->Form().MailClient1.IsConnected());

    Click();
    SpinFor(100);
    EXPECT_EQ(Panel(), W(u"Соединение…"));

    Redirect.PointTo(Main.Port());
    Main.AutoHello(30);
    Main.AutoLogin("bot@mail.ru", "secret", ContactListBody(TFakeContactList{}));
    Click();
    // Well within the sign-in's own time limit of 30 s.
    ASSERT_TRUE(WaitUntil([&] { return PanelIs(u"Онлайн"); }));
    EXPECT_EQ(Boxes.Messages(), std::vector<std::string>{W(u"Авторизация прошла успешно")});
    // The attempts given up are not told as failures.
    EXPECT_TRUE(Notices.filter(QStringLiteral("127.0.0.1:")).isEmpty())
        << Notices.join(u'\n').toStdString();
    // Pressing once signed in starts nothing new.
    const int Signed = Main.ConnectionCount();
    EXPECT_GT(Signed, Before);
    Click();
    SpinFor(100);
    EXPECT_EQ(Main.ConnectionCount(), Signed);
    EXPECT_EQ(Panel(), W(u"Онлайн"));
    Main.CloseClient();
    ASSERT_TRUE(WaitUntil([&] { return PanelIs(u"Оффлайн"); }));
  }
}

// With reconnecting on, the operator's own sign-in shows its box as ever;
// the automatic one after a drop says it in the status bar only.
TEST_F(ConnectionStateTest, AutomaticSignInShowsNoBox) {
  TSettings S = Reconnecting(30, 60);
  StartWith(S);
  TUnattended Unattended(Window->Form(), *Window, S, TUnattendedDefaults{}, {}, {});
  ASSERT_NE(Unattended.Reconnector(), nullptr);
  SignIn();
  EXPECT_EQ(Boxes.Messages().size(), 1u);

  Main.CloseClient();
  ASSERT_TRUE(WaitUntil([&] { return Main.ReceivedCount(mtLogin) == 2; }));
  ASSERT_TRUE(WaitUntil([&] { return PanelIs(u"Онлайн"); }));
  EXPECT_EQ(Boxes.Messages().size(), 1u);
  EXPECT_TRUE(Notices.contains(QStringLiteral("Авторизация прошла успешно")))
      << Notices.join(u'\n').toStdString();
}

// A retry that falls due while the operator's own sign-in waits for its
// redirect query leaves that sign-in alone, and it shows its box.
TEST_F(ConnectionStateTest, OperatorsSignInKeepsItsBoxWhenARetryFallsDue) {
  TSettings S = Reconnecting(150, 150);
  S.Redirect.TimeoutMs = 400;  // longer than the retry's delay
  StartWith(S);
  TUnattended Unattended(Window->Form(), *Window, S, TUnattendedDefaults{}, {}, {});
  SignIn();
  ASSERT_EQ(Boxes.Messages().size(), 1u);

  // The query goes unanswered; the main server's address from the first
  // sign-in still stands, so the sign-in completes.
  Redirect.SetMode(TRedirectMode::NeverAnswer);
  Main.CloseClient();
  ASSERT_TRUE(WaitUntil([&] { return PanelIs(u"Оффлайн"); }));
  Click();
  ASSERT_TRUE(WaitUntil([&] { return PanelIs(u"Онлайн"); }));
  EXPECT_EQ(Boxes.Messages().size(), 2u);
  EXPECT_EQ(Main.ReceivedCount(mtLogin), 2);
}

// And should the operator's sign-in then fail at once (a port that does not
// convert), the retry is still made.
TEST_F(ConnectionStateTest, RetryPutOffByTheOperatorsSignInIsStillMade) {
  TSettings S = Reconnecting(150, 150);
  StartWith(S);
  TUnattended Unattended(Window->Form(), *Window, S, TUnattendedDefaults{}, {}, {});
  SignIn();

  Redirect.SetAnswer("127.0.0.1:abc\n");
  Redirect.SetDelayMs(400);  // longer than the retry's delay
  Main.CloseClient();
  ASSERT_TRUE(WaitUntil([&] { return PanelIs(u"Оффлайн"); }));
  Click();
  EXPECT_EQ(Boxes.Errors(), std::vector<std::string>{"'abc' is not a valid integer value"});
  EXPECT_EQ(Panel(), W(u"Оффлайн"));
  Redirect.SetDelayMs(0);
  Redirect.PointTo(Main.Port());
  ASSERT_TRUE(WaitUntil([&] { return PanelIs(u"Онлайн"); }));
  EXPECT_EQ(Main.ReceivedCount(mtLogin), 2);
}

// Why a server could not be reached, in the status bar, naming host and port.
TEST_F(ConnectionStateTest, UnreachableServerSaysWhyInTheStatusBar) {
  const uint16_t Closed = ClosedLoopbackPort();
  const QString MainAt = QStringLiteral("127.0.0.1:%1").arg(Main.Port());
  const struct {
    const char* Name;
    std::function<void(TSettings&)> Prepare;
    QString Expected;
  } Cases[] = {
      {"no host", [](TSettings& S) { S.Redirect.Host.clear(); },
       QStringLiteral("не задан адрес сервера")},
      {"not resolved",
       [](TSettings& S) {
         S.Redirect.Host = QStringLiteral("no-such-host.invalid");
         S.Redirect.Port = 443;
       },
       QStringLiteral("no-such-host.invalid:443: имя не найдено")},
      {"refused", [&](TSettings& S) { S.Redirect.Port = Closed; },
       QStringLiteral("127.0.0.1:%1: соединение отвергнуто").arg(Closed)},
      {"redirect silent",
       [&](TSettings& S) {
         // The main connection then goes to the silent server itself.
         Redirect.SetMode(TRedirectMode::NeverAnswer);
         S.Redirect.TimeoutMs = 200;
         S.Client.SignInTimeoutMs = 200;
       },
       QStringLiteral("время ожидания истекло")},
      {"main server refused", [&](TSettings&) { Redirect.PointTo(Closed); },
       QStringLiteral("Нет связи с сервером 127.0.0.1:%1: соединение отвергнуто").arg(Closed)},
      {"main server silent",
       [&](TSettings& S) {
         Main.ClearScript();
         S.Client.SignInTimeoutMs = 200;
       },
       QStringLiteral("Вход на сервер %1 не завершён за 200 мс").arg(MainAt)},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Window.reset();
    Notices.clear();
    TSettings S = Settings();
    C.Prepare(S);
    StartWith(S);
    Click();
    EXPECT_TRUE(WaitUntil([&] { return PanelIs(u"Оффлайн"); }));
    EXPECT_TRUE(WaitUntil([&] { return !Notices.filter(C.Expected).isEmpty(); }))
        << Notices.join(u'\n').toStdString();
    EXPECT_TRUE(Boxes.Errors().empty());
    // Told once: a second try that fails the same way adds no line for it.
    const qsizetype Before = Notices.filter(C.Expected).size();
    Click();
    EXPECT_TRUE(WaitUntil([&] { return PanelIs(u"Оффлайн"); }));
    SpinFor(300);
    EXPECT_EQ(Notices.filter(C.Expected).size(), Before);
    Redirect.SetMode(TRedirectMode::Answer);
    Redirect.PointTo(Main.Port());
    Main.AutoHello(30);
    Main.AutoLogin("bot@mail.ru", "secret", ContactListBody(TFakeContactList{}));
  }
}

}  // namespace
}  // namespace mrimbot::test
