#pragma once
// The load driver the whole-bot benches share: the answers table and the
// message mix (half the texts asking what the table holds), and a pusher
// that keeps a window of messages in flight against a fake main server and
// checks every reply. The bot may run in this process or in another one.

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tools/fake_mrim/fake_mrim.h"

class QEventLoop;

namespace mrimbot {

using TBenchClock = TFakeClock;

// Texts of message number K: even numbers ask a question the table holds,
// odd ones something it does not.
struct TBenchTexts {
  std::string Question;
  std::string Answer;
  std::string Unknown;
  int Rows = 1;

  explicit TBenchTexts(int RowCount);
  int RowOf(uint64_t K) const;
  std::string Message(uint64_t K) const;
  std::string ExpectedAnswer(uint64_t K) const;
};

// The menu text the benches keep in menu.bmf: a few lines, as an operator
// keeps it.
std::string BenchMenuText();

// Creates the table otvets, indexed on inmess, with Rows rows of questions
// and answers as TBenchTexts asks and expects them.
bool FillAnswers(const QString& Path, int Rows);

// Server side of a run: keeps Window messages outstanding, checks every
// reply in order and stamps each message's last reply. Runs on the fake
// server's reader thread; the bot answers messages one at a time, in order,
// so the replies of message K all come before those of K + 1.
class TPusher {
 public:
  TPusher(TFakeMainServer& Main, const TBenchTexts& Texts, std::string Menu);
  ~TPusher();

  struct TResult {
    bool Finished = false;
    double Seconds = 0;
    std::vector<TBenchClock::time_point> LastReplyAt;  // per message
    std::vector<TBenchClock::time_point> PushedAt;     // per message, as written
    size_t Faults = 0;
    std::vector<TBenchClock::time_point> FaultAt;  // last reply of each message answered wrong

    // Push to last reply of each message, in microseconds.
    std::vector<double> LatenciesUs() const;
  };

  // Pushes Count messages (numbers First, First + 1, ...) with Window in
  // flight, spinning this thread's event loop until all are answered. With
  // PaceUs, message I is pushed no sooner than I * PaceUs after the start.
  TResult Run(uint64_t First, size_t Count, size_t Window, int TimeoutMs, int64_t PaceUs = 0);

  // The load's sender; replies to any other go to the probe hook (on the
  // fake server's reader thread), unchecked and uncounted, so a bench can
  // ask a bot something of its own while the load runs. The server's write
  // stamps then hold the probes' too: the load's push times become those
  // of queueing each message.
  static constexpr const char* Sender = "user@mail.ru";
  void SetProbeHook(std::function<void(const std::string& To, const std::string& Text)> Hook);

 private:
  void PushLocked();
  void OnPacket(const TReceivedPacket& P);

  TFakeMainServer& FMain;
  const TBenchTexts& FTexts;
  const std::string FMenu;
  std::atomic<QEventLoop*> FLoop{nullptr};
  std::mutex FMutex;
  uint64_t FFirst = 0;
  size_t FCount = 0;
  size_t FPushed = 0;
  size_t FDone = 0;
  int FStage = 0;
  size_t FFaults = 0;
  bool FFaulty = false;  // the message under way got a wrong reply
  std::vector<TBenchClock::time_point> FFaultAt;
  int64_t FPaceUs = 0;
  TBenchClock::time_point FStart;
  std::vector<TBenchClock::time_point> FLastReplyAt;
  std::function<void(const std::string&, const std::string&)> FProbe;
  std::vector<TBenchClock::time_point> FQueuedAt;
};

// The P-quantile (0..1) of V.
double Percentile(std::vector<double> V, double P);

// VmRSS of a process (0: this one) in KiB; -1 when unreadable.
long RssKb(int Pid = 0);
// VmHWM, the peak of VmRSS, the same way.
long PeakRssKb(int Pid = 0);

}  // namespace mrimbot
