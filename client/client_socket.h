#pragma once
// TClientSocket: the thread that owns one TCP connection. It creates the
// socket, connects, and then either waits until bytes are readable and lets
// the owner read them (the redirect query), or, in packet mode (the main
// connection), reads whole packets itself and writes what the owner queues,
// so that no peer can make the main thread wait on the socket.
//
// Orders of notifications: failed alone (no socket); failed then closed (the
// connect failed); connected, any number of data (or packet) hand-offs, then
// closed -- in packet mode a broken stream gives broken just before closed.

#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "client/main_thread_call.h"
#include "proto/packet.h"

// A notification handler; Sender is the worker.
using TSocketNotify = std::function<void(QObject* Sender)>;
// Packet mode: a run of whole packets, back to back (see TPacketCursor).
using TSocketPackets = std::function<void(QObject* Sender, std::string_view Packets)>;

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
  // Why the socket or the connect failed, for the log; set with FError.
  std::string FErrorText;
  TSocketNotify FOnClosed;
  TSocketNotify FOnConnected;
  TSocketNotify FOnData;
  TSocketNotify FOnFailed;
  // Packet mode: set PacketMode and FOnPackets before the start. FOnData is
  // then unused;
  // FOnBroken runs just before the close when the stream broke (a packet
  // over the bound or not whole in time, a send the peer stopped taking).
  bool PacketMode = false;
  TSocketPackets FOnPackets;
  TSocketNotify FOnBroken;
  uint32_t MaxBodyLen = kDefaultMaxBodyLen;
  // Packet mode: a packet must be whole this long after its first byte, and
  // queued bytes must make progress this often (0: no limit). Otherwise the
  // send and receive time limit on the socket.
  int RecvTimeoutMs = 0;
  // Packet mode: more queued, unsent bytes than this break the connection.
  size_t MaxQueuedBytes = 16u * 1024 * 1024;

  // Packet mode, main thread: queues Bytes to go out whole, after everything
  // queued before. Nothing waits: what the socket does not take at once
  // goes out from the worker. Dropped when the socket is closed or broken.
  void Send(std::string_view Bytes);
  // Why the stream broke, once FOnBroken has been given.
  std::string BreakReason() const;

  // Asks the wait loop to end; it closes the socket and gives the close
  // notification. It does not stop a connect in progress.
  void Terminate();
  bool Terminated() const { return FTerminated.load(); }
  // Gives a connect in progress up as timed out (failed, then closed); on a
  // connected socket it acts as Terminate.
  void GiveUp();
  // The owner is going away: no handler runs any more, a connect in progress
  // is given up, and the thread ends promptly. Call from the main thread.
  void Abandon();
  // True once the thread has given its last notification (or was abandoned).
  bool Ended() const { return FEnded.load(); }

 protected:
  void run() override;  // Execute
  bool event(QEvent* Event) override;

 private:
  using TClock = std::chrono::steady_clock;

  void Notify(TSocketNotify TClientSocket::*Handler);
  void NotifyData();
  void CloseSocket();
  void Wake();
  void DrainWake();
  bool ConnectSocket(int Fd);
  void WaitLoop();
  void PacketLoop();
  void ApplyTimeouts(int Fd) const;
  // Packet mode, main thread: dispatches what the worker has read.
  void DeliverPackets();
  // Packet mode, worker: writes queued bytes; false when the socket failed.
  bool WriteQueued(int Fd);
  void BreakStream(std::string Reason);

  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FGiveUp{false};
  std::atomic<bool> FAbandoned{false};
  std::atomic<bool> FEnded{false};
  int FWake = -1;  // eventfd: a termination request wakes the wait at once
  TMainThreadCall FCall;

  // Packet mode: what both threads share, under FMutex.
  mutable std::mutex FMutex;
  std::condition_variable FIdle;  // the main thread finished a hand-off
  std::string FReady;             // whole packets read, not yet handed over
  std::string FTaken;             // the main thread's side of the hand-off
  bool FPosted = false;           // a hand-off event is on its way
  bool FDelivering = false;       // the main thread is dispatching packets
  bool FReadHeld = false;         // the worker stopped reading: FReady is full
  std::string FOut;               // queued, unsent bytes from FOutPos on
  size_t FOutPos = 0;
  TClock::time_point FOutProgress;  // last time queued bytes moved
  bool FOutDead = false;            // nothing more goes out on this socket
  bool FOutReady = false;           // connected: sends may go straight out
  bool FBreakRequested = false;     // the main thread found the stream broken
  std::string FBreakReason;
};
