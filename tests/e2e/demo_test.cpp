// The Quick start's demo on a machine without a display: the script runs the
// bot without a window against the simulator in the same terminal, and every
// way of ending it stops all it started with the operator files saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>
#include <string>

#include "app/files/cp1251.h"
#include "tools/fake_mrim/loopback_socket.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot::test {
namespace {

// A file that cannot be opened gives a visible marker instead of an empty array, so a failed
// comparison tells a missing file from an empty one.
QByteArray ReadAll(const QString& Path) {
  QFile F(Path);
  return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<missing>");
}

class DemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Demo.isValid());
    ASSERT_TRUE(Temp.isValid());
  }
  void TearDown() override {
    // A negative id addresses the whole process group, so the programs started by the script end
    // with it even when a test stops halfway.
    if (Script.state() != QProcess::NotRunning) ::kill(-static_cast<pid_t>(Group), SIGKILL);
    Script.waitForFinished(5000);
  }

  void StartDemo(const QStringList& Args = {}) {
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.remove(QStringLiteral("DISPLAY"));
    Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    Env.remove(QStringLiteral("MRIMBOT_CONFIG"));
    Env.insert(QStringLiteral("MRIMBOT_DEMO_BIN"), QStringLiteral(MRIMBOT_BUILD_DIR));
    Env.insert(QStringLiteral("MRIMBOT_DEMO_DIR"), Demo.path());
    Env.insert(QStringLiteral("MRIMBOT_DEMO_REDIRECT_PORT"), QString::number(RedirectPort));
    Env.insert(QStringLiteral("MRIMBOT_DEMO_PORT"), QString::number(ClosedLoopbackPort()));
    // Whatever the programs would leave in a temporary folder shows here.
    Env.insert(QStringLiteral("TMPDIR"), Temp.path());
    Env.insert(QStringLiteral("XDG_STATE_HOME"), Demo.filePath(QStringLiteral("state")));
    Script.setProcessEnvironment(Env);
    // A process group of its own, as a terminal's job: Ctrl+C and a closing
    // terminal signal the whole group.
    Script.setChildProcessModifier([] { ::setpgid(0, 0); });
    // The folder the operator starts from (--real keeps its files there).
    Script.setWorkingDirectory(Demo.path());
    Script.start(QStringLiteral("bash"), QStringList{QStringLiteral(MRIMBOT_RUN_SCRIPT)} + Args);
    ASSERT_TRUE(Script.waitForStarted(10000));
    Group = Script.processId();
  }

  // Output is collected from both streams and kept, so a text that came before the call still
  // counts.
  bool OutputHas(const QString& Text) {
    Output += QString::fromUtf8(Script.readAllStandardOutput());
    Output += QString::fromUtf8(Script.readAllStandardError());
    return Output.contains(Text);
  }
  bool WaitFor(const QString& Text, int TimeoutMs = 20000) {
    return WaitUntil([&] { return OutputHas(Text); }, TimeoutMs);
  }
  // Signal 0 delivers nothing and only asks whether the group exists; ESRCH means that no process
  // is left in it. The question is repeated because a child may end a little after the script.
  bool GroupGone() {
    return WaitUntil([&] { return ::kill(-static_cast<pid_t>(Group), 0) != 0 && errno == ESRCH; },
                     10000);
  }

  QTemporaryDir Demo;
  QTemporaryDir Temp;
  uint16_t RedirectPort = ClosedLoopbackPort();
  QProcess Script;
  qint64 Group = 0;
  QString Output;
};

TEST_F(DemoTest, WithoutADisplayTheServiceAnswersAndEveryStopSavesAndEndsAll) {
  const struct {
    const char* Name;
    std::function<void(QProcess&, qint64)> Stop;
  } Cases[] = {
      {"/quit", [](QProcess& P, qint64) { P.write("/quit\n"); }},
      {"Ctrl+C", [](QProcess&, qint64 G) { ::kill(-static_cast<pid_t>(G), SIGINT); }},
      {"terminal closed", [](QProcess&, qint64 G) { ::kill(-static_cast<pid_t>(G), SIGHUP); }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Output.clear();
    StartDemo();
    ASSERT_TRUE(WaitFor(QStringLiteral("mrimbot-service"))) << Output.toStdString();
    ASSERT_TRUE(WaitFor(QStringLiteral("принят"))) << Output.toStdString();
    const QString Typed = QStringLiteral("вопрос %1").arg(QString::fromLatin1(C.Name));
    Script.write((Typed + u'\n').toUtf8());
    ASSERT_TRUE(WaitFor(QStringLiteral("бот → demo@mail.ru: "))) << Output.toStdString();
    // The demo answers what people type, not only the stored question.
    Script.write("Здравствуйте, подскажите, сколько у вас доставка?\n");
    ASSERT_TRUE(WaitFor(QStringLiteral("Доставка по городу — 300 руб."))) << Output.toStdString();

    C.Stop(Script, Group);
    ASSERT_TRUE(Script.waitForFinished(20000)) << Output.toStdString();
    EXPECT_TRUE(GroupGone()) << "a process the demo started is still running";
    // The terminal is the chat: the sign-in once, no log or redirect lines.
    OutputHas({});
    EXPECT_EQ(Output.count(QStringLiteral("вход: ")), 2) << Output.toStdString();  // + the banner
    EXPECT_FALSE(Output.contains(QStringLiteral("запрос адреса"))) << Output.toStdString();
    EXPECT_FALSE(Output.contains(QRegularExpression(QStringLiteral("^<[0-7]>|mrimbot\\."),
                                                    QRegularExpression::MultilineOption)))
        << Output.toStdString();
    EXPECT_TRUE(ReadAll(Demo.filePath(QStringLiteral("inmes.bhf"))).contains(ToCp1251(Typed)))
        << ReadAll(Demo.filePath(QStringLiteral("inmes.bhf"))).toStdString();
    EXPECT_TRUE(QDir(Temp.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
  }
}

// On a server, --real runs the bot without a window instead of a window
// program that cannot start; here its settings lack the server, which it
// names before it ends.
TEST_F(DemoTest, RealWithoutADisplayRunsTheService) {
  QFile Ini(Demo.filePath(QStringLiteral("mrimbot.ini")));
  ASSERT_TRUE(Ini.open(QIODevice::WriteOnly));
  Ini.write("[account]\nlogin=bot@mail.ru\n");
  Ini.close();
  StartDemo({QStringLiteral("--real")});
  ASSERT_TRUE(Script.waitForFinished(20000));
  OutputHas({});
  EXPECT_EQ(Script.exitCode(), 1) << Output.toStdString();
  EXPECT_TRUE(Output.contains(QStringLiteral("mrimbot-service"))) << Output.toStdString();
  EXPECT_TRUE(Output.contains(QStringLiteral("[redirect] host is not set in ") + Ini.fileName()))
      << Output.toStdString();
}

TEST_F(DemoTest, AnExistingSettingsFileIsLeftAlone) {
  // The port must be the one given to the script, or the bot would not find the simulator. The
  // comment line and the other login make any rewriting of the file show.
  const QByteArray Ini = "; my own demo settings\n[redirect]\nhost=127.0.0.1\nport=" +
                         QByteArray::number(RedirectPort) +
                         "\n[account]\nlogin=me@demo.local\npassword_file=password\n"
                         "[Quillmardb]\ndatabase=Quillmardb.sqlite\n";
  QFile F(Demo.filePath(QStringLiteral("mrimbot.ini")));
  ASSERT_TRUE(F.open(QIODevice::WriteOnly));
  F.write(Ini);
  // Closing writes out the buffered text before the script reads the file.
  F.close();
  StartDemo();
  // The login from the file in this line shows that the settings were used, not merely left in
  // place.
  ASSERT_TRUE(WaitFor(QStringLiteral("me@demo.local — принят"))) << Output.toStdString();
  Script.write("/quit\n");
  ASSERT_TRUE(Script.waitForFinished(20000)) << Output.toStdString();
  // Compared byte for byte, comment line included.
  EXPECT_EQ(ReadAll(F.fileName()), Ini);
}

}  // namespace
}  // namespace mrimbot::test
