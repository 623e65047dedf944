#include "client/packet_stream.h"

#include <sys/socket.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <utility>

#include "client/client_socket.h"
#include "client/log.h"
#include "client/main_thread_call.h"
#include "client/packet_reader.h"

namespace {

// One read takes at most this much off the socket, so a flood leaves the
// event loop its turn between reads.
constexpr size_t kReadChunk = size_t{64} * 1024;
// Buffers grown larger than this are not kept for the next hand-off.
constexpr size_t kKeptCapacity = size_t{1024} * 1024;

}  // namespace

TPacketStream::TPacketStream(TClientSocket& Socket, TOptions Options)
    : FSocket(Socket),
      FOptions(Options),
      FReader(std::make_unique<TPacketReader>(Options.MaxBodyLen)) {}

TPacketStream::~TPacketStream() = default;

void TPacketStream::Start() {
  const int Fd = FSocket.FSock.load();
  if (Fd == -1 || FSocket.Terminated() || FEnded) return;
  FStarted = true;
  // What was queued before the connect had no chance to move yet.
  FOutProgress = TClock::now();
  FChunk = std::make_unique<char[]>(kReadChunk);
  FWritable = new QSocketNotifier(Fd, QSocketNotifier::Write, this);
  FWritable->setEnabled(FOutPos < FOut.size());
  connect(FWritable, &QSocketNotifier::activated, this, [this] { OnWritable(); });
  FDeadline = new QTimer(this);
  FDeadline->setSingleShot(true);
  connect(FDeadline, &QTimer::timeout, this, [this] { OnDeadline(); });
  ArmDeadline();
}

// Left in place until the close: this may run inside their own signal.
void TPacketStream::Stop() {
  FEnded = true;
  if (FWritable) FWritable->setEnabled(false);
  if (FDeadline) FDeadline->stop();
}

void TPacketStream::Break(std::string Reason) {
  if (FEnded) return;
  Stop();
  FBreakReason = std::move(Reason);
  // The peer learns at once; what it sent before the break is still ours.
  const int Fd = FSocket.FSock.load();
  if (Fd != -1) (void)shutdown(Fd, SHUT_RDWR);
  qCDebug(lcClient) << "stream broken:" << FBreakReason.c_str();
  FSocket.Terminate();
}

void TPacketStream::Closed() {
  Stop();
  // Out of the event loop before the handle is reused; deleted later, since
  // the close may come inside one of their signals.
  if (FWritable) std::exchange(FWritable, nullptr)->deleteLater();
  if (FDeadline) std::exchange(FDeadline, nullptr)->deleteLater();
  // The peer's close cut a packet: the stream was out of step. Our own end
  // of the connection is no break.
  if (FBreakReason.empty() && !FSocket.Terminated() && FReader->InPacket())
    FBreakReason =
        QCoreApplication::translate("Client", "connection ended inside a packet").toStdString();
  if (FBreakReason.empty() || !FOnBroken) return;
  try {
    FOnBroken();
  } catch (...) {
    ReportHandlerException(std::current_exception());
  }
}

void TPacketStream::Read() {
  if (FEnded || !FStarted || FSocket.Terminated()) return;
  const ssize_t Read = ::recv(FSocket.FSock.load(), FChunk.get(), kReadChunk, MSG_DONTWAIT);
  if (Read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  if (Read <= 0) {
    // The connection failed; a packet cut by it leaves the stream out of step.
    if (FReader->InPacket())
      Break(
          QCoreApplication::translate("Client", "connection ended inside a packet").toStdString());
    else
      FSocket.Terminate();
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
    Break(QCoreApplication::translate("Client", "packet body of %1 bytes refused")
              .arg(FReader->RefusedLen())
              .toStdString());
    return;
  }
  ArmDeadline();
}

void TPacketStream::Deliver() {
  FDelivering = true;
  try {
    if (FOnPackets && !FSocket.Terminated()) FOnPackets(FTaken);
  } catch (...) {
    ReportHandlerException(std::current_exception());
  }
  FTaken.clear();
  if (FTaken.capacity() > kKeptCapacity) std::string().swap(FTaken);
  FDelivering = false;
  if (FEnded || FSocket.Terminated()) return;
  // The time the handlers took is ours, not the peer's.
  if (FReader->InPacket()) FPacketStart = TClock::now();
}

void TPacketStream::Send(std::string_view Bytes) {
  // Ended first: a closed stream may outlive its socket.
  if (Bytes.empty() || FEnded) return;
  const int Fd = FSocket.FSock.load();
  if (Fd == -1) return;
  if (FStarted && FOutPos == FOut.size()) {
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
  const size_t Queued = FOut.size() - FOutPos;
  if (Queued + Bytes.size() > FOptions.MaxQueuedBytes) {
    Break(QCoreApplication::translate("Client", "more than %1 bytes waiting to be sent")
              .arg(FOptions.MaxQueuedBytes)
              .toStdString());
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

bool TPacketStream::WriteQueued(int Fd) {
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
    Break(QCoreApplication::translate("Client", "send failed: %1")
              .arg(QString::fromStdString(ErrnoText(N < 0 ? errno : EPIPE)))
              .toStdString());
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

void TPacketStream::OnWritable() {
  if (!FWritable) return;
  if (FSocket.Terminated() || FEnded) {
    FWritable->setEnabled(false);
    return;
  }
  if (!WriteQueued(FSocket.FSock.load())) return;
  if (FOutPos == FOut.size()) FWritable->setEnabled(false);
  ArmDeadline();
}

// The timer may fire early (it is left running while deadlines move later);
// it then sets itself for what is left.
void TPacketStream::ArmDeadline() {
  if (!FDeadline || FOptions.RecvTimeoutMs <= 0 || FEnded || FSocket.Terminated()) return;
  if (FDeadline->isActive()) return;
  const auto Limit = std::chrono::milliseconds(FOptions.RecvTimeoutMs);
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

void TPacketStream::OnDeadline() {
  if (FSocket.Terminated() || FEnded) return;
  const auto Limit = std::chrono::milliseconds(FOptions.RecvTimeoutMs);
  // What waited in the kernel while this thread was busy is not the peer's
  // delay: take it before judging.
  if (!FDelivering && FReader->InPacket() && TClock::now() - FPacketStart >= Limit) {
    FSocket.CheckData();
    if (FSocket.Terminated() || FEnded) return;
    if (FReader->InPacket() && TClock::now() - FPacketStart >= Limit) {
      Break(QCoreApplication::translate("Client", "packet not whole within %1 ms")
                .arg(FOptions.RecvTimeoutMs)
                .toStdString());
      return;
    }
  }
  if (FOutPos < FOut.size() && TClock::now() - FOutProgress >= Limit) {
    if (!WriteQueued(FSocket.FSock.load())) return;
    if (FOutPos < FOut.size() && TClock::now() - FOutProgress >= Limit) {
      Break(QCoreApplication::translate("Client", "the server took no bytes for %1 ms")
                .arg(FOptions.RecvTimeoutMs)
                .toStdString());
      return;
    }
  }
  ArmDeadline();
}
