#include "app/files/operator_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <algorithm>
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

// Reasons of our own for what the system would not refuse.
QString TypeReason(mode_t Mode) {
  if (S_ISLNK(Mode))
    return QCoreApplication::translate(
        "OperatorFiles", "Is a symbolic link; the bot does not follow links to its files");
  if (S_ISDIR(Mode)) return ErrnoText(EISDIR);
  return QCoreApplication::translate("OperatorFiles", "Not a regular file");
}

QString OpenErrorText(const QString& Path, const QString& Reason) {
  return QCoreApplication::translate("OperatorFiles", "Cannot open file \"%1\". %2")
      .arg(QDir::toNativeSeparators(Path), Reason);
}

QString CreateErrorText(const QString& Path, const QString& Reason) {
  return QCoreApplication::translate("OperatorFiles", "Cannot create file \"%1\". %2")
      .arg(QDir::toNativeSeparators(Path), Reason);
}

QString OpenTypeError(const QString& Path, mode_t Mode) {
  return OpenErrorText(Path, TypeReason(Mode));
}

QString CreateTypeError(const QString& Path, mode_t Mode) {
  return CreateErrorText(Path, TypeReason(Mode));
}

constexpr const char* TemporaryMark = ".tmp-";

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

TFileIdentity IdentityOf(const struct stat& St) {
  TFileIdentity I;
  I.Device = static_cast<unsigned long long>(St.st_dev);
  I.Inode = static_cast<unsigned long long>(St.st_ino);
  I.Size = static_cast<long long>(St.st_size);
  I.ModifiedNs = static_cast<long long>(St.st_mtim.tv_sec) * 1000000000LL + St.st_mtim.tv_nsec;
  return I;
}

// Copies Count bytes from the start of From to To's current offset, inside
// the kernel where it can; read and write in pieces where it cannot.
bool CopyPrefix(int From, int To, std::size_t Count) {
  off_t In = 0;
  bool Kernel = true;
  while (Count > 0) {
    if (Kernel) {
      const ssize_t N = ::copy_file_range(From, &In, To, nullptr, Count, 0);
      if (N > 0) {
        Count -= static_cast<std::size_t>(N);
        continue;
      }
      if (N == 0) {
        errno = EIO;  // the file is shorter than it was when it was written
        return false;
      }
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
      Kernel = false;
    }
    char Buffer[65536];
    const ssize_t N = ::pread(From, Buffer, std::min(sizeof Buffer, Count), In);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) {
      if (N == 0) errno = EIO;
      return false;
    }
    if (!WriteAll(To, std::string_view(Buffer, static_cast<std::size_t>(N)))) return false;
    In += N;
    Count -= static_cast<std::size_t>(N);
  }
  return true;
}

// Replaces Target (whose lstat is St when Exists) with PrefixFd's first
// Prefix bytes followed by Bytes, through a temporary file beside it that
// is flushed to disk before it is renamed into place.
bool Replace(const QString& Path, const std::string& Target, bool Exists, const struct stat& St,
             int PrefixFd, std::size_t Prefix, std::string_view Bytes, TFileIdentity* Written,
             QString& Error) {
  std::string TempPath;
  const int Fd = CreateTemporary(Target, TempPath);
  if (Fd < 0) {
    // A folder that takes no new file: the old file stays as it is. Writing
    // into it instead would cut it first, and a full disk would then leave
    // it cut.
    Error = FileCreateError(Path, errno);
    return false;
  }
  bool Ok = PrefixFd < 0 || CopyPrefix(PrefixFd, Fd, Prefix);
  if (Ok) Ok = WriteAll(Fd, Bytes);
  if (Ok && Exists) {
    Ok = ::fchmod(Fd, St.st_mode & 07777) == 0;
    // Run as another user (root), the file still belongs to its owner;
    // where that may not be set, the file is ours as any new file would be.
    if (Ok && (St.st_uid != ::geteuid() || St.st_gid != ::getegid()) &&
        ::fchown(Fd, St.st_uid, St.st_gid) != 0) {
      // Not an error: see above.
    }
  }
  if (Ok) Ok = ::fsync(Fd) == 0;
  struct stat New {};
  if (Ok && Written != nullptr) {
    Ok = ::fstat(Fd, &New) == 0;
    if (Ok) *Written = IdentityOf(New);
  }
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
    Error = FileCreateError(Path, Saved);
    return false;
  }
  SyncDirectory(Target);
  return true;
}

// What a replacement of Target requires of the file there now.
bool CheckTarget(const QString& Path, const std::string& Target, bool& Exists, struct stat& St,
                 QString& Error) {
  Exists = ::lstat(Target.c_str(), &St) == 0;
  if (!Exists) return true;
  if (!S_ISREG(St.st_mode)) {
    Error = CreateTypeError(Path, St.st_mode);
    return false;
  }
  // Replacing by rename needs only a writable directory; an operator who
  // made the file read-only expects the save to fail as an overwrite would.
  if (::access(Target.c_str(), W_OK) != 0) {
    Error = FileCreateError(Path, errno);
    return false;
  }
  return true;
}

}  // namespace

bool LoadOperatorFile(const QString& Name, std::string& Bytes, QString& Error,
                      TFileIdentity* Identity) {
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
      Error = FileOpenError(Path, Saved);
    return false;
  }
  std::string Result;
  struct stat St {};
  if (::fstat(Fd, &St) != 0) {
    const int Saved = errno;
    ::close(Fd);
    Error = FileOpenError(Path, Saved);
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
      Error = FileOpenError(Path, Saved);
      return false;
    }
    Result.append(Buffer, static_cast<std::size_t>(N));
  }
  if (Identity != nullptr) {
    // The size as read: the file may have grown while it was read.
    *Identity = IdentityOf(St);
    Identity->Size = static_cast<long long>(Result.size());
    if (::fstat(Fd, &St) == 0 && IdentityOf(St) != *Identity) *Identity = {};
  }
  ::close(Fd);
  Bytes = std::move(Result);
  return true;
}

bool SaveOperatorFile(const QString& Name, std::string_view Bytes, QString& Error,
                      TFileIdentity* Written) {
  const QString Path = FullPath(Name);
  const std::string Target = QFile::encodeName(Path).toStdString();
  struct stat St {};
  bool Exists = false;
  if (!CheckTarget(Path, Target, Exists, St, Error)) return false;
  return Replace(Path, Target, Exists, St, -1, 0, Bytes, Written, Error);
}

bool SaveOperatorFileAppended(const QString& Path, std::size_t Prefix,
                              const TFileIdentity& Expected, std::string_view Tail,
                              TFileIdentity& Written, bool& Stale, QString& Error) {
  Stale = false;
  const std::string Target = QFile::encodeName(Path).toStdString();
  struct stat St {};
  bool Exists = false;
  if (!CheckTarget(Path, Target, Exists, St, Error)) return false;
  const int Old =
      Exists ? ::open(Target.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC) : -1;
  struct stat Now {};
  // Only the very file last written, unchanged since, holds the prefix.
  if (Old < 0 || ::fstat(Old, &Now) != 0 || IdentityOf(Now) != Expected ||
      static_cast<long long>(Prefix) > Expected.Size) {
    if (Old >= 0) ::close(Old);
    Stale = true;
    return false;
  }
  const bool Ok = Replace(Path, Target, true, St, Old, Prefix, Tail, &Written, Error);
  ::close(Old);
  return Ok;
}

bool OperatorFileIdentity(const QString& Name, TFileIdentity& Identity) {
  struct stat St {};
  if (::lstat(QFile::encodeName(FullPath(Name)).constData(), &St) != 0 || !S_ISREG(St.st_mode))
    return false;
  Identity = IdentityOf(St);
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

QString ErrnoText(int Errno) {
  return QString::fromLocal8Bit(std::strerror(Errno));
}

QString FileOpenError(const QString& Path, int Errno) {
  return OpenErrorText(Path, ErrnoText(Errno));
}

QString FileCreateError(const QString& Path, int Errno) {
  return CreateErrorText(Path, ErrnoText(Errno));
}

QString FileWriteError(const QString& Path, int Errno) {
  return QCoreApplication::translate("OperatorFiles", "Cannot write file \"%1\". %2")
      .arg(QDir::toNativeSeparators(Path), ErrnoText(Errno));
}

bool WriteAll(int Fd, std::string_view Bytes) {
  while (!Bytes.empty()) {
    const ssize_t N = ::write(Fd, Bytes.data(), Bytes.size());
    if (N < 0 && errno == EINTR) continue;
    if (N < 0) return false;
    if (N == 0) {
      errno = ENOSPC;
      return false;
    }
    Bytes.remove_prefix(static_cast<std::size_t>(N));
  }
  return true;
}

}  // namespace mrimbot
