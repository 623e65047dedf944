#pragma once
// TConnector: the one part of a connection that needs a thread of its own.
// It creates the socket, connects it to a dotted IPv4 address without ever
// blocking the main thread, and hands the outcome to the main thread (and
// waits there until it has been handled); then the thread ends. Reading and
// writing are the main thread's.

#include <QDeadlineTimer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "client/main_thread_call.h"

// Why a connection could not be opened. The values are the codes a worker
// reports: 1 no socket, 2 the connection attempt failed.
enum class TSocketError : uint8_t { None = 0, NoSocket = 1, ConnectFailed = 2 };

// A thread of the standard library, not QThread: its join is one that
// ThreadSanitizer sees.
class TConnector {
 public:
  // Connected runs on the main thread with the socket connected (FSock holds
  // it); Failed runs there with the reason, FSock then holding the socket
  // still (NoSocket: none) for the owner to close.
  using TConnected = std::function<void()>;
  using TFailed = std::function<void(TSocketError Error, std::string Why)>;

  // FSock is the owner's: it holds the socket from its creation on, so the
  // owner reads as connecting while the attempt runs.
  TConnector(std::atomic<int>& FSock, std::string Addr, uint16_t Port, int RecvTimeoutMs,
             TConnected Connected, TFailed Failed);
  // Abandons and joins.
  ~TConnector();
  TConnector(const TConnector&) = delete;
  TConnector& operator=(const TConnector&) = delete;

  // Starts the thread. Call once.
  void start();
  // Joins the thread; false when it has not ended within Deadline.
  bool wait(QDeadlineTimer Deadline = QDeadlineTimer(QDeadlineTimer::Forever));

  // Ends a connect in progress as timed out (Failed runs).
  void GiveUp();
  // The owner is going away: nothing more runs on the main thread, a connect
  // in progress ends at once, and a socket not handed over is closed here.
  void Abandon();

 private:
  void run();
  bool ConnectSocket(int Fd, std::string& Why);
  void ApplyOptions(int Fd) const;
  void Wake();
  void DrainWake();
  void Fail(TSocketError Error, std::string Why);

  std::atomic<int>& FSock;
  const std::string FAddr;
  const uint16_t FPort;
  const int FRecvTimeoutMs;
  TConnected FConnected;
  TFailed FFailed;
  std::atomic<bool> FGiveUp{false};
  std::atomic<bool> FAbandoned{false};
  int FWake = -1;  // eventfd: GiveUp and Abandon wake the wait at once
  TMainThreadCall FCall;
  std::thread FThread;
  std::mutex FDoneMutex;
  std::condition_variable FDoneChanged;
  bool FDone = false;  // under FDoneMutex: run() has returned
};
