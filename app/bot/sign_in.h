#pragma once

// TSignIn: the bot's sign-in as a state machine of its own. A press of the
// sign-in button (or an automatic try) asks the redirect server, hands the
// main server's address to the component and connects; the component's
// events then drive the greeting, the login and the contact list, and every
// way the attempt ends is told once on the status bar. TForm1's handlers
// pass each event on here.

#include <cstdint>
#include <set>
#include <string>

#include "app/bot/platform.h"
#include "client/mail_client.h"

namespace mrimbot {

class TTcpClient;
struct TSignInReport;

// What the status panel says about the main connection.
enum class TConnectionState { Offline, Connecting, Online };

class TSignIn {
 public:
  // Redirect: the bot's own client for the redirect query. Dialogs: where
  // the operator's success box goes.
  TSignIn(TMailClient& Client, TTcpClient& Redirect, IFormPlatform& Platform, IDialogs& Dialogs);

  // The sign-in button's work; a port in the redirect answer that does not
  // convert raises EBotError. Who asked is what SetAutomatic said last.
  void Press();
  // An automatic try reports its success and trouble on the status bar,
  // never in a box; the operator's press clears it.
  void SetAutomatic(bool Automatic) { FAutomatic = Automatic; }
  // Press is waiting for its redirect query.
  bool Waiting() const { return FInSignIn; }
  // The operator's press is past its redirect query and its connection is
  // being made (or its socket is still being opened).
  bool OperatorsUnderWay() const { return FState == TConnectionState::Connecting && !FAutomatic; }
  TConnectionState State() const { return FState; }
  // Tells what an automatic try raised (Text: Windows-1251).
  void ReportRaised(const std::string& Text);

  // The component's events, as TForm1's handlers pass them on.
  void RequestHost();
  void Connected();
  void Hello();
  void ContactListEnded();
  void Disconnected();
  void Rejected(const std::string& Reason);
  void LoggedOut();
  void Failed();

 private:
  // The redirect query, then the connection; false when the program is
  // closing and nothing was started.
  bool AskAndConnect();
  // Connect, remembering where to, so that its end can be told.
  void ConnectMain();
  void SetState(TConnectionState State);
  // Once per kind of trouble until a sign-in completes.
  void Report(const TSignInReport& Report);

  TMailClient& FClient;
  TTcpClient& FRedirect;
  IFormPlatform& FPlatform;
  IDialogs& FDialogs;
  TConnectionState FState = TConnectionState::Offline;
  bool FAutomatic = false;                      // the sign-in under way was not the button's
  bool FInSignIn = false;                       // Press is waiting for the redirect query
  bool FConnectSeen = false;                    // the current main connection came up
  bool FEndTold = false;                        // its end has been told (rejected, logged out)
  TClientError FFailCode = TClientError::None;  // the component's error on it, if any,
  std::string FFailWhy;                         // and why (without the server's address)
  bool FAbandoning = false;                     // the pending connection was dropped for a new try
  std::string FTargetHost;                      // where the current main connection goes
  uint16_t FTargetPort = 0;
  std::set<std::string> FReported;
};

}  // namespace mrimbot
