#include "app/signin/tcp_client.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <utility>

namespace mrimbot {

namespace {

using TClock = std::chrono::steady_clock;

int RemainingMs(TClock::time_point Deadline) {
  const auto Left =
      std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
  return Left <= 0 ? 0 : static_cast<int>(Left);
}

// Waits for Events on Sock until Deadline; true when they arrived.
bool WaitFor(int Sock, short Events, TClock::time_point Deadline) {
  for (;;) {
    pollfd P{Sock, Events, 0};
    const int R = poll(&P, 1, RemainingMs(Deadline));
    if (R > 0) return true;
    if (R == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool ParsePort(const std::string& Text, uint16_t& Port) {
  unsigned Value = 0;
  const char* End = Text.data() + Text.size();
  const auto [Ptr, Ec] = std::from_chars(Text.data(), End, Value);
  if (Ec != std::errc() || Ptr != End || Value == 0 || Value > 65535) return false;
  Port = static_cast<uint16_t>(Value);
  return true;
}

}  // namespace

TTcpClient::~TTcpClient() {
  Close();
}

void TTcpClient::Open() {
  Close();
  uint16_t Port = 0;
  if (RemoteHost.empty() || !ParsePort(RemotePort, Port)) return;

  addrinfo Hints{};
  Hints.ai_family = AF_INET;
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* List = nullptr;
  if (getaddrinfo(RemoteHost.c_str(), nullptr, &Hints, &List) != 0 || List == nullptr) return;
  sockaddr_in Addr{};
  std::memcpy(&Addr, List->ai_addr, sizeof Addr);
  freeaddrinfo(List);
  Addr.sin_port = htons(Port);

  const int Sock = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (Sock < 0) return;
  const auto Deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
  bool Ok = connect(Sock, reinterpret_cast<const sockaddr*>(&Addr), sizeof Addr) == 0;
  if (!Ok && errno == EINPROGRESS && WaitFor(Sock, POLLOUT, Deadline)) {
    int Error = 0;
    socklen_t Len = sizeof Error;
    Ok = getsockopt(Sock, SOL_SOCKET, SO_ERROR, &Error, &Len) == 0 && Error == 0;
  }
  if (!Ok) {
    ::close(Sock);
    return;
  }
  const int One = 1;
  setsockopt(Sock, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  FSock = Sock;
}

std::string TTcpClient::ReceiveLn(char Separator) {
  const auto Deadline = TClock::now() + std::chrono::milliseconds(TimeoutMs);
  for (;;) {
    const auto Pos = FPending.find(Separator);
    if (Pos != std::string::npos && Pos <= MaxLineBytes) {
      std::string Line = FPending.substr(0, Pos);
      FPending.erase(0, Pos + 1);
      return Line;
    }
    if (FPending.size() >= MaxLineBytes) {
      // A read brings up to a buffer's worth, which may run past the cap.
      std::string Line = FPending.substr(0, MaxLineBytes);
      FPending.clear();
      return Line;
    }
    if (FSock < 0) return std::exchange(FPending, {});
    if (!WaitFor(FSock, POLLIN, Deadline)) {
      FPending.clear();
      return {};
    }
    char Buffer[1024];
    const ssize_t N = recv(FSock, Buffer, sizeof Buffer, 0);
    if (N > 0) {
      FPending.append(Buffer, static_cast<std::size_t>(N));
    } else if (N == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      // Peer closed (or the connection broke): what came so far is the line.
      return std::exchange(FPending, {});
    }
  }
}

void TTcpClient::Close() {
  FPending.clear();
  if (FSock < 0) return;
  shutdown(FSock, SHUT_RDWR);
  ::close(FSock);
  FSock = -1;
}

}  // namespace mrimbot
