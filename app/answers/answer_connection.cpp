#include "app/answers/answer_connection.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QMetaObject>

namespace mrimbot {
namespace {

// SQLite's page cache is 2 MiB unless told otherwise: too small for a
// table past ~100 k rows, so lookups read the same pages again and again.
// 8 MiB holds a whole table of ~80 k rows, and of a larger one every inner
// page of its index and rows (about 4 MiB at ten million rows), so a
// lookup reads at most its two leaves. A larger cache only keeps leaves
// that a stream of different questions seldom meets again, and grows the
// resident memory by its size over a long run. It fills only as pages are
// read.
constexpr int CacheKiB = 8 * 1024;

}  // namespace

TAnswerConnection::TAnswerConnection(TDatabaseSettings Database, const QString& NamePrefix)
    : FDatabase(std::move(Database)), FName(UniqueConnectionName(NamePrefix)) {}

TAnswerConnection::~TAnswerConnection() {
  Close();
}

QSqlDatabase TAnswerConnection::Database() const {
  return QSqlDatabase::database(FName, false);
}

bool TAnswerConnection::Open(QString& Error) {
  if (FOpen) return true;
  QString Why;
  if (!OpenDatabase(FDatabase, FName, TDatabaseAccess::ReadOnly, Why)) {
    Error = ExplainSqliteFailure(FDatabase, Why);
    return false;
  }
  FOpen = true;
  ++FGeneration;
  const QSqlDatabase Db = Database();
  FEngine = EngineOf(Db);
  if (FEngine == TSqlEngine::SQLite) {
    FSqlite = SqliteHandleOf(Db);
    if (FSqlite == nullptr) {
      Error =
          QCoreApplication::translate("Database", "Cannot reach the SQLite connection of \"%1\"")
              .arg(FDatabase.Database);
      Close();
      return false;
    }
    const QByteArray Pragma =
        QByteArrayLiteral("pragma cache_size = -") + QByteArray::number(CacheKiB);
    sqlite3_exec(FSqlite, Pragma.constData(), nullptr, nullptr, nullptr);  // a hint only
    if (!FBegin.Prepare(FSqlite, "begin", Why) || !FCommit.Prepare(FSqlite, "commit", Why) ||
        !FVersion.Prepare(FSqlite, "pragma data_version", Why)) {
      Error = Why;
      Close();
      return false;
    }
  }
  if (FOpenHook && !FOpenHook(Db, FSqlite, Why)) {
    Error = Why;
    Close();
    return false;
  }
  return true;
}

void TAnswerConnection::Close() {
  EndBatch();
  // Statements and queries must be gone before their connection.
  for (const auto& [Id, Hook] : FCloseHooks) Hook();
  FBegin.Finalize();
  FCommit.Finalize();
  FVersion.Finalize();
  FSqlite = nullptr;
  FDataVersion = -1;
  if (FOpen) CloseDatabase(FName);
  FOpen = false;
}

int TAnswerConnection::AddCloseHook(std::function<void()> Hook) {
  FCloseHooks.emplace_back(++FNextHook, std::move(Hook));
  return FNextHook;
}

void TAnswerConnection::RemoveCloseHook(int Id) {
  std::erase_if(FCloseHooks, [Id](const auto& H) { return H.first == Id; });
}

long long TAnswerConnection::ReadDataVersion() {
  if (!FVersion.IsPrepared()) return -1;
  const long long Version = FVersion.Step() ? FVersion.Int(0) : -1;
  FVersion.Reset();
  return Version;
}

void TAnswerConnection::BeginBatch() {
  if (FInBatch && std::chrono::steady_clock::now() - FBatchStart > kMaxBatch) EndBatch();
  if (FInBatch || !FBegin.IsPrepared()) return;
  // A deferred transaction takes SQLite's read lock at the first statement
  // and keeps it, with the schema and change checks done, until EndBatch().
  FBegin.Step();
  const bool Failed = FBegin.Failed();
  FBegin.Reset();
  if (Failed) return;
  FInBatch = true;
  FBatchStart = std::chrono::steady_clock::now();
  // Reading the version takes the batch's snapshot.
  FDataVersion = ReadDataVersion();
  ScheduleEndBatch();
}

void TAnswerConnection::ScheduleEndBatch() {
  if (FEndScheduled) return;
  FEndScheduled = true;
  // Queued: runs once the handlers of whatever the event loop is delivering
  // now have returned to it.
  QMetaObject::invokeMethod(
      &FContext,
      [this] {
        FEndScheduled = false;
        EndBatch();
      },
      Qt::QueuedConnection);
}

void TAnswerConnection::EndBatch() {
  if (!FInBatch) return;
  FInBatch = false;
  FCommit.Step();  // a read-only transaction: nothing can fail to commit
  FCommit.Reset();
}

}  // namespace mrimbot
