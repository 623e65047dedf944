#pragma once

// The bot's read-only connection to the answers database, shared by its
// lookup and the matcher's index reader: the one place that holds the SQLite
// handle, the batch read transaction and the data-version check. Whoever
// prepares statements on it registers a hook that drops them before the
// connection goes (after a failure the next Open() starts afresh).

#include <QObject>
#include <QSqlDatabase>
#include <QString>
#include <chrono>
#include <functional>
#include <utility>
#include <vector>

#include "app/answers/database.h"
#include "app/answers/sqlite_statement.h"
#include "app/settings/settings.h"

struct sqlite3;

namespace mrimbot {

class TAnswerConnection {
 public:
  // A batch of lookups shares one read transaction at most this long, so
  // rows the operator adds are seen even while messages never stop coming.
  static constexpr std::chrono::milliseconds kMaxBatch{50};

  TAnswerConnection(TDatabaseSettings Database, const QString& NamePrefix);
  ~TAnswerConnection();
  TAnswerConnection(const TAnswerConnection&) = delete;
  TAnswerConnection& operator=(const TAnswerConnection&) = delete;

  // Runs on every fresh connection before anything is prepared on it (a
  // tokenizer to register, pragmas); false fails the open.
  using TOpenHook = std::function<bool(const QSqlDatabase&, sqlite3*, QString&)>;
  void SetOpenHook(TOpenHook Hook) { FOpenHook = std::move(Hook); }
  // Runs before the connection is closed: statements on it must go first.
  // Whoever adds one removes it before it goes.
  int AddCloseHook(std::function<void()> Hook);
  void RemoveCloseHook(int Id);

  // Connects unless connected; Error says why not (with the likely cause of
  // an SQLite file that cannot be opened).
  bool Open(QString& Error);
  // Ends the batch, drops every statement (through the close hooks) and the
  // connection; the next Open() connects afresh.
  void Close();
  bool IsOpen() const { return FOpen; }
  // Counts the connections opened: a statement prepared under another
  // number is gone.
  unsigned Generation() const { return FGeneration; }

  const TDatabaseSettings& Settings() const { return FDatabase; }
  const QString& Name() const { return FName; }
  QSqlDatabase Database() const;
  TSqlEngine Engine() const { return FEngine; }
  // SQLite's handle, nullptr on another engine or while closed.
  sqlite3* Sqlite() const { return FSqlite; }

  // SQLite: starts the batch's read transaction unless one is open (a batch
  // older than kMaxBatch is ended first) and schedules its end for when the
  // event loop gets back to its queue. Reading the data version then takes
  // the batch's snapshot. Without a transaction every statement runs on its
  // own, which is no error.
  void BeginBatch();
  void EndBatch();
  bool InBatch() const { return FInBatch; }

  // SQLite's data version as of the batch: it changes whenever another
  // connection has committed to the file since. -1 when unknown (another
  // engine, no batch), when nothing read under it can be trusted later.
  long long DataVersion() const { return FInBatch ? FDataVersion : -1; }
  // Reads the data version now, outside any batch bookkeeping; -1 when it
  // cannot be read or on another engine.
  long long ReadDataVersion();

 private:
  void ScheduleEndBatch();

  TDatabaseSettings FDatabase;
  QString FName;
  bool FOpen = false;
  unsigned FGeneration = 0;
  TSqlEngine FEngine = TSqlEngine::SQLite;
  sqlite3* FSqlite = nullptr;
  TSqliteStatement FBegin, FCommit, FVersion;
  bool FInBatch = false;
  bool FEndScheduled = false;
  long long FDataVersion = -1;
  std::chrono::steady_clock::time_point FBatchStart;
  TOpenHook FOpenHook;
  std::vector<std::pair<int, std::function<void()>>> FCloseHooks;
  int FNextHook = 0;
  // The queued end of a batch runs on this object, so it never outlives us.
  QObject FContext;
};

}  // namespace mrimbot
