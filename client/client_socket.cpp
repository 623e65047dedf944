#include "client/client_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "client/log.h"
#include "client/packet_reader.h"
#include "proto/address.h"

namespace {

constexpr int kDataPassesPerCall = 64;
// One read takes at most this much off the socket.
constexpr size_t kReadChunk = 64 * 1024;
// The worker reads no further ahead of the main thread than this, so a main
// thread held by a handler (a modal box) holds the peer back through TCP.
constexpr size_t kReadAhead = 64 * 1024;
// Buffers grown larger than this are not kept for the next hand-off.
constexpr size_t kKeptCapacity = 1024 * 1024;

QEvent::Type PacketsEventType() {
  static const auto Type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return Type;
}

std::string ErrnoText(int Error) {
  return std::error_code(Error, std::generic_category()).message();
}

}  // namespace

TClientSocket::TClientSocket() : FLocalAddr(GetLocalAddress()) {
  FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWake < 0) qCWarning(lcClient) << "eventfd failed; termination waits for socket activity";
}

TClientSocket::~TClientSocket() {
  Abandon();
  wait();
  const int Fd = FSock.exchange(-1);
  if (Fd != -1) ::close(Fd);
  if (FWake >= 0) ::close(FWake);
}

void TClientSocket::Terminate() {
  FTerminated.store(true);
  Wake();
}

void TClientSocket::GiveUp() {
  FGiveUp.store(true);
  Terminate();
}

void TClientSocket::Abandon() {
  FAbandoned.store(true);
  FCall.Cancel();
  FOnClosed = nullptr;
  FOnConnected = nullptr;
  FOnData = nullptr;
  FOnFailed = nullptr;
  FOnPackets = nullptr;
  FOnBroken = nullptr;
  { std::lock_guard Lock(FMutex); }  // a worker waiting for the main thread sees the flag
  FIdle.notify_all();
  Terminate();
}

void TClientSocket::Wake() {
  if (FWake < 0) return;
  const uint64_t One = 1;
  (void)!::write(FWake, &One, sizeof One);
}

void TClientSocket::DrainWake() {
  if (FWake < 0) return;
  uint64_t Count = 0;
  (void)!::read(FWake, &Count, sizeof Count);
}

// The socket is closed on the main thread when the owner is still there, so
// a request writing on FSock never races with the close (or a reused handle).
void TClientSocket::CloseSocket() {
  std::lock_guard Lock(FMutex);
  FOutDead = true;
  const int Fd = FSock.exchange(-1);
  if (Fd != -1) ::close(Fd);
}

void TClientSocket::Notify(TSocketNotify TClientSocket::*Handler) {
  FCall.Run([this, Handler] {
    const TSocketNotify& H = this->*Handler;
    if (H) H(this);
  });
}

void TClientSocket::ApplyTimeouts(int Fd) const {
  const int One = 1;
  // A receipt and several replies go out per incoming message; Nagle would
  // hold each one back until the server's delayed acknowledgement.
  (void)setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  // In packet mode the socket never blocks and the worker keeps the time.
  if (RecvTimeoutMs <= 0 || PacketMode) return;
  timeval Tv{};
  Tv.tv_sec = RecvTimeoutMs / 1000;
  Tv.tv_usec = static_cast<suseconds_t>(RecvTimeoutMs % 1000) * 1000;
  (void)setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Tv, sizeof Tv);
  (void)setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &Tv, sizeof Tv);
}

// Non-blocking connect waited on together with the wake-up descriptor, so an
// owner going away is not held up by a server that never answers. There is
// no time limit of our own, and a plain termination request does not stop
// it; GiveUp does.
bool TClientSocket::ConnectSocket(int Fd) {
  in_addr Addr{};
  if (inet_aton(FRemoteAddr.c_str(), &Addr) == 0) {
    FErrorText = FRemoteAddr.empty() ? "no host set" : "not a dotted IPv4 address";
    return false;
  }
  // 0.0.0.0 is what an unresolvable server name becomes. The kernel would
  // connect it to this machine, so a local listener on the port would answer
  // in the server's place.
  if (Addr.s_addr == htonl(INADDR_ANY)) {
    FErrorText = "name not resolved";
    return false;
  }
  sockaddr_in Sa{};
  Sa.sin_family = AF_INET;
  Sa.sin_port = htons(FRemotePort);
  Sa.sin_addr = Addr;
  const int Flags = fcntl(Fd, F_GETFL);
  if (Flags < 0 || fcntl(Fd, F_SETFL, Flags | O_NONBLOCK) < 0) {
    FErrorText = ErrnoText(errno);
    return false;
  }
  if (::connect(Fd, reinterpret_cast<const sockaddr*>(&Sa), sizeof Sa) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) {
      FErrorText = ErrnoText(errno);
      return false;
    }
    for (;;) {
      pollfd P[2] = {{Fd, POLLOUT, 0}, {FWake, POLLIN, 0}};
      const int N = ::poll(P, FWake >= 0 ? 2 : 1, -1);
      if (N < 0 && errno != EINTR) {
        FErrorText = ErrnoText(errno);
        return false;
      }
      if (FAbandoned.load()) return false;
      if (FGiveUp.load()) {
        FErrorText = "timed out";
        return false;
      }
      if (N > 0 && (P[1].revents & POLLIN)) DrainWake();
      if (N > 0 && P[0].revents != 0) break;
    }
    int Err = 0;
    socklen_t Len = sizeof Err;
    if (getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Err, &Len) != 0) Err = errno;
    if (Err != 0) {
      FErrorText = ErrnoText(Err);
      return false;
    }
  }
  // Packet mode keeps the socket non-blocking; otherwise the owner's reads
  // are blocking, bounded by the time limits.
  if (PacketMode) return true;
  return fcntl(Fd, F_SETFL, Flags) == 0;
}

void TClientSocket::WaitLoop() {
  while (!FTerminated.load() && FSock.load() != -1) {
    const int Fd = FSock.load();
    pollfd P[2] = {{Fd, POLLIN, 0}, {FWake, POLLIN, 0}};
    const int N = ::poll(P, FWake >= 0 ? 2 : 1, -1);
    if (N <= 0) continue;
    if (FTerminated.load()) break;
    if (P[0].revents == 0) {
      DrainWake();
      continue;
    }
    int Waiting = 0;
    // Readable with nothing to read: the peer closed or the connection broke.
    if (ioctl(Fd, FIONREAD, &Waiting) != 0 || Waiting <= 0) break;
    NotifyData();
  }
}

// While more bytes are already waiting, the handler runs again inside the
// same hand-off: exactly what the loop would do next, without the two thread
// switches per packet. Bounded, so a flood cannot hold the event loop.
void TClientSocket::NotifyData() {
  FCall.Run([this] {
    for (int Pass = 0; Pass < kDataPassesPerCall; ++Pass) {
      if (!FOnData) return;
      FOnData(this);
      const int Fd = FSock.load();
      int Waiting = 0;
      if (FTerminated.load() || Fd == -1) return;
      if (ioctl(Fd, FIONREAD, &Waiting) != 0 || Waiting <= 0) return;
    }
  });
}

void TClientSocket::Send(std::string_view Bytes) {
  if (Bytes.empty()) return;
  bool WakeWorker = false;
  {
    std::lock_guard Lock(FMutex);
    const int Fd = FSock.load();
    if (Fd == -1 || FOutDead || FBreakRequested) return;
    if (FOutPos == FOut.size() && FOutReady) {
      // Nothing queued: straight out, and nobody waits for what the socket
      // does not take now.
      ssize_t N = 0;
      do {
        N = ::send(Fd, Bytes.data(), Bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      } while (N < 0 && errno == EINTR);
      if (N == static_cast<ssize_t>(Bytes.size())) return;
      // A failed socket shows up to the worker, which owns the verdict.
      Bytes.remove_prefix(N > 0 ? static_cast<size_t>(N) : 0);
    }
    const size_t Queued = FOut.size() - FOutPos;
    if (Queued + Bytes.size() > MaxQueuedBytes) {
      FBreakRequested = true;
      FBreakReason = "more than " + std::to_string(MaxQueuedBytes) + " bytes waiting to be sent";
      WakeWorker = true;
    } else {
      if (Queued == 0) {
        FOut.clear();
        FOutPos = 0;
        FOutProgress = TClock::now();
        WakeWorker = FOutReady;  // it starts watching for room
      }
      FOut.append(Bytes);
    }
  }
  if (WakeWorker) Wake();
}

std::string TClientSocket::BreakReason() const {
  std::lock_guard Lock(FMutex);
  return FBreakReason;
}

bool TClientSocket::WriteQueued(int Fd) {
  std::lock_guard Lock(FMutex);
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
    FOutDead = true;
    FBreakReason = "send failed: " + ErrnoText(N < 0 ? errno : EPIPE);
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

void TClientSocket::PacketLoop() {
  const int Fd = FSock.load();
  TPacketReader Reader(MaxBodyLen);
  const auto Chunk = std::make_unique<char[]>(kReadChunk);
  const auto Limit = std::chrono::milliseconds(RecvTimeoutMs);
  const std::string LimitText = std::to_string(RecvTimeoutMs) + " ms";
  TClock::time_point PacketStart{};
  std::string Broken;
  while (!FTerminated.load()) {
    bool CanRead = false, WantWrite = false;
    TClock::time_point OutSince;
    {
      std::lock_guard Lock(FMutex);
      if (FBreakRequested) {
        Broken = FBreakReason;
        break;
      }
      CanRead = FReady.size() < kReadAhead;
      FReadHeld = !CanRead;
      WantWrite = !FOutDead && FOutPos < FOut.size();
      OutSince = FOutProgress;
    }
    const auto Now = TClock::now();
    // While the main thread holds us back, the packet's clock does not run:
    // the wait is ours, not the peer's.
    if (!CanRead) PacketStart = Now;
    int Timeout = -1;
    const auto Until = [&](TClock::time_point Deadline) {
      const auto Left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Now).count();
      const int Ms = static_cast<int>(std::clamp<long long>(Left, 0, INT_MAX));
      Timeout = Timeout < 0 ? Ms : std::min(Timeout, Ms);
    };
    if (RecvTimeoutMs > 0) {
      if (CanRead && Reader.InPacket()) {
        if (Now - PacketStart >= Limit) {
          Broken = "packet not whole within " + LimitText;
          break;
        }
        Until(PacketStart + Limit);
      }
      if (WantWrite) {
        if (Now - OutSince >= Limit) {
          Broken = "the server took no bytes for " + LimitText;
          break;
        }
        Until(OutSince + Limit);
      }
    }
    const auto Events = static_cast<short>((CanRead ? POLLIN : 0) | (WantWrite ? POLLOUT : 0));
    pollfd P[2] = {{Fd, Events, 0}, {FWake, POLLIN, 0}};
    const int N = ::poll(P, FWake >= 0 ? 2 : 1, Timeout);
    if (N <= 0) continue;  // time limits are checked at the top
    if (FWake >= 0 && (P[1].revents & POLLIN)) DrainWake();
    if (FTerminated.load()) break;
    const short Got = P[0].revents;
    if (WantWrite && (Got & (POLLOUT | POLLERR | POLLHUP)) && !WriteQueued(Fd)) {
      Broken = BreakReason();
      break;
    }
    if (!CanRead || !(Got & (POLLIN | POLLERR | POLLHUP))) continue;
    const ssize_t Read = ::recv(Fd, Chunk.get(), kReadChunk, 0);
    if (Read < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (Read <= 0) {
      // The peer closed or the connection failed; a packet cut by it leaves
      // the stream out of step.
      if (Reader.InPacket()) Broken = "connection ended inside a packet";
      break;
    }
    const bool WasInPacket = Reader.InPacket();
    bool Whole = true, Handed = false, Post = false;
    {
      std::lock_guard Lock(FMutex);
      const size_t Had = FReady.size();
      Whole = Reader.Feed(std::string_view(Chunk.get(), static_cast<size_t>(Read)), FReady);
      Handed = FReady.size() != Had;
      if (Handed && !FPosted) FPosted = Post = true;
    }
    if (Post) QCoreApplication::postEvent(this, new QEvent(PacketsEventType()));
    if (!Whole) {
      Broken = "packet body of " + std::to_string(Reader.RefusedLen()) + " bytes refused";
      break;
    }
    // A packet begun in this read starts its clock now.
    if (Reader.InPacket() && (Handed || !WasInPacket)) PacketStart = TClock::now();
  }

  if (!Broken.empty()) {
    // The peer learns at once; what it sent before the break is still ours.
    (void)shutdown(Fd, SHUT_RDWR);
    qCDebug(lcClient) << "stream broken:" << Broken.c_str();
  }
  {
    // Every packet read before the end is dispatched before the close, and
    // the close never comes while a hand-off is running.
    std::unique_lock Lock(FMutex);
    FOutDead = true;
    if (!Broken.empty()) FBreakReason = Broken;
    if (FTerminated.load()) FReady.clear();  // a stop request drops what is not dispatched
    FIdle.wait(Lock,
               [&] { return FAbandoned.load() || (FReady.empty() && !FDelivering && !FPosted); });
  }
  if (!FCall.Run([this, Break = !Broken.empty()] {
        if (Break && FOnBroken) {
          try {
            FOnBroken(this);
          } catch (...) {
            ReportHandlerException(std::current_exception());
          }
        }
        CloseSocket();
        if (FOnClosed) FOnClosed(this);
      }))
    CloseSocket();
}

bool TClientSocket::event(QEvent* Event) {
  if (Event->type() != PacketsEventType()) return QThread::event(Event);
  DeliverPackets();
  return true;
}

void TClientSocket::DeliverPackets() {
  if (FAbandoned.load()) return;
  bool WakeWorker = false;
  {
    std::lock_guard Lock(FMutex);
    FPosted = false;
    // A nested event loop inside a handler: the running hand-off takes
    // these once its packet is done, in order.
    if (FDelivering) return;
    if (FReady.empty()) {
      FIdle.notify_all();
      return;
    }
    FTaken.swap(FReady);
    FDelivering = true;
    WakeWorker = FReadHeld;
  }
  if (WakeWorker) Wake();
  try {
    if (FOnPackets && !FTerminated.load()) FOnPackets(this, FTaken);
  } catch (...) {
    ReportHandlerException(std::current_exception());
  }
  FTaken.clear();
  if (FTaken.capacity() > kKeptCapacity) std::string().swap(FTaken);
  bool Post = false;
  {
    std::lock_guard Lock(FMutex);
    FDelivering = false;
    // More came meanwhile: its own event, so timers and signals get their
    // turn between hand-offs.
    if (!FReady.empty() && !FPosted) FPosted = Post = true;
    WakeWorker = FReadHeld;
  }
  FIdle.notify_all();
  if (WakeWorker) Wake();
  if (Post) QCoreApplication::postEvent(this, new QEvent(PacketsEventType()));
}

void TClientSocket::run() {
  FError = 0;
  const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) {
    FError = 1;
    FErrorText = ErrnoText(errno);
    Notify(&TClientSocket::FOnFailed);
    FEnded.store(true);
    return;
  }
  FSock.store(Fd);
  ApplyTimeouts(Fd);
  if (!ConnectSocket(Fd)) {
    if (FAbandoned.load()) {
      CloseSocket();
      FEnded.store(true);
      return;
    }
    FError = 2;
    // Closing inside the notification keeps it on the main thread.
    FCall.Run([this] {
      CloseSocket();
      if (FOnFailed) FOnFailed(this);
    });
    Notify(&TClientSocket::FOnClosed);
    CloseSocket();
    FEnded.store(true);
    return;
  }
  if (PacketMode) {
    std::lock_guard Lock(FMutex);
    FOutReady = true;
    FOutProgress = TClock::now();
  }
  Notify(&TClientSocket::FOnConnected);
  if (PacketMode) {
    PacketLoop();
    FEnded.store(true);
    return;
  }
  WaitLoop();
  if (!FCall.Run([this] {
        CloseSocket();
        if (FOnClosed) FOnClosed(this);
      }))
    CloseSocket();
  FEnded.store(true);
}
