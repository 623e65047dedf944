// Sign-in from the window against the loopback fake servers: the bot's own
// redirect query and what each kind of answer does to Host and Port.
#include <QLabel>
#include <QPushButton>

#include "proto/packet.h"
#include "tests/app/bot_fixture.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot::test {
namespace {

class SignInTest : public TBotTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Main.IsListening());
    ASSERT_TRUE(Redirect.IsListening());
    Main.AutoHello(30);
    TLoginScript Login;
    Login.AcceptAny = true;
    Login.ContactList = ContactListBody(TFakeContactList{});
    Main.AutoLogin(Login);
    WriteOperatorFiles();
  }
  void Click() { Find<QPushButton>(Window.get(), "Button3")->click(); }
  std::string Panel() { return Window->StatusBar1().PanelText(); }

  TFakeMainServer Main;
  TFakeRedirectServer Redirect;
};

TEST_F(SignInTest, AnswerPointingAtTheMainServerSignsIn) {
  Redirect.PointTo(Main.Port());
  Start({}, Redirect.Port());
  Click();
  EXPECT_EQ(Form().MailClient1.Host, "127.0.0.1");
  EXPECT_EQ(Form().MailClient1.Port, Main.Port());
  ASSERT_TRUE(WaitUntil([&] { return !Boxes.Messages().empty(); }, 5000));
  EXPECT_EQ(Boxes.Messages(), std::vector<std::string>{W(u"Авторизация прошла успешно")});
  EXPECT_EQ(Panel(), W(u"Онлайн"));
  const auto Login = Main.WaitForPacket(mtLogin);
  ASSERT_TRUE(Login);
  const auto Decoded = DecodeLogin(*Login);
  ASSERT_TRUE(Decoded);
  EXPECT_EQ(Decoded->Mail, "bot@mail.ru");
  EXPECT_EQ(Decoded->PassWord, "secret");
  EXPECT_EQ(Decoded->Status, 1u);  // online
  EXPECT_TRUE(Boxes.Errors().empty());

  // Pressing again while signed in: no new connection, no box.
  Boxes.Clear();
  Click();
  SpinFor(200);
  EXPECT_EQ(Main.ConnectionCount(), 1);
  EXPECT_TRUE(Boxes.Messages().empty());
}

// A rejection shows no box: the panel goes back to offline and a passing
// notice gives the server's reason, at every press, as one plain line.
TEST_F(SignInTest, WrongPasswordSaysTheServersReasonAndStaysOffline) {
  const struct {
    const char* Name;
    std::string Reason;  // as the server sends it
    std::string Notice;
  } Cases[] = {
      {"reason", "Invalid login", "the server refused the sign-in: Invalid login"},
      {"none", "", "the server refused the sign-in"},
      {"control characters", "bad\r\npass\x01word",
       "the server refused the sign-in: bad pass word"},
      {"long", std::string(5000, 'x'), "the server refused the sign-in: " + std::string(200, 'x')},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Main.AutoLogin("bot@mail.ru", "other", ContactListBody(TFakeContactList{}), C.Reason);
    Redirect.PointTo(Main.Port());
    Start({}, Redirect.Port());
    QStringList Notices;
    RecordNotices(*Window, Notices);
    for (int Press = 0; Press < 2; ++Press) {
      Notices.clear();
      Click();
      ASSERT_TRUE(
          WaitUntil([&] { return Notices.contains(QString::fromStdString(C.Notice)); }, 5000))
          << Notices.join(u'|').toStdString();
      EXPECT_EQ(Panel(), W(u"Оффлайн"));
    }
    EXPECT_TRUE(Boxes.Messages().empty());
    EXPECT_TRUE(Boxes.Errors().empty());
    Window.reset();
  }
}

TEST_F(SignInTest, AnswerFormsAndWhatTheyLeaveInHostAndPort) {
  const uint16_t M = Main.Port();
  const std::string P = std::to_string(M);
  const struct {
    const char* Name;
    std::string Answer;
    TRedirectMode Mode;
    std::string Host;  // "" with KeepHost: unchanged
    bool KeepHost;
    int Port;              // -1: unchanged
    std::string ErrorBox;  // "" : none
  } Cases[] = {
      {"CR LF end", "127.0.0.1:" + P + "\r\n", TRedirectMode::Answer, "127.0.0.1", false, -1,
       "'" + P + "\r' is not a valid integer value"},
      {"colon first", ":" + P + "\n", TRedirectMode::Answer, "", false, M, ""},
      {"two colons", "a:b:" + P + "\n", TRedirectMode::Answer, "a", false, -1,
       "'b:" + P + "' is not a valid integer value"},
      {"port above 65535", "127.0.0.1:" + std::to_string(M + 65536) + "\n", TRedirectMode::Answer,
       "127.0.0.1", false, M, ""},
      {"no colon", "127.0.0.1\n", TRedirectMode::Answer, "", true, -1, ""},
      {"no answer", "", TRedirectMode::CloseSilently, "", true, -1, ""},
      {"empty port", "127.0.0.1:\n", TRedirectMode::Answer, "127.0.0.1", false, -1,
       "'' is not a valid integer value"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Redirect.SetAnswer(C.Answer);
    Redirect.SetMode(C.Mode);
    Boxes.Clear();
    Window.reset();
    Start({}, Redirect.Port());
    TMailClient& Client = Form().MailClient1;
    const std::string HostBefore = Client.Host;
    const uint16_t PortBefore = Client.Port;
    Click();
    EXPECT_EQ(Client.Host, C.KeepHost ? HostBefore : C.Host);
    EXPECT_EQ(Client.Port, C.Port < 0 ? PortBefore : static_cast<uint16_t>(C.Port));
    if (C.ErrorBox.empty()) {
      EXPECT_TRUE(Boxes.Errors().empty());
    } else {
      EXPECT_EQ(Boxes.Errors(), std::vector<std::string>{C.ErrorBox});
      // The click ended there: no status change was recorded.
      EXPECT_EQ(Client.Status(), OffLine);
    }
  }
}

TEST_F(SignInTest, SilentRedirectServerCountsAsUnansweredAfterTheTimeLimit) {
  Redirect.SetMode(TRedirectMode::NeverAnswer);
  Start({}, Redirect.Port());
  Form().TcpClient1.TimeoutMs = 200;
  const std::string HostBefore = Form().MailClient1.Host;
  Click();
  EXPECT_EQ(Form().MailClient1.Host, HostBefore);
  EXPECT_TRUE(Boxes.Errors().empty());
  // The main connection is tried with the old address, which (being the
  // silent redirect server) accepts and says nothing: still under way.
  EXPECT_EQ(Panel(), W(u"Connecting…"));
}

TEST(TcpClientTest, ReadsLinesAndReopens) {
  TFakeRedirectServer Server("first\nsecond", TRedirectMode::Answer);
  TTcpClient Client;
  Client.RemoteHost = "127.0.0.1";
  Client.RemotePort = std::to_string(Server.Port());
  for (int Round = 0; Round < 2; ++Round) {
    Client.Open();
    ASSERT_TRUE(Client.Connected());
    EXPECT_EQ(Client.ReceiveLn(), "first");
    EXPECT_EQ(Client.ReceiveLn(), "second");  // the peer closed first
    Client.Close();
    EXPECT_FALSE(Client.Connected());
  }
  Client.Close();  // closing twice is harmless

  Client.RemoteHost = "no-such-host.invalid";
  Client.Open();
  EXPECT_FALSE(Client.Connected());
  EXPECT_EQ(Client.ReceiveLn(), "");
}

// A line ends at the cap, whether or not a separator already arrived
// behind it.
TEST(TcpClientTest, LongLineEndsAtTheCap) {
  for (const char* Answer : {"0123456789ABCDEF\n", "0123456789ABCDEF"}) {
    SCOPED_TRACE(Answer);
    TFakeRedirectServer Server(Answer, TRedirectMode::Answer);
    TTcpClient Client;
    Client.RemoteHost = "127.0.0.1";
    Client.RemotePort = std::to_string(Server.Port());
    Client.MaxLineBytes = 10;
    Client.Open();
    ASSERT_TRUE(Client.Connected());
    EXPECT_EQ(Client.ReceiveLn(), "0123456789");
  }
}

}  // namespace
}  // namespace mrimbot::test
