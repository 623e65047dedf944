#include "app/files/operator_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace mrimbot {
namespace {

QString FullPath(const QString& Name) {
  return QDir::cleanPath(QDir::current().absoluteFilePath(Name));
}

QString Reason(int Errno) {
  return QString::fromLocal8Bit(std::strerror(Errno));
}

QString OpenError(const QString& Path, int Errno) {
  return QStringLiteral("Cannot open file \"%1\". %2")
      .arg(QDir::toNativeSeparators(Path), Reason(Errno));
}

QString CreateError(const QString& Path, int Errno) {
  return QStringLiteral("Cannot create file \"%1\". %2")
      .arg(QDir::toNativeSeparators(Path), Reason(Errno));
}

// Reasons of our own for what the system would not refuse.
QString TypeReason(mode_t Mode) {
  if (S_ISLNK(Mode))
    return QStringLiteral("Is a symbolic link; the bot does not follow links to its files");
  if (S_ISDIR(Mode)) return Reason(EISDIR);
  return QStringLiteral("Not a regular file");
}

QString OpenTypeError(const QString& Path, mode_t Mode) {
  return QStringLiteral("Cannot open file \"%1\". %2")
      .arg(QDir::toNativeSeparators(Path), TypeReason(Mode));
}

QString CreateTypeError(const QString& Path, mode_t Mode) {
  return QStringLiteral("Cannot create file \"%1\". %2")
      .arg(QDir::toNativeSeparators(Path), TypeReason(Mode));
}

constexpr const char* TemporaryMark = ".tmp-";

bool WriteAll(int Fd, std::string_view Bytes) {
  while (!Bytes.empty()) {
    const ssize_t N = ::write(Fd, Bytes.data(), Bytes.size());
    if (N < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    Bytes.remove_prefix(static_cast<std::size_t>(N));
  }
  return true;
}

// Opens a fresh file beside Target, owner-only: it holds the same private
// text as the file. Its name carries our process id, so that a later start
// can tell a save that died half-way from one that is running.
int CreateTemporary(const std::string& Target, std::string& TempPath) {
  static std::atomic<unsigned> Counter{0};
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    TempPath =
        Target + TemporaryMark + std::to_string(::getpid()) + "-" + std::to_string(Counter++);
    const int Fd =
        ::open(TempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (Fd >= 0 || errno != EEXIST) return Fd;
  }
  errno = EEXIST;
  return -1;
}

void SyncDirectory(const std::string& Target) {
  const std::size_t Slash = Target.find_last_of('/');
  const std::string Dir =
      Slash == std::string::npos ? std::string(".") : Target.substr(0, Slash + 1);
  const int Fd = ::open(Dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0) return;  // the rename has happened; durability of the entry is best effort
  ::fsync(Fd);
  ::close(Fd);
}

}  // namespace

bool LoadOperatorFile(const QString& Name, std::string& Bytes, QString& Error) {
  const QString Path = FullPath(Name);
  const QByteArray Native = QFile::encodeName(Path);
  // Non-blocking: opening a FIFO for reading would otherwise wait for a
  // writer for ever. No following: a link is refused with its own reason.
  const int Fd =
      ::open(Native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0) {
    const int Saved = errno;
    struct stat Link {};
    if (Saved == ELOOP && ::lstat(Native.constData(), &Link) == 0 && S_ISLNK(Link.st_mode))
      Error = OpenTypeError(Path, Link.st_mode);
    else
      Error = OpenError(Path, Saved);
    return false;
  }
  std::string Result;
  struct stat St {};
  if (::fstat(Fd, &St) != 0) {
    const int Saved = errno;
    ::close(Fd);
    Error = OpenError(Path, Saved);
    return false;
  }
  if (!S_ISREG(St.st_mode)) {
    ::close(Fd);
    Error = OpenTypeError(Path, St.st_mode);
    return false;
  }
  if (St.st_size > 0) Result.reserve(static_cast<std::size_t>(St.st_size));
  char Buffer[65536];
  for (;;) {
    const ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
    if (N == 0) break;
    if (N < 0) {
      if (errno == EINTR) continue;
      const int Saved = errno;
      ::close(Fd);
      Error = OpenError(Path, Saved);
      return false;
    }
    Result.append(Buffer, static_cast<std::size_t>(N));
  }
  ::close(Fd);
  Bytes = std::move(Result);
  return true;
}

bool SaveOperatorFile(const QString& Name, std::string_view Bytes, QString& Error) {
  const QString Path = FullPath(Name);
  const std::string Target = QFile::encodeName(Path).toStdString();

  struct stat St {};
  const bool Exists = ::lstat(Target.c_str(), &St) == 0;
  if (Exists) {
    if (!S_ISREG(St.st_mode)) {
      Error = CreateTypeError(Path, St.st_mode);
      return false;
    }
    // Replacing by rename needs only a writable directory; an operator who
    // made the file read-only expects the save to fail as an overwrite would.
    if (::access(Target.c_str(), W_OK) != 0) {
      Error = CreateError(Path, errno);
      return false;
    }
  }

  std::string TempPath;
  const int Fd = CreateTemporary(Target, TempPath);
  if (Fd < 0) {
    // A folder that takes no new file: the old file stays as it is. Writing
    // into it instead would cut it first, and a full disk would then leave
    // it cut.
    Error = CreateError(Path, errno);
    return false;
  }
  bool Ok = WriteAll(Fd, Bytes);
  if (Ok && Exists) {
    Ok = ::fchmod(Fd, St.st_mode & 07777) == 0;
    // Run as another user (root), the file still belongs to its owner;
    // where that may not be set, the file is ours as any new file would be.
    if (Ok && (St.st_uid != ::geteuid() || St.st_gid != ::getegid()))
      (void)::fchown(Fd, St.st_uid, St.st_gid);
  }
  if (Ok) Ok = ::fsync(Fd) == 0;
  int Saved = errno;
  if (::close(Fd) != 0 && Ok) {
    Ok = false;
    Saved = errno;
  }
  if (Ok && ::rename(TempPath.c_str(), Target.c_str()) != 0) {
    Ok = false;
    Saved = errno;
  }
  if (!Ok) {
    ::unlink(TempPath.c_str());
    Error = CreateError(Path, Saved);
    return false;
  }
  SyncDirectory(Target);
  return true;
}

QString OperatorFilePath(const QString& Name) {
  return QDir::toNativeSeparators(FullPath(Name));
}

QStringList RemoveStaleTemporaries() {
  QStringList Removed;
  const QDir Here = QDir::current();
  const QStringList Names = Here.entryList(QDir::Files | QDir::Hidden | QDir::System);
  for (const QString& Entry : Names) {
    // <operator file>[.<what is kept beside it>].tmp-<pid>-<n>
    const bool Ours = Entry.startsWith(QLatin1String(MenuFileName) + u'.') ||
                      Entry.startsWith(QLatin1String(InmesFileName) + u'.') ||
                      Entry.startsWith(QLatin1String(MessFileName) + u'.');
    if (!Ours) continue;
    const qsizetype Mark = Entry.lastIndexOf(QLatin1String(TemporaryMark));
    if (Mark < 0) continue;
    const QStringList Parts = Entry.mid(Mark + 5).split(u'-');
    if (Parts.size() != 2) continue;
    bool PidOk = false;
    bool CountOk = false;
    const long long Pid = Parts[0].toLongLong(&PidOk);
    Parts[1].toULongLong(&CountOk);
    if (!PidOk || !CountOk || Pid <= 0 || Pid > INT_MAX) continue;
    if (static_cast<pid_t>(Pid) == ::getpid()) continue;
    // A process that still runs may be saving right now.
    if (::kill(static_cast<pid_t>(Pid), 0) == 0 || errno != ESRCH) continue;
    const QByteArray Native = QFile::encodeName(Here.absoluteFilePath(Entry));
    struct stat St {};
    if (::lstat(Native.constData(), &St) != 0 || !S_ISREG(St.st_mode)) continue;
    if (::unlink(Native.constData()) == 0) Removed << Entry;
  }
  return Removed;
}

}  // namespace mrimbot
