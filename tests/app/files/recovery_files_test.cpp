/*
 * Checks that text is written to the first fallback place that accepts it, and that a later lookup
 * from the same working folder finds it again. The places are steered through environment
 * variables, the working folder and an optional settings path. The first two belong to the whole
 * process, so the fixture saves them before a test and puts them back afterwards. File names carry
 * a tag made from the working folder, which ties the write to the lookup. The final test covers
 * standard error, which needs no folder at all.
 */
#include "app/files/recovery_files.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <string>

namespace mrimbot {
namespace {

// Each test runs in a working folder of its own with the recovery places'
// variables under its control.
class RecoveryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FOldWork = QDir::currentPath();
    for (const char* Name : Variables) FOldEnv[Name] = qgetenv(Name);
    // The dot in "bot.1" matters: the tag test expects it back as "%2E".
    QDir(FDir.path()).mkpath(QStringLiteral("work/bot.1"));
    ASSERT_TRUE(QDir::setCurrent(Path("work/bot.1")));
    Defaults();
  }
  void Defaults() {
    // Only "tmp" is created here. "state" does not exist yet, so a write that lands in
    // "state/mrimbot" also shows that missing folders get made.
    Set("XDG_STATE_HOME", Path("state"));
    Set("TMPDIR", Path("tmp"));
    QDir(FDir.path()).mkpath(QStringLiteral("tmp"));
    qunsetenv("STATE_DIRECTORY");
    qunsetenv("RUNTIME_DIRECTORY");
  }
  void TearDown() override {
    QDir::setCurrent(FOldWork);
    for (const auto& [Name, Value] : FOldEnv)
      Value.isNull() ? qunsetenv(Name.c_str()) : qputenv(Name.c_str(), Value);
    // FDir deletes its tree after TearDown, so the mount has to be gone by then. MNT_DETACH lets
    // go of it even while something still holds it open.
    if (!FMounted.isEmpty()) ::umount2(QFile::encodeName(FMounted).constData(), MNT_DETACH);
  }
  QString Path(const QString& Name) const { return QDir(FDir.path()).filePath(Name); }
  static void Set(const char* Name, const QString& Value) {
    qputenv(Name, QFile::encodeName(Value));
  }
  // A folder in the way of a place: a regular file where it should be.
  void Block(const QString& Name) {
    // No folder can be made below a regular file, not even by root, whom mode bits would not stop.
    QFile F(Path(Name));
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
  }

  static constexpr const char* Variables[] = {"XDG_STATE_HOME", "TMPDIR", "STATE_DIRECTORY",
                                              "RUNTIME_DIRECTORY"};
  QTemporaryDir FDir;
  QString FOldWork;
  // A null value means the variable was unset, so TearDown unsets it again instead of leaving it
  // empty.
  std::map<std::string, QByteArray> FOldEnv;
  QString FMounted;
};

// Whichever places fail, the file lands in the first that works, and the
// next start of the same folder finds it there.
TEST_F(RecoveryFiles, GoesToTheFirstPlaceThatTakesIt) {
  // The rows walk down the order of places. The first offers them all and expects the state home;
  // each later row takes away the winner of the row before, so the next place has to win.
  struct TCase {
    const char* Name;
    bool BlockState, StateDirectory, RuntimeDirectory, BlockTmp, Settings;
    // Null stands for the folder under "tmp" whose name ends in the effective user id, known only
    // at run time.
    const char* Expected;  // relative to the test's folder
  } Cases[] = {
      {"state home", false, true, true, false, true, "state/mrimbot"},
      {"service's state folder", true, true, true, false, true, "sd-state"},
      {"runtime folder", true, false, true, false, true, "sd-run"},
      {"temporary folder", true, false, false, false, true, nullptr},
      {"settings folder", true, false, false, true, true, "etc"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    Defaults();
    if (C.BlockState) {
      Set("XDG_STATE_HOME", Path("blocked"));
      Block(QStringLiteral("blocked"));
    }
    for (const char* Folder : {"sd-state", "sd-run", "etc"}) QDir(FDir.path()).mkpath(Folder);
    // The variable may list several folders separated by colons; the first must be used and
    // "/elsewhere" ignored.
    if (C.StateDirectory) Set("STATE_DIRECTORY", Path("sd-state") + QStringLiteral(":/elsewhere"));
    if (C.RuntimeDirectory) Set("RUNTIME_DIRECTORY", Path("sd-run"));
    if (C.BlockTmp) {
      Set("TMPDIR", Path("tmpfile"));
      Block(QStringLiteral("tmpfile"));
    }
    const QString Settings = C.Settings ? Path("etc/mrimbot.ini") : QString();
    QString Where, Error;
    ASSERT_TRUE(WriteRecoveryFile(QStringLiteral("inmes.bhf"), "text\r\n", Where, Error, Settings))
        << Error.toStdString();
    const QString Expected = C.Expected != nullptr
                                 ? Path(QString::fromLatin1(C.Expected))
                                 : Path(QStringLiteral("tmp/mrimbot-%1").arg(::geteuid()));
    EXPECT_EQ(QFileInfo(Where).absolutePath(), Expected);
    EXPECT_EQ(QFileInfo(Where).permissions(),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    EXPECT_EQ(PendingRecoveryFiles(Settings), QStringList{Where}) << Where.toStdString();
    QFile::remove(Where);
  }
}

TEST_F(RecoveryFiles, NoPlaceLeftIsAnErrorNamingEachPlace) {
  // With both service variables unset and no settings path passed, these two places are the only
  // ones left, and both lie below the same regular file.
  Set("XDG_STATE_HOME", Path("blocked"));
  Set("TMPDIR", Path("blocked"));
  Block(QStringLiteral("blocked"));
  QString Where, Error;
  EXPECT_FALSE(WriteRecoveryFile(QStringLiteral("mess.bhf"), "x", Where, Error));
  EXPECT_TRUE(Where.isEmpty());
  EXPECT_TRUE(Error.contains(Path("blocked/mrimbot"))) << Error.toStdString();
  EXPECT_TRUE(Error.contains(Path("blocked/mrimbot-%1").arg(::geteuid()))) << Error.toStdString();
}

// A state folder on a file system that is full: the next place takes the
// text. Needs the right to mount (root).
TEST_F(RecoveryFiles, FullStateFolderFallsThrough) {
  QDir(FDir.path()).mkpath(QStringLiteral("state"));
  if (::mount("tmpfs", QFile::encodeName(Path("state")).constData(), "tmpfs", 0,
              "size=16k,mode=0700") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  // Recorded right after the mount, so TearDown unmounts it even if a later assertion ends the
  // test early.
  FMounted = Path("state");
  QDir(Path("state")).mkdir(QStringLiteral("mrimbot"));
  QFile Filler(Path("state/mrimbot/filler"));
  ASSERT_TRUE(Filler.open(QIODevice::WriteOnly));
  // The flush pushes each block out of QFile's buffer, so the full disk shows up here and ends the
  // loop.
  while (Filler.write(QByteArray(4096, 'x')) > 0 && Filler.flush()) {
  }
  Filler.close();
  QString Where, Error;
  const std::string Text(100000, 'a');
  ASSERT_TRUE(WriteRecoveryFile(QStringLiteral("inmes.bhf"), Text, Where, Error))
      << Error.toStdString();
  EXPECT_TRUE(Where.startsWith(Path("tmp/"))) << Where.toStdString();
  QFile Written(Where);
  ASSERT_TRUE(Written.open(QIODevice::ReadOnly));
  EXPECT_EQ(Written.readAll().toStdString(), Text);
  // Nothing half-written is left in the full folder.
  EXPECT_EQ(QDir(Path("state/mrimbot")).entryList(QDir::Files), QStringList{"filler"});
}

// Names tell folders apart, so a bot announces only its own folder's files.
TEST_F(RecoveryFiles, EachFolderSeesOnlyItsOwn) {
  QString Mine, Error;
  ASSERT_TRUE(WriteRecoveryFile(QStringLiteral("mess.bhf"), "a", Mine, Error));
  const QString Tag = RecoveryFolderTag();
  // Escaping keeps the closing dot unambiguous. With a plain dot, a name from "work/bot.1" would
  // hold "-work-bot.1." and so also match the prefix "-work-bot." of the folder "work/bot".
  EXPECT_TRUE(QFileInfo(Mine).fileName().startsWith(QStringLiteral("mess.bhf.") + Tag + u'.'));
  // The folder reads back from the name: dots and dashes are escaped.
  EXPECT_TRUE(Tag.endsWith(QStringLiteral("-work-bot%2E1"))) << Tag.toStdString();

  // A sibling whose name is a prefix, a child and the parent: the folders most easily confused
  // with "work/bot.1".
  for (const char* Other : {"work/bot", "work/bot.1/sub", "work"}) {
    SCOPED_TRACE(Other);
    QDir(FDir.path()).mkpath(Other);
    ASSERT_TRUE(QDir::setCurrent(Path(QString::fromLatin1(Other))));
    EXPECT_TRUE(PendingRecoveryFiles().isEmpty());
    QString Theirs;
    ASSERT_TRUE(WriteRecoveryFile(QStringLiteral("mess.bhf"), "b", Theirs, Error));
    EXPECT_EQ(PendingRecoveryFiles(), QStringList{Theirs});
    QFile::remove(Theirs);
  }
  ASSERT_TRUE(QDir::setCurrent(Path("work/bot.1")));
  EXPECT_EQ(PendingRecoveryFiles(), QStringList{Mine});
}

TEST_F(RecoveryFiles, LongFolderNamesStayApartWithinAFileName) {
  // Both paths share their first 306 characters, so a tag merely cut off at the end would be the
  // same for both. The limit of 120 leaves room for the page's name within the 255 bytes Linux
  // allows a file name.
  const QString Long = QStringLiteral("/srv/") + QString(300, u'a');
  const QString A = RecoveryFolderTag(Long + QStringLiteral("/one"));
  const QString B = RecoveryFolderTag(Long + QStringLiteral("/two"));
  EXPECT_NE(A, B);
  EXPECT_LE(A.size(), 120);
  EXPECT_FALSE(A.contains(u'.'));
  EXPECT_EQ(RecoveryFolderTag(QStringLiteral("/")), QStringLiteral("-"));
}

// The last resort: the text on standard error between two marker lines.
TEST_F(RecoveryFiles, StandardErrorKeepsTheTextAsUtf8) {
  int Pipe[2];
  ASSERT_EQ(::pipe(Pipe), 0);
  const int Saved = ::dup(STDERR_FILENO);
  ::dup2(Pipe[1], STDERR_FILENO);
  // The result is only checked once standard error is back, or a failure message would vanish into
  // the pipe. The three high bytes are "При" in CP1251 and must come out as UTF-8. CR LF becomes
  // LF, and "b" gains a line break so that the end marker starts its own line.
  const bool Ok = WriteRecoveryToStandardError(QStringLiteral("inmes.bhf"), "\xCF\xF0\xE8\r\nb");
  ::dup2(Saved, STDERR_FILENO);
  ::close(Saved);
  ::close(Pipe[1]);
  char Buffer[4096];
  // Both write ends are closed by now, so this read returns 0 instead of blocking if nothing was
  // written.
  const ssize_t N = ::read(Pipe[0], Buffer, sizeof Buffer);
  ::close(Pipe[0]);
  ASSERT_TRUE(Ok);
  ASSERT_GT(N, 0);
  const QString Out = QString::fromUtf8(Buffer, N);
  const QString Folder = QDir::currentPath();
  EXPECT_EQ(Out, QStringLiteral("----- text of inmes.bhf in %1 begins -----\nПри\nb\n"
                                "----- text of inmes.bhf in %1 ends -----\n")
                     .arg(Folder));
}

}  // namespace
}  // namespace mrimbot
