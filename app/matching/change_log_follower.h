#pragma once

// PostgreSQL: follows the change log otvet_changes (see EnsureChangeLog) on
// a thread of its own, over a connection of its own, so that a read the
// server is slow to answer (it comes just as a writer commits, on a busy
// server) never holds the bot's answering. Every 500 ms it reads the entries
// past the last one read (at most a step of them at a time, the next step
// at once), asks which of the texts otvets holds the index already holds,
// and leaves what it found for the matcher to take. Every 30 s it reads the
// log again from the build's mark: a writer's transaction may commit after
// a later one, its entries then below the mark read.

#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/settings/settings.h"

namespace mrimbot {

class TChangeLogFollower {
 public:
  // What one read found: the texts otvets holds now (with their normalised
  // keys, and whether the index holds them too) and those it holds no more.
  struct TEntry {
    QString Inmess, Key;
    bool InOtvets = false;
    bool Indexed = false;
  };
  struct TFound {
    std::vector<TEntry> Entries;
    QString Error;  // the read failed (tried again at the next interval)
  };

  explicit TChangeLogFollower(TDatabaseSettings Settings);
  ~TChangeLogFollower();
  TChangeLogFollower(const TChangeLogFollower&) = delete;
  TChangeLogFollower& operator=(const TChangeLogFollower&) = delete;

  // Follows the log of the build whose mark is Seq, from that mark on;
  // what was found for an earlier build is dropped.
  void Follow(qint64 Seq);
  // Waits at most Ms for the first read since Follow() (true once done).
  bool WaitFirst(int Ms);
  void Stop();
  // What was found since the last call, oldest first.
  std::vector<TFound> Take();

 private:
  void Run();
  // One read from From; false on failure (Found.Error). Up to: the last
  // entry read, Full: the step was full (more is there).
  bool ReadOnce(const QString& Connection, qint64 From, TFound& Found, qint64& UpTo, bool& Full);

  const TDatabaseSettings FSettings;
  std::mutex FMutex;
  std::condition_variable FWake;
  bool FStop = false;
  unsigned FGeneration = 0;  // bumped by Follow()
  qint64 FMark = 0;          // the build's mark
  std::vector<TFound> FFound;
  bool FFirst = false;  // a read since Follow() is done
  std::thread FThread;
};

}  // namespace mrimbot
