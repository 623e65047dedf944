#pragma once

// A PostgreSQL connection of our own over libpq, for the lookups a bot runs
// on every message. Qt's driver sends each prepared query as a text EXECUTE
// that the server parses anew and that ends at a NUL byte; here statements
// are prepared once, parameters travel as bytes beside the statement, and
// the lookups of one batch go out together in one round trip (pipeline
// mode). Every wait on the server is bounded: the socket is non-blocking,
// a connect is started and then advanced without blocking, and a server
// that does not answer within the limit costs the connection, never more
// than that one wait.

#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/answers/statement_deadline.h"
#include "app/settings/settings.h"

struct pg_conn;

namespace mrimbot {

// The rows of one statement's result, as text.
struct TPgRows {
  int Columns = 0;
  std::vector<std::optional<std::string>> Cells;  // row-major; nullopt is SQL NULL
  QString Error;                                  // this statement's own failure, if any

  int Rows() const { return Columns > 0 ? static_cast<int>(Cells.size()) / Columns : 0; }
  const std::optional<std::string>& At(int Row, int Column) const {
    return Cells[static_cast<std::size_t>(Row) * static_cast<std::size_t>(Columns) +
                 static_cast<std::size_t>(Column)];
  }
};

class TPgConnection {
 public:
  enum class TState { Closed, Connecting, Ready };

  TPgConnection() = default;
  ~TPgConnection();
  TPgConnection(const TPgConnection&) = delete;
  TPgConnection& operator=(const TPgConnection&) = delete;

  // libpq's connection string for Settings: host, port, database, user and
  // password quoted, then the extra options (Qt's "key=value;key=value").
  static std::string ConnInfo(const TDatabaseSettings& Settings);

  // A statement prepared as part of the connect: Params parameters ($1..$N),
  // each of type text (cast it in Sql where another is meant).
  struct TStatement {
    std::string Name, Sql;
    int Params = 0;
  };

  // Starts connecting; returns at once (a host given by name is resolved
  // first, which a numeric address skips). The server's statement_timeout
  // becomes Settings.StatementTimeoutMs; the client waits that long plus a
  // grace for any answer (a default limit when it is 0). Statements are
  // prepared in the connect's last round trip: a ready connection has them.
  bool StartConnect(const TDatabaseSettings& Settings, QString& Error,
                    std::vector<TStatement> Statements = {});
  // Advances the connect under way, waiting at most WaitMs (0: not at all)
  // for the server. Closed with Error once it failed or the connect has
  // taken longer than its own limit.
  TState PollConnect(int WaitMs, QString& Error);
  // StartConnect, then PollConnect until ready, failed, or WaitMs is gone.
  bool Connect(const TDatabaseSettings& Settings, int WaitMs, QString& Error,
               std::vector<TStatement> Statements = {});

  TState State() const { return FState; }
  bool IsReady() const { return FState == TState::Ready; }
  void Close();
  // The connection's socket while connecting or ready, else -1.
  int Socket() const;

  // Prepares Sql under Name for Exec and ExecBatch, with Params parameters
  // ($1..$N), each of type text (cast it in Sql where another is meant).
  bool Prepare(const std::string& Name, const std::string& Sql, int Params, QString& Error);
  // Runs the prepared statement Name once per set of parameters, all sent
  // before any answer is read. Each parameter is sent as its bytes (text in
  // the server's client encoding; a NUL is refused by the server, as text
  // never holds one). False when the connection failed (it is closed then;
  // Error says why); a statement that failed on its own says so in its
  // result's Error and the others still run.
  bool ExecBatch(const std::string& Name, const std::vector<std::vector<std::string_view>>& Params,
                 std::vector<TPgRows>& Results, QString& Error);
  bool Exec(const std::string& Name, const std::vector<std::string_view>& Params, TPgRows& Result,
            QString& Error);

  // ExecBatch in two halves, for a caller that must not wait: SendBatch
  // writes the batch (what the socket does not take yet goes with the
  // polls); PollBatch reads what has come, waiting at most WaitMs (0: not
  // at all). Failed closes the connection, as ExecBatch does; Done fills
  // Results. One batch at a time.
  enum class TBatch { Pending, Done, Failed };
  bool SendBatch(const std::string& Name, const std::vector<std::vector<std::string_view>>& Params,
                 QString& Error);
  TBatch PollBatch(int WaitMs, std::vector<TPgRows>& Results, QString& Error);
  bool BatchPending() const { return FBatchPending; }
  // One or more statements without parameters (set, listen, begin...); the
  // last one's rows in Result when given.
  bool Command(const std::string& Sql, QString& Error, TPgRows* Result = nullptr);

  // Channels of the notifications that arrived (LISTEN), read from what the
  // socket already holds, without waiting. False when the connection broke.
  bool TakeNotifications(std::vector<std::string>& Channels, QString& Error);

  // The client's own wait for one answer, in milliseconds.
  int LimitMs() const { return FLimitMs; }

  // How long past the server's own limit the client waits: a server that
  // answers at all has reported its timeout by then.
  static constexpr int GraceMs = TStatementDeadline::GraceMs;
  // A call that waits is cut by the statement deadline's watchdog (which a
  // stop cuts at once too); its own poll gives up this much later, should
  // the watchdog not get to it.
  static constexpr int BackstopMs = 1000;
  // The client's wait when no statement limit is set.
  static constexpr int DefaultLimitMs = 10000;
  // A connect gets at least this long: a server under load may take a
  // while to start a session.
  static constexpr int MinConnectMs = 3000;

 private:
  bool Fail(const QString& Why, QString& Error);
  bool SendSetup();
  // Sends what libpq holds and reads until a result is ready.
  bool Flush(long long DeadlineMs, QString& Error);
  bool AwaitResult(long long DeadlineMs, QString& Error);
  bool ReadResults(TPgRows* Last, QString& Error, long long DeadlineMs);

  pg_conn* FConn = nullptr;
  TState FState = TState::Closed;
  int FLimitMs = DefaultLimitMs;
  int FStatementTimeoutMs = 0;
  bool FOwnTimeout = false;  // the operator's options set one
  bool FSetupSent = false;
  int FPoll = 0;  // libpq's last PostgresPollingStatusType while connecting
  long long FConnectDeadlineMs = 0;
  std::vector<TStatement> FStatements;
  bool FBatchPending = false;
  long long FBatchDeadlineMs = 0;
  std::vector<TPgRows> FBatch;
  std::size_t FBatchIndex = 0;
};

}  // namespace mrimbot
