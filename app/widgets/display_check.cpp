#include "app/widgets/display_check.h"

#include <QCoreApplication>
#include <QDir>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace mrimbot {

namespace {

// Connects to a Unix socket by path, or by abstract name when Abstract.
bool UnixReachable(const std::string& Path, bool Abstract) {
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  const std::size_t Offset = Abstract ? 1 : 0;
  if (Path.size() + Offset >= sizeof Addr.sun_path) return false;
  std::memcpy(Addr.sun_path + Offset, Path.data(), Path.size());
  const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return false;
  const auto Length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + Offset + Path.size());
  const bool Ok = ::connect(Fd, reinterpret_cast<const sockaddr*>(&Addr), Length) == 0;
  ::close(Fd);
  return Ok;
}

// A TCP display (ssh's forwarding: localhost:10.0), given two seconds.
bool TcpReachable(const std::string& Host, int Port) {
  addrinfo Hints{};
  Hints.ai_socktype = SOCK_STREAM;
  addrinfo* Found = nullptr;
  if (::getaddrinfo(Host.c_str(), std::to_string(Port).c_str(), &Hints, &Found) != 0) return false;
  bool Ok = false;
  for (addrinfo* A = Found; A && !Ok; A = A->ai_next) {
    const int Fd = ::socket(A->ai_family, A->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (Fd < 0) continue;
    if (::connect(Fd, A->ai_addr, A->ai_addrlen) == 0) {
      Ok = true;
    } else if (errno == EINPROGRESS) {
      pollfd P{Fd, POLLOUT, 0};
      int Error = 0;
      socklen_t Size = sizeof Error;
      Ok = ::poll(&P, 1, 2000) == 1 && ::getsockopt(Fd, SOL_SOCKET, SO_ERROR, &Error, &Size) == 0 &&
           Error == 0;
    }
    ::close(Fd);
  }
  ::freeaddrinfo(Found);
  return Ok;
}

// $DISPLAY is [host]:number[.screen].
bool XReachable(const QString& Display) {
  const qsizetype Colon = Display.lastIndexOf(u':');
  if (Colon < 0) return false;
  const QString Host = Display.left(Colon);
  bool Number = false;
  const int N = Display.mid(Colon + 1).section(u'.', 0, 0).toInt(&Number);
  if (!Number || N < 0) return false;
  if (Host.isEmpty() || Host == QLatin1String("unix")) {
    const std::string Path = "/tmp/.X11-unix/X" + std::to_string(N);
    return UnixReachable(Path, false) || UnixReachable(Path, true);
  }
  return TcpReachable(Host.toStdString(), 6000 + N);
}

bool WaylandReachable(const QString& Name) {
  if (Name.isEmpty()) return false;
  const QString Path =
      QDir::isAbsolutePath(Name) ? Name : qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/' + Name;
  return UnixReachable(QFile::encodeName(Path).toStdString(), false);
}

}  // namespace

bool DisplayAvailable(QString& Why) {
  const QString Platform = qEnvironmentVariable("QT_QPA_PLATFORM");
  const QString X = qEnvironmentVariable("DISPLAY");
  const QString Wayland = qEnvironmentVariable("WAYLAND_DISPLAY");
  const bool WantsX = Platform.startsWith(QLatin1String("xcb"));
  const bool WantsWayland = Platform.startsWith(QLatin1String("wayland"));
  // offscreen, vnc, eglfs and the like need no display server.
  if (!Platform.isEmpty() && !WantsX && !WantsWayland) return true;
  if (!WantsWayland && !X.isEmpty() && XReachable(X)) return true;
  if (!WantsX && !Wayland.isEmpty() && WaylandReachable(Wayland)) return true;
  if (X.isEmpty() && Wayland.isEmpty())
    Why = QCoreApplication::translate("Window", "no display (DISPLAY is not set)");
  else
    Why = QCoreApplication::translate("Window", "the display %1 does not answer")
              .arg(WantsWayland || X.isEmpty() ? Wayland : X);
  return false;
}

}  // namespace mrimbot
