#pragma once

// TTcpClient: the bot's own blocking TCP client, used once per sign-in to ask
// the redirect server for the main server's address (one line).

#include <cstddef>
#include <string>

namespace mrimbot {

class TTcpClient {
 public:
  TTcpClient() = default;
  ~TTcpClient();
  TTcpClient(const TTcpClient&) = delete;
  TTcpClient& operator=(const TTcpClient&) = delete;

  std::string RemoteHost;          // host name or dotted IPv4 address
  std::string RemotePort = "443";  // decimal text
  // Limit for the connection attempt, and again for reading one line: the
  // caller (the window) is blocked all the while.
  int TimeoutMs = 10000;
  // A line longer than this ends here, as if the peer had closed: a redirect
  // answer is a few dozen bytes.
  std::size_t MaxLineBytes = 4096;

  // Resolves RemoteHost and connects, blocking. A failure (no such host, bad
  // port, refused, timed out) raises nothing and leaves Connected() false.
  void Open();
  bool Connected() const { return FSock >= 0; }

  // The bytes before the first Separator; the separator is consumed. When the
  // peer closes first, the bytes received until then. When the time limit
  // runs out first, the line counts as unanswered: the empty text.
  std::string ReceiveLn(char Separator = '\n');

  // Shuts the connection down both ways and closes it; harmless when not
  // connected. The client can be opened again afterwards.
  void Close();

 private:
  int FSock = -1;
  std::string FPending;  // bytes read past the last separator
};

}  // namespace mrimbot
