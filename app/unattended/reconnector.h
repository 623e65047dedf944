#pragma once

// Signs the bot in again after a signed-in connection is lost. It listens
// to the component's OnDisconnect, OnErrorAuthorize, OnLogOut and
// OnEndRequestContactList, after the host's own handlers.
//
// After a sign-in completes it is armed; a lost connection (closed, broken,
// or a failed connection attempt, which also ends in OnDisconnect) schedules
// one sign-in after a delay that starts at InitialMs, doubles on each try
// that does not complete, stops growing at MaxMs, and carries jitter so that
// many bots do not come back in step. A login rejection or a logout from the
// server disarms it for good: another login of the same account would only
// fight it.

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <random>

class TMailClient;

namespace mrimbot {

struct TReconnectOptions {
  int InitialMs = 5000;
  int MaxMs = 300000;
};

// The delay before try number Attempt (0 for the first): InitialMs doubled
// Attempt times, at most MaxMs, then scaled into [3/4, 1] of that by Unit in
// [0, 1], so the jitter never takes it past MaxMs.
int ReconnectDelayMs(int Attempt, const TReconnectOptions& Options, double Unit);

class TReconnector final : public QObject {
 public:
  // SignIn starts a sign-in and returns false when it failed at once (then
  // the next try is scheduled). Log gets one line per decision; it never
  // sees a secret.
  TReconnector(TMailClient& Client, TReconnectOptions Options, std::function<bool()> SignIn,
               std::function<void(const QString& Line)> Log, QObject* Parent = nullptr);
  TReconnector(const TReconnector&) = delete;
  TReconnector& operator=(const TReconnector&) = delete;

  // Arms it before any sign-in has completed, so that a first sign-in that
  // fails (a service started before the network is up) is tried again too.
  void Arm() { FArmed = true; }
  // Arms it and signs in now, as a scheduled try would: a first sign-in
  // that fails at once (an answer it cannot read, say) is tried again.
  void SignInNow();
  bool Armed() const { return FArmed; }
  bool Pending() const { return FTimer.isActive(); }
  // Tries so far since the last completed sign-in.
  int Attempts() const { return FAttempts; }
  // The delay of the pending try; 0 when none is pending.
  int PendingDelayMs() const { return Pending() ? FTimer.interval() : 0; }
  // Replaces the jitter source (tests); Unit in [0, 1].
  void SetRandom(std::function<double()> Unit) { FUnit = std::move(Unit); }

 private:
  void SignedIn();
  void Lost();
  void Stop(const QString& Why);
  void Fire();

  TMailClient& FClient;
  TReconnectOptions FOptions;
  std::function<bool()> FSignIn;
  std::function<void(const QString&)> FLog;
  std::function<double()> FUnit;
  std::mt19937 FEngine;
  QTimer FTimer;
  bool FArmed = false;
  bool FSignedIn = false;  // the connection that ended had completed its sign-in
  int FAttempts = 0;
};

}  // namespace mrimbot
