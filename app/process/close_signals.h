#pragma once

// Signals with a defined outcome. SIGTERM, SIGINT, SIGHUP (the terminal or
// SSH session that started the program went away) and SIGQUIT are close
// requests: the signal handler writes a byte to a socket pair, and a
// notifier on the main thread runs OnSignal, which saves and ends the
// program; one of them that was ignored when the program started (nohup, a
// shell's background job) stays ignored. SIGUSR1 and SIGUSR2 mean nothing to the bot: they are
// logged as ignored instead of ending it unsaved. AtSignal, when given, runs inside the handler of
// a close request itself (it must be async-signal-safe): it can cut short whatever holds the main
// thread, so that OnSignal runs at once. (SIGPIPE is ignored by each program's main() from its
// first line.)

#include <QObject>
#include <QString>

#include <csignal>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace mrimbot {

inline constexpr int StopSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
inline constexpr int IgnoredSignals[] = {SIGUSR1, SIGUSR2};

// "SIGHUP", as logs name a signal.
QString SignalName(int Signal);

class TCloseSignals final : public QObject {
 public:
  explicit TCloseSignals(std::function<void(int Signal)> OnSignal, void (*AtSignal)() = nullptr,
                         QObject* Parent = nullptr);
  // Restores the previous handlers.
  ~TCloseSignals() override;
  TCloseSignals(const TCloseSignals&) = delete;
  TCloseSignals& operator=(const TCloseSignals&) = delete;

  bool Installed() const { return FInstalled; }

 private:
  void Drain();

  std::function<void(int)> FOnSignal;
  QSocketNotifier* FNotifier = nullptr;
  bool FInstalled = false;
};

}  // namespace mrimbot
