// The main connection's stream, on the main thread: the event loop watches
// the socket while no hand-off runs, reads what has come without waiting,
// hands whole packets to the owner and writes what it queues as the socket
// takes it. The connection's worker only connects and, at the end, gives
// the broken and closed notifications.

#include <sys/socket.h>

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "client/client_socket.h"
#include "client/log.h"
#include "client/packet_reader.h"

namespace {

// One read takes at most this much off the socket, so a flood leaves the
// event loop its turn between reads.
constexpr size_t kReadChunk = 64 * 1024;
// Buffers grown larger than this are not kept for the next hand-off.
constexpr size_t kKeptCapacity = 1024 * 1024;

std::string ErrnoText(int Error) {
  return std::error_code(Error, std::generic_category()).message();
}

}  // namespace

void TClientSocket::StartStream() {
  const int Fd = FSock.load();
  if (Fd == -1 || FTerminated.load() || FAbandoned.load()) return;
  FReader = std::make_unique<TPacketReader>(MaxBodyLen);
  // What was queued before the connect had no chance to move yet.
  FOutProgress = TClock::now();
  FChunk = std::make_unique<char[]>(kReadChunk);
  FReadable = std::make_unique<QSocketNotifier>(Fd, QSocketNotifier::Read);
  connect(FReadable.get(), &QSocketNotifier::activated, this, [this] { OnReadable(); });
  FWritable = std::make_unique<QSocketNotifier>(Fd, QSocketNotifier::Write);
  FWritable->setEnabled(FOutPos < FOut.size());
  connect(FWritable.get(), &QSocketNotifier::activated, this, [this] { OnWritable(); });
  FDeadline = std::make_unique<QTimer>();
  FDeadline->setSingleShot(true);
  connect(FDeadline.get(), &QTimer::timeout, this, [this] { OnDeadline(); });
  ArmDeadline();
}

void TClientSocket::StopStream() {
  FReadable.reset();
  FWritable.reset();
  FDeadline.reset();
}

void TClientSocket::EndStream(std::string Reason) {
  {
    std::lock_guard Lock(FMutex);
    if (FStreamEnded) return;
    FStreamEnded = true;
    FOutDead = true;
    FBreakReason = Reason;
  }
  // Left in place until the close: this may run inside their own signal.
  if (FReadable) FReadable->setEnabled(false);
  if (FWritable) FWritable->setEnabled(false);
  if (FDeadline) FDeadline->stop();
  if (!Reason.empty()) {
    // The peer learns at once; what it sent before the break is still ours.
    const int Fd = FSock.load();
    if (Fd != -1) (void)shutdown(Fd, SHUT_RDWR);
    qCDebug(lcClient) << "stream broken:" << Reason.c_str();
  }
  FChanged.notify_all();
}

void TClientSocket::BreakStream(std::string Reason) {
  EndStream(std::move(Reason));
}

std::string TClientSocket::BreakReason() const {
  std::lock_guard Lock(FMutex);
  return FBreakReason;
}

void TClientSocket::OnReadable() {
  if (!FReadable) return;
  if (FTerminated.load() || FStreamEnded) {
    FReadable->setEnabled(false);
    return;
  }
  // Inside a hand-off (a handler's nested event loop) nothing is read; the
  // peer is held back through TCP until the hand-off ends.
  if (FDelivering) {
    FReadable->setEnabled(false);
    FReadPaused = true;
    return;
  }
  const ssize_t Read = ::recv(FSock.load(), FChunk.get(), kReadChunk, MSG_DONTWAIT);
  if (Read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (Read <= 0) {
    // The peer closed or the connection failed; a packet cut by it leaves
    // the stream out of step.
    EndStream(FReader->InPacket() ? "connection ended inside a packet" : "");
    return;
  }
  const bool WasInPacket = FReader->InPacket();
  const bool Whole =
      FReader->Feed(std::string_view(FChunk.get(), static_cast<size_t>(Read)), FTaken);
  const bool Handed = !FTaken.empty();
  // A packet begun in this read starts its clock now.
  if (FReader->InPacket() && (Handed || !WasInPacket)) FPacketStart = TClock::now();
  if (Handed) Deliver();
  if (!Whole) {
    BreakStream("packet body of " + std::to_string(FReader->RefusedLen()) + " bytes refused");
    return;
  }
  ArmDeadline();
}

void TClientSocket::Deliver() {
  {
    std::lock_guard Lock(FMutex);
    FDelivering = true;
  }
  try {
    if (FOnPackets && !FTerminated.load()) FOnPackets(this, FTaken);
  } catch (...) {
    ReportHandlerException(std::current_exception());
  }
  FTaken.clear();
  if (FTaken.capacity() > kKeptCapacity) std::string().swap(FTaken);
  {
    std::lock_guard Lock(FMutex);
    FDelivering = false;
  }
  FChanged.notify_all();
  if (FAbandoned.load() || FTerminated.load() || FStreamEnded) return;
  // The time the handlers took is ours, not the peer's.
  if (FReader->InPacket()) FPacketStart = TClock::now();
  if (FReadPaused && FReadable) {
    FReadPaused = false;
    FReadable->setEnabled(true);
  }
}

void TClientSocket::Send(std::string_view Bytes) {
  if (Bytes.empty()) return;
  const int Fd = FSock.load();
  {
    std::lock_guard Lock(FMutex);
    if (Fd == -1 || FOutDead) return;
    if (FOutReady && FOutPos == FOut.size()) {
      // Nothing queued: straight out, and nobody waits for what the socket
      // does not take now.
      ssize_t N = 0;
      do {
        N = ::send(Fd, Bytes.data(), Bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      } while (N < 0 && errno == EINTR);
      if (N == static_cast<ssize_t>(Bytes.size())) return;
      // A failed socket shows up when it is next written or read.
      Bytes.remove_prefix(N > 0 ? static_cast<size_t>(N) : 0);
    }
  }
  const size_t Queued = FOut.size() - FOutPos;
  if (Queued + Bytes.size() > MaxQueuedBytes) {
    BreakStream("more than " + std::to_string(MaxQueuedBytes) + " bytes waiting to be sent");
    return;
  }
  if (Queued == 0) {
    FOut.clear();
    FOutPos = 0;
    FOutProgress = TClock::now();
  }
  FOut.append(Bytes);
  if (FWritable) {
    FWritable->setEnabled(true);
    ArmDeadline();
  }
}

bool TClientSocket::WriteQueued(int Fd) {
  while (FOutPos < FOut.size()) {
    const ssize_t N =
        ::send(Fd, FOut.data() + FOutPos, FOut.size() - FOutPos, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (N > 0) {
      FOutPos += static_cast<size_t>(N);
      FOutProgress = TClock::now();
      continue;
    }
    if (N < 0 && errno == EINTR) continue;
    if (N < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    BreakStream("send failed: " + ErrnoText(N < 0 ? errno : EPIPE));
    return false;
  }
  if (FOutPos == FOut.size()) {
    FOut.clear();
    FOutPos = 0;
    if (FOut.capacity() > kKeptCapacity) std::string().swap(FOut);
  } else if (FOutPos > FOut.size() / 2) {
    FOut.erase(0, FOutPos);
    FOutPos = 0;
  }
  return true;
}

void TClientSocket::OnWritable() {
  if (!FWritable) return;
  if (FTerminated.load() || FStreamEnded) {
    FWritable->setEnabled(false);
    return;
  }
  if (!WriteQueued(FSock.load())) return;
  if (FOutPos == FOut.size()) FWritable->setEnabled(false);
  ArmDeadline();
}

// The timer may fire early (it is left running while deadlines move later);
// it then sets itself for what is left.
void TClientSocket::ArmDeadline() {
  if (!FDeadline || RecvTimeoutMs <= 0 || FStreamEnded || FTerminated.load()) return;
  if (FDeadline->isActive()) return;
  const auto Limit = std::chrono::milliseconds(RecvTimeoutMs);
  // During a hand-off the packet's clock does not run.
  const bool Reading = FReader->InPacket() && !FDelivering;
  const bool Writing = FOutPos < FOut.size();
  if (!Reading && !Writing) return;
  auto Deadline = TClock::time_point::max();
  if (Reading) Deadline = FPacketStart + Limit;
  if (Writing) Deadline = std::min(Deadline, FOutProgress + Limit);
  const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - TClock::now()).count();
  FDeadline->start(static_cast<int>(std::clamp<long long>(Left, 0, INT_MAX)));
}

void TClientSocket::OnDeadline() {
  if (FTerminated.load() || FStreamEnded) return;
  const auto Limit = std::chrono::milliseconds(RecvTimeoutMs);
  const std::string LimitText = std::to_string(RecvTimeoutMs) + " ms";
  // What waited in the kernel while this thread was busy is not the peer's
  // delay: take it before judging.
  if (!FDelivering && FReader->InPacket() && TClock::now() - FPacketStart >= Limit) {
    OnReadable();
    if (FTerminated.load() || FStreamEnded) return;
    if (FReader->InPacket() && TClock::now() - FPacketStart >= Limit) {
      BreakStream("packet not whole within " + LimitText);
      return;
    }
  }
  if (FOutPos < FOut.size() && TClock::now() - FOutProgress >= Limit) {
    if (!WriteQueued(FSock.load())) return;
    if (FOutPos < FOut.size() && TClock::now() - FOutProgress >= Limit) {
      BreakStream("the server took no bytes for " + LimitText);
      return;
    }
  }
  ArmDeadline();
}
