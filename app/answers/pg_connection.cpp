/*
 * Runs libpq's non-blocking calls behind a small state machine: Closed, Connecting, Ready, and
 * back to Closed when the link fails. A connect is started, then polled until the handshake and
 * one pipeline of settings and prepared statements are through; only then are commands and batches
 * taken. One-off commands read results until libpq has no more, while batches go out as a pipeline
 * and are collected slot by slot, either by polling or by a blocking wrapper over the same polls.
 * Each wait ends at a deadline on one monotonic clock. A broken link or a missed deadline closes
 * the connection, while a statement the server refuses leaves it usable.
 */
#include "app/answers/pg_connection.h"

#include <QCoreApplication>

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <vector>

namespace mrimbot {
namespace {

// The steady clock keeps deadlines right when the system time is changed.
long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A value in a connection string: quoted, with its quotes and backslashes
// escaped, so a password or name can hold anything.
void AppendValue(std::string& Out, const char* Key, const QString& Value) {
  // An empty setting is left out, so libpq falls back to its own default for that key.
  if (Value.isEmpty()) return;
  Out += Key;
  Out += "='";
  for (const char C : Value.toStdString()) {
    // For example, the value a'b\c goes out as 'a\'b\\c'.
    if (C == '\'' || C == '\\') Out += '\\';
    Out += C;
  }
  Out += "' ";
}

// The text is copied out of libpq's buffer, so it outlives the connection. The fallback keeps a
// failure from showing an empty reason.
QString LibpqError(pg_conn* Conn) {
  QString Why = QString::fromUtf8(Conn != nullptr ? PQerrorMessage(Conn) : "").trimmed();
  return Why.isEmpty() ? QCoreApplication::translate("Database",
                                                     "the connection to the database server failed")
                       : Why;
}

QString ResultError(const PGresult* R) {
  return QString::fromUtf8(PQresultErrorMessage(R)).trimmed();
}

// Waits until Fd is readable (or writable too, when Write) or DeadlineMs
// has passed; false on the deadline. Looks at least once, so a deadline
// already past still sees what is there.
bool WaitFd(int Fd, bool Write, long long DeadlineMs) {
  // The time left is worked out anew on each turn, so a signal that interrupts poll neither ends
  // the wait early nor lengthens it.
  for (;;) {
    const long long Left = std::max(DeadlineMs - NowMs(), 0LL);
    pollfd P{Fd, static_cast<short>(POLLIN | (Write ? POLLOUT : 0)), 0};
    const int N = ::poll(&P, 1, static_cast<int>(std::min<long long>(Left, 1 << 30)));
    // An error or hang-up on the socket counts as an event too, so true means "let libpq look",
    // not that data is there.
    if (N > 0) return true;
    if (N < 0 && errno != EINTR) return true;  // libpq's next call reports the fault
    if (N == 0 && Left == 0) return false;
  }
}

// Declared text, a binary value is its bytes; other types are cast from it
// in the statement.
std::vector<Oid> TextTypes(int Params) {
  constexpr Oid TextOid = 25;
  return std::vector<Oid>(static_cast<std::size_t>(std::max(Params, 0)), TextOid);
}

// Copies each cell, so the caller may clear R right after. A command that returns no rows gives
// zero columns and no cells.
TPgRows RowsOf(const PGresult* R) {
  TPgRows Rows;
  const int N = PQntuples(R);
  Rows.Columns = PQnfields(R);
  Rows.Cells.reserve(static_cast<std::size_t>(N) * static_cast<std::size_t>(Rows.Columns));
  for (int Row = 0; Row < N; ++Row)
    for (int Col = 0; Col < Rows.Columns; ++Col) {
      if (PQgetisnull(R, Row, Col)) {
        Rows.Cells.emplace_back(std::nullopt);
      } else {
        // The length comes from libpq rather than from a search for the ending NUL.
        Rows.Cells.emplace_back(std::string(PQgetvalue(R, Row, Col),
                                            static_cast<std::size_t>(PQgetlength(R, Row, Col))));
      }
    }
  return Rows;
}

}  // namespace

TPgConnection::~TPgConnection() {
  Close();
}

std::string TPgConnection::ConnInfo(const TDatabaseSettings& S) {
  std::string Out;
  AppendValue(Out, "host", S.Host);
  if (S.Port > 0) AppendValue(Out, "port", QString::number(S.Port));
  AppendValue(Out, "dbname", S.Database);
  AppendValue(Out, "user", S.User);
  // The options come last because libpq takes the last value given for a key, so they override the
  // fields above. "a=1;b=2" is added as "a=1 b=2".
  AppendValue(Out, "password", S.Password);
  // Qt's driver takes its options as key=value pairs split by ';'.
  Out += QString(S.Options).replace(QLatin1Char(';'), QLatin1Char(' ')).toStdString();
  return Out;
}

// Can be called at any time and more than once. It also drops a batch under way; the limits stay
// until the next StartConnect sets them.
void TPgConnection::Close() {
  if (FConn != nullptr) PQfinish(FConn);
  FBatchPending = false;
  FConn = nullptr;
  FState = TState::Closed;
  FSetupSent = false;
}

int TPgConnection::Socket() const {
  return FConn != nullptr ? PQsocket(FConn) : -1;
}

// Returns false so that callers can fail in one statement. Why is stored before Close, and callers
// have already copied it out of libpq's memory, which PQfinish frees.
bool TPgConnection::Fail(const QString& Why, QString& Error) {
  Error = Why;
  Close();
  return false;
}

bool TPgConnection::StartConnect(const TDatabaseSettings& Settings, QString& Error,
                                 std::vector<TStatement> Statements) {
  // An object can be reused: the old session goes first, and with it its prepared statements. The
  // new one has just those passed here.
  Close();
  FStatements = std::move(Statements);
  FStatementTimeoutMs = std::max(Settings.StatementTimeoutMs, 0);
  FOwnTimeout = Settings.Options.contains(QLatin1String("statement_timeout"));
  // With a statement limit of 5000 the client waits 5000 plus GraceMs; with 0 it waits
  // DefaultLimitMs, 10000.
  FLimitMs = FStatementTimeoutMs > 0 ? FStatementTimeoutMs + GraceMs : DefaultLimitMs;
  FConn = PQconnectStart(ConnInfo(Settings).c_str());
  if (FConn == nullptr)
    return Fail(QCoreApplication::translate("Database", "out of memory for a connection"), Error);
  // PQconnectStart hands back an object even when it fails at once, for instance on a bad
  // connection string; that object must still be freed, which Fail does.
  if (PQstatus(FConn) == CONNECTION_BAD) return Fail(LibpqError(FConn), Error);
  FState = TState::Connecting;
  // A connect gets the same time as a statement, at least a few seconds:
  // a server under load may take a while to start a session.
  FConnectDeadlineMs = NowMs() + std::max(FLimitMs, MinConnectMs);
  FPoll = PGRES_POLLING_WRITING;  // libpq's rule: first wait until the socket is writable
  return true;
}

// Works in two phases told apart by FSetupSent: first libpq's handshake, then the answers to the
// setup pipeline. When WaitMs runs out before the connect's own deadline, the state stays
// Connecting and the caller polls again.
TPgConnection::TState TPgConnection::PollConnect(int WaitMs, QString& Error) {
  if (FState != TState::Connecting) return FState;
  const long long WaitEnd = std::min(NowMs() + std::max(WaitMs, 0), FConnectDeadlineMs);
  for (;;) {
    // The socket is asked for on each turn, since libpq may switch to another one while it tries
    // further addresses.
    if (!WaitFd(PQsocket(FConn), FPoll == PGRES_POLLING_WRITING, WaitEnd)) {
      if (NowMs() >= FConnectDeadlineMs)
        Fail(QCoreApplication::translate(
                 "Database", "the database server did not accept the connection within %1 ms")
                 .arg(std::max(FLimitMs, MinConnectMs)),
             Error);
      return FState;
    }
    if (!FSetupSent) {
      FPoll = PQconnectPoll(FConn);
      if (FPoll == PGRES_POLLING_FAILED) {
        Fail(LibpqError(FConn), Error);
        return FState;
      }
      // PQconnectPoll may be called again only after the socket is ready in the direction it just
      // asked for, hence the way back through WaitFd.
      if (FPoll != PGRES_POLLING_OK) continue;
      if (!SendSetup()) {
        Fail(LibpqError(FConn), Error);
        return FState;
      }
      FSetupSent = true;
      FPoll = PGRES_POLLING_READING;
      continue;
    }
    if (PQflush(FConn) < 0 || !PQconsumeInput(FConn)) {
      Fail(LibpqError(FConn), Error);
      return FState;
    }
    // An idle libpq is not busy and keeps returning null, so two nulls in a row end the loop
    // instead of spinning. One null only separates two statements.
    int Ends = 0;
    while (!PQisBusy(FConn) && Ends < 2) {
      PGresult* R = PQgetResult(FConn);
      if (R == nullptr) {  // the end of one statement's results
        ++Ends;
        continue;
      }
      Ends = 0;
      const ExecStatusType S = PQresultStatus(R);
      const QString Why = ResultError(R);
      PQclear(R);
      // The sync result comes after those of all the settings and prepares, so reaching it means
      // each succeeded. Pipeline mode must be left here, because Command and Prepare work outside
      // it.
      if (S == PGRES_PIPELINE_SYNC) {
        if (!PQexitPipelineMode(FConn)) {
          Fail(LibpqError(FConn), Error);
          return FState;
        }
        FState = TState::Ready;
        return FState;
      }
      // One refused setting or prepare fails the whole connect. The first error is the one
      // reported, as those behind it would only say that the pipeline was aborted.
      if (S != PGRES_COMMAND_OK) {
        Fail(Why, Error);
        return FState;
      }
    }
  }
}

bool TPgConnection::SendSetup() {
  PQsetnonblocking(FConn, 1);
  if (!PQenterPipelineMode(FConn)) return false;
  // The server stops a statement past the limit itself; the client's wait
  // is only for a server that does not answer at all. The statements are
  // prepared in the same round trip, so a ready connection needs no more.
  std::vector<std::string> Settings = {"set client_encoding = 'UTF8'",
                                       "set client_min_messages = warning"};
  // An operator who set a statement_timeout of their own in the options
  // keeps theirs.
  if (FStatementTimeoutMs > 0 && !FOwnTimeout)
    Settings.push_back("set statement_timeout = " + std::to_string(FStatementTimeoutMs));
  // These calls use the extended protocol, which takes one command per string, so each setting is
  // sent on its own.
  for (const std::string& Sql : Settings)
    if (!PQsendQueryParams(FConn, Sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0))
      return false;
  for (const TStatement& St : FStatements) {
    const std::vector<Oid> Types = TextTypes(St.Params);
    if (!PQsendPrepare(FConn, St.Name.c_str(), St.Sql.c_str(), St.Params, Types.data()))
      return false;
  }
  // The sync has the server send its answers, and its own result is the end mark PollConnect looks
  // for.
  return PQpipelineSync(FConn) && PQflush(FConn) >= 0;
}

bool TPgConnection::Connect(const TDatabaseSettings& Settings, int WaitMs, QString& Error,
                            std::vector<TStatement> Statements) {
  if (!StartConnect(Settings, Error, std::move(Statements))) return false;
  // The watchdog cuts the wait at WaitMs, a stop (SIGTERM) at once.
  const TStatementDeadline Deadline(PQsocket(FConn), WaitMs - GraceMs);
  // This replaces the deadline StartConnect set, so WaitMs decides even when it is below
  // MinConnectMs. A WaitMs of 2000 gives up after 3000 at the latest.
  const long long End = NowMs() + WaitMs + BackstopMs;
  FConnectDeadlineMs = End;
  while (FState == TState::Connecting) {
    const long long Left = End - NowMs();
    if (Left <= 0)
      return Fail(QCoreApplication::translate("Database", "no connection within %1 ms").arg(WaitMs),
                  Error);
    PollConnect(static_cast<int>(Left), Error);
  }
  if (FState != TState::Ready) Error = Deadline.Explain(Error);
  return FState == TState::Ready;
}

// PQflush gives 0 when all is sent, 1 when some is left and -1 on failure; only 1 leads to the
// wait.
bool TPgConnection::Flush(long long DeadlineMs, QString& Error) {
  for (;;) {
    const int F = PQflush(FConn);
    if (F == 0) return true;
    if (F < 0) return Fail(LibpqError(FConn), Error);
    // The server may be writing to us while we write to it: read meanwhile
    // so neither side's buffers fill up.
    if (!WaitFd(PQsocket(FConn), true, DeadlineMs))
      return Fail(
          QCoreApplication::translate("Database", "the database server did not answer within %1 ms")
              .arg(FLimitMs),
          Error);
    if (!PQconsumeInput(FConn)) return Fail(LibpqError(FConn), Error);
  }
}

// Once PQisBusy is false, PQgetResult returns without blocking, which is what keeps ReadResults
// within its deadline.
bool TPgConnection::AwaitResult(long long DeadlineMs, QString& Error) {
  while (PQisBusy(FConn)) {
    if (!WaitFd(PQsocket(FConn), false, DeadlineMs))
      return Fail(
          QCoreApplication::translate("Database", "the database server did not answer within %1 ms")
              .arg(FLimitMs),
          Error);
    if (!PQconsumeInput(FConn)) return Fail(LibpqError(FConn), Error);
  }
  return true;
}

// Reads up to the null result, as libpq takes no new command before that. False can mean two
// things: the link failed and is closed, or a statement was refused and the connection is still
// Ready.
bool TPgConnection::ReadResults(TPgRows* Last, QString& Error, long long DeadlineMs) {
  QString Failed;
  for (;;) {
    if (!AwaitResult(DeadlineMs, Error)) return false;
    PGresult* R = PQgetResult(FConn);
    if (R == nullptr) break;
    const ExecStatusType S = PQresultStatus(R);
    if (S == PGRES_TUPLES_OK || S == PGRES_COMMAND_OK) {
      // Each success overwrites the one before, so after "select 1; set x = 2" Last holds no rows.
      if (Last != nullptr) *Last = RowsOf(R);
    } else if (Failed.isEmpty()) {
      Failed = ResultError(R);
    }
    PQclear(R);
    // In a copy state PQgetResult would return the same status again and again, so the loop would
    // never reach its null.
    if (S == PGRES_COPY_IN || S == PGRES_COPY_OUT || S == PGRES_COPY_BOTH)
      return Fail(QCoreApplication::translate("Database", "unexpected copy from the server"),
                  Error);
  }
  if (PQstatus(FConn) == CONNECTION_BAD) return Fail(LibpqError(FConn), Error);
  if (!Failed.isEmpty()) {
    Error = Failed;
    return false;
  }
  return true;
}

// The name lives as long as the session: after a reconnect it is gone unless it was among
// StartConnect's statements. Calling this while a batch is pending closes the connection and loses
// the batch.
bool TPgConnection::Prepare(const std::string& Name, const std::string& Sql, int Params,
                            QString& Error) {
  if (FState != TState::Ready)
    return Fail(QCoreApplication::translate("Database", "not connected"), Error);
  if (FBatchPending)
    return Fail(QCoreApplication::translate("Database", "a batch is still under way"), Error);
  const long long Deadline = NowMs() + FLimitMs + BackstopMs;
  const std::vector<Oid> Types = TextTypes(Params);
  if (!PQsendPrepare(FConn, Name.c_str(), Sql.c_str(), static_cast<int>(Types.size()),
                     Types.data()))
    return Fail(LibpqError(FConn), Error);
  const TStatementDeadline Cut(PQsocket(FConn), FLimitMs - GraceMs);
  if (Flush(Deadline, Error) && ReadResults(nullptr, Error, Deadline)) return true;
  Error = Cut.Explain(Error);
  return false;
}

// PQsendQuery uses the simple protocol, which is why Sql may hold several statements split by
// semicolons. It must not run in pipeline mode, hence the check for a pending batch.
bool TPgConnection::Command(const std::string& Sql, QString& Error, TPgRows* Result) {
  if (FState != TState::Ready)
    return Fail(QCoreApplication::translate("Database", "not connected"), Error);
  if (FBatchPending)
    return Fail(QCoreApplication::translate("Database", "a batch is still under way"), Error);
  const long long Deadline = NowMs() + FLimitMs + BackstopMs;
  if (!PQsendQuery(FConn, Sql.c_str())) return Fail(LibpqError(FConn), Error);
  const TStatementDeadline Cut(PQsocket(FConn), FLimitMs - GraceMs);
  if (Flush(Deadline, Error) && ReadResults(Result, Error, Deadline)) return true;
  Error = Cut.Explain(Error);
  return false;
}

bool TPgConnection::Exec(const std::string& Name, const std::vector<std::string_view>& Params,
                         TPgRows& Result, QString& Error) {
  std::vector<TPgRows> Results;
  if (!ExecBatch(Name, {Params}, Results, Error)) return false;
  // One set of parameters makes exactly one slot, so front() exists once ExecBatch succeeds. The
  // statement's own error is turned into a false return here, with the connection left open.
  Result = std::move(Results.front());
  if (!Result.Error.isEmpty()) {
    Error = Result.Error;
    return false;
  }
  return true;
}

bool TPgConnection::ExecBatch(const std::string& Name,
                              const std::vector<std::vector<std::string_view>>& Params,
                              std::vector<TPgRows>& Results, QString& Error) {
  Results.clear();
  if (!SendBatch(Name, Params, Error)) return false;
  const TStatementDeadline Cut(PQsocket(FConn), FLimitMs - GraceMs);
  // The batch's own deadline moves back by BackstopMs, so the watchdog acts first. Once it has
  // passed, PollBatch fails rather than returning Pending, which ends the loop.
  FBatchDeadlineMs += BackstopMs;
  const long long Deadline = FBatchDeadlineMs;
  for (;;) {
    switch (PollBatch(static_cast<int>(std::max(Deadline - NowMs(), 0LL)), Results, Error)) {
      case TBatch::Done:
        return true;
      case TBatch::Failed:
        Error = Cut.Explain(Error);
        return false;
      case TBatch::Pending:
        break;
    }
  }
}

bool TPgConnection::SendBatch(const std::string& Name,
                              const std::vector<std::vector<std::string_view>>& Params,
                              QString& Error) {
  if (FState != TState::Ready)
    return Fail(QCoreApplication::translate("Database", "not connected"), Error);
  if (FBatchPending)
    return Fail(QCoreApplication::translate("Database", "a batch is still under way"), Error);
  FBatchDeadlineMs = NowMs() + FLimitMs;
  // One slot per set, in order, so Results[i] belongs to Params[i] even when some fail. With no
  // sets only the sync is sent, and the batch ends with empty Results.
  FBatch.assign(Params.size(), TPgRows{});
  FBatchIndex = 0;
  if (!PQenterPipelineMode(FConn)) return Fail(LibpqError(FConn), Error);
  std::vector<const char*> Values;
  std::vector<int> Lengths, Formats;
  for (const auto& Set : Params) {
    Values.clear();
    Lengths.clear();
    for (const std::string_view V : Set) {
      // libpq reads a null pointer as SQL NULL, so a default-made view is sent as an empty string
      // instead.
      Values.push_back(V.data() != nullptr ? V.data() : "");
      Lengths.push_back(static_cast<int>(V.size()));
    }
    // Binary: the bytes are the value, with no text form to parse or end.
    Formats.assign(Set.size(), 1);
    // libpq copies the values into its send buffer, so the views need to live only until this
    // returns. The final 0 asks for results as text.
    if (!PQsendQueryPrepared(FConn, Name.c_str(), static_cast<int>(Set.size()), Values.data(),
                             Lengths.data(), Formats.data(), 0))
      return Fail(LibpqError(FConn), Error);
  }
  // One sync covers the whole batch, so after a failure the server skips the rest. If the second
  // of three sets fails, the slots hold rows, its error, and "not run".
  if (!PQpipelineSync(FConn) || PQflush(FConn) < 0) return Fail(LibpqError(FConn), Error);
  FBatchPending = true;
  return true;
}

TPgConnection::TBatch TPgConnection::PollBatch(int WaitMs, std::vector<TPgRows>& Results,
                                               QString& Error) {
  if (!FBatchPending) {
    Fail(QCoreApplication::translate("Database", "no batch under way"), Error);
    return TBatch::Failed;
  }
  const auto Broken = [&](const QString& Why) {
    FBatchPending = false;
    Fail(Why, Error);
    return TBatch::Failed;
  };
  // The earlier of the caller's wait and the batch's limit ends this call; only the second one
  // breaks the connection.
  const long long WaitEnd = std::min(NowMs() + std::max(WaitMs, 0), FBatchDeadlineMs);
  for (;;) {
    const int Flushed = PQflush(FConn);
    // Input is read before any deadline is checked, so an answer that has already arrived counts
    // even when the caller polls late.
    if (Flushed < 0 || !PQconsumeInput(FConn)) return Broken(LibpqError(FConn));
    int Ends = 0;
    while (!PQisBusy(FConn) && Ends < 2) {
      PGresult* R = PQgetResult(FConn);
      if (R == nullptr) {
        // Each statement's results end with a null result; the sync's own
        // result, after the last, closes the batch.
        if (FBatchIndex < FBatch.size()) ++FBatchIndex;
        ++Ends;
        continue;
      }
      Ends = 0;
      const ExecStatusType S = PQresultStatus(R);
      if (S == PGRES_PIPELINE_SYNC) {
        PQclear(R);
        FBatchPending = false;
        if (!PQexitPipelineMode(FConn)) return Broken(LibpqError(FConn));
        // The caller's Results change only here; a Pending or Failed poll leaves them as they
        // were.
        Results = std::move(FBatch);
        FBatch.clear();
        return TBatch::Done;
      }
      // Keeps the index below within FBatch should a result come after the last statement's end.
      if (FBatchIndex >= FBatch.size()) {
        PQclear(R);
        return Broken(
            QCoreApplication::translate("Database", "the server answered more than was asked"));
      }
      TPgRows& Rows = FBatch[FBatchIndex];
      if (S == PGRES_TUPLES_OK || S == PGRES_COMMAND_OK) {
        Rows = RowsOf(R);
      } else if (S == PGRES_PIPELINE_ABORTED) {
        Rows.Error = QCoreApplication::translate(
            "Database", "not run: an earlier statement of the batch failed");
      } else {
        Rows.Error = ResultError(R);
      }
      PQclear(R);
    }
    if (PQstatus(FConn) == CONNECTION_BAD) return Broken(LibpqError(FConn));
    // Writability is asked for only while part of the batch is unsent; an idle socket is nearly
    // always writable, and the loop would spin.
    if (!WaitFd(PQsocket(FConn), Flushed == 1, WaitEnd)) {
      if (NowMs() >= FBatchDeadlineMs)
        return Broken(QCoreApplication::translate("Database",
                                                  "the database server did not answer within %1 ms")
                          .arg(FLimitMs));
      return TBatch::Pending;
    }
  }
}

// Also returns notifications libpq set aside while reading other answers. Names come in order of
// arrival, and a channel notified twice is listed twice; payloads are dropped.
bool TPgConnection::TakeNotifications(std::vector<std::string>& Channels, QString& Error) {
  Channels.clear();
  if (FState != TState::Ready)
    return Fail(QCoreApplication::translate("Database", "not connected"), Error);
  if (!PQconsumeInput(FConn)) return Fail(LibpqError(FConn), Error);
  while (PGnotify* N = PQnotifies(FConn)) {
    Channels.emplace_back(N->relname);
    PQfreemem(N);
  }
  return true;
}

}  // namespace mrimbot
