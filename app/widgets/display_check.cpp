#include "app/widgets/display_check.h"

#include <QCoreApplication>
#include <QDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>
#include <string>

namespace mrimbot {

namespace {

bool UnixReachable(const std::string& Path) {
  sockaddr_un Addr{};
  Addr.sun_family = AF_UNIX;
  if (Path.size() >= sizeof Addr.sun_path) return false;
  std::memcpy(Addr.sun_path, Path.data(), Path.size());
  const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (Fd < 0) return false;
  const bool Ok = ::connect(Fd, reinterpret_cast<const sockaddr*>(&Addr), sizeof Addr) == 0;
  ::close(Fd);
  return Ok;
}

bool WaylandReachable(const QString& Name) {
  if (Name.isEmpty()) return false;
  const QString Path =
      QDir::isAbsolutePath(Name) ? Name : qEnvironmentVariable("XDG_RUNTIME_DIR") + u'/' + Name;
  return UnixReachable(QFile::encodeName(Path).toStdString());
}

}  // namespace

// Connects as Qt's platform will, with the same authorisation: a server
// that accepts the socket but refuses the client counts as none.
bool TDisplayProbe::XReachable(const QString& Display) {
  Release();
  FX = xcb_connect(Display.toLocal8Bit().constData(), nullptr);
  if (xcb_connection_has_error(FX) == 0) return true;
  Release();
  return false;
}

void TDisplayProbe::Release() {
  if (FX) xcb_disconnect(FX);
  FX = nullptr;
}

bool TDisplayProbe::Available(QString& Why) {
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
