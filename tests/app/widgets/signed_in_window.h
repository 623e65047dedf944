#pragma once
// A window signed in to loopback fake servers the way the operator signs it
// in (the «Авторизация» button), and one message in with its replies out.

#include <QPushButton>

#include <functional>
#include <string>
#include <vector>

#include "proto/packet.h"
#include "tests/app/bot_fixture.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot::test {

class TSignedInWindowTest : public TBotTest {
 protected:
  void SetUp() override {
    Main.AutoHello(30);
    Main.AutoLogin("bot@mail.ru", "secret", ContactListBody(TFakeContactList{}));
    Redirect.PointTo(Main.Port());
  }
  TSettings Settings() { return BotSettings(DbPath(), Redirect.Port()); }

  // A new window in the working directory, signed in; BeforeSignIn runs once
  // the window is built, before the button is pressed.
  void SignIn(const TSettings& S, const std::function<void()>& BeforeSignIn = {}) {
    QString Error;
    Window = CreateMainWindow(S, Error, &Boxes);
    ASSERT_TRUE(Window) << Error.toStdString();
    if (BeforeSignIn) BeforeSignIn();
    Find<QPushButton>(Window.get(), "Button3")->click();
    ASSERT_TRUE(WaitUntil([&] { return Window->StatusBar1().PanelText() == W(u"Онлайн"); }));
  }
  void SignIn() { SignIn(Settings()); }

  // Sends one message in and returns the texts of the Count replies.
  std::vector<std::string> Exchange(const std::string& From, const std::string& Text,
                                    std::size_t Count) {
    const uint32_t Id = ++FMsgId;
    EXPECT_TRUE(Main.Send(mtMessageIn, Id, MessageInBody(Id, 0, From, Text)));
    std::vector<std::string> Replies;
    for (const TReceivedPacket& P : Main.WaitForPackets(mtMessage, Count, 10000)) {
      const auto M = DecodeMessage(P);
      Replies.push_back(M ? M->Text : "<bad>");
    }
    EXPECT_EQ(Replies.size(), Count);
    return Replies;
  }

  // The notices as a Russian operator reads them.
  TRussianTexts Russian;
  TFakeMainServer Main;
  TFakeRedirectServer Redirect;

 private:
  uint32_t FMsgId = 0;
};

}  // namespace mrimbot::test
