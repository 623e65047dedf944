// mrimbot-service end to end: the built binary as a child process, with a
// working folder and settings of its own, against the fake servers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

#include <string>
#include <vector>

#include "app/answers_tool/answers_tool.h"
#include "app/files/cp1251.h"
#include "client/client.h"
#include "tests/app/headless/service_process.h"
#include "tests/app/unattended_fixture.h"
#include "tests/support/relay_servers.h"
#include "tools/fake_mrim/loopback_socket.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot {
namespace {

using unattended_test::BotMail;
using unattended_test::BotPassword;
using unattended_test::TFakeServers;

constexpr const char* User = "user@mail.ru";

std::string Cp(const char16_t* Text) {
  return ToCp1251(QStringView(Text));
}

std::string ReadAll(const QString& Path) {
  QFile F(Path);
  if (!F.open(QIODevice::ReadOnly)) return "<missing>";
  return F.readAll().toStdString();
}

unsigned Mode(const QString& Path) {
  struct stat St {};
  if (::stat(QFile::encodeName(Path).constData(), &St) != 0) return 07777;
  return St.st_mode & 07777;
}

void WriteAll(const QString& Path, const std::string& Bytes) {
  QFile F(Path);
  ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(F.write(Bytes.data(), static_cast<qint64>(Bytes.size())),
            static_cast<qint64>(Bytes.size()));
}

// The date and time after each "<User> " heading, up to its line end,
// become "<when>": the rest of a log is compared byte for byte.
std::string WithoutTimes(std::string Log) {
  const std::string Mark = std::string(User) + " ";
  for (std::size_t At = Log.find(Mark); At != std::string::npos; At = Log.find(Mark, At)) {
    At += Mark.size();
    const std::size_t End = Log.find("\r\n", At);
    if (End == std::string::npos) break;
    Log.replace(At, End - At, "<when>");
  }
  return Log;
}

class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    unattended_test::CreateAnswers(
        FDir.filePath(QStringLiteral("answers.sqlite")),
        {{QStringLiteral("как дела"), QStringLiteral("хорошо\nа у вас?")}});
    WriteAll(File("pw"), std::string(BotPassword) + "\n");
    ASSERT_TRUE(QFile::setPermissions(File("pw"), QFile::ReadOwner | QFile::WriteOwner));
    const QString Ini = QStringLiteral(
                            "[redirect]\nhost=127.0.0.1\nport=%1\ntimeout_ms=2000\n"
                            "[account]\nlogin=%2\npassword_file=pw\n"
                            "[Quillmardb]\ndatabase=answers.sqlite\n"
                            "[keywords]\nword1=Привет\nword2=бот\n"
                            "[client]\nreconnect_initial_ms=50\nreconnect_max_ms=200\n"
                            "[files]\nautosave_seconds=0\n")
                            .arg(FServers.Redirect.Port())
                            .arg(QString::fromLatin1(BotMail));
    WriteAll(File("mrimbot.ini"), Ini.toStdString());
    WriteAll(File("menu.bmf"), FMenu);
    WriteAll(File("inmes.bhf"), "log\r\n");
    WriteAll(File("mess.bhf"), "");
  }

  void TearDown() override { test::KillServiceProcess(FProcess); }

  QString File(const char* Name) const { return FDir.filePath(QString::fromLatin1(Name)); }

  // Points the settings' redirect server at a port where nothing listens.
  uint16_t PointRedirectAtClosedPort() {
    const uint16_t Port = ClosedLoopbackPort();
    const QString Ini = QString::fromStdString(ReadAll(File("mrimbot.ini")))
                            .replace(QStringLiteral("port=%1").arg(FServers.Redirect.Port()),
                                     QStringLiteral("port=%1").arg(Port));
    WriteAll(File("mrimbot.ini"), Ini.toStdString());
    return Port;
  }

  void StartService(const QProcessEnvironment& Extra = {}) {
    QProcessEnvironment Env = test::ServiceEnvironment(File("mrimbot.ini"), File("state"));
    for (const QString& Name : Extra.keys()) Env.insert(Name, Extra.value(Name));
    Env.remove(QStringLiteral("QT_LOGGING_RULES"));
    ASSERT_TRUE(test::StartServiceProcess(FProcess, Env, FDir.path()));
  }

  // Starts the service and waits for it to end by itself: its exit code, or
  // -1 when it did not end in time or did not exit normally.
  int RunToItsEnd() {
    FLog.clear();
    StartService();
    if (!FProcess.waitForFinished(10000)) return -1;
    FLog += QString::fromUtf8(FProcess.readAllStandardError());
    return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
  }

  bool LogHas(const QString& Text) {
    FLog += QString::fromUtf8(FProcess.readAllStandardError());
    return FLog.contains(Text);
  }

  void WaitSignedIn(int Count) {
    ASSERT_TRUE(
        WaitUntil([&] { return LogHas(QStringLiteral("Авторизация прошла успешно")); }, 10000))
        << FLog.toStdString();
    ASSERT_TRUE(WaitUntil(
        [&] { return FServers.Main.ReceivedCount(mtLogin) == static_cast<size_t>(Count); }));
  }

  // Sends one message in and returns the texts of the Count replies.
  std::vector<std::string> Exchange(uint32_t MsgId, const std::string& Text, size_t Count) {
    EXPECT_TRUE(FServers.Main.Send(mtMessageIn, MsgId, MessageInBody(MsgId, 0, User, Text)));
    std::vector<std::string> Replies;
    for (const TReceivedPacket& P : FServers.Main.WaitForPackets(mtMessage, Count, 10000)) {
      const auto M = DecodeMessage(P);
      EXPECT_TRUE(M && M->To == User);
      Replies.push_back(M ? M->Text : "<bad>");
    }
    return Replies;
  }

  // SIGTERM, as systemd stops the service; returns the exit code.
  int Terminate() {
    const int Code = test::TerminateServiceProcess(FProcess, FLog);
    EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
    return Code;
  }

  TFakeServers FServers;
  QTemporaryDir FDir;
  QProcess FProcess;
  QString FLog;
  const std::string FMenu = Cp(u"Меню:\r\n1 - погода");  // no final line break
};

TEST_F(Service, FirstStartWithoutOperatorFilesIsNoError) {
  for (const char* Name : {"menu.bmf", "inmes.bhf", "mess.bhf"})
    ASSERT_TRUE(QFile::remove(File(Name)));
  StartService();
  WaitSignedIn(1);
  // The menu box starts empty: nothing of a placeholder follows the answer.
  EXPECT_EQ(Exchange(1, Cp(u"как дела"), 2),
            (std::vector<std::string>{Cp(u"хорошо\r\nа у вас?"), ""}));
  EXPECT_EQ(Terminate(), 0) << FLog.toStdString();
  for (const char* Name : {"menu.bmf", "inmes.bhf", "mess.bhf"}) {
    SCOPED_TRACE(Name);
    EXPECT_EQ(FLog.count(QStringLiteral("<6>mrimbot.app: %1 does not exist yet").arg(File(Name))),
              1)
        << FLog.toStdString();
    EXPECT_TRUE(QFile::exists(File(Name)));
  }
  EXPECT_FALSE(FLog.contains(QStringLiteral("<3>"))) << FLog.toStdString();
  EXPECT_EQ(ReadAll(File("menu.bmf")), "");
}

TEST_F(Service, SignsInAnswersAndSavesOnSigterm) {
  StartService();
  const auto Login = DecodeLogin(*FServers.Main.WaitForPacket(mtLogin, 10000));
  ASSERT_TRUE(Login);
  EXPECT_EQ(Login->Mail, BotMail);
  EXPECT_EQ(Login->PassWord, BotPassword);
  WaitSignedIn(1);

  const std::string Plain = Cp(u"как дела");
  EXPECT_EQ(Exchange(1, Plain, 2), (std::vector<std::string>{Cp(u"хорошо\r\nа у вас?"), FMenu}));
  const std::string Personal = Cp(u"Привет бот, есть вопрос");
  // "бот," is not "бот": only a whole second word counts.
  EXPECT_EQ(Exchange(2, Personal, 2), (std::vector<std::string>{"", FMenu}));
  const std::string Filed = Cp(u"Привет бот есть вопрос");
  EXPECT_EQ(Exchange(3, Filed, 3),
            (std::vector<std::string>{Cp(u"Ваше сообщение будет рассмотренно в ближайшее время!"),
                                      "", FMenu}));

  EXPECT_EQ(Terminate(), 0) << FLog.toStdString();
  EXPECT_EQ(ReadAll(File("menu.bmf")), FMenu);
  const std::string From = Cp(u"Запрос от ") + User + " <when>\r\n";
  EXPECT_EQ(WithoutTimes(ReadAll(File("inmes.bhf"))), "log\r\n" + From + Plain + "\r\n\r\n" + From +
                                                          Personal + "\r\n\r\n" + From + Filed +
                                                          "\r\n\r\n");
  EXPECT_EQ(WithoutTimes(ReadAll(File("mess.bhf"))),
            Cp(u"Личное сообщение от ") + User + " <when>\r\n" + Filed + "\r\n\r\n");

  // journald's form: every line carries a level, and no line the secret.
  const QStringList Lines = FLog.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_FALSE(Lines.isEmpty());
  for (const QString& Line : Lines)
    EXPECT_TRUE(Line.size() > 3 && Line[0] == u'<' && Line[1].isDigit() && Line[2] == u'>')
        << Line.toStdString();
  EXPECT_FALSE(FLog.contains(QString::fromLatin1(BotPassword)));
}

// Every signal a session or an operator may send has a defined outcome:
// a stop that saves, or nothing at all (the bot goes on answering).
TEST_F(Service, SignalsStopWithASaveOrAreIgnored) {
  struct TCase {
    int Signal;
    bool Stops;
  } Cases[] = {{SIGHUP, true},   {SIGQUIT, true},  {SIGINT, true},
               {SIGUSR1, false}, {SIGUSR2, false}, {SIGPIPE, false}};
  const std::string Plain = Cp(u"как дела");
  int Logins = 0;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(strsignal(C.Signal));
    WriteAll(File("inmes.bhf"), "log\r\n");
    FLog.clear();
    StartService();
    WaitSignedIn(++Logins);
    EXPECT_EQ(Exchange(1, Plain, 2).size(), 2u);
    ASSERT_EQ(::kill(static_cast<pid_t>(FProcess.processId()), C.Signal), 0);
    if (C.Stops) {
      ASSERT_TRUE(FProcess.waitForFinished(10000));
      FLog += QString::fromUtf8(FProcess.readAllStandardError());
      EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
      EXPECT_EQ(FProcess.exitCode(), 0) << FLog.toStdString();
      EXPECT_TRUE(FLog.contains(QStringLiteral("saving and stopping"))) << FLog.toStdString();
    } else {
      // Still there and answering; its log says the signal was seen.
      if (C.Signal != SIGPIPE) {
        EXPECT_TRUE(WaitUntil([&] { return LogHas(QStringLiteral("ignored")); }, 5000))
            << FLog.toStdString();
      }
      EXPECT_EQ(Exchange(2, Plain, 2).size(), 2u);
      EXPECT_EQ(FProcess.state(), QProcess::Running);
      EXPECT_EQ(Terminate(), 0) << FLog.toStdString();
    }
    const std::string Log = ReadAll(File("inmes.bhf"));
    EXPECT_NE(Log.find(Plain), std::string::npos) << Log;
  }
}

TEST_F(Service, SignsInAgainAfterTheServerDrops) {
  StartService();
  WaitSignedIn(1);
  FServers.Main.CloseClient();
  WaitSignedIn(2);
  EXPECT_EQ(Exchange(1, Cp(u"как дела"), 2).size(), 2u);
  EXPECT_EQ(Terminate(), 0);
}

TEST_F(Service, AFileThatCannotBeSavedAtStopGoesToARecoveryFile) {
  StartService();
  WaitSignedIn(1);
  // Loaded, then no longer writable: a directory in its place.
  ASSERT_TRUE(QFile::remove(File("mess.bhf")));
  ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("mess.bhf")));
  const std::string Filed = Cp(u"Привет бот есть вопрос");
  EXPECT_EQ(Exchange(1, Filed, 3).size(), 3u);
  EXPECT_EQ(Terminate(), 1);
  EXPECT_TRUE(FLog.contains(QStringLiteral("mess.bhf"))) << FLog.toStdString();
  // Those before it in the saving order are written.
  EXPECT_EQ(ReadAll(File("menu.bmf")), FMenu);
  EXPECT_NE(ReadAll(File("inmes.bhf")).find(Filed), std::string::npos);
  // The personal message is in the recovery file, owner-only, and the log
  // says where.
  const QDir Recovery(File("state/mrimbot"));
  const QStringList Found = Recovery.entryList(QDir::Files);
  ASSERT_EQ(Found.size(), 1) << FLog.toStdString();
  EXPECT_TRUE(Found[0].startsWith(QStringLiteral("mess.bhf.")));
  EXPECT_TRUE(FLog.contains(Recovery.filePath(Found[0]))) << FLog.toStdString();
  EXPECT_EQ(WithoutTimes(ReadAll(Recovery.filePath(Found[0]))),
            Cp(u"Личное сообщение от ") + User + " <when>\r\n" + Filed + "\r\n\r\n");
  EXPECT_EQ(Mode(Recovery.filePath(Found[0])), 0600u);
  EXPECT_EQ(Mode(Recovery.path()), 0700u);

  // The next start says where the text is.
  FLog.clear();
  ASSERT_TRUE(QDir(FDir.path()).rmdir(QStringLiteral("mess.bhf")));
  StartService();
  WaitSignedIn(2);
  EXPECT_TRUE(FLog.contains(Recovery.filePath(Found[0]))) << FLog.toStdString();
  EXPECT_EQ(Terminate(), 0);
}

// The messages numbered in Log ("вопрос <n>" lines), in order.
std::vector<int> Numbered(const std::string& Log) {
  const std::string Mark = Cp(u"вопрос ");
  std::vector<int> Found;
  for (std::size_t At = Log.find(Mark); At != std::string::npos; At = Log.find(Mark, At)) {
    At += Mark.size();
    Found.push_back(std::atoi(Log.c_str() + At));
  }
  return Found;
}

// kill -9 at any moment loses no answered message: each hand-off's entries
// are in the page's journal before its answers go out, and the next start
// puts them back, each once, whether or not a periodic save came between.
TEST_F(Service, AKillLosesNoAnsweredMessage) {
  struct TCase {
    const char* Name;
    int AutosaveSeconds;
    int Rounds;
    size_t Messages;  // pushed at once each round
    bool WaitForAll;  // all answered before the kill, or killed in the flood
  } Cases[] = {
      {"answered, no autosave", 0, 1, 20, true},
      {"in a flood, autosave each second", 1, 4, 400, false},
  };
  std::mt19937 Random(12345);
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const QString Ini = QString::fromStdString(ReadAll(File("mrimbot.ini")));
    WriteAll(File("mrimbot.ini"),
             Ini.left(Ini.indexOf(QStringLiteral("autosave_seconds=")))
                 .append(QStringLiteral("autosave_seconds=%1\n").arg(C.AutosaveSeconds))
                 .toStdString());
    WriteAll(File("inmes.bhf"), "log\r\n");
    QFile::remove(File("inmes.bhf.journal"));
    int Next = 0;
    std::vector<int> Answered;
    for (int Round = 0; Round < C.Rounds; ++Round) {
      FServers.Main.Clear();
      FLog.clear();
      StartService();
      ASSERT_TRUE(WaitUntil([&] { return FServers.Main.ReceivedCount(mtLogin) == 1; }, 10000));
      ASSERT_TRUE(
          WaitUntil([&] { return LogHas(QStringLiteral("Авторизация прошла успешно")); }, 10000));
      const int First = Next;
      for (size_t K = 0; K < C.Messages; ++K, ++Next) {
        const std::string Text = Cp(u"вопрос ") + std::to_string(Next);
        ASSERT_TRUE(
            FServers.Main.Send(mtMessageIn, static_cast<uint32_t>(Next + 1),
                               MessageInBody(static_cast<uint32_t>(Next + 1), 0, User, Text)));
      }
      if (C.WaitForAll) {
        ASSERT_TRUE(FServers.Main.WaitForMessages(2 * C.Messages, 10000));
      } else {
        SpinFor(std::uniform_int_distribution<int>(5, 300)(Random));
      }
      ASSERT_EQ(::kill(static_cast<pid_t>(FProcess.processId()), SIGKILL), 0);
      ASSERT_TRUE(FProcess.waitForFinished(10000));
      ASSERT_TRUE(FServers.Main.WaitForDisconnect(10000));
      // Each message gets two replies, in order: those with both were answered.
      const auto Replies = static_cast<int>(FServers.Main.ReceivedCount(mtMessage));
      for (int K = First; K < First + Replies / 2; ++K) Answered.push_back(K);
    }
    FServers.Main.Clear();
    FLog.clear();
    StartService();
    ASSERT_TRUE(
        WaitUntil([&] { return LogHas(QStringLiteral("Авторизация прошла успешно")); }, 10000));
    EXPECT_EQ(Terminate(), 0) << FLog.toStdString();
    EXPECT_FALSE(QFile::exists(File("inmes.bhf.journal")));
    const std::string Log = ReadAll(File("inmes.bhf"));
    EXPECT_EQ(Log.substr(0, 5), "log\r\n");
    std::vector<int> Found = Numbered(Log);
    // Once each, in the order they came; none answered is missing.
    EXPECT_TRUE(std::is_sorted(Found.begin(), Found.end()));
    EXPECT_EQ(std::adjacent_find(Found.begin(), Found.end()), Found.end()) << "a duplicate";
    for (const int K : Answered)
      EXPECT_TRUE(std::binary_search(Found.begin(), Found.end(), K)) << "missing " << K;
    if (C.WaitForAll) {
      EXPECT_EQ(Found.size(), C.Messages);
    }
  }
}

// A read-only bind mount over a folder, as a file system turning read-only
// looks to the program: paths there refuse new files.
class TReadOnlyBind {
 public:
  explicit TReadOnlyBind(const QString& Folder) : FPath(QFile::encodeName(Folder)) {}
  ~TReadOnlyBind() { Off(); }
  bool On() {
    FBound = ::mount(FPath.constData(), FPath.constData(), nullptr, MS_BIND, nullptr) == 0;
    return FBound && ::mount(nullptr, FPath.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                             nullptr) == 0;
  }
  bool Off() {
    if (FBound) FBound = ::umount2(FPath.constData(), MNT_DETACH) != 0;
    return !FBound;
  }

 private:
  QByteArray FPath;
  bool FBound = false;
};

// The working folder turns read-only: the lock cannot be made at a start (a
// status worth trying again, with the system's reason), and at a stop the
// pages' new text still goes somewhere, the journal being the last place.
// Needs the right to mount (root).
TEST_F(Service, ReadOnlyWorkingFolderLosesNoText) {
  const QString Work = File("work");
  ASSERT_TRUE(QDir().mkpath(Work));
  TReadOnlyBind ReadOnly(Work);
  if (!ReadOnly.On()) GTEST_SKIP() << "cannot mount here";
  ASSERT_TRUE(ReadOnly.Off());
  for (const char* Name :
       {"mrimbot.ini", "pw", "answers.sqlite", "menu.bmf", "inmes.bhf", "mess.bhf"})
    ASSERT_TRUE(QFile::copy(File(Name), Work + u'/' + QLatin1String(Name)));
  QProcessEnvironment Env = test::ServiceEnvironment(Work + QStringLiteral("/mrimbot.ini"),
                                                     Work + QStringLiteral("/state"));
  Env.insert(QStringLiteral("TMPDIR"), Work + QStringLiteral("/tmp"));
  Env.remove(QStringLiteral("STATE_DIRECTORY"));
  Env.remove(QStringLiteral("RUNTIME_DIRECTORY"));

  ASSERT_TRUE(ReadOnly.On());
  ASSERT_TRUE(test::StartServiceProcess(FProcess, Env, Work));
  ASSERT_TRUE(FProcess.waitForFinished(10000));
  const QString Refused = QString::fromUtf8(FProcess.readAllStandardError());
  EXPECT_EQ(FProcess.exitCode(), 75) << Refused.toStdString();
  EXPECT_TRUE(Refused.contains(QStringLiteral("Read-only file system"))) << Refused.toStdString();
  ASSERT_TRUE(ReadOnly.Off());

  const QString Run = File("run");
  ASSERT_TRUE(QDir().mkpath(Run));
  const std::string Filed = Cp(u"Привет бот есть вопрос");
  for (const bool RuntimeFolder : {true, false}) {
    SCOPED_TRACE(RuntimeFolder ? "runtime folder" : "journal");
    if (RuntimeFolder)
      Env.insert(QStringLiteral("RUNTIME_DIRECTORY"), Run);
    else
      Env.remove(QStringLiteral("RUNTIME_DIRECTORY"));
    FLog.clear();
    ASSERT_TRUE(test::StartServiceProcess(FProcess, Env, Work));
    WaitSignedIn(RuntimeFolder ? 1 : 2);
    EXPECT_EQ(Exchange(1, Filed, 3).size(), 3u);
    ASSERT_TRUE(ReadOnly.On());
    EXPECT_EQ(Terminate(), 1);
    ASSERT_TRUE(ReadOnly.Off());
    EXPECT_FALSE(FLog.contains(QStringLiteral("is lost"))) << FLog.toStdString();
    if (RuntimeFolder) {
      const QStringList Kept = QDir(Run).entryList({QStringLiteral("inmes.bhf.*")}, QDir::Files);
      ASSERT_EQ(Kept.size(), 1) << FLog.toStdString();
      EXPECT_NE(ReadAll(Run + u'/' + Kept[0]).find(Filed), std::string::npos);
      EXPECT_TRUE(FLog.contains(Run + u'/' + Kept[0])) << FLog.toStdString();
    } else {
      EXPECT_TRUE(FLog.contains(QStringLiteral("----- text of inmes.bhf in %1 begins").arg(Work)))
          << FLog.toStdString();
      EXPECT_TRUE(FLog.contains(FromCp1251(Filed))) << FLog.toStdString();
    }
  }
}

// A first sign-in that raises (the redirect's answer ended by CR LF) takes
// the road of every retry, and signs in once the answer is right.
TEST_F(Service, FirstSignInThatRaisesIsTriedAgain) {
  FServers.Redirect.SetAnswer("127.0.0.1:" + std::to_string(FServers.Main.Port()) + "\r\n");
  StartService();
  ASSERT_TRUE(FServers.Redirect.WaitForConnections(3, 10000)) << FLog.toStdString();
  EXPECT_EQ(FServers.Main.ReceivedCount(mtLogin), 0u);
  FServers.Redirect.PointTo(FServers.Main.Port());
  WaitSignedIn(1);
  // Why, once; never "lost" for a connection it never had.
  EXPECT_EQ(FLog.count(QStringLiteral("is not a valid integer value")), 1) << FLog.toStdString();
  EXPECT_FALSE(FLog.contains(QStringLiteral("connection lost"))) << FLog.toStdString();
  EXPECT_EQ(Terminate(), 0);
}

// Servers that cannot be reached: the log names host and port and what went
// wrong, once per kind, and the service keeps trying.
TEST_F(Service, UnreachableServerIsNamedOnce) {
  const uint16_t Port = PointRedirectAtClosedPort();
  StartService();
  const QString Refused =
      QStringLiteral("could not connect to the redirect server 127.0.0.1:%1: connection refused")
          .arg(Port);
  ASSERT_TRUE(WaitUntil([&] { return LogHas(QStringLiteral("(try 3)")); }, 10000))
      << FLog.toStdString();
  EXPECT_EQ(FLog.count(Refused), 1) << FLog.toStdString();
  EXPECT_FALSE(FLog.contains(QStringLiteral("connection lost"))) << FLog.toStdString();
  EXPECT_EQ(Terminate(), 0);
}

// A typo in the settings is named once in the log, and the bot still works
// with everything else the file says.
TEST_F(Service, ATypoInTheSettingsIsLoggedOnceAndTheBotStillAnswers) {
  const std::string Ini = ReadAll(File("mrimbot.ini"));
  const int TypoLine = static_cast<int>(std::count(Ini.begin(), Ini.end(), '\n')) + 1;
  WriteAll(File("mrimbot.ini"), Ini + "[fiels]\nautosave_seconds=5\n");
  StartService();
  WaitSignedIn(1);
  const QString Warning =
      QStringLiteral("%1:%2: unknown section [fiels] (its keys are ignored); did you mean [files]?")
          .arg(File("mrimbot.ini"))
          .arg(TypoLine);
  EXPECT_EQ(Exchange(1, Cp(u"как дела"), 2)[0], Cp(u"хорошо\r\nа у вас?"));
  EXPECT_EQ(FLog.count(Warning), 1) << FLog.toStdString();
  EXPECT_TRUE(FLog.contains(QStringLiteral("<4>") + Warning)) << FLog.toStdString();
  EXPECT_EQ(Terminate(), 0);
}

// Without its password the service would be rejected and sit offline while
// systemd shows it running: it stops at once, one line saying why.
TEST_F(Service, PasswordFileItCannotUseStopsItAtStart) {
  struct TCase {
    const char* Name;
    bool Remove;  // the file is gone; else it is group-readable
    const char* Says;
  };
  const TCase Cases[] = {
      {"group-readable", false, "group or world access"},
      {"missing", true, "Cannot read password file"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.Remove)
      ASSERT_TRUE(QFile::remove(File("pw")));
    else
      ASSERT_TRUE(QFile::setPermissions(File("pw"),
                                        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    EXPECT_EQ(RunToItsEnd(), 1) << FLog.toStdString();
    const QStringList Lines = FLog.split(u'\n', Qt::SkipEmptyParts).filter(QStringLiteral("pw"));
    ASSERT_EQ(Lines.size(), 1) << FLog.toStdString();
    EXPECT_TRUE(Lines[0].startsWith(QStringLiteral("<3>cannot start: "))) << FLog.toStdString();
    EXPECT_TRUE(Lines[0].contains(QLatin1String(C.Says))) << FLog.toStdString();
    EXPECT_EQ(FServers.Redirect.ConnectionCount(), 0);
    // No operator file was touched.
    EXPECT_EQ(ReadAll(File("inmes.bhf")), "log\r\n");
  }
}

// A key that signing in needs, missing: the service would retry for ever
// what cannot work. It ends at once, one line naming what to set.
TEST_F(Service, SettingsWithoutAKeySignInNeedsStopItAtStart) {
  const QString Ini = QString::fromStdString(ReadAll(File("mrimbot.ini")));
  const QString Login = QStringLiteral("login=%1\n").arg(QString::fromLatin1(BotMail));
  const struct {
    const char* Name;
    QStringList Cut;
    const char* Says;
  } Cases[] = {
      {"no host", {QStringLiteral("host=127.0.0.1\n")}, "[redirect] host is not set in"},
      {"no login", {Login}, "[account] login is not set in"},
      {"empty host, no login",
       {QStringLiteral("127.0.0.1"), Login},
       "[redirect] host and [account] login are not set in"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    QString Changed = Ini;
    for (const QString& Cut : C.Cut) Changed.remove(Cut);
    ASSERT_NE(Changed, Ini);
    WriteAll(File("mrimbot.ini"), Changed.toStdString());
    EXPECT_EQ(RunToItsEnd(), 1) << FLog.toStdString();
    const QStringList Errors = FLog.split(u'\n', Qt::SkipEmptyParts)
                                   .filter(QRegularExpression(QStringLiteral("^<[0-3]>")));
    ASSERT_EQ(Errors.size(), 1) << FLog.toStdString();
    EXPECT_TRUE(Errors[0].startsWith(QStringLiteral("<3>cannot start: ") + QLatin1String(C.Says)))
        << FLog.toStdString();
    EXPECT_EQ(FServers.Redirect.ConnectionCount(), 0);
    EXPECT_EQ(ReadAll(File("inmes.bhf")), "log\r\n");
  }
}

// An answers database that cannot be opened may come up later (a server
// that starts after the bot): a status of its own, which the unit tries
// again on, where a start the operator must mend ends with 1.
TEST_F(Service, DatabaseItCannotOpenEndsWithAStatusWorthTryingAgain) {
  const QString Ini = QString::fromStdString(ReadAll(File("mrimbot.ini")))
                          .replace(QStringLiteral("database=answers.sqlite"),
                                   QStringLiteral("database=no-such-folder/answers.sqlite"));
  WriteAll(File("mrimbot.ini"), Ini.toStdString());
  StartService();
  ASSERT_TRUE(FProcess.waitForFinished(10000));
  FLog += QString::fromUtf8(FProcess.readAllStandardError());
  EXPECT_EQ(FProcess.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(FProcess.exitCode(), 75) << FLog.toStdString();
  EXPECT_TRUE(FLog.contains(QStringLiteral("<3>"))) << FLog.toStdString();
  EXPECT_EQ(FServers.Redirect.ConnectionCount(), 0);
  EXPECT_EQ(ReadAll(File("inmes.bhf")), "log\r\n");
}

// One bot per working directory: a second start refuses naming the first's
// PID and leaves it answering; a lock left by a killed bot is taken over.
TEST_F(Service, SecondBotInTheSameFolderRefuses) {
  StartService();
  WaitSignedIn(1);
  const qint64 First = FProcess.processId();

  QProcess Second;
  Second.setProcessEnvironment(FProcess.processEnvironment());
  Second.setWorkingDirectory(FDir.path());
  Second.start(QStringLiteral(MRIMBOT_SERVICE_BINARY), {});
  ASSERT_TRUE(Second.waitForFinished(10000));
  const QString SecondLog = QString::fromUtf8(Second.readAllStandardError());
  EXPECT_EQ(Second.exitCode(), 1) << SecondLog.toStdString();
  EXPECT_TRUE(SecondLog.contains(QStringLiteral("(mrimbot-service, PID %1)").arg(First)))
      << SecondLog.toStdString();
  EXPECT_EQ(FServers.Main.ConnectionCount(), 1);
  EXPECT_EQ(Exchange(1, Cp(u"как дела"), 2).size(), 2u);

  // Killed: no chance to remove its lock.
  FProcess.kill();
  ASSERT_TRUE(FProcess.waitForFinished(10000));
  ASSERT_TRUE(QFile::exists(File("mrimbot.lock")));
  FLog.clear();
  StartService();
  WaitSignedIn(2);
  EXPECT_EQ(Terminate(), 0) << FLog.toStdString();
  EXPECT_FALSE(QFile::exists(File("mrimbot.lock")));
}

// Servers that stall, trickle or stop reading never hold the service: at
// SIGTERM it saves and ends at once, whatever the server does meanwhile.
TEST_F(Service, StopsPromptlyWithItsFilesSavedWhileTheServerStalls) {
  struct TCase {
    const char* Name;
    std::function<void(TFakeMainServer&)> Stall;
  };
  const std::string Cut = BuildPacket(mtMessageIn, 9, MessageInBody(9, 0, User, "cut"));
  const TCase Cases[] = {
      {"inside a packet", [&](TFakeMainServer& M) { M.SendRaw(Cut.substr(0, 50)); }},
      {"trickling a body",
       [&](TFakeMainServer& M) {
         M.SendRaw(Cut.substr(0, kHeaderSize));
         for (size_t I = kHeaderSize; I < kHeaderSize + 10; ++I) {
           M.SendRaw(Cut.substr(I, 1));
           SpinFor(50);
         }
       }},
      {"not reading",
       [&](TFakeMainServer& M) {
         M.StopReading();
         // Each answer carries the large menu: the bot's sends back up.
         M.SendMessages(400, User, Cp(u"как дела"), 100);
         SpinFor(200);
       }},
  };
  WriteAll(File("menu.bmf"), std::string(60000, 'm'));
  // One sender floods on purpose: no per-sender limit.
  WriteAll(File("mrimbot.ini"), ReadAll(File("mrimbot.ini")) + "[guard]\nreplies=0\n");
  uint32_t Id = 1;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    FLog.clear();
    StartService();
    WaitSignedIn(1);
    const std::string Text = Cp(u"как дела ") + C.Name;
    ASSERT_EQ(Exchange(Id, Text, 2).size(), 2u);
    C.Stall(FServers.Main);
    // The default limits (30 s) are far off: only a prompt stop ends it now.
    ASSERT_EQ(::kill(static_cast<pid_t>(FProcess.processId()), SIGTERM), 0);
    ASSERT_TRUE(FProcess.waitForFinished(5000)) << FLog.toStdString();
    EXPECT_EQ(FProcess.exitCode(), 0);
    EXPECT_NE(ReadAll(File("inmes.bhf")).find(Text), std::string::npos);
    FServers.Main.ResumeReading();
    ASSERT_TRUE(FServers.Main.WaitForDisconnect());
    FServers.Main.Clear();
    ++Id;
  }
}

// A stream that cannot go on is broken, and the service signs in again and
// answers.
TEST_F(Service, BrokenStreamsEndInASignInAgain) {
  struct TCase {
    const char* Name;
    const char* ClientKeys;
    std::function<void()> Break;
  };
  TFakeMainServer& Main = FServers.Main;
  const TCase Cases[] = {
      {"stops reading while messages keep coming", "recv_timeout_ms=300\n",
       [&] {
         Main.StopReading();
         // Each answer carries the large menu: the bot's sends back up.
         Main.SendMessages(400, User, Cp(u"как дела"), 100);
         ASSERT_TRUE(WaitUntil([&] { return LogHas(QStringLiteral("connection lost")); }, 10000))
             << FLog.toStdString();
         Main.ResumeReading();
       }},
      {"trickles a body", "recv_timeout_ms=300\n",
       [&] {
         const std::string P = BuildPacket(mtMessageIn, 9, MessageInBody(9, 0, User, "slow"));
         for (size_t I = 0; I < P.size() && !LogHas(QStringLiteral("connection lost")); ++I) {
           Main.SendRaw(P.substr(I, 1));
           SpinFor(50);
         }
       }},
      {"never answers the greeting", "signin_timeout_ms=300\n",
       [&] {
         Main.ClearScript();
         Main.CloseClient();
         ASSERT_TRUE(WaitUntil([&] { return Main.ConnectionCount() >= 3; }, 10000))
             << FLog.toStdString();
         Main.AutoHello(30);
         Main.AutoLogin(BotMail, BotPassword, ContactListBody(TFakeContactList{}));
       }},
  };
  // One sender floods on purpose: no per-sender limit.
  const std::string Ini = ReadAll(File("mrimbot.ini")) + "[guard]\nreplies=0\n";
  WriteAll(File("menu.bmf"), std::string(60000, 'm'));
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteAll(File("mrimbot.ini"),
             QString::fromStdString(Ini)
                 .replace(QStringLiteral("[client]\n"),
                          QStringLiteral("[client]\n") + QString::fromLatin1(C.ClientKeys))
                 .toStdString());
    FServers.Main.Clear();
    FLog.clear();
    StartService();
    WaitSignedIn(1);
    const int Before = FServers.Main.ConnectionCount();
    C.Break();
    ASSERT_TRUE(WaitUntil([&] { return FServers.Main.ReceivedCount(mtLogin) >= 2; }, 10000))
        << FLog.toStdString();
    EXPECT_GT(FServers.Main.ConnectionCount(), Before);
    ASSERT_TRUE(WaitUntil([&] { return FServers.Main.IsClientConnected(); }));
    FServers.Main.Clear();
    EXPECT_EQ(Exchange(1, Cp(u"как дела"), 2).size(), 2u) << FLog.toStdString();
    EXPECT_EQ(Terminate(), 0);
    ASSERT_TRUE(FServers.Main.WaitForDisconnect());
  }
}

// Lists a server may make as long as it likes: 100,000 contacts (with the
// packet bound raised), then a flood of typing notices and of statuses for
// messages never sent; the service signs in and answers after each.
TEST_F(Service, LongListsFromTheServerLeaveItAnswering) {
  TFakeContactList List;
  List.Groups = {{0, "General", {}}};
  for (int I = 0; I < 100000; ++I)
    List.Contacts.push_back({0, 0, "c" + std::to_string(I) + "@mail.ru", "n", 0, 1, {}});
  FServers.Main.AutoLogin(BotMail, BotPassword, ContactListBody(List));
  const std::string Ini = ReadAll(File("mrimbot.ini"));
  WriteAll(File("mrimbot.ini"),
           QString::fromStdString(Ini)
               .replace(QStringLiteral("[client]\n"),
                        QStringLiteral("[client]\nmax_packet_bytes=16777216\n"))
               .toStdString());
  StartService();
  WaitSignedIn(1);
  EXPECT_EQ(Exchange(1, Cp(u"как дела"), 2).size(), 2u);
  std::string Typing, Statuses;
  for (uint32_t I = 0; I < 20000; ++I) {
    Typing += BuildPacket(mtMessageIn, 0,
                          MessageInBody(I, mfNotify, "t" + std::to_string(I) + "@mail.ru", " "));
    Statuses += BuildPacket(mtMessageStatus, 1000000 + I, MessageStatusBody(0));
  }
  ASSERT_TRUE(FServers.Main.SendRaw(Typing));
  EXPECT_EQ(Exchange(2, Cp(u"как дела"), 2).size(), 2u);
  ASSERT_TRUE(FServers.Main.SendRaw(Statuses));
  EXPECT_EQ(Exchange(3, Cp(u"как дела"), 2).size(), 2u);
  EXPECT_EQ(Terminate(), 0);
}

// The service manager's end of the notify protocol: a datagram socket of
// the test's own.
class TNotifySocket {
 public:
  explicit TNotifySocket(const QString& Path) : FPath(Path) {
    FFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    const QByteArray Name = QFile::encodeName(Path);
    EXPECT_LT(static_cast<std::size_t>(Name.size()), sizeof Address.sun_path);
    std::memcpy(Address.sun_path, Name.constData(), static_cast<std::size_t>(Name.size()));
    EXPECT_EQ(::bind(FFd, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
  }
  ~TNotifySocket() { ::close(FFd); }
  TNotifySocket(const TNotifySocket&) = delete;
  TNotifySocket& operator=(const TNotifySocket&) = delete;

  const QString& Path() const { return FPath; }
  // Every datagram received so far.
  const QStringList& States() {
    char Buffer[4096];
    for (ssize_t N; (N = ::recv(FFd, Buffer, sizeof Buffer, 0)) > 0;)
      FStates << QString::fromUtf8(Buffer, static_cast<qsizetype>(N));
    return FStates;
  }
  bool WaitFor(const QString& State, int TimeoutMs = 10000) {
    return WaitUntil([&] { return States().contains(State); }, TimeoutMs);
  }

 private:
  QString FPath;
  int FFd = -1;
  QStringList FStates;
};

TEST_F(Service, TellsSystemdItIsReadyWhatItDoesAndThatItIsAlive) {
  TNotifySocket Notify(File("notify"));
  QProcessEnvironment Env;
  Env.insert(QStringLiteral("NOTIFY_SOCKET"), Notify.Path());
  Env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("200000"));
  StartService(Env);
  ASSERT_TRUE(Notify.WaitFor(QStringLiteral("READY=1\nSTATUS=Онлайн, 0 ответов с запуска")))
      << Notify.States().join(u'|').toStdString() << FLog.toStdString();
  EXPECT_TRUE(Notify.WaitFor(QStringLiteral("WATCHDOG=1"), 2000));

  const std::string Plain = Cp(u"как дела");
  EXPECT_EQ(Exchange(1, Plain, 2).size(), 2u);
  EXPECT_EQ(Exchange(2, Cp(u"нет такого"), 2).size(), 2u);
  EXPECT_TRUE(Notify.WaitFor(QStringLiteral("STATUS=Онлайн, 2 ответа с запуска"), 5000))
      << Notify.States().join(u'|').toStdString();
  EXPECT_EQ(Terminate(), 0);
  EXPECT_TRUE(Notify.States().contains(QStringLiteral("STOPPING=1")));
  // One line per answered message: who, and whether there was an answer;
  // what they wrote stays out.
  EXPECT_TRUE(FLog.contains(QStringLiteral("<6>message from user@mail.ru: answer found\n")))
      << FLog.toStdString();
  EXPECT_TRUE(FLog.contains(QStringLiteral("<6>message from user@mail.ru: no answer\n")))
      << FLog.toStdString();
  EXPECT_FALSE(FLog.contains(QStringLiteral("нет такого"))) << FLog.toStdString();
}

TEST_F(Service, ReadyForSystemdAlsoWhenTheFirstSignInFails) {
  PointRedirectAtClosedPort();

  TNotifySocket Notify(File("notify"));
  QProcessEnvironment Env;
  Env.insert(QStringLiteral("NOTIFY_SOCKET"), Notify.Path());
  StartService(Env);
  ASSERT_TRUE(WaitUntil([&] {
    return !Notify.States().filter(QRegularExpression(QStringLiteral("^READY=1\n"))).isEmpty();
  })) << Notify.States().join(u'|').toStdString();
  // The status line settles on what the failure left.
  EXPECT_TRUE(WaitUntil([&] {
    return Notify.States().last().endsWith(QStringLiteral("STATUS=Оффлайн, 0 ответов с запуска"));
  })) << Notify.States().join(u'|').toStdString();
  EXPECT_EQ(Terminate(), 0);
}

// The reply guard at a person's pace and past it, with small numbers so the
// test stays short: nothing at a steady pace is refused, a burst is answered
// up to the budget, told once, and logged in full.
TEST_F(Service, ReplyGuardRefusesABurstButNeverAHumanPace) {
  WriteAll(File("mrimbot.ini"), ReadAll(File("mrimbot.ini")) + "[guard]\nreplies=3\nseconds=1\n");
  StartService();
  WaitSignedIn(1);
  const std::string Text = Cp(u"как дела");
  uint32_t Id = 1;
  for (; Id <= 6; ++Id) {
    QElapsedTimer Pace;
    Pace.start();
    ASSERT_EQ(Exchange(Id, Text, 2).size(), 2u) << "message " << Id << FLog.toStdString();
    WaitUntil([&] { return Pace.elapsed() >= 500; }, 1000);
  }
  WaitUntil([] { return false; }, 1100);  // the period of the paced ones is over

  FServers.Main.Clear();
  for (int I = 0; I < 6; ++I, ++Id)
    ASSERT_TRUE(FServers.Main.Send(mtMessageIn, Id, MessageInBody(Id, 0, User, Text)));
  EXPECT_EQ(FServers.Main.WaitForPackets(mtMessage, 6, 10000).size(), 6u);
  // The rest are read (each gets its receipt) but not answered.
  ASSERT_TRUE(WaitUntil([&] { return FServers.Main.ReceivedCount(mtMessageRecv) == 6; }, 10000));
  WaitUntil([] { return false; }, 300);
  EXPECT_EQ(FServers.Main.ReceivedCount(mtMessage), 6u);
  EXPECT_EQ(Terminate(), 0);
  EXPECT_EQ(FLog.count(QStringLiteral("[guard] %1 sent more than 3 messages in 1 s")
                           .arg(QString::fromLatin1(User))),
            1)
      << FLog.toStdString();
  const std::string Log = ReadAll(File("inmes.bhf"));
  const std::string From = Cp(u"Запрос от ") + User;
  std::size_t Logged = 0;
  for (std::size_t At = Log.find(From); At != std::string::npos; At = Log.find(From, At + 1))
    ++Logged;
  EXPECT_EQ(Logged, 12u);
}

// Never its own address, whatever the case: logged, not answered.
TEST_F(Service, OwnAddressIsNeverAnswered) {
  StartService();
  WaitSignedIn(1);
  const std::string Own = "BOT@mail.ru";
  ASSERT_EQ(QString::fromLatin1(BotMail).toUpper(), QString::fromStdString(Own).toUpper());
  ASSERT_TRUE(FServers.Main.Send(mtMessageIn, 1, MessageInBody(1, 0, Own, Cp(u"как дела"))));
  // The next sender's replies are the first to come.
  EXPECT_EQ(Exchange(2, Cp(u"как дела"), 2).size(), 2u);
  EXPECT_EQ(FServers.Main.ReceivedCount(mtMessage), 2u);
  EXPECT_EQ(Terminate(), 0);
  EXPECT_TRUE(FLog.contains(QStringLiteral("own address BOT@mail.ru"))) << FLog.toStdString();
  EXPECT_NE(ReadAll(File("inmes.bhf")).find(Cp(u"Запрос от ") + Own), std::string::npos);
}

// In smart mode each answer's log line says which stage found it.
TEST_F(Service, SmartAnswersSayTheirStageInTheLog) {
  const QString Ini = QString::fromStdString(ReadAll(File("mrimbot.ini")))
                          .replace(QStringLiteral("database=answers.sqlite"),
                                   QStringLiteral("database=") + File("answers.sqlite")) +
                      QStringLiteral("[answers]\nmatch=smart\n");
  WriteAll(File("mrimbot.ini"), Ini.toStdString());
  QString Out, Err;
  QTextStream OutStream(&Out), ErrStream(&Err);
  ASSERT_EQ(
      RunAnswersTool({QStringLiteral("--config"), File("mrimbot.ini"), QStringLiteral("reindex")},
                     OutStream, ErrStream),
      0)
      << Err.toStdString();
  StartService();
  WaitSignedIn(1);
  const std::string Answer = Cp(u"хорошо\r\nа у вас?");
  const struct {
    const char16_t* Text;
    const char* Logged;
  } Cases[] = {
      {u"как дела", "answered by stage exact"},
      {u"Как дела?!", "answered by stage normalized"},
      {u"ну как у вас дела", "answered by stage fulltext"},
  };
  uint32_t Id = 0;
  for (const auto& C : Cases) {
    EXPECT_EQ(Exchange(++Id, Cp(C.Text), 2), (std::vector<std::string>{Answer, FMenu}));
    EXPECT_TRUE(WaitUntil([&] { return LogHas(QString::fromLatin1(C.Logged)); }, 5000))
        << C.Logged << "\n"
        << FLog.toStdString();
  }
  EXPECT_EQ(Exchange(++Id, Cp(u"погода завтра"), 2), (std::vector<std::string>{"", FMenu}));
  EXPECT_EQ(Terminate(), 0) << FLog.toStdString();
}

// One mrimbot-service in a folder of its own, against given servers.
class TServiceBot {
 public:
  TServiceBot(const std::string& Mail, uint16_t RedirectPort) {
    EXPECT_TRUE(FDir.isValid());
    unattended_test::CreateAnswers(FDir.filePath(QStringLiteral("answers.sqlite")),
                                   {{QStringLiteral("привет"), QStringLiteral("привет!")}});
    WriteAll(FDir.filePath(QStringLiteral("pw")), std::string(BotPassword) + "\n");
    EXPECT_TRUE(QFile::setPermissions(FDir.filePath(QStringLiteral("pw")),
                                      QFile::ReadOwner | QFile::WriteOwner));
    WriteAll(FDir.filePath(QStringLiteral("menu.bmf")), Cp(u"Меню"));
    WriteAll(FDir.filePath(QStringLiteral("mrimbot.ini")),
             "[redirect]\nhost=127.0.0.1\nport=" + std::to_string(RedirectPort) +
                 "\n[account]\nlogin=" + Mail +
                 "\npassword_file=pw\n[Quillmardb]\ndatabase=answers.sqlite\n");
    QProcessEnvironment Env = test::ServiceEnvironment(FDir.filePath(QStringLiteral("mrimbot.ini")),
                                                       FDir.filePath(QStringLiteral("state")));
    Env.remove(QStringLiteral("QT_LOGGING_RULES"));
    EXPECT_TRUE(test::StartServiceProcess(FProcess, Env, FDir.path()));
  }
  ~TServiceBot() { test::KillServiceProcess(FProcess); }

  const QString& Log() {
    FLog += QString::fromUtf8(FProcess.readAllStandardError());
    return FLog;
  }
  int Terminate() { return test::TerminateServiceProcess(FProcess, FLog); }
  std::string Inmes() const { return ReadAll(FDir.filePath(QStringLiteral("inmes.bhf"))); }

 private:
  QTemporaryDir FDir;
  QProcess FProcess;
  QString FLog;
};

std::size_t Occurrences(const std::string& Text, const std::string& Part) {
  std::size_t N = 0;
  for (std::size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++N;
  return N;
}

// Two services facing each other through a relay, with the service's own
// numbers: each answers 20 of the other's messages (answer and menu: 40
// sent) and then neither answers again, every message logged.
TEST(ServiceReplyLoop, TwoBotsFacingEachOtherStopWithinTheBudget) {
  TRelayServers Relay("alice@mail.ru", "robert@mail.ru", BotPassword);
  TServiceBot Alice(Relay.A.Mail, Relay.A.Redirect.Port());
  TServiceBot Robert(Relay.B.Mail, Relay.B.Redirect.Port());
  // Both contact lists have ended: each bot answers from now on.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const QString Done = QStringLiteral("Авторизация прошла успешно");
        return Alice.Log().contains(Done) && Robert.Log().contains(Done);
      },
      10000));

  // Robert's address writes to Alice first; from then on they answer each other.
  ASSERT_TRUE(Relay.A.Main.Send(mtMessageIn, 1, MessageInBody(1, 0, Relay.B.Mail, Cp(u"привет"))));
  ASSERT_TRUE(
      WaitUntil([&] { return Relay.RelayedFromA() >= 40 && Relay.RelayedFromB() >= 40; }, 20000))
      << Relay.RelayedFromA() << " " << Relay.RelayedFromB();
  // Quiet: nothing more comes.
  WaitUntil([] { return false; }, 1000);
  EXPECT_EQ(Relay.RelayedFromA(), 40u);
  EXPECT_EQ(Relay.RelayedFromB(), 40u);

  EXPECT_EQ(Alice.Terminate(), 0);
  EXPECT_EQ(Robert.Terminate(), 0);
  EXPECT_EQ(Alice.Log().count(QStringLiteral("[guard] robert@mail.ru sent more than 20 messages")),
            1)
      << Alice.Log().toStdString();
  EXPECT_EQ(Robert.Log().count(QStringLiteral("[guard] alice@mail.ru sent more than 20 messages")),
            1)
      << Robert.Log().toStdString();
  // Nothing is lost: every message that came is in the log.
  EXPECT_EQ(Occurrences(Alice.Inmes(), Cp(u"Запрос от ") + Relay.B.Mail), 41u);
  EXPECT_EQ(Occurrences(Robert.Inmes(), Cp(u"Запрос от ") + Relay.A.Mail), 40u);
}

}  // namespace
}  // namespace mrimbot
