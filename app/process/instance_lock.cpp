/*
 * Takes a lock file in a folder so that a second bot there is refused. Take is the one way to get
 * an instance, and the lock is held for as long as the returned object lives, so the caller must
 * keep it.
 */
#include "app/process/instance_lock.h"

#include <QDir>

namespace mrimbot {

TInstanceLock::TInstanceLock(const QString& Path) : FLock(Path) {
  // Stale only when its process is gone: a bot may run for months.
  FLock.setStaleLockTime(0);
}

TInstanceLock::~TInstanceLock() = default;

std::unique_ptr<TInstanceLock> TInstanceLock::Take(QString& Error, const QString& Folder) {
  const QDir Dir(Folder.isEmpty() ? QDir::currentPath() : Folder);
  const QString Path = Dir.absoluteFilePath(QString::fromLatin1(InstanceLockFileName));
  std::unique_ptr<TInstanceLock> Lock(new TInstanceLock(Path));
  // A timeout of 0 tries without waiting, so a second bot is turned away at once.
  const bool Taken = Lock->FLock.tryLock(0);
  if (Taken) return Lock;

  // LockFailedError means that another process holds the lock; other errors concern the file
  // itself, such as a folder that cannot be written. The holder's details may be unreadable, hence
  // the message without a PID.
  if (Lock->FLock.error() == QLockFile::LockFailedError) {
    qint64 Pid = 0;
    QString Host, App;
    if (Lock->FLock.getLockInfo(&Pid, &Host, &App))
      Error = QStringLiteral(
                  "Another bot (%1, PID %2) is already running in %3; one bot per "
                  "working directory")
                  .arg(App)
                  .arg(Pid)
                  .arg(Dir.absolutePath());
    else
      Error = QStringLiteral("Another bot is already running in %1 (lock file %2)")
                  .arg(Dir.absolutePath(), Path);
  } else {
    Error = QStringLiteral("Cannot create the lock file %1").arg(Path);
  }
  return nullptr;
}

}  // namespace mrimbot
