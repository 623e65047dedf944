#pragma once

// One bot per working directory: two bots in one folder would overwrite each
// other's operator files. The lock is a file in the working directory, taken
// before any operator file is read and held for the program's life; a lock
// left by a process that no longer runs is taken over.

#include <QLockFile>
#include <QString>

#include <memory>

namespace mrimbot {

inline constexpr const char* InstanceLockFileName = "mrimbot.lock";

class TInstanceLock {
 public:
  // Takes the lock in Folder (the working directory by default). On failure
  // Error says why: another bot runs there (naming its PID) or the lock
  // cannot be written.
  static std::unique_ptr<TInstanceLock> Take(QString& Error, const QString& Folder = {});
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

 private:
  explicit TInstanceLock(const QString& Path);

  QLockFile FLock;
};

}  // namespace mrimbot
