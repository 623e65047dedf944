#pragma once
// TClientSocket: the thread that owns one TCP connection. It creates the
// socket, connects, and then either waits until bytes are readable and lets
// the owner read them (the redirect query), or, in packet mode (the main
// connection), hands the socket to the main thread's event loop, which reads
// whole packets and writes what the owner queues without ever blocking, so
// that no peer can make the main thread wait on the socket. One wake-up per
// arrival, on the thread that handles it.
//
// Orders of notifications: failed alone (no socket); failed then closed (the
// connect failed); connected, any number of data (or packet) hand-offs, then
// closed -- in packet mode a broken stream gives broken just before closed.

#include <QThread>

class QSocketNotifier;
class QTimer;
class TPacketReader;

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
  // goes out as it becomes writable. Dropped when the socket is closed or
  // broken.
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

 private:
  using TClock = std::chrono::steady_clock;

  void Notify(TSocketNotify TClientSocket::*Handler);
  void NotifyData();
  void CloseSocket();
  void Wake();
  void DrainWake();
  bool ConnectSocket(int Fd);
  void WaitLoop();
  void ApplyTimeouts(int Fd) const;

  // Packet mode, worker: waits until the main thread's stream has ended,
  // then gives the broken and closed notifications.
  void PacketLoop();
  // Packet mode, main thread (client/packet_stream.cpp).
  void StartStream();
  void StopStream();
  void OnReadable();
  void OnWritable();
  void OnDeadline();
  void ArmDeadline();
  void Deliver();
  bool WriteQueued(int Fd);  // false when the socket failed
  void BreakStream(std::string Reason);
  void EndStream(std::string Reason);

  std::atomic<bool> FTerminated{false};
  std::atomic<bool> FGiveUp{false};
  std::atomic<bool> FAbandoned{false};
  std::atomic<bool> FEnded{false};
  int FWake = -1;  // eventfd: a termination request wakes the wait at once
  TMainThreadCall FCall;

  // Packet mode: what both threads share, under FMutex.
  mutable std::mutex FMutex;
  std::condition_variable FChanged;  // the stream ended, a hand-off ended, a stop
  bool FStreamEnded = false;         // the main thread reads and writes no more
  bool FDelivering = false;          // the main thread is dispatching packets
  bool FOutDead = false;             // nothing more goes out on this socket
  std::string FBreakReason;

  // Packet mode, main thread only.
  std::unique_ptr<QSocketNotifier> FReadable;
  std::unique_ptr<QSocketNotifier> FWritable;
  std::unique_ptr<QTimer> FDeadline;
  std::unique_ptr<TPacketReader> FReader;
  std::unique_ptr<char[]> FChunk;
  std::string FTaken;               // whole packets of the running hand-off
  bool FReadPaused = false;         // readable during a hand-off: read after it
  TClock::time_point FPacketStart;  // first byte of the packet in progress
  std::string FOut;                 // queued, unsent bytes from FOutPos on
  size_t FOutPos = 0;
  TClock::time_point FOutProgress;  // last time queued bytes moved
  bool FOutReady = false;           // connected: sends may go straight out
};
