#pragma once
// TClientSocket: the thread that owns one TCP connection. It creates the
// socket, connects, and waits until bytes are readable; it never reads or
// writes packet bytes itself. Each event (connected, data waiting, closed,
// failed) runs the owner's handler on the main thread while the worker waits.
//
// Orders of notifications: failed alone (no socket); failed then closed (the
// connect failed); connected, any number of data, then closed.

#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "client/main_thread_call.h"

// A notification handler; Sender is the worker.
using TSocketNotify = std::function<void(QObject* Sender)>;

class TClientSocket : public QThread {
 public:
  // Created suspended: call start() once the fields are set.
  TClientSocket();
  // Abandons a running worker and joins it.
  ~TClientSocket() override;

  // Read by the main thread while the worker runs; -1 while there is none.
  std::atomic<int> FSock{-1};
  std::string FRemoteAddr;  // dotted IPv4; never looked up by name
  uint16_t FRemotePort = 0;
  std::string FLocalAddr;
  uint8_t FError = 0;  // 0 none, 1 no socket, 2 connect failed; written by the worker only
  TSocketNotify FOnClosed;
  TSocketNotify FOnConnected;
  TSocketNotify FOnData;
  TSocketNotify FOnFailed;
  // Send and receive time limit on the socket (0: none), so that a stalled
  // peer cannot hold the main thread for ever.
  int RecvTimeoutMs = 0;

  // Asks the wait loop to end; it closes the socket and gives the close
  // notification. It does not stop a connect in progress.
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }
  // The owner is going away: no handler runs any more, a connect in progress
  // is given up, and the thread ends promptly. Call from the main thread.
  void Abandon();
  // True once the thread has given its last notification (or was abandoned).
  bool Ended() const { return FEnded.load(); }

 protected:
  void run() override;  // Execute

 private:
  void Notify(TSocketNotify TClientSocket::*Handler);
  void NotifyData();
  void CloseSocket();
  void Wake();
  void DrainWake();
  bool ConnectSocket(int Fd);
  void WaitLoop();
  void ApplyTimeouts(int Fd) const;

  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FAbandoned{false};
  std::atomic<bool> FEnded{false};
  int FWake = -1;  // eventfd: a termination request wakes the wait at once
  TMainThreadCall FCall;
};
