#pragma once

// TTcpClient: the bot's own blocking TCP client, used once per sign-in to ask
// the redirect server for the main server's address (one line).

#include <atomic>
#include <cstddef>
#include <string>

namespace mrimbot {

// Why the last Open or ReceiveLn gave nothing.
enum class TTcpFailure {
  None,
  NoHost,       // RemoteHost is empty
  BadPort,      // RemotePort is not a port number
  NotResolved,  // the name lookup found no IPv4 address
  Refused,      // nobody listens there
  TimedOut,     // no connection, or no line, within TimeoutMs
  Closed,       // the peer closed before sending anything
  Cancelled,    // Cancel() was called
  Other,        // another system error: FailureErrno()
};

class TTcpClient {
 public:
  TTcpClient();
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

  // Why the last Open or ReceiveLn came back empty-handed; reset by Open.
  TTcpFailure Failure() const { return FFailure; }
  int FailureErrno() const { return FFailureErrno; }

  // Thread-safe: ends a connection attempt or a line read in progress on
  // another thread at once (the waiting thread is woken), and every later
  // one until ClearCancel. A name lookup in progress is not interrupted.
  void Cancel();
  void ClearCancel();

 private:
  void Fail(TTcpFailure Failure, int Errno = 0);
  bool WaitFor(short Events, int Sock, long long DeadlineMs);

  int FSock = -1;
  int FWake = -1;  // eventfd that Cancel writes
  std::atomic<bool> FCancelled{false};
  TTcpFailure FFailure = TTcpFailure::None;
  int FFailureErrno = 0;
  std::string FPending;  // bytes read past the last separator
};

}  // namespace mrimbot
