// The simulator answers the «Анкета» page's searches: a demo address gets
// its profile, any other address nothing.
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include "tests/app/bot_fixture.h"
#include "tools/fake_mrim/loopback_socket.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot::test {
namespace {

// Runs the simulator as a separate process and drives the bot's window against it over the
// redirect port the two share. The test waits for the simulator's output before it starts the bot,
// then searches through the window's own fields and buttons and reads the answer from its labels.
// TearDown stops the process, also when an assertion ended the test early.
class SimProfilesTest : public TBotTest {
 protected:
  void TearDown() override {
    Sim.terminate();
    Sim.waitForFinished(5000);
  }
  QProcess Sim;
};

TEST_F(SimProfilesTest, DemoAddressesHaveProfiles) {
  const uint16_t Redirect = ClosedLoopbackPort();
  Sim.start(QStringLiteral(MRIMBOT_BIN_SIM),
            {QStringLiteral("--redirect-port"), QString::number(Redirect), QStringLiteral("--port"),
             QString::number(ClosedLoopbackPort())});
  ASSERT_TRUE(Sim.waitForStarted(5000));
  QString Output;
  // Output is gathered across reads, since a pipe may deliver the awaited word in pieces.
  ASSERT_TRUE(WaitUntil([&] {
    Output += QString::fromUtf8(Sim.readAllStandardOutput());
    return Output.contains(QStringLiteral("отправитель"));
  }));
  WriteOperatorFiles();
  Start({}, Redirect);
  Find<QPushButton>(Window.get(), "Button3")->click();
  ASSERT_TRUE(WaitUntil([&] { return !Boxes.Messages().empty(); }, 10000));

  auto Search = [&](const char* Address) {
    Find<QLineEdit>(Window.get(), "Edit3")->setText(QString::fromLatin1(Address));
    Find<QPushButton>(Window.get(), "Button1")->click();
  };
  Search("maria@inbox.ru");
  // The answer arrives asynchronously, so this label, which held no "maria" before, tells when to
  // read the others.
  ASSERT_TRUE(WaitUntil([&] { return Window->Label(16)->Text() == "maria"; }));
  const std::pair<int, std::string> Expected[] = {
      {17, "inbox.ru"},    {18, W(u"Мария")},           {19, W(u"Мария")},  {20, W(u"Соколова")},
      {21, W(u"женский")}, {24, W(u"Санкт-Петербург")}, {22, "1992-09-03"},
  };
  for (const auto& [Number, Text] : Expected)
    EXPECT_EQ(Window->Label(Number)->Text(), Text) << Number;

  // Nobody by that address: the labels keep the last profile.
  Search("nobody@mail.ru");
  // An empty result changes nothing in the window, so the simulator's own output has to show that
  // the search reached it.
  ASSERT_TRUE(WaitUntil([&] {
    Output += QString::fromUtf8(Sim.readAllStandardOutput());
    return Output.contains(QStringLiteral("nobody@mail.ru — не найдена"));
  })) << Output.toStdString();
  // Gives the bot time to handle the reply; checked at once, the label could pass merely because
  // nothing had arrived yet.
  SpinFor(100);
  EXPECT_EQ(Window->Label(16)->Text(), "maria");
}

}  // namespace
}  // namespace mrimbot::test
