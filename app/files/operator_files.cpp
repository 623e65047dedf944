#include "app/files/operator_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <atomic>
#include <cerrno>
#include <climits>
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

// Opens a fresh file beside Target. Created with 0666 so the umask applies
// as it would to a plain new file.
int CreateTemporary(const std::string& Target, std::string& TempPath) {
  static std::atomic<unsigned> Counter{0};
  for (int Attempt = 0; Attempt < 100; ++Attempt) {
    TempPath = Target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(Counter++);
    const int Fd = ::open(TempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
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

bool OverwriteInPlace(const std::string& Target, std::string_view Bytes, const QString& Path,
                      QString& Error) {
  const int Fd = ::open(Target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (Fd < 0) {
    Error = CreateError(Path, errno);
    return false;
  }
  bool Ok = WriteAll(Fd, Bytes) && ::fsync(Fd) == 0;
  int Saved = errno;
  if (::close(Fd) != 0 && Ok) {
    Ok = false;
    Saved = errno;
  }
  if (!Ok) Error = CreateError(Path, Saved);
  return Ok;
}

}  // namespace

bool LoadOperatorFile(const QString& Name, std::string& Bytes, QString& Error) {
  const QString Path = FullPath(Name);
  const QByteArray Native = QFile::encodeName(Path);
  const int Fd = ::open(Native.constData(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    Error = OpenError(Path, errno);
    return false;
  }
  std::string Result;
  struct stat St {};
  if (::fstat(Fd, &St) == 0) {
    if (S_ISDIR(St.st_mode)) {
      ::close(Fd);
      Error = OpenError(Path, EISDIR);
      return false;
    }
    if (St.st_size > 0) Result.reserve(static_cast<std::size_t>(St.st_size));
  }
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
  std::string Target = QFile::encodeName(Path).toStdString();

  struct stat St {};
  const bool Exists = ::stat(Target.c_str(), &St) == 0;
  if (Exists) {
    if (S_ISDIR(St.st_mode)) {
      Error = CreateError(Path, EISDIR);
      return false;
    }
    // Replacing by rename needs only a writable directory; an operator who
    // made the file read-only expects the save to fail as an overwrite would.
    if (::access(Target.c_str(), W_OK) != 0) {
      Error = CreateError(Path, errno);
      return false;
    }
    // Replace what a symbolic link points to, not the link.
    char Resolved[PATH_MAX];
    if (::realpath(Target.c_str(), Resolved) != nullptr) Target = Resolved;
  }

  std::string TempPath;
  const int Fd = CreateTemporary(Target, TempPath);
  if (Fd < 0) {
    const int CreateErrno = errno;
    // A folder the bot may not write into, holding files it may write: the
    // replace-by-rename is impossible, but the operator's files must still
    // be saved, so overwrite in place as a plain save would.
    if (Exists && (CreateErrno == EACCES || CreateErrno == EPERM))
      return OverwriteInPlace(Target, Bytes, Path, Error);
    Error = CreateError(Path, CreateErrno);
    return false;
  }
  bool Ok = WriteAll(Fd, Bytes);
  if (Ok && Exists) Ok = ::fchmod(Fd, St.st_mode & 07777) == 0;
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

}  // namespace mrimbot
