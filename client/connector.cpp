#include "client/connector.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "client/log.h"

TConnector::TConnector(std::atomic<int>& Sock, std::string Addr, uint16_t Port, int RecvTimeoutMs,
                       TConnected Connected, TFailed Failed)
    : FSock(Sock),
      FAddr(std::move(Addr)),
      FPort(Port),
      FRecvTimeoutMs(RecvTimeoutMs),
      FConnected(std::move(Connected)),
      FFailed(std::move(Failed)) {
  FWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (FWake < 0) qCWarning(lcClient) << "eventfd failed; giving up waits for the connect";
}

TConnector::~TConnector() {
  Abandon();
  if (FThread.joinable()) FThread.join();
  if (FWake >= 0) ::close(FWake);
}

void TConnector::start() {
  FThread = std::thread([this] {
    run();
    {
      std::lock_guard Lock(FDoneMutex);
      FDone = true;
    }
    FDoneChanged.notify_all();
  });
}

bool TConnector::wait(QDeadlineTimer Deadline) {
  if (!FThread.joinable()) return true;
  {
    std::unique_lock Lock(FDoneMutex);
    const auto Done = [this] { return FDone; };
    if (Deadline.isForever())
      FDoneChanged.wait(Lock, Done);
    else if (!FDoneChanged.wait_for(Lock, std::chrono::milliseconds(Deadline.remainingTime()),
                                    Done))
      return false;
  }
  FThread.join();
  return true;
}

void TConnector::GiveUp() {
  FGiveUp.store(true);
  Wake();
}

void TConnector::Abandon() {
  FAbandoned.store(true);
  FCall.Cancel();
  Wake();
}

void TConnector::Wake() {
  if (FWake < 0) return;
  const uint64_t One = 1;
  (void)!::write(FWake, &One, sizeof One);
}

void TConnector::DrainWake() {
  if (FWake < 0) return;
  uint64_t Count = 0;
  (void)!::read(FWake, &Count, sizeof Count);
}

void TConnector::ApplyOptions(int Fd) const {
  const int One = 1;
  // A receipt and several replies go out per incoming message; Nagle would
  // hold each one back until the server's delayed acknowledgement.
  (void)setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  // Bounds the owner's own blocking reads and writes, if it makes any.
  if (FRecvTimeoutMs <= 0) return;
  timeval Tv{};
  Tv.tv_sec = FRecvTimeoutMs / 1000;
  Tv.tv_usec = static_cast<suseconds_t>(FRecvTimeoutMs % 1000) * 1000;
  (void)setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Tv, sizeof Tv);
  (void)setsockopt(Fd, SOL_SOCKET, SO_SNDTIMEO, &Tv, sizeof Tv);
}

// Non-blocking connect waited on together with the wake-up descriptor, so an
// owner going away is not held up by a server that never answers. There is
// no time limit of our own; GiveUp ends the wait.
bool TConnector::ConnectSocket(int Fd, std::string& Why) {
  in_addr Addr{};
  if (inet_aton(FAddr.c_str(), &Addr) == 0) {
    Why = FAddr.empty() ? "no host set" : "not a dotted IPv4 address";
    return false;
  }
  // 0.0.0.0 is what an unresolvable server name becomes. The kernel would
  // connect it to this machine, so a local listener on the port would answer
  // in the server's place.
  if (Addr.s_addr == htonl(INADDR_ANY)) {
    Why = "name not resolved";
    return false;
  }
  sockaddr_in Sa{};
  Sa.sin_family = AF_INET;
  Sa.sin_port = htons(FPort);
  Sa.sin_addr = Addr;
  const int Flags = fcntl(Fd, F_GETFL);
  if (Flags < 0 || fcntl(Fd, F_SETFL, Flags | O_NONBLOCK) < 0) {
    Why = ErrnoText(errno);
    return false;
  }
  if (::connect(Fd, reinterpret_cast<const sockaddr*>(&Sa), sizeof Sa) != 0) {
    if (errno != EINPROGRESS && errno != EINTR) {
      Why = ErrnoText(errno);
      return false;
    }
    for (;;) {
      pollfd P[2] = {{Fd, POLLOUT, 0}, {FWake, POLLIN, 0}};
      const int N = ::poll(P, FWake >= 0 ? 2 : 1, -1);
      if (N < 0 && errno != EINTR) {
        Why = ErrnoText(errno);
        return false;
      }
      if (FAbandoned.load()) return false;
      if (FGiveUp.load()) {
        Why = "timed out";
        return false;
      }
      if (N > 0 && (P[1].revents & POLLIN)) DrainWake();
      if (N > 0 && P[0].revents != 0) break;
    }
    int Err = 0;
    socklen_t Len = sizeof Err;
    if (getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Err, &Len) != 0) Err = errno;
    if (Err != 0) {
      Why = ErrnoText(Err);
      return false;
    }
  }
  // The owner's reads are blocking, bounded by the time limits; the packet
  // stream asks for non-blocking calls one by one.
  if (fcntl(Fd, F_SETFL, Flags) != 0) {
    Why = ErrnoText(errno);
    return false;
  }
  return true;
}

void TConnector::Fail(TSocketError Error, std::string Why) {
  if (!FCall.Run([this, Error, &Why] { FFailed(Error, std::move(Why)); })) {
    // Nobody took the socket over: it is ours to close.
    const int Fd = FSock.exchange(-1);
    if (Fd != -1) ::close(Fd);
  }
}

void TConnector::run() {
  const int Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) {
    Fail(TSocketError::NoSocket, ErrnoText(errno));
    return;
  }
  FSock.store(Fd);
  ApplyOptions(Fd);
  std::string Why;
  if (!ConnectSocket(Fd, Why)) {
    Fail(TSocketError::ConnectFailed, std::move(Why));
    return;
  }
  if (!FCall.Run(FConnected)) {
    const int Left = FSock.exchange(-1);
    if (Left != -1) ::close(Left);
  }
}
