#include "app/answers/answer_store.h"

#include <QMetaObject>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "app/answers/database.h"
#include "app/answers/statement_deadline.h"

namespace mrimbot {
namespace {

QString ParamName(const QString& Name) {
  return Name.startsWith(QLatin1Char(':')) ? Name : QLatin1Char(':') + Name;
}

bool IsSqlite(const TDatabaseSettings& S) {
  return S.Driver == QLatin1String("QSQLITE");
}

}  // namespace

TQuery::TQuery(TDatabaseSettings Database, QObject* Parent)
    : QObject(Parent),
      FDatabase(std::move(Database)),
      FConnectionName(UniqueConnectionName(QStringLiteral("Quillmardb"))) {}

TQuery::~TQuery() {
  DropConnection();
}

void TQuery::DropConnection() {
  if (FConnected) CloseDatabase(FConnectionName);
  FConnected = false;
}

bool TQuery::EnsureConnection(QString& Error) {
  if (FConnected) return true;
  FConnected = OpenDatabase(FDatabase, FConnectionName, TDatabaseAccess::ReadOnly, Error);
  return FConnected;
}

// ---------------------------------------------------------------------------
// The result

void TQuery::ClearResult() {
  FOpen = false;
  FColumnNames.clear();
  FBlocks.clear();
  FKnownRows = 0;
  FAtEnd = true;
  FFirstPending = false;
  FDenseFirst.reset();
  FHasRowids.reset();
  FCurrentRow = -1;
}

void TQuery::Close() {
  if (!FOpen) return;
  ClearResult();
  emit Changed();
}

void TQuery::SetSQL(const QString& Sql) {
  if (Sql == FSql) return;
  FSql = Sql;
  FParams.clear();
}

void TQuery::SetParam(const QString& Name, const QVariant& Value) {
  const QString Key = ParamName(Name);
  for (auto& [N, V] : FParams) {
    if (N == Key) {
      V = Value;
      return;
    }
  }
  FParams.emplace_back(Key, Value);
}

QString TQuery::PageSql(const QString& Outer) const {
  QString Inner = FSql.trimmed();
  while (Inner.endsWith(u';')) Inner = Inner.chopped(1).trimmed();
  return Outer.arg(Inner);
}

void TQuery::BindParams(QSqlQuery& Q) const {
  for (const auto& [Name, Value] : FParams) Q.bindValue(Name, Value);
}

bool TQuery::HasRowids() const {
  if (!FHasRowids) {
    QSqlQuery Q(QSqlDatabase::database(FConnectionName, false));
    // A view answers for a rowid too, but not with one that orders it.
    FHasRowids = Q.exec(QStringLiteral(
                     "select 1 from sqlite_schema where type = 'table' and name = 'otvets' "
                     "collate nocase and sql not like '%without%rowid%'")) &&
                 Q.next();
  }
  return *FHasRowids;
}

QString TQuery::RowidBlockSql(int Index, bool& Backwards) const {
  Backwards = false;
  const qint64 First = static_cast<qint64>(Index) * kBlockRows;
  const auto Cached = [this](int I) -> const TBlock* {
    for (const TBlock& B : FBlocks)
      if (B.Index == I && !B.Rows.empty()) return &B;
    return nullptr;
  };
  // Our own numbers only go into the text. A block next to one read before
  // starts from that one's rowid, so reading on or back from anywhere costs
  // one block; only a block far from any other steps over the rows before
  // it.
  QString Where = QStringLiteral("order by rowid limit %1").arg(kBlockRows);
  if (FDenseFirst) {
    Where = QStringLiteral("where rowid >= %1 ").arg(*FDenseFirst + First) + Where;
  } else if (const TBlock* Prev = Cached(Index - 1);
             Prev != nullptr && Prev->Rows.size() == static_cast<std::size_t>(kBlockRows)) {
    Where = QStringLiteral("where rowid > %1 ").arg(Prev->LastRowid) + Where;
  } else if (const TBlock* Next = Cached(Index + 1); Next != nullptr) {
    Backwards = true;
    Where = QStringLiteral("where rowid < %1 order by rowid desc limit %2")
                .arg(Next->FirstRowid)
                .arg(kBlockRows);
  } else if (FAtEnd && FKnownRows > 0 && Index == (FKnownRows - 1) / kBlockRows) {
    Backwards = true;
    Where = QStringLiteral("order by rowid desc limit %1").arg(FKnownRows - First);
  } else {
    Where += QStringLiteral(" offset %1").arg(First);
  }
  return QStringLiteral("select rowid, * from otvets ") + Where;
}

bool TQuery::FetchBlock(int Index, QString& Error) const {
  const TStatementDeadline Deadline(FConnectionName, FDatabase.StatementTimeoutMs);
  QSqlQuery Q(QSqlDatabase::database(FConnectionName, false));
  Q.setForwardOnly(true);
  // The start statement on SQLite is read by rowid, the order SQLite reads
  // the table in anyway; a view or a table without rowids is read as any
  // other statement.
  bool ByRowid = IsSqlite(FDatabase) && FSql == QLatin1String(StartSql) && HasRowids();
  bool Backwards = false;
  QString Sql = ByRowid ? RowidBlockSql(Index, Backwards) : QString();
  if (ByRowid && !Q.prepare(Sql)) {
    FHasRowids = false;
    ByRowid = Backwards = false;
  }
  if (!ByRowid) {
    Sql = PageSql(QStringLiteral("select * from (%1) as page limit %2 offset %3")
                      .arg(QStringLiteral("%1"), QString::number(kBlockRows),
                           QString::number(static_cast<qint64>(Index) * kBlockRows)));
    if (!Q.prepare(Sql)) {
      Error = Q.lastError().text();
      return false;
    }
  }
  BindParams(Q);
  if (!Q.exec()) {
    Error = Deadline.Explain(Q.lastError().text());
    return false;
  }
  const int Skip = ByRowid ? 1 : 0;  // the rowid, not shown
  const int Columns = Q.record().count() - Skip;
  if (FColumnNames.isEmpty()) {
    QStringList Names;
    for (int C = 0; C < Columns; ++C) Names << Q.record().fieldName(C + Skip);
    const_cast<TQuery*>(this)->FColumnNames = std::move(Names);
  }
  TBlock B;
  B.Index = Index;
  std::vector<qint64> Rowids;
  while (Q.next()) {
    QList<QVariant> Row;
    Row.reserve(Columns);
    for (int C = 0; C < Columns; ++C) Row << Q.value(C + Skip);
    B.Rows.push_back(std::move(Row));
    if (ByRowid) Rowids.push_back(Q.value(0).toLongLong());
  }
  if (Backwards) {
    std::reverse(B.Rows.begin(), B.Rows.end());
    std::reverse(Rowids.begin(), Rowids.end());
  }
  if (!Rowids.empty()) {
    B.FirstRowid = Rowids.front();
    B.LastRowid = Rowids.back();
  }
  if (Q.lastError().isValid()) {
    Error = Q.lastError().text();
    return false;
  }
  const int Start = Index * kBlockRows;
  const int Got = static_cast<int>(B.Rows.size());
  if (Got < kBlockRows) {
    // The end: fewer rows than the count taken earlier means the table
    // shrank meanwhile, and what is known shrinks with it.
    FAtEnd = true;
    FKnownRows = Start + Got;
  } else {
    FKnownRows = std::max(FKnownRows, Start + Got);
  }
  if (static_cast<int>(FBlocks.size()) >= kMaxBlocks) {
    auto Farthest = std::max_element(FBlocks.begin(), FBlocks.end(), [&](auto& L, auto& R) {
      return std::abs(L.Index - Index) < std::abs(R.Index - Index);
    });
    FBlocks.erase(Farthest);
  }
  FBlocks.push_back(std::move(B));
  return true;
}

const TQuery::TBlock* TQuery::Block(int Index) const {
  for (const TBlock& B : FBlocks)
    if (B.Index == Index) return &B;
  if (!FOpen || Index < 0) return nullptr;
  QString Error;
  if (!FetchBlock(Index, Error)) {
    // The page shows what it has; the next lookup or Open() starts afresh.
    FAtEnd = true;
    FKnownRows = std::min(FKnownRows, Index * kBlockRows);
    return nullptr;
  }
  return FBlocks.back().Index == Index ? &FBlocks.back() : nullptr;
}

void TQuery::EnsureFirstBlock() const {
  if (!FFirstPending) return;
  FFirstPending = false;
  FAtEnd = false;
  FKnownRows = 0;
  // The page's own connection: the service shows answered rows to no view
  // and never opens it.
  QString Error;
  if (!const_cast<TQuery*>(this)->EnsureConnection(Error)) {
    FAtEnd = true;
    FCurrentRow = -1;
    return;
  }
  Block(0);
  if (FKnownRows == 0) FCurrentRow = -1;  // the row went meanwhile
}

bool TQuery::CountDenseRows() const {
  if (!IsSqlite(FDatabase) || FSql != QLatin1String(StartSql)) return false;
  QSqlQuery Q(QSqlDatabase::database(FConnectionName, false));
  Q.setForwardOnly(true);
  // Each its own subquery, so that SQLite counts the cells of the smallest
  // tree without reading a row and finds the two ends without a scan.
  if (!Q.exec(QStringLiteral("select (select count(*) from otvets), (select min(rowid) from "
                             "otvets), (select max(rowid) from otvets)")) ||
      !Q.next())
    return false;  // a view, a table without rowids: counted the long way
  const qint64 Count = Q.value(0).toLongLong();
  const qint64 Min = Q.value(1).toLongLong(), Max = Q.value(2).toLongLong();
  if (Count <= 0 || Count >= std::numeric_limits<int>::max() || Max - Min + 1 != Count)
    return false;
  FKnownRows = static_cast<int>(Count);
  FAtEnd = true;
  FDenseFirst = Min;
  // From here on every block is read the one way, so that they agree.
  FBlocks.clear();
  return true;
}

bool TQuery::CountRows(QString& Error) const {
  if (CountDenseRows()) return true;
  const TStatementDeadline Deadline(FConnectionName, FDatabase.StatementTimeoutMs);
  QSqlQuery Q(QSqlDatabase::database(FConnectionName, false));
  Q.setForwardOnly(true);
  if (!Q.prepare(PageSql(QStringLiteral("select count(*) from (%1) as page")))) {
    Error = Q.lastError().text();
    return false;
  }
  BindParams(Q);
  if (!Q.exec() || !Q.next()) {
    Error = Deadline.Explain(Q.lastError().text());
    return false;
  }
  const qint64 Count = Q.value(0).toLongLong();
  FKnownRows = static_cast<int>(std::min<qint64>(Count, std::numeric_limits<int>::max() - 1));
  FAtEnd = true;
  return true;
}

int TQuery::RowCount() const {
  EnsureFirstBlock();
  return FKnownRows;
}

bool TQuery::CanFetchMore() const {
  EnsureFirstBlock();
  return FOpen && !FAtEnd;
}

void TQuery::FetchMore() {
  if (!CanFetchMore()) return;
  Block(FKnownRows / kBlockRows);
}

bool TQuery::Open(QString* Error) {
  ClearResult();
  QString Message;
  bool Ok = EnsureConnection(Message);
  if (Ok) {
    FOpen = true;
    FAtEnd = false;
    Ok = FetchBlock(0, Message);
    if (!Ok) {
      ClearResult();
      // Whatever failed (table gone, server restarted, file replaced), the
      // next call starts from a fresh connection so the store can come back.
      DropConnection();
    }
  }
  if (Ok) FCurrentRow = FKnownRows > 0 ? 0 : -1;
  FLastError = Ok ? QString() : ExplainSqliteFailure(FDatabase, Message);
  if (Error != nullptr) *Error = FLastError;
  emit Changed();
  return Ok;
}

void TQuery::SetCurrentRow(int Row) {
  if (!FOpen || Row < 0) return;
  // Reading on past the known rows, one block at a time.
  while (Row >= RowCount() && CanFetchMore()) {
    const int Before = FKnownRows;
    FetchMore();
    if (FKnownRows == Before) break;
  }
  if (FKnownRows == 0) return;
  Row = std::min(Row, FKnownRows - 1);
  if (Row == FCurrentRow) return;
  FCurrentRow = Row;
  emit CurrentRowChanged();
}

void TQuery::First() {
  SetCurrentRow(0);
}
void TQuery::Prior() {
  SetCurrentRow(std::max(FCurrentRow - 1, 0));
}
void TQuery::Next() {
  SetCurrentRow(FCurrentRow + 1);
}
void TQuery::Last() {
  if (!FOpen) return;
  if (CanFetchMore()) {
    QString Error;
    if (!CountRows(Error)) FAtEnd = true;  // stays on what is known
  }
  SetCurrentRow(RowCount() - 1);
}

QString TQuery::Value(const QString& Column) const {
  if (FCurrentRow < 0) return {};
  qsizetype Found = FColumnNames.indexOf(Column);
  if (Found < 0) {
    for (qsizetype C = 0; C < FColumnNames.size(); ++C) {
      if (FColumnNames[C].compare(Column, Qt::CaseInsensitive) == 0) {
        Found = C;
        break;
      }
    }
  }
  if (Found < 0) return {};
  return ValueAt(FCurrentRow, static_cast<int>(Found)).toString();
}

QVariant TQuery::ValueAt(int Row, int Column) const {
  if (Row < 0 || Row >= RowCount() || Column < 0 || Column >= ColumnCount()) return {};
  const TBlock* B = Block(Row / kBlockRows);
  if (B == nullptr) return {};
  const std::size_t At = static_cast<std::size_t>(Row % kBlockRows);
  if (At >= B->Rows.size() || Column >= B->Rows[At].size()) return {};
  return B->Rows[At][Column];
}

// ---------------------------------------------------------------------------
// Following the auto-responder

void TQuery::ShowAnsweredRow(const QString& Inmess, bool Found) {
  static const QString Sql = QString::fromLatin1(LookupSql);
  static const QString Param = QStringLiteral(":inmess");
  static const QStringList Columns{QStringLiteral("otvet")};
  ClearResult();
  SetSQL(Sql);
  // A null string would be bound as SQL NULL, which equals nothing.
  SetParam(Param, Inmess.isNull() ? QStringLiteral("") : Inmess);
  FOpen = true;
  FColumnNames = Columns;
  // Without a match the result is known to be empty; with one, the rest of
  // it is read when a view asks.
  FFirstPending = Found;
  FCurrentRow = Found ? 0 : -1;
  if (!FLastError.isEmpty()) FLastError.clear();
  FChangePending = true;
  ScheduleEndBatch();
}

void TQuery::ScheduleEndBatch() {
  if (FEndScheduled) return;
  FEndScheduled = true;
  // Queued: runs once the handlers of whatever the event loop is delivering
  // now have returned to it.
  QMetaObject::invokeMethod(
      this,
      [this] {
        FEndScheduled = false;
        EndBatch();
      },
      Qt::QueuedConnection);
}

void TQuery::EndBatch() {
  if (FChangePending) {
    FChangePending = false;
    emit Changed();
  }
}

}  // namespace mrimbot
