#include "app/answers/answer_store.h"

#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>

#include "app/answers/database.h"
#include "app/files/cp1251.h"
#include "app/files/text_box_model.h"

namespace mrimbot {
namespace {

QString ParamName(const QString& Name) {
  return Name.startsWith(QLatin1Char(':')) ? Name : QLatin1Char(':') + Name;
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
  FPrepared.reset();  // a query must be gone before its connection
  FPreparedSql.clear();
  if (FConnected) CloseDatabase(FConnectionName);
  FConnected = false;
}

bool TQuery::EnsureConnection(QString& Error) {
  if (FConnected) return true;
  FConnected = OpenDatabase(FDatabase, FConnectionName, TDatabaseAccess::ReadOnly, Error);
  return FConnected;
}

void TQuery::Close() {
  if (!FOpen) return;
  FOpen = false;
  FColumnNames.clear();
  FRows.clear();
  FCurrentRow = -1;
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

bool TQuery::Run(QString& Error) {
  FOpen = false;
  FColumnNames.clear();
  FRows.clear();
  FCurrentRow = -1;
  if (!EnsureConnection(Error)) return false;
  // The same statement text keeps its prepared query: the lookup runs for
  // every incoming message and only its parameter changes.
  if (!FPrepared || FPreparedSql != FSql) {
    FPrepared.reset();
    auto Query = std::make_unique<QSqlQuery>(QSqlDatabase::database(FConnectionName, false));
    Query->setForwardOnly(true);
    if (!Query->prepare(FSql)) {
      Error = Query->lastError().text();
      Query.reset();
      DropConnection();
      return false;
    }
    FPrepared = std::move(Query);
    FPreparedSql = FSql;
  }
  for (const auto& [Name, Value] : FParams) FPrepared->bindValue(Name, Value);
  if (!FPrepared->exec()) {
    // Whatever failed (table gone, server restarted, file replaced), the
    // next call starts from a fresh connection so the store can come back.
    Error = FPrepared->lastError().text();
    DropConnection();
    return false;
  }
  const QSqlRecord Record = FPrepared->record();
  const int Columns = Record.count();
  FColumnNames.reserve(Columns);
  for (int C = 0; C < Columns; ++C) FColumnNames << Record.fieldName(C);
  while (FPrepared->next()) {
    QList<QVariant> Row;
    Row.reserve(Columns);
    for (int C = 0; C < Columns; ++C) Row << FPrepared->value(C);
    FRows.push_back(std::move(Row));
  }
  if (FPrepared->lastError().isValid()) {
    Error = FPrepared->lastError().text();
    FColumnNames.clear();
    FRows.clear();
    DropConnection();
    return false;
  }
  FPrepared->finish();  // releases SQLite's read lock until the next run
  FOpen = true;
  FCurrentRow = FRows.empty() ? -1 : 0;
  return true;
}

bool TQuery::Open(QString* Error) {
  QString Message;
  const bool Ok = Run(Message);
  FLastError = Ok ? QString() : Message;
  if (Error != nullptr) *Error = FLastError;
  emit Changed();
  return Ok;
}

void TQuery::SetCurrentRow(int Row) {
  if (!FOpen || FRows.empty()) return;
  Row = std::clamp(Row, 0, RowCount() - 1);
  if (Row == FCurrentRow) return;
  FCurrentRow = Row;
  emit CurrentRowChanged();
}

void TQuery::First() {
  SetCurrentRow(0);
}
void TQuery::Prior() {
  SetCurrentRow(FCurrentRow - 1);
}
void TQuery::Next() {
  SetCurrentRow(FCurrentRow + 1);
}
void TQuery::Last() {
  SetCurrentRow(RowCount() - 1);
}

QString TQuery::Value(const QString& Column) const {
  if (FCurrentRow < 0) return {};
  const qsizetype Index = FColumnNames.indexOf(Column);
  qsizetype Found = Index;
  if (Found < 0) {
    for (qsizetype C = 0; C < FColumnNames.size(); ++C) {
      if (FColumnNames[C].compare(Column, Qt::CaseInsensitive) == 0) {
        Found = C;
        break;
      }
    }
  }
  if (Found < 0) return {};
  return FRows[static_cast<std::size_t>(FCurrentRow)][Found].toString();
}

QVariant TQuery::ValueAt(int Row, int Column) const {
  if (Row < 0 || Row >= RowCount() || Column < 0 || Column >= ColumnCount()) return {};
  return FRows[static_cast<std::size_t>(Row)][Column];
}

bool TQuery::Lookup(std::string_view InmessCp1251, std::string& OtvetCp1251, QString* Error) {
  static const QString Sql = QString::fromLatin1(LookupSql);
  static const QString Param = QStringLiteral(":inmess");
  FOpen = false;  // closed and re-opened; the views hear of it once, below
  SetSQL(Sql);
  QString Text = FromCp1251(InmessCp1251);
  // A null string would be bound as SQL NULL, which equals nothing; an
  // empty message must find the rows whose inmess is empty.
  if (Text.isNull()) Text = QStringLiteral("");
  SetParam(Param, Text);
  const bool Ok = Open(Error);
  OtvetCp1251 = Ok ? TTextBoxModel::NormalizeLineBreaks(ToCp1251(Value(QStringLiteral("otvet"))))
                   : std::string();
  return Ok;
}

}  // namespace mrimbot
