#include "app/bot/sign_in.h"

#include <QCoreApplication>

#include "app/bot/bot_error.h"
#include "app/bot/redirect_wait.h"
#include "app/bot/signin_report.h"
#include "app/files/cp1251.h"
#include "app/signin/tcp_client.h"
#include "proto/address.h"

namespace mrimbot {

namespace {

const std::string& TextSignedIn() {
  static const std::string Bytes = ToCp1251(u"Авторизация прошла успешно");
  return Bytes;
}
const std::string& TextOnline() {
  static const std::string Bytes = ToCp1251(u"Онлайн");
  return Bytes;
}
const std::string& TextOffline() {
  static const std::string Bytes = ToCp1251(u"Оффлайн");
  return Bytes;
}
// The panel while a sign-in is under way; not a text of the window's own
// three, so in the operator's language.
std::string TextConnecting() {
  return ToCp1251(QCoreApplication::translate("Bot", "Connecting…"));
}

}  // namespace

TSignIn::TSignIn(TMailClient& Client, TTcpClient& Redirect, IFormPlatform& Platform,
                 IDialogs& Dialogs)
    : FClient(Client), FRedirect(Redirect), FPlatform(Platform), FDialogs(Dialogs) {}

void TSignIn::Press() {
  // A timer or a notification run while the redirect query below is waited
  // for must not start a second sign-in inside this one.
  if (FInSignIn) return;
  FClient.Mail = FPlatform.EdLogin().Text();
  FClient.PassWord = FPlatform.EdPassword().Text();

  const bool SignedIn = FState == TConnectionState::Online;
  if (!SignedIn) {
    // No sign-in has completed: whatever attempt is pending (a connection
    // that hangs, still connecting or after it) is dropped, and this one
    // starts afresh.
    if (FClient.IsConnected()) {
      FAbandoning = true;
      FClient.GiveUp();
    }
    SetState(TConnectionState::Connecting);
  }
  try {
    if (!AskAndConnect() && !SignedIn) SetState(TConnectionState::Offline);
  } catch (...) {
    if (!SignedIn) SetState(TConnectionState::Offline);
    throw;
  }
}

bool TSignIn::AskAndConnect() {
  std::string Answer;
  bool Whole = false;
  {
    FInSignIn = true;
    struct TDone {
      bool& InSignIn;
      ~TDone() { InSignIn = false; }
    } Done{FInSignIn};
    Whole = RunRedirectQuery(FRedirect, Answer);
  }
  // The program is closing: no new connection.
  if (!Whole) return false;
  if (FRedirect.Failure() != TTcpFailure::None)
    Report(RedirectFailed(FRedirect.RemoteHost + ":" + FRedirect.RemotePort, FRedirect.Failure(),
                          FRedirect.FailureErrno()));
  // Until the dropped connection's close has been handled: told after the
  // new one has started, it would read as that one's failure.
  if (FAbandoning) WaitHoldingInput([this] { return !FAbandoning; }, FRedirect.TimeoutMs);
  FAbandoning = false;

  // The bot reads the answer its own way, not as the component's
  // SplitHostPort does: everything up to the first colon is the host, and a
  // port that does not convert is the operator's error box.
  if (!Answer.empty()) {
    const std::size_t Colon = Answer.find(':');
    if (Colon != std::string::npos) {
      FClient.Host = Answer.substr(0, Colon);
      const std::string PortText = Answer.substr(Colon + 1);
      int32_t Value = 0;
      if (!ReadInt32(PortText, Value))
        throw EBotError("'" + PortText + "' is not a valid integer value");
      FClient.Port = static_cast<uint16_t>(static_cast<uint32_t>(Value) & 0xFFFFu);
    }
  }

  // The second redirect query, the component's own, is needed once: until
  // one of its answers has been accepted (HostReceived), RequestHost is
  // what connects (its OnRequestHost runs before its query starts, with the
  // address just read), and that query's accepted answer is what lets every
  // later press connect at once.
  if (FClient.HostReceived())
    ConnectMain();
  else
    FClient.RequestHost();
  FClient.SetStatus(OnLine);
  return true;
}

void TSignIn::ReportRaised(const std::string& Text) {
  Report(SignInRaised(Text));
}

void TSignIn::ConnectMain() {
  if (!FClient.IsConnected()) {
    FTargetHost = FClient.Host;
    FTargetPort = FClient.Port;
    FConnectSeen = false;
    FEndTold = false;
    FFailCode = TClientError::None;
    FFailWhy.clear();
  }
  FClient.Connect();
}

void TSignIn::RequestHost() {
  FClient.SetStatus(OnLine);
  ConnectMain();
}

void TSignIn::Connected() {
  FConnectSeen = true;
  FClient.SendHello();
}

void TSignIn::Hello() {
  FClient.SendLogin();
}

void TSignIn::ContactListEnded() {
  FReported.clear();
  // Nobody pressed the button for an automatic sign-in, and a box would
  // hold up answering until someone closes it.
  if (FAutomatic)
    FPlatform.StatusBar1().ShowNotice(TNoticeLevel::Info, TextSignedIn(), {});
  else
    FDialogs.ShowMessage(TextSignedIn());
  SetState(TConnectionState::Online);
}

void TSignIn::Disconnected() {
  if (FAbandoning) {
    // The attempt a new sign-in dropped: that sign-in goes on.
    FAbandoning = false;
    return;
  }
  const std::string Target = HostPort(FTargetHost, FTargetPort);
  if (!FEndTold) {
    if (FState == TConnectionState::Online)
      Report(ConnectionLost(Target));
    else if (!FConnectSeen)
      Report(ConnectFailed(FTargetHost, FTargetPort, FFailWhy));
    else if (FFailCode == TClientError::SignInTimeout)
      Report(SignInTimedOut(Target, FClient.SignInTimeoutMs));
    else
      Report(SignInCut(Target));
  }
  FEndTold = true;
  SetState(TConnectionState::Offline);
}

void TSignIn::Rejected(const std::string& Reason) {
  FEndTold = true;
  SetState(TConnectionState::Offline);
  // Told at every refusal, each the answer to a press: a passing notice,
  // the panel stays «Оффлайн».
  const TSignInReport R = SignInRefused(Reason);
  FPlatform.StatusBar1().ShowNotice(TNoticeLevel::Warning, R.Text, R.LogText);
}

void TSignIn::LoggedOut() {
  FEndTold = true;
  SetState(TConnectionState::Offline);
}

void TSignIn::Failed() {
  if (FState != TConnectionState::Connecting || FEndTold) return;
  // Why the attempt failed, told when its connection ends.
  FFailCode = FClient.LastErrorKind();
  FFailWhy = FClient.LastErrorReason();
  const std::string Prefix = HostPort(FTargetHost, FTargetPort) + ": ";
  if (FFailWhy.compare(0, Prefix.size(), Prefix) == 0) FFailWhy.erase(0, Prefix.size());
  // No socket at all on the main connection: no close follows.
  if (FFailCode != TClientError::NoSocket || FClient.IsConnected()) return;
  Report(ConnectFailed(FTargetHost, FTargetPort, FFailWhy));
  FEndTold = true;
  SetState(TConnectionState::Offline);
}

void TSignIn::SetState(TConnectionState State) {
  FState = State;
  FPlatform.StatusBar1().SetPanelText(State == TConnectionState::Online       ? TextOnline()
                                      : State == TConnectionState::Connecting ? TextConnecting()
                                                                              : TextOffline());
}

void TSignIn::Report(const TSignInReport& R) {
  if (!FReported.insert(R.Key).second) return;
  FPlatform.StatusBar1().ShowNotice(TNoticeLevel::Warning, R.Text, R.LogText);
}

}  // namespace mrimbot
