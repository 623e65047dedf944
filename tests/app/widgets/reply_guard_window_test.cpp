// The reply guard in the window: off unless the settings set it, but the
// bot's own address is never answered; what is held back is logged on
// «Входящие бот» and said in the status bar once.
#include <QPushButton>

#include <memory>

#include "app/unattended/unattended.h"
#include "proto/packet.h"
#include "tests/app/widgets/signed_in_window.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot::test {
namespace {

std::size_t Occurrences(const std::string& Text, const std::string& Part) {
  std::size_t N = 0;
  for (std::size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++N;
  return N;
}

class ReplyGuardWindow : public TSignedInWindowTest {
 protected:
  void SetUp() override {
    TSignedInWindowTest::SetUp();
    WriteOperatorFiles();
    CreateAnswers(DbPath(), {});
  }
  // The window and its helpers as the program starts them, signed in.
  void SignInWith(const TSettings& S) {
    SignIn(S, [&] {
      RecordNotices(*Window, Notices);
      Unattended = std::make_unique<TUnattended>(
          Window->Form(), *Window, S, TUnattendedDefaults{}, [](const QString&) {},
          [](const QString&) {});
    });
  }
  std::string Inmes() { return Window->inmes().Text(); }

  QStringList Notices;
  std::unique_ptr<TUnattended> Unattended;
};

TEST_F(ReplyGuardWindow, OffByDefaultButNeverItsOwnAddress) {
  SignInWith(BotSettings(DbPath(), Redirect.Port()));
  ASSERT_TRUE(Main.SendMessages(30, "user@mail.ru", "1"));
  ASSERT_TRUE(Main.WaitForMessages(60, 10000)) << Main.ReceivedCount(mtMessage);

  ASSERT_TRUE(Main.Send(mtMessageIn, 100, MessageInBody(100, 0, "Bot@Mail.ru", "1")));
  ASSERT_TRUE(Main.Send(mtMessageIn, 101, MessageInBody(101, 0, "user@mail.ru", "2")));
  ASSERT_TRUE(Main.WaitForMessages(62, 10000));
  SpinFor(100);
  EXPECT_EQ(Main.ReceivedCount(mtMessage), 62u);
  EXPECT_EQ(Occurrences(Inmes(), W(u"Запрос от Bot@Mail.ru")), 1u);
  EXPECT_FALSE(Notices.filter(QStringLiteral("собственного адреса Bot@Mail.ru")).isEmpty())
      << Notices.join(u'\n').toStdString();
}

TEST_F(ReplyGuardWindow, LimitSetInTheSettingsHoldsRepliesBack) {
  TSettings S = BotSettings(DbPath(), Redirect.Port());
  S.Guard.Replies = 2;
  S.Guard.Seconds = 60;
  SignInWith(S);
  ASSERT_TRUE(Main.SendMessages(5, "user@mail.ru", "1"));
  ASSERT_TRUE(Main.WaitForMessages(4, 10000));
  ASSERT_TRUE(WaitUntil([&] { return Occurrences(Inmes(), W(u"Запрос от user@mail.ru")) == 5; }));
  SpinFor(100);
  EXPECT_EQ(Main.ReceivedCount(mtMessage), 4u);
  EXPECT_EQ(Notices.filter(QStringLiteral("user@mail.ru: больше 2 сообщений за 60 с")).size(), 1)
      << Notices.join(u'\n').toStdString();
  // Another sender has a budget of its own.
  ASSERT_TRUE(Main.Send(mtMessageIn, 50, MessageInBody(50, 0, "other@mail.ru", "1")));
  ASSERT_TRUE(Main.WaitForMessages(6, 10000));
}

}  // namespace
}  // namespace mrimbot::test
