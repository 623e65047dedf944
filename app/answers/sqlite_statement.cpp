/*
 * Owns one SQLite prepared statement from Prepare until Finalize or destruction. A run binds the
 * parameters, calls Step until it returns false, asks Failed whether that was an error or the end,
 * and calls Reset before the next binding. The column readers work on the current row, so they
 * need a Step that has just returned true.
 */
#include "app/answers/sqlite_statement.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QVariant>

namespace mrimbot {

TSqliteStatement::~TSqliteStatement() {
  Finalize();
}

// Can be called again on the same object: the earlier statement is finalized first. After a
// failure IsPrepared() is false.
bool TSqliteStatement::Prepare(sqlite3* Db, const char* Sql, QString& Error) {
  Finalize();
  FDb = Db;
  if (Db != nullptr &&
      sqlite3_prepare_v3(Db, Sql, -1, SQLITE_PREPARE_PERSISTENT, &FStmt, nullptr) == SQLITE_OK)
    return true;
  Error = Db != nullptr ? QString::fromUtf8(sqlite3_errmsg(Db))
                        : QCoreApplication::translate("Database", "no SQLite handle");
  Finalize();
  return false;
}

void TSqliteStatement::Finalize() {
  if (FStmt != nullptr) sqlite3_finalize(FStmt);
  // Cleared so that a second call, such as the destructor's after an explicit one, does not free
  // the handle twice.
  FStmt = nullptr;
}

void TSqliteStatement::Bind(int Index, const QString& Text) {
  // Bound as UTF-16 and copied: Text may go before the statement runs.
  static const char16_t Empty[] = u"";
  // SQLite binds NULL for a null pointer; the static buffer makes a null QString an empty text
  // instead.
  const void* Data = Text.isNull() ? static_cast<const void*>(Empty) : Text.utf16();
  // The length is in bytes, two for each UTF-16 unit: "abc" passes 6.
  sqlite3_bind_text16(FStmt, Index, Data, static_cast<int>(Text.size() * 2), SQLITE_TRANSIENT);
}

void TSqliteStatement::Bind(int Index, qint64 Value) {
  sqlite3_bind_int64(FStmt, Index, Value);
}

void TSqliteStatement::Bind(int Index, QByteArrayView Blob) {
  static const char Empty[] = "";
  // As with texts, an empty blob is bound as zero bytes, not as NULL.
  sqlite3_bind_blob64(FStmt, Index, Blob.isEmpty() ? Empty : Blob.data(),
                      static_cast<sqlite3_uint64>(Blob.size()), SQLITE_TRANSIENT);
}

bool TSqliteStatement::Step() {
  const int Rc = sqlite3_step(FStmt);
  FFailed = Rc != SQLITE_ROW && Rc != SQLITE_DONE;
  return Rc == SQLITE_ROW;
}

QString TSqliteStatement::Error() const {
  return QString::fromUtf8(sqlite3_errmsg(FDb));
}

QString TSqliteStatement::Text(int Column) const {
  const void* Data = sqlite3_column_text16(FStmt, Column);
  // Asked after the text call, which may convert the column to UTF-16; the count is then of the
  // converted bytes, so 6 bytes make 3 units.
  const int Bytes = sqlite3_column_bytes16(FStmt, Column);
  return Data != nullptr ? QString::fromUtf16(static_cast<const char16_t*>(Data), Bytes / 2)
                         : QString();
}

QString TSqliteStatement::DriverText(int Column) const {
  switch (sqlite3_column_type(FStmt, Column)) {
    case SQLITE_INTEGER:
      return QString::number(sqlite3_column_int64(FStmt, Column));
    case SQLITE_FLOAT:
      return QVariant(sqlite3_column_double(FStmt, Column)).toString();
    case SQLITE_NULL:
      return {};
    case SQLITE_BLOB:
      return QString::fromUtf8(static_cast<const char*>(sqlite3_column_blob(FStmt, Column)),
                               sqlite3_column_bytes(FStmt, Column));
    default:
      return Text(Column);
  }
}

QByteArrayView TSqliteStatement::Blob(int Column) const {
  const void* Data = sqlite3_column_blob(FStmt, Column);
  return Data != nullptr
             ? QByteArrayView(static_cast<const char*>(Data), sqlite3_column_bytes(FStmt, Column))
             : QByteArrayView();
}

bool TSqliteStatement::IsNull(int Column) const {
  return sqlite3_column_type(FStmt, Column) == SQLITE_NULL;
}

qint64 TSqliteStatement::Int(int Column) const {
  return sqlite3_column_int64(FStmt, Column);
}

void TSqliteStatement::Reset() {
  sqlite3_reset(FStmt);
  // sqlite3_reset keeps the bindings. Clearing them makes a parameter the next run leaves unbound
  // NULL, not the last run's value.
  sqlite3_clear_bindings(FStmt);
}

}  // namespace mrimbot
