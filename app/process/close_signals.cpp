/*
 * Carries signals out of the handler into the Qt event loop. OnSignal sends the signal's number as
 * one byte through a socket pair; the notifier wakes Drain, which passes stop signals to FOnSignal
 * and logs the rest. The pair, the saved actions and AtSignalFn belong to the whole process, so an
 * instance created while another is active installs nothing and restores nothing.
 */
#include "app/process/close_signals.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iterator>

namespace mrimbot {

namespace {

Q_LOGGING_CATEGORY(lcSignals, "mrimbot.app")

// One set of handlers per process; the write end is all the handler needs.
int SignalPipe[2] = {-1, -1};
// Filled by one running index, StopSignals first and IgnoredSignals after; the destructor must
// walk it in the same order.
struct sigaction Previous[std::size(StopSignals) + std::size(IgnoredSignals)]{};
void (*AtSignalFn)() = nullptr;  // set before the handlers are installed

bool IsStopSignal(int Signal) {
  return std::find(std::begin(StopSignals), std::end(StopSignals), Signal) != std::end(StopSignals);
}

void OnSignal(int Signal) {
  // The handler may interrupt code that is about to check errno after its own failed call.
  const int Saved = errno;
  if (AtSignalFn != nullptr && IsStopSignal(Signal)) AtSignalFn();
  const unsigned char Byte = static_cast<unsigned char>(Signal);
  // Async-signal-safe; a full pipe already holds a pending request.
  [[maybe_unused]] const ssize_t N = write(SignalPipe[1], &Byte, 1);
  errno = Saved;
}

}  // namespace

QString SignalName(int Signal) {
  // Gives "HUP" without the prefix, and null for a number it does not know.
  const char* Abbrev = sigabbrev_np(Signal);
  return Abbrev != nullptr ? QStringLiteral("SIG") + QString::fromLatin1(Abbrev)
                           : QStringLiteral("signal %1").arg(Signal);
}

TCloseSignals::TCloseSignals(std::function<void(int)> OnSignalFn, void (*AtSignal)(),
                             QObject* Parent)
    : QObject(Parent), FOnSignal(std::move(OnSignalFn)) {
  if (SignalPipe[0] >= 0) return;  // another instance is active
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, SignalPipe) != 0) return;
  AtSignalFn = AtSignal;
  // Neither end may block: a full pair would stall the handler, an empty one would hang Drain's
  // last read.
  fcntl(SignalPipe[0], F_SETFL, O_NONBLOCK);
  fcntl(SignalPipe[1], F_SETFL, O_NONBLOCK);

  FNotifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TCloseSignals::Drain);

  struct sigaction Action {};
  Action.sa_handler = &OnSignal;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_RESTART;
  std::size_t I = 0;
  for (const int Signal : StopSignals) {
    sigaction(Signal, nullptr, &Previous[I]);
    // Started with it ignored (nohup; SIGINT and SIGQUIT of a background
    // job): the one who started us asked for that, and it stays so.
    const bool Ignored = Previous[I].sa_handler == SIG_IGN && Signal != SIGTERM;
    if (!Ignored) sigaction(Signal, &Action, nullptr);
    ++I;
  }
  for (const int Signal : IgnoredSignals) sigaction(Signal, &Action, &Previous[I++]);
  FInstalled = true;
}

TCloseSignals::~TCloseSignals() {
  if (!FInstalled) return;
  std::size_t I = 0;
  // Handlers go back first, while the descriptors are still open for a late signal's write.
  for (const int Signal : StopSignals) sigaction(Signal, &Previous[I++], nullptr);
  for (const int Signal : IgnoredSignals) sigaction(Signal, &Previous[I++], nullptr);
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
    // Normally -1 with EAGAIN: everything waiting has been read.
    if (N <= 0) break;
    for (ssize_t I = 0; I < N; ++I) {
      if (!IsStopSignal(Bytes[I])) {
        qCInfo(lcSignals).noquote() << QStringLiteral("%1 ignored").arg(SignalName(Bytes[I]));
        continue;
      }
      if (FOnSignal) FOnSignal(Bytes[I]);
    }
  }
}

}  // namespace mrimbot
