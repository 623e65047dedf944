#pragma once
// TForm1 over the headless platform, against the loopback fake servers, in
// a fresh working folder: the bot's logic as the handlers run it, with no
// window. Its boxes are recorded and answered at once.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/bot/Unit1.h"
#include "app/files/cp1251.h"
#include "app/headless/headless_platform.h"
#include "tests/app/box_recorder.h"
#include "tests/app/unattended_fixture.h"
#include "tests/support/work_dir_test.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot::test {

class TBotHarness : public TWorkDirTest {
 protected:
  void TearDown() override {
    Form.reset();
    TWorkDirTest::TearDown();
  }

  TSettings Settings() const { return unattended_test::BotSettings(Servers, FDir); }

  // The bot as the program creates it: the answers table with Rows
  // (UTF-8), the store opened, the create notification given.
  void Start(const std::vector<std::pair<QString, QString>>& Rows = {}) { Start(Settings(), Rows); }
  void Start(const TSettings& S, const std::vector<std::pair<QString, QString>>& Rows) {
    unattended_test::CreateAnswers(S.Database.Database, Rows);
    Form = std::make_unique<TForm1>(Platform, S);
    QString Error;
    ASSERT_TRUE(Form->OpenStore(&Error)) << Error.toStdString();
    Platform.RaiseCreate();
  }

  // Presses the sign-in button and waits for the status panel's verdict.
  bool SignIn() {
    Platform.ClickButton3();
    return WaitUntil([&] { return Panel() == ToCp1251(u"Онлайн"); });
  }
  std::string Panel() { return Platform.HeadlessStatusBar().PanelText(); }

  // Sends one message in and returns the texts of the Count replies.
  std::vector<std::string> Exchange(const std::string& From, const std::string& Text,
                                    std::size_t Count) {
    const uint32_t Id = ++FMsgId;
    EXPECT_TRUE(Servers.Main.Send(mtMessageIn, Id, MessageInBody(Id, 0, From, Text)));
    std::vector<std::string> Replies;
    for (const TReceivedPacket& P : Servers.Main.WaitForPackets(mtMessage, Count, 10000)) {
      const auto M = DecodeMessage(P);
      Replies.push_back(M ? M->Text : "<bad>");
    }
    EXPECT_EQ(Replies.size(), Count);
    return Replies;
  }

  unattended_test::TFakeServers Servers;
  TBoxRecorder Boxes;
  THeadlessForm Platform{&Boxes};
  std::unique_ptr<TForm1> Form;

 private:
  uint32_t FMsgId = 0;
};

}  // namespace mrimbot::test
