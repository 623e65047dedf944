/*
 * Connects to an IPv4 host and reads separator-terminated text, with a time limit on each wait and
 * a way for another thread to break in. The socket is non-blocking, and both connecting and
 * reading wait in WaitFor, which polls it together with an eventfd that Cancel makes readable.
 * Failures are stored, not thrown, and Open clears the stored one. Bytes received beyond a
 * separator stay buffered for the next read until Close drops them.
 */
#include "app/signin/tcp_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <utility>

namespace mrimbot {

namespace {

long long NowMs() {
  // The steady clock keeps deadlines right when the system time is changed.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool ParsePort(const std::string& Text, uint16_t& Port) {
  unsigned Value = 0;
  const char* End = Text.data() + Text.size();
  const auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value);
  // The whole text must be digits: "443 " and "+443" fail, as do "0" and "70000". Port is written
  // only on success.
  if (Ec != std::errc() || Ptr != End || Value == 0 || Value > 65535) return false;
  Port = static_cast<uint16_t>(Value);
  return true;
}

}  // namespace

TTcpClient::TTcpClient() : FWake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TTcpClient::~TTcpClient() {
  Close();
  if (FWake >= 0) ::close(FWake);
}

void TTcpClient::Cancel() {
  // The flag is set before the wake-up, so a thread roused from poll finds it. The eventfd then
  // stays readable, which also ends later waits at once.
  FCancelled.store(true);
  if (FWake < 0) return;
  const uint64_t One = 1;
  (void)!::write(FWake, &One, sizeof One);
}

void TTcpClient::ClearCancel() {
  FCancelled.store(false);
  if (FWake < 0) return;
  // One read resets the counter however many times Cancel ran; being non-blocking, it returns at
  // once when there was nothing to clear.
  uint64_t Count = 0;
  (void)!::read(FWake, &Count, sizeof Count);
}

void TTcpClient::Fail(TTcpFailure Failure, int Errno) {
  FFailure = Failure;
  FFailureErrno = Errno;
}

// Waits for Events on Sock until DeadlineMs; true when they arrived. A
// timeout or a cancel is recorded as the failure.
bool TTcpClient::WaitFor(short Events, int Sock, long long DeadlineMs) {
  for (;;) {
    if (FCancelled.load()) {
      Fail(TTcpFailure::Cancelled);
      return false;
    }
    // Worked out anew on each turn, so interrupted polls do not stretch the limit. A poll that
    // runs out, or is woken by Cancel, loops back to the checks above, which record the reason.
    const long long Left = DeadlineMs - NowMs();
    if (Left <= 0) {
      Fail(TTcpFailure::TimedOut);
      return false;
    }
    pollfd P[2] = {{Sock, Events, 0}, {FWake, POLLIN, 0}};
    const int R = poll(P, FWake >= 0 ? 2 : 1, static_cast<int>(Left));
    // Error and hang-up events count as arrival too; the caller's next socket call then finds out
    // what happened.
    if (R > 0 && P[0].revents != 0) return true;
    if (R < 0 && errno != EINTR) {
      Fail(TTcpFailure::Other, errno);
      return false;
    }
  }
}

void TTcpClient::Open() {
  Close();
  Fail(TTcpFailure::None);
  uint16_t Port = 0;
  if (RemoteHost.empty()) return Fail(TTcpFailure::NoHost);
  if (!ParsePort(RemotePort, Port)) return Fail(TTcpFailure::BadPort);
  if (FCancelled.load()) return Fail(TTcpFailure::Cancelled);

  // IPv4 only, which is what makes the copy into sockaddr_in below valid. Only the first address
  // is tried, and the lookup is not covered by TimeoutMs, as the deadline is set after it.
  addrinfo Hints{};
  Hints.ai_family = AF_INET;
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* List = nullptr;
  if (getaddrinfo(RemoteHost.c_str(), nullptr, &Hints, &List) != 0 || List == nullptr)
    return Fail(TTcpFailure::NotResolved);
  sockaddr_in Addr{};
  std::memcpy(&Addr, List->ai_addr, sizeof Addr);
  freeaddrinfo(List);
  Addr.sin_port = htons(Port);

  const int Sock = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (Sock < 0) return Fail(TTcpFailure::Other, errno);
  const long long Deadline = NowMs() + TimeoutMs;
  int Error = 0;
  if (connect(Sock, reinterpret_cast<const sockaddr*>(&Addr), sizeof Addr) != 0) {
    Error = errno;
    if (Error == EINPROGRESS) {
      Error = -1;  // still unknown
      if (WaitFor(POLLOUT, Sock, Deadline)) {
        socklen_t Len = sizeof Error;
        // Writability only says that the attempt has ended; SO_ERROR tells how, with 0 for
        // connected, and replaces the -1.
        if (getsockopt(Sock, SOL_SOCKET, SO_ERROR, &Error, &Len) != 0) Error = errno;
      }
    }
  }
  if (Error != 0) {
    ::close(Sock);
    // Error -1: the wait has recorded a timeout or a cancel.
    if (Error == ECONNREFUSED)
      Fail(TTcpFailure::Refused);
    else if (Error == ETIMEDOUT)
      Fail(TTcpFailure::TimedOut);
    else if (Error > 0)
      Fail(TTcpFailure::Other, Error);
    return;
  }
  const int One = 1;
  setsockopt(Sock, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  // Set only once the connection stands, so Connected() is false after every failed path.
  FSock = Sock;
}

std::string TTcpClient::ReceiveLn(char Separator) {
  // One deadline for the whole line: a peer sending a byte at a time cannot extend it.
  const long long Deadline = NowMs() + TimeoutMs;
  for (;;) {
    const auto Pos = FPending.find(Separator);
    if (Pos != std::string::npos && Pos <= MaxLineBytes) {
      std::string Line = FPending.substr(0, Pos);
      FPending.erase(0, Pos + 1);
      return Line;
    }
    // With the 4096 cap, 4090 bytes buffered and 1024 more read make 5114; the first 4096 are
    // returned and the other 1018 dropped.
    if (FPending.size() >= MaxLineBytes) {
      // A read brings up to a buffer's worth, which may run past the cap.
      std::string Line = FPending.substr(0, MaxLineBytes);
      FPending.clear();
      return Line;
    }
    if (FSock < 0) return std::exchange(FPending, {});
    if (!WaitFor(POLLIN, FSock, Deadline)) {
      // Drops the partial text so that a later call cannot return it as the start of a line.
      FPending.clear();
      return {};
    }
    char Buffer[1024];
    const ssize_t N = recv(FSock, Buffer, sizeof Buffer, 0);
    if (N > 0) {
      FPending.append(Buffer, static_cast<std::size_t>(N));
    } else if (N == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      // Peer closed (or the connection broke): what came so far is the line.
      if (FPending.empty())
        Fail(N == 0 ? TTcpFailure::Closed : TTcpFailure::Other, N == 0 ? 0 : errno);
      return std::exchange(FPending, {});
    }
  }
}

void TTcpClient::Close() {
  // Runs even without a socket, so bytes from one connection never reach the next.
  FPending.clear();
  if (FSock < 0) return;
  shutdown(FSock, SHUT_RDWR);
  ::close(FSock);
  FSock = -1;
}

}  // namespace mrimbot
