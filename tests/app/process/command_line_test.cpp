// Every program's command line, run as the operator runs it: a child
// process with no display.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>

#include "tools/fake_mrim/loopback_socket.h"

namespace {

// Code stays -1 unless the program ended by itself, so a crash or a hang cannot pass for one of
// the expected exit codes.
struct TResult {
  int Code = -1;
  QString Out, Err;
};

// Lang: the operator's locale; the texts checked here are English in any
// other than Russian.
TResult RunProgram(const QString& Program, const QStringList& Args,
                   const QString& Lang = QStringLiteral("C.UTF-8")) {
  QProcess P;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  // --help and --version must work where no window system is.
  Env.remove(QStringLiteral("DISPLAY"));
  Env.remove(QStringLiteral("WAYLAND_DISPLAY"));
  Env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  Env.remove(QStringLiteral("MRIMBOT_CONFIG"));
  for (const char* Name : {"LC_ALL", "LC_MESSAGES", "LANGUAGE"})
    Env.remove(QString::fromLatin1(Name));
  Env.insert(QStringLiteral("LANG"), Lang);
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
// The paths are macros given by the build, so the programs run are the ones just built, not any
// installed on the machine.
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

    // One line that names the option and points to --help: a reprinted
    // help would scroll the reason away.
    const TResult Wrong = RunProgram(Path, {QStringLiteral("--no-such-option")});
    EXPECT_EQ(Wrong.Code, 2) << P.Name;
    EXPECT_EQ(Wrong.Err, Name + QStringLiteral(": Unknown option 'no-such-option'; see '") + Name +
                             QStringLiteral(" --help'\n"))
        << P.Name;
    EXPECT_TRUE(Wrong.Out.isEmpty()) << P.Name;
  }
}

TEST(CommandLine, WrongArgumentsAreOneLineNamingWhatIsWrong) {
  const struct {
    const char* Path;
    QStringList Args;
    const char* Says;
  } Cases[] = {
      {MRIMBOT_BIN_MRIMBOT, {QStringLiteral("extra")}, "unexpected argument \"extra\""},
      {MRIMBOT_BIN_SERVICE, {QStringLiteral("extra")}, "unexpected argument \"extra\""},
      {MRIMBOT_BIN_SCREENSHOT, {}, "an argument is missing"},
      {MRIMBOT_BIN_SCREENSHOT, {QStringLiteral("a"), QStringLiteral("b")}, "\"b\""},
      {MRIMBOT_BIN_SERVICE, {QStringLiteral("--config")}, "'--config'"},
      {MRIMBOT_BIN_ANSWERS, {QStringLiteral("frob")}, "unknown command \"frob\""},
      {MRIMBOT_BIN_SIM, {QStringLiteral("--port"), QStringLiteral("70000")}, "--port: \"70000\""},
      {MRIMBOT_BIN_SIM,
       {QStringLiteral("--redirect-port"), QStringLiteral("x")},
       "--redirect-port"},
      {MRIMBOT_BIN_SIM, {QStringLiteral("--ping"), QStringLiteral("-1")}, "--ping"},
      // A password alone would be ignored: any account signs in.
      {MRIMBOT_BIN_SIM, {QStringLiteral("--password"), QStringLiteral("p")}, "--account"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Path) + " " + C.Args.join(u' ').toStdString());
    const TResult R = RunProgram(QString::fromLatin1(C.Path), C.Args);
    EXPECT_EQ(R.Code, 2);
    EXPECT_EQ(R.Err.count(u'\n'), 1) << R.Err.toStdString();
    EXPECT_TRUE(R.Err.contains(QLatin1String(C.Says))) << R.Err.toStdString();
    EXPECT_TRUE(R.Err.endsWith(QStringLiteral(" --help'\n"))) << R.Err.toStdString();
  }
}

// Under a Russian locale the tools' help, errors and reports are Russian;
// what scripts read (the CSV, the column and command names) is not.
TEST(CommandLine, ToolsSpeakRussianUnderARussianLocale) {
  const QString Ru = QStringLiteral("ru_RU.UTF-8");
  const struct {
    const char* Path;
    QStringList Args;
    int Code;
    const char* Out;  // contained in standard output
    const char* Err;  // standard error, whole
  } Cases[] = {
      {MRIMBOT_BIN_ANSWERS, {QStringLiteral("--help")}, 0, "Создаёт, заполняет", ""},
      {MRIMBOT_BIN_ANSWERS, {QStringLiteral("--help")}, 0, "  misses inmes.bhf   сообщения", ""},
      {MRIMBOT_BIN_ANSWERS,
       {QStringLiteral("frob")},
       2,
       "",
       "mrimbot-answers: неизвестная команда «frob»; см. «mrimbot-answers --help»\n"},
      {MRIMBOT_BIN_SCREENSHOT, {QStringLiteral("--help")}, 0, "Сохраняет каждую страницу", ""},
      {MRIMBOT_BIN_SCREENSHOT,
       {},
       2,
       "",
       "mrimbot-screenshot: не хватает аргумента; см. «mrimbot-screenshot --help»\n"},
      {MRIMBOT_BIN_SIM, {QStringLiteral("--help")}, 0, "Порт основного сервера", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(std::string(C.Path) + " " + C.Args.join(u' ').toStdString());
    const TResult R = RunProgram(QString::fromLatin1(C.Path), C.Args, Ru);
    EXPECT_EQ(R.Code, C.Code);
    EXPECT_TRUE(R.Out.contains(QString::fromUtf8(C.Out))) << R.Out.toStdString();
    EXPECT_EQ(R.Err.toStdString(), C.Err);
  }

  QTemporaryDir Dir;
  const QString Database = Dir.filePath(QStringLiteral("answers.sqlite"));
  const QString Csv = Dir.filePath(QStringLiteral("answers.csv"));
  QFile F(Csv);
  ASSERT_TRUE(F.open(QIODevice::WriteOnly));
  F.write("inmess,otvet\r\n1,\xd0\xa6\xd0\xb5\xd0\xbd\xd1\x8b\r\n");
  F.close();
  const auto Tool = [&](const QStringList& Args) {
    return RunProgram(QStringLiteral(MRIMBOT_BIN_ANSWERS),
                      QStringList{QStringLiteral("--database"), Database} + Args, Ru);
  };
  ASSERT_EQ(Tool({QStringLiteral("init")}).Code, 0);
  const TResult Import = Tool({QStringLiteral("import"), Csv});
  EXPECT_EQ(Import.Out.toStdString(), "импортирована 1 строка\n");
  const TResult Export = Tool({QStringLiteral("export"), QStringLiteral("-")});
  EXPECT_EQ(Export.Out.toStdString(), "inmess,otvet\r\n1,Цены\r\n");
  EXPECT_EQ(Export.Err.toStdString(), "выгружена 1 строка\n");
  const TResult Explain = Tool({QStringLiteral("explain"), QStringLiteral("1")});
  EXPECT_TRUE(Explain.Out.startsWith(QStringLiteral("mode: exact\nstage: exact\n")))
      << Explain.Out.toStdString();
}

// A port the simulator cannot take is named, with the system's reason.
TEST(CommandLine, SimulatorSaysWhyItCannotListen) {
  uint16_t Taken = 0;
  const int Socket = ListenLoopback(Taken);
  ASSERT_GE(Socket, 0);
  const TResult R = RunProgram(QString::fromLatin1(MRIMBOT_BIN_SIM),
                               {QStringLiteral("--port"), QString::number(Taken),
                                QStringLiteral("--redirect-port"), QStringLiteral("0")});
  ::close(Socket);
  EXPECT_EQ(R.Code, 1);
  EXPECT_EQ(R.Err, QStringLiteral("mrim-sim: cannot listen on 127.0.0.1:%1 (--port): %2\n")
                       .arg(Taken)
                       .arg(QString::fromLocal8Bit(std::strerror(EADDRINUSE))));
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
  // Success is silent.
  EXPECT_EQ((R.Out + R.Err).toStdString(), "");
  for (int Page = 0; Page < 7; ++Page)
    EXPECT_TRUE(QFile::exists(QStringLiteral("%1/page%2.png").arg(Out).arg(Page))) << Page;
}

}  // namespace

namespace {

// The window program as a child (offscreen): the stop signals save its
// files and end it with status 0; SIGUSR1 leaves it running.
TEST(CommandLine, WindowProgramStopsWithASaveOnTheStopSignals) {
  struct TCase {
    int Signal;
    bool Stops;
  } Cases[] = {{SIGHUP, true}, {SIGQUIT, true}, {SIGUSR1, false}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(strsignal(C.Signal));
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    QFile Ini(Dir.filePath(QStringLiteral("mrimbot.ini")));
    ASSERT_TRUE(Ini.open(QIODevice::WriteOnly));
    Ini.write(QStringLiteral("[redirect]\nhost=127.0.0.1\nport=%1\n[account]\nlogin=bot@mail.ru\n"
                             "[Quillmardb]\ndatabase=answers.sqlite\n")
                  .arg(ClosedLoopbackPort())
                  .toUtf8());
    Ini.close();
    // The answers table, made as an operator makes it.
    QProcess Init;
    Init.setWorkingDirectory(Dir.path());
    Init.start(QStringLiteral(MRIMBOT_BIN_ANSWERS),
               {QStringLiteral("--config"), Ini.fileName(), QStringLiteral("init")});
    ASSERT_TRUE(Init.waitForFinished(15000));
    ASSERT_EQ(Init.exitCode(), 0) << Init.readAllStandardError().toStdString();
    QProcess P;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    Env.insert(QStringLiteral("MRIMBOT_CONFIG"), Ini.fileName());
    Env.insert(QStringLiteral("XDG_STATE_HOME"), Dir.filePath(QStringLiteral("state")));
    P.setProcessEnvironment(Env);
    P.setWorkingDirectory(Dir.path());
    P.start(QStringLiteral(MRIMBOT_BIN_MRIMBOT), {});
    ASSERT_TRUE(P.waitForStarted(10000));
    // Up once its first start has said the files do not exist yet; its
    // handlers come a moment later.
    QString Err;
    for (int I = 0; I < 100 && !Err.contains(QStringLiteral("mess.bhf")); ++I) {
      P.waitForReadyRead(100);
      Err += QString::fromUtf8(P.readAllStandardError());
    }
    ASSERT_TRUE(Err.contains(QStringLiteral("mess.bhf"))) << Err.toStdString();
    P.waitForFinished(500);
    ASSERT_EQ(P.state(), QProcess::Running) << Err.toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(P.processId()), C.Signal), 0);
    if (!C.Stops) {
      EXPECT_FALSE(P.waitForFinished(500));
      ASSERT_EQ(::kill(static_cast<pid_t>(P.processId()), SIGTERM), 0);
    }
    ASSERT_TRUE(P.waitForFinished(10000));
    EXPECT_EQ(P.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(P.exitCode(), 0);
    // Saved at the stop: the files that did not exist are there now.
    EXPECT_TRUE(QFile::exists(Dir.filePath(QStringLiteral("inmes.bhf"))));
    EXPECT_FALSE(QFile::exists(Dir.filePath(QStringLiteral("mrimbot.lock"))));
  }
}

}  // namespace
