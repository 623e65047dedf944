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

#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>

#include "client/log.h"
#include "client/packet_reader.h"
#include "proto/address.h"

namespace {

constexpr int kDataPassesPerCall = 64;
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
  { std::lock_guard Lock(FMutex); }  // a worker waiting on the stream sees the flag
  FChanged.notify_all();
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
  StopStream();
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

void TClientSocket::PacketLoop() {
  std::string Broken;
  {
    std::unique_lock Lock(FMutex);
    FChanged.wait(Lock, [&] { return FAbandoned.load() || FTerminated.load() || FStreamEnded; });
    // The close never comes while a hand-off is running.
    FChanged.wait(Lock, [&] { return FAbandoned.load() || !FDelivering; });
    Broken = FBreakReason;
  }
  if (!FCall.Run([this, Break = !Broken.empty()] {
        StopStream();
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
  }
  if (PacketMode) {
    // From here on the main thread reads and writes; this thread only waits
    // for the stream's end to give the close in its place in the order.
    FCall.Run([this] {
      try {
        if (FOnConnected) FOnConnected(this);
      } catch (...) {
        ReportHandlerException(std::current_exception());
      }
      StartStream();
    });
    PacketLoop();
    FEnded.store(true);
    return;
  }
  Notify(&TClientSocket::FOnConnected);
  WaitLoop();
  if (!FCall.Run([this] {
        CloseSocket();
        if (FOnClosed) FOnClosed(this);
      }))
    CloseSocket();
  FEnded.store(true);
}
