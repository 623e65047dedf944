#pragma once
// What the simulator does with the bot: prints what happens on the servers
// and turns typed lines into incoming messages.

#include <cstdint>
#include <string>

class TFakeMainServer;

// Writes one line (or several, for multi-line texts) to stdout at once;
// safe from any thread.
void PrintLine(const std::string& Utf8);

class TSimSession {
 public:
  // Verbose: also a line for each connection and hello, not only for each
  // sign-in.
  TSimSession(TFakeMainServer& Server, std::string Sender, bool EchoInput, bool Verbose = false);

  // Hooks the printing of connections, logins and the bot's messages into Server.
  void Attach();

  // One line from the terminal, UTF-8, without its line end. Returns false on
  // "/quit".
  bool HandleLine(std::string Line);

 private:
  TFakeMainServer& FServer;
  std::string FSender;  // UTF-8, as typed
  bool FEchoInput;
  bool FVerbose;
  uint32_t FNextMsgId = 1;
};
