#pragma once

// One bot per working directory: two bots in one folder would overwrite each
// other's operator files. The lock is a kernel lock (flock) on a file in the
// working directory, taken before any operator file is read and held for
// the program's life. The kernel drops it when its process ends, however it
// ends, so a file left by a killed bot, or naming a PID that now belongs to
// some other process, never blocks a start. The file's first lines say who
// holds it ("<pid>\n<program>\n"), which the refusal names; the file is
// removed at the end.

#include <QString>

#include <memory>

namespace mrimbot {

inline constexpr const char* InstanceLockFileName = "mrimbot.lock";

class TInstanceLock {
 public:
  enum class TRefusal {
    None,
    Busy,      // another bot holds this folder
    Unusable,  // the lock file cannot be created or written (a full disk, a read-only folder)
  };

  // Takes the lock in Folder (the working directory by default) for
  // Program ("mrimbot-service"). On failure Refusal says which kind and
  // Error why: the other bot's program and PID, or the system's reason.
  static std::unique_ptr<TInstanceLock> Take(const QString& Program, QString& Error,
                                             TRefusal& Refusal, const QString& Folder = {});
  ~TInstanceLock();
  TInstanceLock(const TInstanceLock&) = delete;
  TInstanceLock& operator=(const TInstanceLock&) = delete;

 private:
  TInstanceLock(int Fd, QByteArray Path) : FFd(Fd), FPath(std::move(Path)) {}

  int FFd;
  QByteArray FPath;
};

}  // namespace mrimbot
