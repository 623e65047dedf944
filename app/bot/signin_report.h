#pragma once

// What a failed or ended sign-in tells the operator: a Windows-1251 text for
// the window's status bar and a UTF-8 line for the service's log, each
// naming the server (host:port) and what went wrong, and a key so that the
// same trouble is told once, not at every try.

#include <cstdint>
#include <string>

#include "app/signin/tcp_client.h"

namespace mrimbot {

struct TSignInReport {
  std::string Key;
  std::string Text;     // Windows-1251, for the status bar
  std::string LogText;  // UTF-8, for the log
};

std::string HostPort(const std::string& Host, uint16_t Port);

// The redirect query got no answer from Target ("host:port").
TSignInReport RedirectFailed(const std::string& Target, TTcpFailure Failure, int Errno);
// The main connection to Host:Port never came up; Why: the component's
// reason, if it gave one.
TSignInReport ConnectFailed(const std::string& Host, uint16_t Port, const std::string& Why = {});
// It came up but closed before the contact list had arrived.
TSignInReport SignInCut(const std::string& Target);
// It came up but the contact list had not ended within TimeoutMs.
TSignInReport SignInTimedOut(const std::string& Target, int TimeoutMs);
// A signed-in connection ended.
TSignInReport ConnectionLost(const std::string& Target);
// The server refused the login; Reason: its words, Windows-1251, as sent.
TSignInReport SignInRefused(const std::string& Reason);
// The sign-in's handler raised (Text: what it raised, Windows-1251).
TSignInReport SignInRaised(const std::string& Text);

}  // namespace mrimbot
