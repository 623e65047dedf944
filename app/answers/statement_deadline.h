#pragma once

// A client-side time limit on the statements of one PostgreSQL connection.
// The server's own statement_timeout stops a slow or locked statement, but
// a server that does not answer at all (stopped, its host gone without a
// word) would hold the main thread, and with it SIGTERM, for ever: past the
// limit the connection's socket is shut down, the statement fails at once,
// and the store starts over on a fresh connection.

#include <QString>

namespace mrimbot {

class TStatementDeadline {
 public:
  // Arms the limit for the statements run while this object lives; LimitMs
  // <= 0, or a connection that is not PostgreSQL, arms nothing. One
  // statement at a time: every lookup runs on the main thread.
  TStatementDeadline(const QString& ConnectionName, int LimitMs);
  // The same for a connection of our own, by its socket.
  TStatementDeadline(int Socket, int LimitMs);
  ~TStatementDeadline();
  TStatementDeadline(const TStatementDeadline&) = delete;
  TStatementDeadline& operator=(const TStatementDeadline&) = delete;

  // True when the limit ran out and the connection was cut.
  bool Expired() const;
  // The reason for a failed statement: the driver's, or that the server did
  // not answer in time.
  QString Explain(const QString& DriverError) const;

  // For a signal handler (async-signal-safe): shuts the socket of the
  // statement under way down at once, so a stop does not wait for a server
  // that does not answer until the limit runs out. At worst, in a race with
  // the statement's end, it shuts down a socket the stop is about to close.
  static void CutForStop();

  // How long past the server's own limit the client waits before it cuts:
  // a server that answers at all has reported its timeout by then.
  static constexpr int GraceMs = 500;

 private:
  unsigned long long FTicket = 0;
  int FLimitMs = 0;
};

}  // namespace mrimbot
