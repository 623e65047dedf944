/*
 * Writes a text to a newly created file in the user's state folder and lists the files found
 * there. Writing and listing both take the place from RecoveryFolder, and nothing is kept in
 * memory between calls: the folder itself is the record.
 */
#include "app/files/recovery_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>

namespace mrimbot {

QString RecoveryFolder() {
  QString State = qEnvironmentVariable("XDG_STATE_HOME");
  // Relative values are invalid by the base directory rules.
  if (State.isEmpty() || QDir::isRelativePath(State))
    State = QDir::homePath() + QStringLiteral("/.local/state");
  return QDir::cleanPath(State + QStringLiteral("/mrimbot"));
}

bool WriteRecoveryFile(const QString& Name, std::string_view Bytes, QString& Path, QString& Error) {
  const QString Folder = RecoveryFolder();
  const auto Fail = [&](const QString& Where, int Errno) {
    Error = QStringLiteral("Cannot create file \"%1\". %2")
                .arg(Where, QString::fromLocal8Bit(std::strerror(Errno)));
    return false;
  };
  // Parents as any program's state folder; ours owner-only.
  QDir().mkpath(QFileInfo(Folder).path());
  const QByteArray NativeFolder = QFile::encodeName(Folder);
  // The result of mkpath goes unchecked because a missing parent makes this call fail with the
  // reason. A folder that already exists passes through EEXIST and keeps the permissions it has.
  if (::mkdir(NativeFolder.constData(), 0700) != 0 && errno != EEXIST) return Fail(Folder, errno);
  const QString Stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  // O_EXCL refuses a name already in use, so an earlier file is never overwritten. With pid 4321
  // the name ends in "-4321", then "-4321.1", up to "-4321.99".
  for (int I = 0; I < 100; ++I) {
    Path = QStringLiteral("%1/%2.%3-%4").arg(Folder, Name, Stamp).arg(::getpid());
    if (I > 0) Path += QStringLiteral(".%1").arg(I);
    const QByteArray Native = QFile::encodeName(Path);
    const int Fd =
        ::open(Native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (Fd < 0) {
      if (errno == EEXIST) continue;
      return Fail(Path, errno);
    }
    std::string_view Rest = Bytes;
    bool Ok = true;
    while (Ok && !Rest.empty()) {
      const ssize_t N = ::write(Fd, Rest.data(), Rest.size());
      if (N < 0 && errno == EINTR) continue;
      if (N < 0) {
        Ok = false;
        break;
      }
      Rest.remove_prefix(static_cast<std::size_t>(N));
    }
    if (Ok) Ok = ::fsync(Fd) == 0;
    // Taken before close and unlink, which may overwrite the errno of a failed write or fsync.
    const int Saved = errno;
    if (::close(Fd) != 0 && Ok) Ok = false;
    if (!Ok) {
      ::unlink(Native.constData());
      return Fail(Path, Saved);
    }
    return true;
  }
  return Fail(Path, EEXIST);
}

// QDir::Time puts the newest first, so Reversed is what gives the oldest first.
QStringList PendingRecoveryFiles() {
  const QDir Folder(RecoveryFolder());
  QStringList Result;
  for (const QFileInfo& Info : Folder.entryInfoList(QDir::Files, QDir::Time | QDir::Reversed))
    Result << Info.absoluteFilePath();
  return Result;
}

}  // namespace mrimbot
