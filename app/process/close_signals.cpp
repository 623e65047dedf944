/*
 * Carries SIGTERM and SIGINT out of the signal handler into the Qt event loop. OnSignal writes the
 * signal number to a socket pair, the notifier wakes Drain, and Drain calls the callback from
 * ordinary code. The pair and the saved handlers are globals, so one instance at a time can be
 * active.
 */
#include "app/process/close_signals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace mrimbot {

namespace {

// One set of handlers per process; the write end is all the handler needs.
int SignalPipe[2] = {-1, -1};
struct sigaction PreviousTerm {};
struct sigaction PreviousInt {};
void (*AtSignalFn)() = nullptr;  // set before the handlers are installed

void OnSignal(int Signal) {
  // The interrupted code may be about to read errno, which write can change.
  const int Saved = errno;
  if (AtSignalFn != nullptr) AtSignalFn();
  const unsigned char Byte = static_cast<unsigned char>(Signal);
  // Async-signal-safe; a full pipe already holds a pending request.
  [[maybe_unused]] const ssize_t N = write(SignalPipe[1], &Byte, 1);
  errno = Saved;
}

}  // namespace

TCloseSignals::TCloseSignals(std::function<void(int)> OnSignalFn, void (*AtSignal)(),
                             QObject* Parent)
    : QObject(Parent), FOnSignal(std::move(OnSignalFn)) {
  // FInstalled stays false, so this object's destructor leaves the active instance's handlers and
  // sockets alone.
  if (SignalPipe[0] >= 0) return;  // another instance is active
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPipe) != 0) return;
  AtSignalFn = AtSignal;
  // Non-blocking at both ends: Drain must stop when the pair is empty, and the handler must not
  // wait when it is full.
  fcntl(SignalPipe[0], F_SETFL, O_NONBLOCK);
  fcntl(SignalPipe[1], F_SETFL, O_NONBLOCK);

  FNotifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TCloseSignals::Drain);

  struct sigaction Action {};
  Action.sa_handler = &OnSignal;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESTART;
  // The handlers go in last, since a signal may arrive at once and needs the pair and AtSignalFn
  // ready.
  sigaction(SIGTERM, &Action, &PreviousTerm);
  sigaction(SIGINT, &Action, &PreviousInt);
  FInstalled = true;
}

TCloseSignals::~TCloseSignals() {
  if (!FInstalled) return;
  // The old handlers return before the sockets close, so that OnSignal cannot write to a closed
  // descriptor.
  sigaction(SIGTERM, &PreviousTerm, nullptr);
  sigaction(SIGINT, &PreviousInt, nullptr);
  delete FNotifier;
  FNotifier = nullptr;
  ::close(SignalPipe[0]);
  ::close(SignalPipe[1]);
  SignalPipe[0] = SignalPipe[1] = -1;
  AtSignalFn = nullptr;
}

void TCloseSignals::Drain() {
  unsigned char Bytes[16];
  for (;;) {
    const ssize_t N = read(SignalPipe[0], Bytes, sizeof Bytes);
    if (N <= 0) break;
    // The callback runs once per byte, so two signals before a wake-up mean two calls.
    for (ssize_t I = 0; I < N; ++I)
      if (FOnSignal) FOnSignal(Bytes[I]);
  }
}

}  // namespace mrimbot
