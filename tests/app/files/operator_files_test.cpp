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

// Files the bot may write in a folder it may not write into: the save still
// happens, in place. Root ignores folder permissions, so as root the save
// runs in a child process as nobody.
TEST_F(OperatorFiles, SaveInAFolderWithoutWriteAccessOverwritesInPlace) {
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
  EXPECT_TRUE(Saved);
  EXPECT_EQ(Read(MenuFileName), "new menu\r\n");
  EXPECT_EQ(Entries(), QStringList{MenuFileName});
}

}  // namespace
}  // namespace mrimbot
