#include "app/unattended/reconnector.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

#include "app/files/cp1251.h"
#include "client/mail_client.h"

namespace mrimbot {

int ReconnectDelayMs(int Attempt, const TReconnectOptions& Options, double Unit) {
  const long long Max = std::max(1, Options.MaxMs);
  long long Base = std::clamp<long long>(Options.InitialMs, 1, Max);
  for (int I = 0; I < Attempt && Base < Max; ++I) Base = std::min(Base * 2, Max);
  const double Scale = 0.75 + 0.25 * std::clamp(Unit, 0.0, 1.0);
  return static_cast<int>(std::max(1.0, static_cast<double>(Base) * Scale));
}

TReconnector::TReconnector(TMailClient& Client, TReconnectOptions Options,
                           std::function<bool()> SignIn,
                           std::function<void(const QString& Line)> Log, QObject* Parent)
    : QObject(Parent),
      FClient(Client),
      FOptions(Options),
      FSignIn(std::move(SignIn)),
      FLog(std::move(Log)),
      FEngine(std::random_device{}()) {
  FUnit = [this] { return std::uniform_real_distribution<double>(0.0, 1.0)(FEngine); };
  FTimer.setSingleShot(true);
  connect(&FTimer, &QTimer::timeout, this, &TReconnector::Fire);

  // After the host's handlers (the bot's own sign-in states come first);
  // gone with us.
  connect(&Client, &TMailClient::AfterEndRequestContactList, this, &TReconnector::SignedIn);
  connect(&Client, &TMailClient::AfterDisconnect, this, &TReconnector::Lost);
  connect(&Client, &TMailClient::AfterErrorAuthorize, this,
          [this](QObject*, const std::string& Reason) {
            Stop(QCoreApplication::translate("Unattended", "login rejected (%1)")
                     .arg(FromCp1251(Reason)));
          });
  connect(&Client, &TMailClient::AfterLogOut, this, [this](QObject*, uint32_t Reason) {
    Stop(QCoreApplication::translate("Unattended", "logged out by the server (reason %1)")
             .arg(Reason));
  });
}

void TReconnector::SignedIn() {
  FTimer.stop();
  if (FAttempts > 0 && FLog) FLog(QCoreApplication::translate("Unattended", "signed in again"));
  FArmed = true;
  FSignedIn = true;
  FAttempts = 0;
}

void TReconnector::SignInNow() {
  FArmed = true;
  if (!FSignIn || !FSignIn()) Lost();
}

void TReconnector::Lost() {
  // A connection that never signed in was never "lost": the sign-in has
  // said why it failed.
  const bool WasSignedIn = std::exchange(FSignedIn, false);
  if (!FArmed || FTimer.isActive()) return;
  const int Delay = ReconnectDelayMs(FAttempts, FOptions, FUnit());
  if (FLog)
    FLog(QCoreApplication::translate("Unattended", "%1signing in again in %2 ms (try %3)")
             .arg(WasSignedIn ? QCoreApplication::translate("Unattended", "connection lost; ")
                              : QString())
             .arg(Delay)
             .arg(FAttempts + 1));
  FTimer.start(Delay);
}

void TReconnector::Stop(const QString& Why) {
  FTimer.stop();
  if (FLog) FLog(Why + QCoreApplication::translate("Unattended", "; staying offline"));
  FArmed = false;
}

void TReconnector::Fire() {
  if (!FArmed) return;
  ++FAttempts;
  // A connection that stands (or is being made) needs no new sign-in.
  if (FClient.IsConnected()) return;
  if (!FSignIn || !FSignIn()) Lost();
}

}  // namespace mrimbot
