// A core dump of the service would hold the account password: it marks
// itself non-dumpable before it reads any secret, so a crash leaves no dump
// even where the limit allows one. A dumpable program crashed in the same
// way beside it shows that this machine writes dumps at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/app/headless/service_process.h"
#include "tests/app/unattended_fixture.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot {
namespace {

using unattended_test::BotMail;
using unattended_test::BotPassword;
using unattended_test::TFakeServers;

bool Write(const QString& Path, const std::string& Bytes) {
  QFile F(Path);
  return F.open(QIODevice::WriteOnly) && F.write(Bytes.data(), static_cast<qint64>(Bytes.size())) ==
                                             static_cast<qint64>(Bytes.size());
}

// Starts Program in Folder with no limit on core dumps.
void StartDumping(QProcess& P, const QString& Folder, const QString& Program,
                  const QStringList& Arguments = {}) {
  P.setWorkingDirectory(Folder);
  P.setChildProcessModifier([] {
    const rlimit Unlimited{RLIM_INFINITY, RLIM_INFINITY};
    ::setrlimit(RLIMIT_CORE, &Unlimited);
  });
  P.start(Program, Arguments);
  ASSERT_TRUE(P.waitForStarted(10000));
}

// Ends P with a signal whose default action dumps core (one no sanitizer
// takes over, and the bot does not turn into a stop); the names of the
// dumps it left.
QStringList Crash(QProcess& P, const QString& Folder) {
  ::kill(static_cast<pid_t>(P.processId()), SIGABRT);
  EXPECT_TRUE(P.waitForFinished(10000));
  EXPECT_EQ(P.exitStatus(), QProcess::CrashExit);
  return QDir(Folder).entryList({QStringLiteral("core*")}, QDir::Files);
}

TEST(ServiceCoreDump, ACrashLeavesNoDumpOfTheSecret) {
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Control = Dir.filePath(QStringLiteral("control"));
  ASSERT_TRUE(QDir().mkdir(Control));
  {
    QProcess Dumpable;
    StartDumping(Dumpable, Control, QStringLiteral("sleep"), {QStringLiteral("30")});
    if (Crash(Dumpable, Control).isEmpty())
      GTEST_SKIP() << "this machine writes no core dumps where the process runs (see "
                      "/proc/sys/kernel/core_pattern)";
  }

  TFakeServers Servers;
  unattended_test::CreateAnswers(Dir.filePath(QStringLiteral("answers.sqlite")), {});
  ASSERT_TRUE(Write(Dir.filePath(QStringLiteral("pw")), std::string(BotPassword) + "\n"));
  ASSERT_TRUE(QFile::setPermissions(Dir.filePath(QStringLiteral("pw")),
                                    QFile::ReadOwner | QFile::WriteOwner));
  const QString Ini = QStringLiteral(
                          "[redirect]\nhost=127.0.0.1\nport=%1\n"
                          "[account]\nlogin=%2\npassword_file=pw\n"
                          "[Quillmardb]\ndatabase=answers.sqlite\n")
                          .arg(Servers.Redirect.Port())
                          .arg(QString::fromLatin1(BotMail));
  ASSERT_TRUE(Write(Dir.filePath(QStringLiteral("mrimbot.ini")), Ini.toStdString()));
  QProcess Service;
  Service.setProcessEnvironment(test::ServiceEnvironment(
      Dir.filePath(QStringLiteral("mrimbot.ini")), Dir.filePath(QStringLiteral("state"))));
  StartDumping(Service, Dir.path(), QStringLiteral(MRIMBOT_SERVICE_BINARY));
  // Signed in: the password is in its memory now.
  ASSERT_TRUE(WaitUntil([&] { return Servers.Main.ReceivedCount(mtLogin) == 1; }, 10000));
  const QStringList Dumps = Crash(Service, Dir.path());
  EXPECT_TRUE(Dumps.isEmpty()) << Dumps.join(u' ').toStdString();
}

}  // namespace
}  // namespace mrimbot
