// Every program's command line, run as the operator runs it: a child
// process with no display.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace {

struct TResult {
  int Code = -1;
  QString Out, Err;
};

TResult RunProgram(const QString& Program, const QStringList& Args) {
  QProcess P;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  // --help and --version must work where no window system is.
  Env.remove(QStringLiteral("DISPLAY"));
  Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  Env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  Env.remove(QStringLiteral("MRIMBOT_CONFIG"));
  P.setProcessEnvironment(Env);
  P.start(Program, Args);
  TResult R;
  if (!P.waitForFinished(15000)) {
    P.kill();
    P.waitForFinished();
    return R;
  }
  R.Code = P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
  R.Out = QString::fromUtf8(P.readAllStandardOutput());
  R.Err = QString::fromUtf8(P.readAllStandardError());
  return R;
}

struct TProgram {
  const char* Name;
  const char* Path;
};
const TProgram Programs[] = {
    {"mrimbot", MRIMBOT_BIN_MRIMBOT},
    {"mrimbot-service", MRIMBOT_BIN_SERVICE},
    {"mrimbot-answers", MRIMBOT_BIN_ANSWERS},
    {"mrim-sim", MRIMBOT_BIN_SIM},
    {"mrimbot-screenshot", MRIMBOT_BIN_SCREENSHOT},
};

TEST(CommandLine, HelpVersionAndWrongOptionOnEveryProgram) {
  for (const TProgram& P : Programs) {
    const QString Name = QString::fromLatin1(P.Name);
    const QString Path = QString::fromLatin1(P.Path);

    const TResult Help = RunProgram(Path, {QStringLiteral("--help")});
    EXPECT_EQ(Help.Code, 0) << P.Name << ": " << Help.Err.toStdString();
    EXPECT_TRUE(Help.Out.startsWith(QStringLiteral("Usage: ") + Name + u' '))
        << P.Name << ": " << Help.Out.toStdString();
    EXPECT_TRUE(Help.Out.contains(QStringLiteral("--version"))) << P.Name;

    const TResult Version = RunProgram(Path, {QStringLiteral("--version")});
    EXPECT_EQ(Version.Code, 0) << P.Name;
    EXPECT_TRUE(Version.Out.startsWith(Name + u' ' + QStringLiteral(MRIMBOT_VERSION)))
        << P.Name << ": " << Version.Out.toStdString();

    const TResult Wrong = RunProgram(Path, {QStringLiteral("--no-such-option")});
    EXPECT_EQ(Wrong.Code, 2) << P.Name;
    EXPECT_TRUE(Wrong.Err.contains(QStringLiteral("no-such-option"))) << P.Name;
    EXPECT_TRUE(Wrong.Err.contains(QStringLiteral("Usage: ") + Name)) << P.Name;
    EXPECT_TRUE(Wrong.Out.isEmpty()) << P.Name;
  }
}

TEST(CommandLine, ArgumentCountsAreChecked) {
  const struct {
    const char* Path;
    QStringList Args;
  } Cases[] = {
      {MRIMBOT_BIN_MRIMBOT, {QStringLiteral("extra")}},
      {MRIMBOT_BIN_SERVICE, {QStringLiteral("extra")}},
      {MRIMBOT_BIN_SCREENSHOT, {}},
      {MRIMBOT_BIN_SCREENSHOT, {QStringLiteral("a"), QStringLiteral("b")}},
      {MRIMBOT_BIN_SERVICE, {QStringLiteral("--config")}},  // the option's value is missing
  };
  for (const auto& C : Cases) {
    const TResult R = RunProgram(QString::fromLatin1(C.Path), C.Args);
    EXPECT_EQ(R.Code, 2) << C.Path << " " << C.Args.join(u' ').toStdString();
    EXPECT_TRUE(R.Err.contains(QStringLiteral("Usage: "))) << C.Path;
  }
}

// --config is the file read: its (missing) answers database is what the
// service then fails on, and a --config file that is not there is named.
TEST(CommandLine, ServiceReadsTheConfigOption) {
  QTemporaryDir Dir;
  const QString Ini = Dir.filePath(QStringLiteral("other.ini"));
  QFile F(Ini);
  ASSERT_TRUE(F.open(QIODevice::WriteOnly));
  F.write(
      "[redirect]\nhost=127.0.0.1\n[account]\nlogin=bot@mail.ru\n"
      "[Quillmardb]\ndatabase=answers-from-option.sqlite\n");
  F.close();
  const TResult R =
      RunProgram(QString::fromLatin1(MRIMBOT_BIN_SERVICE), {QStringLiteral("--config"), Ini});
  EXPECT_EQ(R.Code, 75);  // the database's own status, which systemd tries again on
  EXPECT_TRUE(R.Err.contains(QStringLiteral("settings from ") + Ini)) << R.Err.toStdString();
  EXPECT_TRUE(R.Err.contains(QStringLiteral("answers-from-option.sqlite"))) << R.Err.toStdString();

  const QString Missing = Dir.filePath(QStringLiteral("missing.ini"));
  const TResult M =
      RunProgram(QString::fromLatin1(MRIMBOT_BIN_SERVICE), {QStringLiteral("--config"), Missing});
  EXPECT_TRUE(M.Err.contains(Missing + QStringLiteral("\" (--config) not found")))
      << M.Err.toStdString();
}

// The screenshot tool's folder argument: made when it is not there yet.
TEST(CommandLine, ScreenshotToolMakesItsFolder) {
  QTemporaryDir Dir;
  const QString Out = Dir.filePath(QStringLiteral("new/shots"));
  const TResult R = RunProgram(QString::fromLatin1(MRIMBOT_BIN_SCREENSHOT), {Out});
  EXPECT_EQ(R.Code, 0) << R.Err.toStdString();
  for (int Page = 0; Page < 7; ++Page)
    EXPECT_TRUE(QFile::exists(QStringLiteral("%1/page%2.png").arg(Out).arg(Page))) << Page;
}

}  // namespace
