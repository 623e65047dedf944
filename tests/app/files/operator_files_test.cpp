#include "app/files/operator_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <functional>

namespace mrimbot {
namespace {

// Each test runs in a fresh working directory, since the files live there.
class OperatorFiles : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    FOld = QDir::currentPath();
    UseFolder(FDir.path());
  }
  // Makes Folder the working directory that the other helpers look at.
  void UseFolder(const QString& Folder) {
    QDir().mkpath(Folder);
    FWork = Folder;
    ASSERT_TRUE(QDir::setCurrent(FWork));
  }
  void TearDown() override { QDir::setCurrent(FOld); }

  QString Path(const QString& Name) const { return QDir(FWork).filePath(Name); }
  void Write(const QString& Name, const QByteArray& Bytes) {
    QFile F(Path(Name));
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(Bytes);
  }
  QByteArray Read(const QString& Name) {
    QFile F(Path(Name));
    EXPECT_TRUE(F.open(QIODevice::ReadOnly));
    return F.readAll();
  }
  QStringList Entries() const {
    return QDir(FWork).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  static bool IsRoot() { return ::geteuid() == 0; }

  QTemporaryDir FDir;
  QString FWork;
  QString FOld;
};

TEST_F(OperatorFiles, LoadReadsAllBytes) {
  const QByteArray Bytes("a\r\nb\0c\xFF", 7);
  Write(MenuFileName, Bytes);
  std::string Loaded = "old";
  QString Error;
  ASSERT_TRUE(LoadOperatorFile(MenuFileName, Loaded, Error)) << Error.toStdString();
  EXPECT_EQ(Loaded, Bytes.toStdString());
}

TEST_F(OperatorFiles, LoadFailureNamesFullPathAndReason) {
  struct TCase {
    const char* Name;
    std::function<void(OperatorFiles&)> Prepare;
    const char* Reason;
    bool NeedsNonRoot;
  } const Cases[] = {
      {"missing", [](OperatorFiles&) {}, "No such file or directory", false},
      {"directory", [](OperatorFiles& T) { QDir(T.FWork).mkdir(InmesFileName); }, "Is a directory",
       false},
      {"unreadable",
       [](OperatorFiles& T) {
         T.Write(MessFileName, "x");
         ::chmod(QFile::encodeName(T.Path(MessFileName)).constData(), 0);
       },
       "Permission denied", true},
  };
  const char* Files[] = {MenuFileName, InmesFileName, MessFileName};
  for (std::size_t I = 0; I < std::size(Cases); ++I) {
    const auto& C = Cases[I];
    if (C.NeedsNonRoot && IsRoot()) continue;  // root reads regardless of mode bits
    C.Prepare(*this);
    std::string Loaded = "kept";
    QString Error;
    EXPECT_FALSE(LoadOperatorFile(Files[I], Loaded, Error)) << C.Name;
    EXPECT_EQ(Loaded, "kept") << C.Name;
    EXPECT_EQ(Error, QStringLiteral("Cannot open file \"%1\". %2")
                         .arg(Path(Files[I]), QString::fromLatin1(C.Reason)))
        << C.Name;
  }
}

TEST_F(OperatorFiles, SaveCreatesAndOverwrites) {
  QString Error;
  ASSERT_TRUE(SaveOperatorFile(MenuFileName, "first\r\n", Error)) << Error.toStdString();
  EXPECT_EQ(Read(MenuFileName), "first\r\n");
  ASSERT_TRUE(SaveOperatorFile(MenuFileName, std::string_view("x\0y", 3), Error));
  EXPECT_EQ(Read(MenuFileName), QByteArray("x\0y", 3));
  ASSERT_TRUE(SaveOperatorFile(MenuFileName, "", Error));
  EXPECT_EQ(Read(MenuFileName), "");
  EXPECT_EQ(Entries(), QStringList{MenuFileName});
}

TEST_F(OperatorFiles, SaveKeepsPermissions) {
  Write(InmesFileName, "old");
  const QByteArray Native = QFile::encodeName(Path(InmesFileName));
  ASSERT_EQ(::chmod(Native.constData(), 0640), 0);
  QString Error;
  ASSERT_TRUE(SaveOperatorFile(InmesFileName, "new", Error)) << Error.toStdString();
  struct stat St {};
  ASSERT_EQ(::stat(Native.constData(), &St), 0);
  EXPECT_EQ(St.st_mode & 07777, 0640u);
  EXPECT_EQ(Read(InmesFileName), "new");
}

// A target that may not be written fails as a plain overwrite would, with
// the old content and no temporary file left. Root ignores mode bits, so
// there the read-only cases are skipped and a directory in the target's
// place stands for an unwritable target.
TEST_F(OperatorFiles, UnwritableTargetFailsAndKeepsOldContent) {
  struct TCase {
    const char* Name;
    std::function<void(OperatorFiles&)> Prepare;
    std::function<void(OperatorFiles&)> Undo;
    const char* Reason;
    bool NeedsNonRoot;
  } const Cases[] = {
      {"read-only file",
       [](OperatorFiles& T) {
         T.Write(MessFileName, "old");
         ::chmod(QFile::encodeName(T.Path(MessFileName)).constData(), 0444);
       },
       [](OperatorFiles&) {}, "Permission denied", true},
      {"read-only folder",
       [](OperatorFiles& T) {
         T.Write(MessFileName, "old");
         ::chmod(QFile::encodeName(T.FWork).constData(), 0555);
       },
       [](OperatorFiles& T) { ::chmod(QFile::encodeName(T.FWork).constData(), 0755); },
       "Permission denied", true},
      {"directory in its place",
       [](OperatorFiles& T) {
         QDir(T.FWork).mkdir(MessFileName);
         T.Write(QStringLiteral("%1/inside").arg(MessFileName), "old");
       },
       [](OperatorFiles&) {}, "Is a directory", false},
  };
  for (const auto& C : Cases) {
    if (C.NeedsNonRoot && IsRoot()) continue;
    UseFolder(FDir.filePath(QString::fromLatin1(C.Name)));
    C.Prepare(*this);
    const QStringList Before = Entries();
    QString Error;
    EXPECT_FALSE(SaveOperatorFile(MessFileName, "new", Error)) << C.Name;
    C.Undo(*this);
    EXPECT_EQ(Error, QStringLiteral("Cannot create file \"%1\". %2")
                         .arg(Path(MessFileName), QString::fromLatin1(C.Reason)))
        << C.Name;
    EXPECT_EQ(Entries(), Before) << C.Name;
    const QString Kept = QFileInfo(Path(MessFileName)).isDir()
                             ? QStringLiteral("%1/inside").arg(MessFileName)
                             : QString::fromLatin1(MessFileName);
    EXPECT_EQ(Read(Kept), "old") << C.Name;
  }
}

// A write that fails half-way (here: the file size limit, which binds root
// too) leaves the old file whole and no temporary file.
TEST_F(OperatorFiles, InterruptedSaveKeepsOldContent) {
  Write(MenuFileName, "old menu");
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit Old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &Old), 0);
  rlimit Small = Old;
  Small.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &Small), 0);
  QString Error;
  const bool Saved = SaveOperatorFile(MenuFileName, std::string(1000, 'x'), Error);
  ::setrlimit(RLIMIT_FSIZE, &Old);
  EXPECT_FALSE(Saved);
  EXPECT_EQ(Error,
            QStringLiteral("Cannot create file \"%1\". File too large").arg(Path(MenuFileName)));
  EXPECT_EQ(Read(MenuFileName), "old menu");
  EXPECT_EQ(Entries(), QStringList{MenuFileName});
}

// Files the bot may write in a folder it may not write into: no temporary
// file can be made, and the save fails with the file untouched rather than
// writing into it (a full disk would leave it cut). Root ignores folder
// permissions, so as root the save runs in a child process as nobody.
TEST_F(OperatorFiles, SaveInAFolderWithoutWriteAccessFailsAndKeepsTheFile) {
  Write(MenuFileName, "old menu");
  const QByteArray File = QFile::encodeName(Path(MenuFileName));
  const QByteArray Folder = QFile::encodeName(FWork);
  constexpr uid_t Nobody = 65534;
  if (IsRoot()) {
    ASSERT_EQ(::chown(File.constData(), Nobody, Nobody), 0);
    ASSERT_EQ(::chmod(File.constData(), 0644), 0);
    ASSERT_EQ(::chmod(Folder.constData(), 0755), 0);  // root's folder: nobody can't add files
    ASSERT_EQ(::chmod(QFile::encodeName(FDir.path()).constData(), 0755), 0);
  } else {
    ASSERT_EQ(::chmod(Folder.constData(), 0555), 0);
  }
  const auto Save = [] {
    QString Error;
    return SaveOperatorFile(MenuFileName, "new menu\r\n", Error);
  };
  bool Saved = false;
  if (IsRoot()) {
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      const bool Ok = ::setgid(Nobody) == 0 && ::setuid(Nobody) == 0 && Save();
      ::_exit(Ok ? 0 : 1);
    }
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    Saved = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
  } else {
    Saved = Save();
  }
  ::chmod(Folder.constData(), 0700);
  EXPECT_FALSE(Saved);
  EXPECT_EQ(Read(MenuFileName), "old menu");
  EXPECT_EQ(Entries(), QStringList{MenuFileName});
}

// Only regular files are read or replaced; a link is refused, not followed,
// and a FIFO never blocks.
TEST_F(OperatorFiles, OnlyRegularFilesAreReadOrReplaced) {
  Write(QStringLiteral("elsewhere"), "other's text");
  struct TCase {
    const char* Name;
    std::function<void(const QByteArray&)> Make;
    const char* Reason;
  } const Cases[] = {
      {"symbolic link",
       [](const QByteArray& P) { ASSERT_EQ(::symlink("elsewhere", P.constData()), 0); },
       "Is a symbolic link; the bot does not follow links to its files"},
      {"dangling link",
       [](const QByteArray& P) { ASSERT_EQ(::symlink("nowhere", P.constData()), 0); },
       "Is a symbolic link; the bot does not follow links to its files"},
      {"FIFO", [](const QByteArray& P) { ASSERT_EQ(::mkfifo(P.constData(), 0600), 0); },
       "Not a regular file"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const QByteArray Native = QFile::encodeName(Path(MenuFileName));
    ::unlink(Native.constData());
    C.Make(Native);
    std::string Loaded = "kept";
    QString Error;
    EXPECT_FALSE(LoadOperatorFile(MenuFileName, Loaded, Error));
    EXPECT_EQ(Loaded, "kept");
    EXPECT_EQ(Error, QStringLiteral("Cannot open file \"%1\". %2")
                         .arg(Path(MenuFileName), QString::fromLatin1(C.Reason)));
    EXPECT_FALSE(SaveOperatorFile(MenuFileName, "new", Error));
    EXPECT_EQ(Error, QStringLiteral("Cannot create file \"%1\". %2")
                         .arg(Path(MenuFileName), QString::fromLatin1(C.Reason)));
    struct stat St {};
    ASSERT_EQ(::lstat(Native.constData(), &St), 0);
    EXPECT_FALSE(S_ISREG(St.st_mode));
    EXPECT_EQ(Read(QStringLiteral("elsewhere")), "other's text");
  }
}

// New files are owner-only; an existing one keeps its mode (above).
TEST_F(OperatorFiles, NewFilesAreOwnerOnly) {
  const mode_t Old = ::umask(0);
  QString Error;
  const bool Saved = SaveOperatorFile(MessFileName, "private", Error);
  ::umask(Old);
  ASSERT_TRUE(Saved) << Error.toStdString();
  struct stat St {};
  ASSERT_EQ(::stat(QFile::encodeName(Path(MessFileName)).constData(), &St), 0);
  EXPECT_EQ(St.st_mode & 07777, 0600u);
}

// Temporary files of a save whose process is gone are removed; those of a
// live process and anything else are left alone.
TEST_F(OperatorFiles, StaleTemporariesAreRemoved) {
  const pid_t Gone = ::fork();
  ASSERT_GE(Gone, 0);
  if (Gone == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(Gone, nullptr, 0), Gone);
  const QString Dead = QString::number(Gone);
  const QString Live = QString::number(::getppid());
  const QStringList Stale{"inmes.bhf.tmp-" + Dead + "-0", "mess.bhf.new.tmp-" + Dead + "-12"};
  const QStringList Kept{"menu.bmf.tmp-" + Live + "-0", "notes.txt.tmp-" + Dead + "-0",
                         "inmes.bhf.tmp-x-0", "inmes.bhf"};
  for (const QString& Name : Stale + Kept) Write(Name, "bytes");
  QStringList Removed = RemoveStaleTemporaries();
  Removed.sort();
  QStringList Expected = Stale;
  Expected.sort();
  EXPECT_EQ(Removed, Expected);
  QStringList Left = Kept;
  Left.sort();
  EXPECT_EQ(Entries(), Left);
}

}  // namespace
}  // namespace mrimbot
