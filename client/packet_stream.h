#pragma once
// TPacketStream: the main connection's packets, on the main thread. It is
// the connection's data handler: it reads what has come without waiting,
// hands whole packets to the owner, and writes what the owner queues as the
// socket takes it, so no peer can make the main thread wait on the socket.
// A stream that can no longer be trusted (a packet over the bound or not
// whole in time, a send the peer stopped taking) ends the connection and is
// told as broken just before the close.

#include <QObject>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class QSocketNotifier;
class QTimer;
class TClientSocket;
class TPacketReader;

class TPacketStream : public QObject {
 public:
  // Packets: a run of whole packets, back to back (see TPacketCursor).
  using TPackets = std::function<void(std::string_view Packets)>;

  struct TOptions {
    uint32_t MaxBodyLen = 1024 * 1024;
    // A packet must be whole this long after its first byte, and queued
    // bytes must make progress this often (0: no limit).
    int RecvTimeoutMs = 0;
    // More queued, unsent bytes than this break the connection.
    size_t MaxQueuedBytes = size_t{16} * 1024 * 1024;
  };

  // Reads and writes Socket, which must outlive it until Closed(); after
  // that only Send may be called, and does nothing.
  TPacketStream(TClientSocket& Socket, TOptions Options);
  ~TPacketStream() override;

  TPackets FOnPackets;
  // Given from Closed(), before the owner hears of the close.
  std::function<void()> FOnBroken;

  // The socket has connected: queued bytes start to move, sends go straight
  // out from now on, and the time limits run.
  void Start();
  // The socket's data handler: takes what is waiting.
  void Read();
  // Queues Bytes to go out whole, after everything queued before. Nothing
  // waits: what the socket does not take at once goes out as it becomes
  // writable. Dropped once the socket is closed or the stream has ended.
  void Send(std::string_view Bytes);
  // The socket has closed: gives FOnBroken first if the stream broke, or the
  // peer closed in the middle of a packet.
  void Closed();
  // Why the stream broke, once FOnBroken has been given.
  const std::string& BreakReason() const { return FBreakReason; }

 private:
  using TClock = std::chrono::steady_clock;

  void OnWritable();
  void OnDeadline();
  void ArmDeadline();
  void Deliver();
  bool WriteQueued(int Fd);  // false when the socket failed
  void Break(std::string Reason);
  void Stop();

  TClientSocket& FSocket;
  const TOptions FOptions;
  std::unique_ptr<TPacketReader> FReader;
  std::unique_ptr<char[]> FChunk;
  // Ours (children); none until the start and after the close.
  QSocketNotifier* FWritable = nullptr;
  QTimer* FDeadline = nullptr;
  bool FStarted = false;     // connected: sends may go straight out
  bool FEnded = false;       // nothing more is read or written
  bool FDelivering = false;  // the owner is dispatching packets
  std::string FBreakReason;
  std::string FTaken;               // whole packets of the running hand-off
  TClock::time_point FPacketStart;  // first byte of the packet in progress
  std::string FOut;                 // queued, unsent bytes from FOutPos on
  size_t FOutPos = 0;
  TClock::time_point FOutProgress;  // last time queued bytes moved
};
