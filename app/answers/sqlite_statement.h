#pragma once

// One prepared statement on a SQLite handle, for the matcher's statements
// that run on every message: a step costs a fraction of a Qt query's.

#include <QByteArrayView>
#include <QString>

struct sqlite3;
struct sqlite3_stmt;

namespace mrimbot {

class TSqliteStatement {
 public:
  TSqliteStatement() = default;
  ~TSqliteStatement();
  TSqliteStatement(const TSqliteStatement&) = delete;
  TSqliteStatement& operator=(const TSqliteStatement&) = delete;

  // False with SQLite's reason.
  bool Prepare(sqlite3* Db, const char* Sql, QString& Error);
  void Finalize();
  bool IsPrepared() const { return FStmt != nullptr; }

  // Parameters count from 1.
  void Bind(int Index, const QString& Text);
  void Bind(int Index, qint64 Value);
  void Bind(int Index, QByteArrayView Blob);
  // The next row: true while there is one; Failed() tells an error from the
  // end.
  bool Step();
  bool Failed() const { return FFailed; }
  QString Error() const;
  QString Text(int Column) const;
  // The column as Qt's driver would have given it, then as text: integers
  // and texts read the same either way, a real goes through QVariant's own
  // formatting, a blob is taken as UTF-8, NULL is a null string.
  QString DriverText(int Column) const;
  bool IsNull(int Column) const;
  // The column's bytes, valid until the next step or reset.
  QByteArrayView Blob(int Column) const;
  qint64 Int(int Column) const;
  // Ready for the next run, with no parameters bound.
  void Reset();

 private:
  sqlite3* FDb = nullptr;
  sqlite3_stmt* FStmt = nullptr;
  bool FFailed = false;
};

}  // namespace mrimbot
