// The operator's files through the service as a child process: odd, missing
// or refused files, NUL bytes from a sender, stale temporary files, a full
// disk. In every case no byte of the earlier text is lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "app/answers/database.h"
#include "app/files/cp1251.h"
#include "app/settings/secrets.h"
#include "tests/app/headless/service_process.h"
#include "tests/app/postgres_fixture.h"
#include "tests/app/unattended_fixture.h"
#include "tests/support/file_access_override.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot {
namespace {

using unattended_test::BotMail;
using unattended_test::BotPassword;
using unattended_test::TFakeServers;

constexpr const char* User = "user@mail.ru";
const std::string OldLog = "earlier entries\r\n";

std::string Cp(const char16_t* Text) {
  return ToCp1251(QStringView(Text));
}

class TFolder {
 public:
  explicit TFolder(QString Path) : FPath(std::move(Path)) {}
  QString Path(const QString& Name) const { return FPath + u'/' + Name; }
  QByteArray Native(const QString& Name) const { return QFile::encodeName(Path(Name)); }
  std::string Read(const QString& Name) const {
    QFile F(Path(Name));
    if (!F.open(QIODevice::ReadOnly)) return "<missing>";
    return F.readAll().toStdString();
  }
  bool Write(const QString& Name, const std::string& Bytes) const {
    QFile F(Path(Name));
    return F.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           F.write(Bytes.data(), static_cast<qint64>(Bytes.size())) ==
               static_cast<qint64>(Bytes.size());
  }
  unsigned Mode(const QString& Name) const {
    struct stat St {};
    if (::lstat(Native(Name).constData(), &St) != 0) return 0;
    return St.st_mode;
  }
  QStringList Entries() const {
    QStringList E = QDir(FPath).entryList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                          QDir::NoDotAndDotDot);
    E.sort();
    return E;
  }

 private:
  QString FPath;
};

struct TFileCase {
  const char* Name;
  // Sets up inmes.bhf (which holds OldLog) and the folder; a non-empty
  // result skips the case with that reason.
  std::function<std::string(const TFolder&)> Prepare;
  // Checks the folder after the stop; Entry is the request log's new entry.
  std::function<void(const TFolder&, const std::string& Entry)> Check;
  int ExitCode = 0;
  bool OwnDisk = false;  // the service works in the folder "disk"
  // Runs once the service has signed in (it needs a writable folder to
  // take its lock at start).
  std::function<void(const TFolder&)> AfterStart = {};
  // The service runs without root's override of mode bits.
  bool ModeBitsHold = false;
};

void PrintTo(const TFileCase& C, std::ostream* Os) {
  *Os << C.Name;
}

// The date and time of each entry become "<when>".
std::string T(std::string Log) {
  const std::string Heading = Cp(u"Запрос от ");
  for (std::size_t At = Log.find(Heading); At != std::string::npos; At = Log.find(Heading, At)) {
    At = Log.find(' ', At + Heading.size());
    const std::size_t End = Log.find("\r\n", At);
    if (At == std::string::npos || End == std::string::npos) break;
    Log.replace(At + 1, End - At - 1, "<when>");
  }
  return Log;
}

// The text of a box whose file was not loaded, beside the file.
void NewTextBeside(const TFolder& F, const std::string& Entry) {
  EXPECT_EQ(T(F.Read("inmes.bhf.new")), "inmes\r\n" + Entry);
}

const TFileCase FileCases[] = {
    {"missing", [](const TFolder& F) { return QFile::remove(F.Path("inmes.bhf")) ? "" : "?"; },
     [](const TFolder& F, const std::string& Entry) {
       // A first start: the log starts empty, not with the box's name.
       EXPECT_EQ(T(F.Read("inmes.bhf")), Entry);
       EXPECT_EQ(F.Mode("inmes.bhf") & 07777, 0600u);
     }},
    {"unreadable",
     [](const TFolder& F) -> std::string {
       if (!test::TWithoutFileOverride().ModeBitsHold())
         return "root's override of mode bits cannot be dropped here";
       ::chmod(F.Native("inmes.bhf").constData(), 0200);
       return "";
     },
     [](const TFolder& F, const std::string& Entry) {
       ::chmod(F.Native("inmes.bhf").constData(), 0600);
       EXPECT_EQ(F.Read("inmes.bhf"), OldLog);
       NewTextBeside(F, Entry);
     },
     0,
     false,
     {},
     true},
    {"a folder",
     [](const TFolder& F) {
       QFile::remove(F.Path("inmes.bhf"));
       QDir().mkdir(F.Path("inmes.bhf"));
       return F.Write("inmes.bhf/inside", OldLog) ? "" : "?";
     },
     [](const TFolder& F, const std::string& Entry) {
       EXPECT_EQ(F.Read("inmes.bhf/inside"), OldLog);
       NewTextBeside(F, Entry);
     }},
    {"a FIFO",
     [](const TFolder& F) {
       QFile::remove(F.Path("inmes.bhf"));
       return ::mkfifo(F.Native("inmes.bhf").constData(), 0600) == 0 ? "" : "?";
     },
     [](const TFolder& F, const std::string& Entry) {
       EXPECT_TRUE(S_ISFIFO(F.Mode("inmes.bhf")));
       NewTextBeside(F, Entry);
     }},
    {"a symbolic link",
     [](const TFolder& F) {
       QFile::rename(F.Path("inmes.bhf"), F.Path("target"));
       return ::symlink("target", F.Native("inmes.bhf").constData()) == 0 ? "" : "?";
     },
     [](const TFolder& F, const std::string& Entry) {
       EXPECT_TRUE(S_ISLNK(F.Mode("inmes.bhf")));
       EXPECT_EQ(F.Read("target"), OldLog);
       NewTextBeside(F, Entry);
     }},
    {"holds a NUL",
     [](const TFolder& F) {
       return F.Write("inmes.bhf", OldLog + std::string("\0tail", 5)) ? "" : "?";
     },
     [](const TFolder& F, const std::string& Entry) {
       EXPECT_EQ(F.Read("inmes.bhf.nul"), OldLog + std::string("\0tail", 5));
       EXPECT_EQ(T(F.Read("inmes.bhf")), OldLog + Entry);
     }},
    {"stale temporary files",
     [](const TFolder& F) {
       const pid_t Gone = ::fork();
       if (Gone == 0) ::_exit(0);
       ::waitpid(Gone, nullptr, 0);
       const QString Name = QStringLiteral("inmes.bhf.tmp-%1-0").arg(Gone);
       return F.Write(Name, "half a save") ? "" : "?";
     },
     [](const TFolder& F, const std::string& Entry) {
       EXPECT_EQ(T(F.Read("inmes.bhf")), OldLog + Entry);
       for (const QString& Name : F.Entries())
         EXPECT_FALSE(Name.contains(".tmp-")) << Name.toStdString();
     }},
    {"read-only folder on a full disk",
     [](const TFolder& F) -> std::string {
       // The working folder as a tiny file system of its own, filled up.
       if (::mount("tmpfs", F.Native("disk").constData(), "tmpfs", 0, "size=64k") != 0)
         return "cannot mount a tmpfs here (needs root with CAP_SYS_ADMIN)";
       const TFolder D(F.Path("disk"));
       for (const char* Name : {"answers.sqlite", "pw", "menu.bmf", "inmes.bhf", "mess.bhf"})
         QFile::copy(F.Path(Name), D.Path(Name));
       return "";
     },
     [](const TFolder& F, const std::string& Entry) {
       EXPECT_EQ(F.Read("disk/inmes.bhf"), OldLog);
       EXPECT_EQ(F.Read("disk/menu.bmf"), "menu");
       // What could not be saved is in the recovery folder.
       const QDir Recovery(F.Path("state/mrimbot"));
       const QStringList Found = Recovery.entryList({"inmes.bhf.*"}, QDir::Files);
       ASSERT_EQ(Found.size(), 1);
       EXPECT_EQ(T(TFolder(Recovery.path()).Read(Found[0])), OldLog + Entry);
       ::umount2(F.Native("disk").constData(), MNT_DETACH);
     },
     1, true,
     [](const TFolder& F) {
       TFolder(F.Path("disk")).Write("fill", std::string(64 * 1024, 'x'));
       ::chmod(F.Native("disk").constData(), 0555);
     }},
};

class ServiceFiles : public ::testing::TestWithParam<TFileCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    unattended_test::CreateAnswers(FDir.filePath(QStringLiteral("answers.sqlite")), {});
    ASSERT_TRUE(F.Write("pw", std::string(BotPassword) + "\n"));
    ::chmod(F.Native("pw").constData(), 0600);
    const QString Ini = QStringLiteral(
                            "[redirect]\nhost=127.0.0.1\nport=%1\ntimeout_ms=2000\n"
                            "[account]\nlogin=%2\npassword_file=pw\n"
                            "[Quillmardb]\ndatabase=answers.sqlite\n"
                            "[files]\nautosave_seconds=0\n")
                            .arg(FServers.Redirect.Port())
                            .arg(QString::fromLatin1(BotMail));
    ASSERT_TRUE(F.Write("mrimbot.ini", Ini.toStdString()));
    ASSERT_TRUE(F.Write("menu.bmf", "menu"));
    ASSERT_TRUE(F.Write("inmes.bhf", OldLog));
    ASSERT_TRUE(F.Write("mess.bhf", ""));
    QDir().mkdir(F.Path("disk"));
  }
  void TearDown() override {
    test::KillServiceProcess(FProcess);
    // A case that failed half-way may have left its tmpfs mounted.
    ::umount2(F.Native("disk").constData(), MNT_DETACH);
  }

  void Start(const QString& Work = {}, bool ModeBitsHold = false) {
    FProcess.setChildProcessModifier(ModeBitsHold ? test::DropFileOverrideBeforeExec
                                                  : std::function<void()>());
    ASSERT_TRUE(test::StartServiceProcess(
        FProcess, test::ServiceEnvironment(F.Path("mrimbot.ini"), F.Path("state")),
        Work.isEmpty() ? FDir.path() : Work));
    ++FStarts;
    ASSERT_TRUE(WaitUntil(
        [&] { return FServers.Main.ReceivedCount(mtLogin) == static_cast<size_t>(FStarts); },
        10000));
  }
  // One message in, its two replies out; returns the request log entry it
  // makes, without its time.
  std::string Exchange(uint32_t MsgId, const std::string& From, const std::string& Text) {
    EXPECT_TRUE(FServers.Main.Send(mtMessageIn, MsgId, MessageInBody(MsgId, 0, From, Text)));
    EXPECT_EQ(FServers.Main.WaitForPackets(mtMessage, 2, 10000).size(), 2u);
    return Cp(u"Запрос от ") + From + " <when>\r\n" + Text + "\r\n\r\n";
  }
  int Stop() { return test::TerminateServiceProcess(FProcess, FLog); }

  TFakeServers FServers;
  QTemporaryDir FDir;
  TFolder F{FDir.path()};
  QProcess FProcess;
  QString FLog;
  int FStarts = 0;
};

TEST_P(ServiceFiles, EarlierTextSurvives) {
  const TFileCase& C = GetParam();
  const std::string Skip = C.Prepare(F);
  if (!Skip.empty()) GTEST_SKIP() << Skip;
  Start(C.OwnDisk ? F.Path("disk") : QString(), C.ModeBitsHold);
  if (C.AfterStart) C.AfterStart(F);
  const std::string Entry = Exchange(1, User, "hello");
  EXPECT_EQ(Stop(), C.ExitCode) << FLog.toStdString();
  C.Check(F, Entry);
  EXPECT_EQ(F.Read("menu.bmf"), "menu");
}

INSTANTIATE_TEST_SUITE_P(Cases, ServiceFiles, ::testing::ValuesIn(FileCases), [](const auto& Info) {
  std::string Name;
  for (const char* P = Info.param.Name; *P; ++P)
    Name += std::isalnum(static_cast<unsigned char>(*P)) ? *P : '_';
  return Name;
});

// A NUL from a sender, in the text and in the address, across two restarts:
// every entry stays, the NUL shown as \0.
TEST_F(ServiceFiles, NulMessagesAcrossTwoRestarts) {
  const std::string Senders[] = {User, std::string("us\0er@mail.ru", 13), User};
  std::string Expected = OldLog;
  for (uint32_t Round = 0; Round < 3; ++Round) {
    Start();
    Expected += Exchange(Round + 1, Senders[Round], std::string("a\0b", 3));
    EXPECT_EQ(Stop(), 0) << FLog.toStdString();
  }
  std::string Shown = Expected;
  for (std::size_t At = Shown.find('\0'); At != std::string::npos; At = Shown.find('\0', At))
    Shown.replace(At, 1, "\\0");
  EXPECT_EQ(T(F.Read("inmes.bhf")), Shown);
}

// A page whose file cannot be loaded (a FIFO in its place) is kept in one
// side file across starts, loaded as the page each time, and every start
// says so; once the file loads again, the side file is named for merging.
TEST_F(ServiceFiles, OneSideFileAcrossStarts) {
  ASSERT_TRUE(QFile::remove(F.Path("inmes.bhf")));
  ASSERT_EQ(::mkfifo(F.Native("inmes.bhf").constData(), 0600), 0);
  std::string Expected = "inmes\r\n";
  for (uint32_t Round = 0; Round < 3; ++Round) {
    SCOPED_TRACE(Round);
    FLog.clear();
    Start();
    Expected += Exchange(Round + 1, User, "hello " + std::to_string(Round));
    EXPECT_EQ(Stop(), 0) << FLog.toStdString();
    EXPECT_TRUE(FLog.contains(QStringLiteral("The page is not kept in"))) << FLog.toStdString();
    EXPECT_TRUE(FLog.contains(F.Path("inmes.bhf.new"))) << FLog.toStdString();
    EXPECT_EQ(T(F.Read("inmes.bhf.new")), Expected);
    EXPECT_EQ(F.Entries().filter(QStringLiteral("inmes.bhf.")), QStringList{"inmes.bhf.new"});
  }
  ASSERT_TRUE(QFile::remove(F.Path("inmes.bhf")));
  ASSERT_TRUE(F.Write("inmes.bhf", OldLog));
  FLog.clear();
  Start();
  EXPECT_EQ(Stop(), 0);
  EXPECT_TRUE(FLog.contains(QStringLiteral("merge it by hand"))) << FLog.toStdString();
  EXPECT_EQ(T(F.Read("inmes.bhf.new")), Expected);
}

// A PostgreSQL server that stops answering (its process stopped, the
// connection still up): each message still gets its replies with an empty
// answer, answers are real again once the server is back, and a SIGTERM
// that arrives while a lookup waits on the frozen server saves and ends the
// service at once, without waiting for the limit.
TEST_F(ServiceFiles, FrozenDatabaseCostsEmptyAnswersAndNeverTheStop) {
  auto Pg = test::TTestPostgres::Start({{"hello", "hi"}});
  if (!Pg) GTEST_SKIP() << "no test PostgreSQL server (MRIMBOT_TEST_PG_HOST)";
  QFile::copy(qEnvironmentVariable("MRIMBOT_TEST_PG_PASSWORD_FILE"), F.Path("dbpw"));
  ::chmod(F.Native("dbpw").constData(), 0600);
  const auto Settings = [&](int LimitMs) {
    const QString Ini = QStringLiteral(
                            "[redirect]\nhost=127.0.0.1\nport=%1\ntimeout_ms=2000\n"
                            "[account]\nlogin=%2\npassword_file=pw\n"
                            "[files]\nautosave_seconds=0\n")
                            .arg(FServers.Redirect.Port())
                            .arg(QString::fromLatin1(BotMail)) +
                        Pg->IniSection(QStringLiteral("dbpw"), LimitMs);
    ASSERT_TRUE(F.Write("mrimbot.ini", Ini.toStdString()));
  };
  Settings(300);
  Start();
  // One message in; the texts of its two replies.
  uint32_t MsgId = 0;
  std::string Expected = OldLog;
  const auto Replies = [&] {
    ++MsgId;
    EXPECT_TRUE(FServers.Main.Send(mtMessageIn, MsgId, MessageInBody(MsgId, 0, User, "hello")));
    Expected += Cp(u"Запрос от ") + User + " <when>\r\nhello\r\n\r\n";
    std::vector<std::string> Texts;
    for (const TReceivedPacket& P : FServers.Main.WaitForPackets(mtMessage, 2, 10000)) {
      const auto M = DecodeMessage(P);
      Texts.push_back(M ? M->Text : "<bad>");
    }
    return Texts;
  };
  const std::vector<std::string> Answered{"hi", "menu"};
  EXPECT_EQ(Replies(), Answered);
  ASSERT_GT(Pg->Freeze(), 0u);
  for (int I = 0; I < 3; ++I) EXPECT_EQ(Replies(), (std::vector<std::string>{"", "menu"}));
  Pg->Thaw();
  // The bot finds the server again by itself, within moments.
  bool Back = false;
  for (int I = 0; I < 50 && !Back; ++I) {
    Back = Replies() == Answered;
    if (!Back) ::usleep(100000);
  }
  EXPECT_TRUE(Back);
  EXPECT_EQ(Stop(), 0) << FLog.toStdString();
  EXPECT_TRUE(FLog.contains(QLatin1String("did not answer"))) << FLog.toStdString();
  // The outage is one warning and one line at its end, whatever the
  // number of messages it cost.
  EXPECT_EQ(FLog.count(QLatin1String("answer lookups fail")), 1) << FLog.toStdString();
  EXPECT_EQ(FLog.count(QLatin1String("answer lookups work again")), 1) << FLog.toStdString();

  // The stop request arrives while the lookup waits on the server, with a
  // limit far longer than the test waits.
  Settings(60000);
  Start();
  ASSERT_GT(Pg->Freeze(), 0u);
  EXPECT_FALSE(Pg->StatementWaiting());
  ASSERT_TRUE(FServers.Main.Send(mtMessageIn, 100, MessageInBody(100, 0, User, "hello")));
  ASSERT_TRUE(WaitUntil([&] { return Pg->StatementWaiting(); }, 10000));
  Expected += Cp(u"Запрос от ") + User + " <when>\r\nhello\r\n\r\n";
  const int Code = Stop();
  Pg->Thaw();
  EXPECT_EQ(Code, 0) << FLog.toStdString();
  EXPECT_EQ(T(F.Read("inmes.bhf")), Expected);
  EXPECT_TRUE(FLog.contains(QLatin1String("The bot is stopping"))) << FLog.toStdString();
}

}  // namespace
}  // namespace mrimbot
