#pragma once

// The service's side of systemd's notify protocol (Type=notify): readiness,
// the status line `systemctl status` shows, and the watchdog ping. Without a
// NOTIFY_SOCKET (not started by systemd) every call does nothing.

#include <QString>

#include <cstdint>

namespace mrimbot {

// Sends State ("READY=1", "STATUS=...", "WATCHDOG=1", one per line) to the
// service manager; false when there is none or the send failed.
bool NotifySystemd(const QString& State);

// The watchdog period the unit asks for (WatchdogSec=), in microseconds; 0
// when there is no watchdog for this process.
std::uint64_t SystemdWatchdogUsec();

}  // namespace mrimbot
