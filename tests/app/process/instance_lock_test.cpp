#include "app/process/instance_lock.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <iostream>

namespace mrimbot {
namespace {

using TRefusal = TInstanceLock::TRefusal;

class InstanceLock : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!FMounted.isEmpty()) ::umount2(QFile::encodeName(FMounted).constData(), MNT_DETACH);
  }
  QString Path(const QString& Name) const { return QDir(FDir.path()).filePath(Name); }
  QByteArray Read(const QString& Name) const {
    QFile F(Path(Name));
    return F.open(QIODevice::ReadOnly) ? F.readAll() : QByteArray("<missing>");
  }
  void Write(const QString& Name, const QByteArray& Bytes) {
    QFile F(Path(Name));
    ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    F.write(Bytes);
  }
  // A tmpfs at Folder (options as mount(8) takes them); false without the
  // right to mount.
  bool Mount(const QString& Folder, const char* Options, unsigned long Flags = 0) {
    QDir().mkpath(Folder);
    if (::mount("tmpfs", QFile::encodeName(Folder).constData(), "tmpfs", Flags, Options) != 0)
      return false;
    FMounted = Folder;
    return true;
  }

  QTemporaryDir FDir;
  QString FMounted;
};

TEST_F(InstanceLock, HeldFileNamesItsHolderAndGoesAtTheEnd) {
  QString Error;
  TRefusal Refusal{};
  auto Lock = TInstanceLock::Take(QStringLiteral("mrimbot-service"), Error, Refusal, FDir.path());
  ASSERT_TRUE(Lock) << Error.toStdString();
  EXPECT_EQ(Refusal, TRefusal::None);
  EXPECT_EQ(Read(QStringLiteral("mrimbot.lock")),
            QByteArray::number(::getpid()) + "\nmrimbot-service\n");

  // The kernel lock holds against any other opener, this process included.
  auto Second = TInstanceLock::Take(QStringLiteral("mrimbot"), Error, Refusal, FDir.path());
  EXPECT_FALSE(Second);
  EXPECT_EQ(Refusal, TRefusal::Busy);
  EXPECT_EQ(Error, QStringLiteral("Another bot (mrimbot-service, PID %1) is already running in "
                                  "%2; one bot per working directory")
                       .arg(::getpid())
                       .arg(FDir.path()));
  Lock.reset();
  EXPECT_FALSE(QFile::exists(Path(QStringLiteral("mrimbot.lock"))));
  EXPECT_TRUE(TInstanceLock::Take(QStringLiteral("mrimbot"), Error, Refusal, FDir.path()));
}

// Whatever a file left behind says, nobody holds it: it is taken over. A
// PID alive but not a bot of this folder (here PID 1 and our parent) no
// longer blocks.
TEST_F(InstanceLock, FileNobodyHoldsIsTakenOver) {
  const QByteArray Left[] = {
      "1\nmrimbot\n",
      QByteArray::number(::getppid()) + "\nmrimbot-service\nhost\n",
      "garbage",
      "",
  };
  for (const QByteArray& Content : Left) {
    SCOPED_TRACE(Content.toStdString());
    Write(QStringLiteral("mrimbot.lock"), Content);
    QString Error;
    TRefusal Refusal{};
    auto Lock = TInstanceLock::Take(QStringLiteral("mrimbot"), Error, Refusal, FDir.path());
    ASSERT_TRUE(Lock) << Error.toStdString();
    EXPECT_EQ(Read(QStringLiteral("mrimbot.lock")), QByteArray::number(::getpid()) + "\nmrimbot\n");
  }
}

// A lock that cannot be made is told with the system's reason, apart from
// another bot's: one may pass, the other is the operator's to mend.
TEST_F(InstanceLock, LockThatCannotBeMadeSaysWhy) {
  Write(QStringLiteral("file"), "x");
  struct TCase {
    const char* Name;
    QString Folder;
    const char* Mount;  // a tmpfs mounted there first, when set
    unsigned long Flags;
    const char* Reason;
  } Cases[] = {
      {"missing folder", Path(QStringLiteral("missing")), nullptr, 0, "No such file or directory"},
      {"not a folder", Path(QStringLiteral("file")), nullptr, 0, "Not a directory"},
      {"read-only", Path(QStringLiteral("ro")), "size=64k", MS_RDONLY, "Read-only file system"},
      {"full", Path(QStringLiteral("full")), "size=4k,nr_inodes=1", 0, "No space left on device"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    if (C.Mount != nullptr) {
      if (!FMounted.isEmpty()) ::umount2(QFile::encodeName(FMounted).constData(), MNT_DETACH);
      FMounted.clear();
      if (!Mount(C.Folder, C.Mount, C.Flags)) {
        std::cout << "skipped (cannot mount): " << C.Name << '\n';
        continue;
      }
    }
    QString Error;
    TRefusal Refusal{};
    EXPECT_FALSE(TInstanceLock::Take(QStringLiteral("mrimbot"), Error, Refusal, C.Folder));
    EXPECT_EQ(Refusal, TRefusal::Unusable);
    EXPECT_TRUE(Error.contains(QString::fromLatin1(C.Reason))) << Error.toStdString();
    EXPECT_TRUE(Error.contains(C.Folder)) << Error.toStdString();
  }
}

}  // namespace
}  // namespace mrimbot
