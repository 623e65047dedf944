/*
 * Wraps libsystemd's notify and watchdog calls, leaving their environment variables set so that
 * calls can repeat.
 */
#include "app/headless/systemd_notify.h"

#include <systemd/sd-daemon.h>

namespace mrimbot {

bool NotifySystemd(const QString& State) {
  return sd_notify(0, State.toUtf8().constData()) > 0;
}

std::uint64_t SystemdWatchdogUsec() {
  std::uint64_t Usec = 0;
  return sd_watchdog_enabled(0, &Usec) > 0 ? Usec : 0;
}

}  // namespace mrimbot
