// The window when the program must end (SIGTERM, SIGINT, the session's end)
// and a file cannot be written: a close by the operator is refused and can
// be tried again, but a stop puts the text in a recovery file and closes;
// the next start names the file. No byte of the earlier text is lost.
#include <sys/mount.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>

#include "app/process/close_signals.h"
#include "tests/app/widgets/signed_in_window.h"

namespace mrimbot::test {
namespace {

const std::string OldLog = "earlier entries\r\n";

unsigned Mode(const QString& Path) {
  struct stat St {};
  if (::lstat(QFile::encodeName(Path).constData(), &St) != 0) return 07777;
  return St.st_mode & 07777;
}

class ForcedStopWindow : public TSignedInWindowTest {
 protected:
  void SetUp() override {
    TSignedInWindowTest::SetUp();
    // Recovery files of this test only.
    FOldState = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(Dir.Path("state")));
    CreateAnswers(DbPath(), {{"hello", "hi"}});
  }
  void TearDown() override { qputenv("XDG_STATE_HOME", FOldState); }

  // SIGTERM as the program wires it; true once the window has closed.
  bool StopBySignal() {
    bool Closed = false;
    const auto Connection =
        QObject::connect(Window.get(), &TForm1Window::Closed, [&Closed] { Closed = true; });
    {
      TCloseSignals Signals([this](int) { Window->CloseForStop(); });
      EXPECT_TRUE(Signals.Installed());
      std::raise(SIGTERM);
      WaitUntil([&] { return Closed; }, 5000);
    }
    QObject::disconnect(Connection);
    return Closed && !Window->isVisible();
  }
  QString Recovery() { return Dir.Path("state/mrimbot"); }
  // The one recovery file of Name, or an empty string.
  QString RecoveryFileOf(const QString& Name) {
    const QStringList Found = QDir(Recovery()).entryList({Name + ".*"}, QDir::Files);
    EXPECT_EQ(Found.size(), 1) << Found.join(' ').toStdString();
    return Found.size() == 1 ? QDir(Recovery()).filePath(Found[0]) : QString();
  }
  std::string ReadFile(const QString& Path) {
    QFile F(Path);
    return F.open(QIODevice::ReadOnly) ? F.readAll().toStdString() : "<missing>";
  }

  QByteArray FOldState;
};

TEST_F(ForcedStopWindow, StopPutsWhatCannotBeSavedInARecoveryFileAndCloses) {
  const struct {
    const char* Name;
    // Ends the program after the operator's close was refused.
    std::function<bool()> Stop;
  } Cases[] = {
      {"SIGTERM after the refused close", [this] { return StopBySignal(); }},
      {"a stop while the refused close's error box is open",
       [this] {
         Boxes.OnBox = [this](const TBox& B) {
           if (B.Kind == TBoxKind::Error) Window->CloseForStop();
         };
         const bool Closed = Window->close();
         Boxes.OnBox = {};
         return Closed && !Window->isVisible();
       }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    QDir(Recovery()).removeRecursively();
    WriteOperatorFiles();
    Dir.Write("inmes.bhf", OldLog);
    Boxes.Clear();
    SignIn();
    Window->show();
    EXPECT_EQ(Exchange("user@mail.ru", "hello", 2), (std::vector<std::string>{"hi", "menu\r\n"}));
    Window->mess().AppendLine("personal");
    const std::string Log = Window->inmes().Text();
    ASSERT_EQ(Log.rfind(OldLog, 0), 0u);
    // Loaded, then no longer writable: a folder in its place.
    ASSERT_TRUE(QFile::remove(Dir.Path("inmes.bhf")));
    ASSERT_TRUE(QDir().mkdir(Dir.Path("inmes.bhf")));

    EXPECT_FALSE(Window->close());
    EXPECT_TRUE(Window->isVisible());
    EXPECT_EQ(Boxes.Errors().size(), 1u);
    EXPECT_TRUE(QDir(Recovery()).isEmpty());

    EXPECT_TRUE(C.Stop());
    const QString Kept = RecoveryFileOf("inmes.bhf");
    EXPECT_EQ(ReadFile(Kept), Log);
    EXPECT_EQ(Mode(Kept), 0600u);
    EXPECT_EQ(Mode(Recovery()), 0700u);
    // The files around it are written as usual.
    EXPECT_EQ(Dir.Read("menu.bmf"), "menu\r\n");
    EXPECT_EQ(Dir.Read("mess.bhf"), "personal\r\n");

    // The next start says where the text is.
    Window.reset();
    ASSERT_TRUE(QDir().rmdir(Dir.Path("inmes.bhf")));
    Dir.Write("inmes.bhf", OldLog);
    Boxes.Clear();
    Start();
    // As a passing notice once the window is up, not a box before it.
    EXPECT_TRUE(Boxes.Messages().empty());
    const QString Notice = Find<QStatusBar>(Window.get(), "StatusBar1")->currentMessage();
    EXPECT_TRUE(Notice.contains(Kept)) << Notice.toStdString();
    Window.reset();
  }
}

// The working folder as a tiny file system of its own, full and read-only:
// no save can write a byte, so the old files must stay whole and the stop
// must put the log in the recovery folder.
TEST_F(ForcedStopWindow, FullReadOnlyDiskKeepsTheOldFilesWhole) {
  const QByteArray Disk = QFile::encodeName(Dir.Path("disk"));
  ASSERT_TRUE(QDir().mkdir(Dir.Path("disk")));
  if (::mount("tmpfs", Disk.constData(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here (needs root with CAP_SYS_ADMIN)";
  struct TUnmount {
    QByteArray Path;
    ~TUnmount() { ::umount2(Path.constData(), MNT_DETACH); }
  } Unmount{Disk};
  // TWorkDir takes the process back to where it was.
  ASSERT_TRUE(QDir::setCurrent(Dir.Path("disk")));
  Dir.Write("disk/menu.bmf", "menu\r\n");
  Dir.Write("disk/inmes.bhf", OldLog);
  Dir.Write("disk/mess.bhf", "");
  SignIn();
  Exchange("user@mail.ru", "hello", 2);
  const std::string Log = Window->inmes().Text();
  {
    QFile Fill(Dir.Path("disk/fill"));
    ASSERT_TRUE(Fill.open(QIODevice::WriteOnly));
    Fill.write(std::string(64 * 1024, 'x').c_str(), 64 * 1024);
  }
  ASSERT_EQ(::chmod(Disk.constData(), 0555), 0);

  EXPECT_FALSE(Window->close());
  EXPECT_EQ(Boxes.Errors().size(), 1u);
  EXPECT_EQ(Dir.Read("disk/inmes.bhf"), OldLog);

  EXPECT_TRUE(StopBySignal());
  EXPECT_EQ(Dir.Read("disk/menu.bmf"), "menu\r\n");
  EXPECT_EQ(Dir.Read("disk/inmes.bhf"), OldLog);
  EXPECT_EQ(ReadFile(RecoveryFileOf("inmes.bhf")), Log);
  for (const QString& Name : QDir(Dir.Path("disk")).entryList(QDir::Files))
    EXPECT_FALSE(Name.contains(".tmp-")) << Name.toStdString();
}

}  // namespace
}  // namespace mrimbot::test
