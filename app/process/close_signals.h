#pragma once

// SIGTERM and SIGINT as close requests: the signal handler writes a byte to
// a socket pair, and a notifier on the main thread runs OnSignal, which
// saves and ends the program. AtSignal, when given, runs inside the handler
// itself (it must be async-signal-safe): it can cut short whatever holds the
// main thread, so that OnSignal runs at once.

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace mrimbot {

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
