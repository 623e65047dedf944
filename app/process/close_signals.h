#pragma once

// SIGTERM and SIGINT as close requests: the signal handler only writes a
// byte to a socket pair, and a notifier on the main thread runs OnSignal,
// which takes the program's normal close path (the operator files are
// saved, and a failed save keeps the program running).

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace mrimbot {

class TCloseSignals final : public QObject {
 public:
  explicit TCloseSignals(std::function<void(int Signal)> OnSignal, QObject* Parent = nullptr);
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
