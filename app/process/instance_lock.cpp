#include "app/process/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

namespace mrimbot {
namespace {

QString Reason(int Errno) {
  return QString::fromLocal8Bit(std::strerror(Errno));
}

// "<pid>\n<program>\n..." as the holder wrote it; false when unreadable.
bool ReadHolder(int Fd, qint64& Pid, QString& Program) {
  char Buffer[512];
  const ssize_t N = ::pread(Fd, Buffer, sizeof Buffer, 0);
  if (N <= 0) return false;
  const QList<QByteArray> Lines = QByteArray(Buffer, N).split('\n');
  bool Ok = false;
  Pid = Lines[0].trimmed().toLongLong(&Ok);
  if (!Ok || Pid <= 0) return false;
  // Shown in a log line: printable and short.
  QString Name = Lines.size() > 1 ? QString::fromUtf8(Lines[1]).left(64) : QString();
  for (QChar& C : Name)
    if (!C.isPrint()) C = u'?';
  Program = Name;
  return true;
}

bool WriteAll(int Fd, const QByteArray& Bytes) {
  qsizetype Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t N =
        ::pwrite(Fd, Bytes.constData() + Done, static_cast<std::size_t>(Bytes.size() - Done), Done);
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return false;
    Done += N;
  }
  return true;
}

}  // namespace

TInstanceLock::~TInstanceLock() {
  // Removed while still held: whoever opens the path next makes a new file.
  ::unlink(FPath.constData());
  ::close(FFd);
}

std::unique_ptr<TInstanceLock> TInstanceLock::Take(const QString& Program, QString& Error,
                                                   TRefusal& Refusal, const QString& Folder) {
  const QDir Dir(Folder.isEmpty() ? QDir::currentPath() : Folder);
  const QString Path = Dir.absoluteFilePath(QString::fromLatin1(InstanceLockFileName));
  const QByteArray Native = QFile::encodeName(Path);
  const auto Unusable = [&](int Errno) {
    Refusal = TRefusal::Unusable;
    Error = QCoreApplication::translate("mrimbot", "Cannot create the lock file %1: %2")
                .arg(Path, Reason(Errno));
    return nullptr;
  };
  // A holder that ends between our open and our lock removes the path: the
  // file we locked is then no longer the lock, and we try again.
  for (int Attempt = 0; Attempt < 10; ++Attempt) {
    // Held open for reading only: a file open for writing would keep the
    // file system from being remounted read-only.
    const int Fd = ::open(Native.constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (Fd < 0) return Unusable(errno);
    if (::flock(Fd, LOCK_EX | LOCK_NB) != 0) {
      const int Saved = errno;
      if (Saved != EWOULDBLOCK) {
        ::close(Fd);
        return Unusable(Saved);
      }
      qint64 Pid = 0;
      QString Holder;
      Refusal = TRefusal::Busy;
      if (ReadHolder(Fd, Pid, Holder))
        Error = QCoreApplication::translate(
                    "mrimbot",
                    "Another bot (%1, PID %2) is already running in %3; one bot per "
                    "working directory")
                    .arg(Holder.isEmpty() ? QStringLiteral("?") : Holder)
                    .arg(Pid)
                    .arg(Dir.absolutePath());
      else
        Error = QCoreApplication::translate("mrimbot",
                                            "Another bot is already running in %1 (lock file %2)")
                    .arg(Dir.absolutePath(), Path);
      ::close(Fd);
      return nullptr;
    }
    struct stat Held {
    }, Named{};
    if (::fstat(Fd, &Held) != 0 || ::stat(Native.constData(), &Named) != 0 ||
        Held.st_ino != Named.st_ino || Held.st_dev != Named.st_dev) {
      ::close(Fd);
      continue;
    }
    const QByteArray Content = QByteArray::number(::getpid()) + '\n' + Program.toUtf8() + '\n';
    const int Out = ::open(Native.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    bool Written = Out >= 0 && WriteAll(Out, Content) && ::fsync(Out) == 0;
    int Saved = errno;
    if (Out >= 0 && ::close(Out) != 0 && Written) {
      Written = false;
      Saved = errno;
    }
    if (!Written) {
      ::unlink(Native.constData());
      ::close(Fd);
      return Unusable(Saved);
    }
    Refusal = TRefusal::None;
    return std::unique_ptr<TInstanceLock>(new TInstanceLock(Fd, Native));
  }
  return Unusable(EAGAIN);
}

}  // namespace mrimbot
