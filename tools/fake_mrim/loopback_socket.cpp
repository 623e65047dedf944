#include "tools/fake_mrim/loopback_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

int ListenLoopback(uint16_t& Port) {
  int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Socket < 0) {
    Port = 0;
    return -1;
  }
  int One = 1;
  ::setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Addr.sin_port = htons(Port);
  socklen_t Len = sizeof Addr;
  if (::bind(Socket, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0 ||
      ::listen(Socket, 16) != 0 ||
      ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Addr), &Len) != 0) {
    const int Saved = errno;  // the caller may say why
    ::close(Socket);
    errno = Saved;
    Port = 0;
    return -1;
  }
  Port = ntohs(Addr.sin_port);
  return Socket;
}

static bool PollFor(int Socket, short Events, int TimeoutMs) {
  pollfd P{Socket, Events, 0};
  int R = ::poll(&P, 1, TimeoutMs);
  return R > 0;
}

bool PollReadable(int Socket, int TimeoutMs) {
  return PollFor(Socket, POLLIN, TimeoutMs);
}
bool PollWritable(int Socket, int TimeoutMs) {
  return PollFor(Socket, POLLOUT, TimeoutMs);
}

int AcceptWithin(int ListenSocket, int TimeoutMs) {
  if (!PollReadable(ListenSocket, TimeoutMs)) return -1;
  int Socket = ::accept4(ListenSocket, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (Socket < 0) return -1;
  // Small packets in a row must not wait for delayed acknowledgements.
  int One = 1;
  ::setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &One, sizeof One);
  return Socket;
}

long SendSome(int Socket, std::string_view Bytes) {
  ssize_t N = ::send(Socket, Bytes.data(), Bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (N >= 0) return static_cast<long>(N);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
  return -1;
}

void CloseSocket(int& Socket) {
  if (Socket < 0) return;
  ::shutdown(Socket, SHUT_RDWR);
  ::close(Socket);
  Socket = -1;
}

uint16_t ClosedLoopbackPort() {
  // Bound and never listening, and kept so for the rest of the process: a
  // port closed at once could be taken meanwhile by another test's server
  // (tests run side by side), and a connection meant to be refused would
  // reach it. With SO_REUSEADDR a server that is meant to take the port
  // still can; the kernel gives held ports to no bind(0).
  int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Socket < 0) return 0;
  int One = 1;
  ::setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &One, sizeof One);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof Addr;
  if (::bind(Socket, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0 ||
      ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Addr), &Len) != 0) {
    ::close(Socket);
    return 0;
  }
  return ntohs(Addr.sin_port);
}

TUnansweredPort::TUnansweredPort() {
  FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t Len = sizeof Addr;
  // A backlog of 0 holds one connection; the one made here fills it.
  if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr*>(&Addr), Len) != 0 ||
      ::listen(FListener, 0) != 0 ||
      ::getsockname(FListener, reinterpret_cast<sockaddr*>(&Addr), &Len) != 0)
    return;
  FFiller = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (FFiller >= 0 && ::connect(FFiller, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) == 0)
    FPort = ntohs(Addr.sin_port);
}

TUnansweredPort::~TUnansweredPort() {
  CloseSocket(FFiller);
  CloseSocket(FListener);
}
