#pragma once

// The answers store: Query1, a read-only SQL query on the database alias
// Quillmardb. The editor page's grid, navigator and memos follow its current
// result through Changed() and CurrentRowChanged(); the auto-responder runs
// Lookup() on it for every incoming message.

#include <QList>
#include <QObject>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/settings/settings.h"

namespace mrimbot {

// The lookup statement of the auto-responder.
inline constexpr const char* LookupSql = "select otvet from otvets where inmess = :inmess";
// The statement opened at window creation.
inline constexpr const char* StartSql = "Select * from otvets";

class TQuery : public QObject {
  Q_OBJECT
 public:
  // The connection is opened on the first Open(), under a connection name of
  // its own, so that several queries (and tests) never share one.
  explicit TQuery(TDatabaseSettings Database, QObject* Parent = nullptr);
  ~TQuery() override;
  TQuery(const TQuery&) = delete;
  TQuery& operator=(const TQuery&) = delete;

  // Drops the current result; emits Changed() if one was open.
  void Close();
  // Replaces the statement; the parameters set so far are dropped when the
  // text differs. Does not close an open result.
  void SetSQL(const QString& Sql);
  const QString& SQL() const { return FSql; }
  // Binds Name (with or without the leading ':') for the next Open().
  void SetParam(const QString& Name, const QVariant& Value);

  // Runs the statement with its bound parameters and reads the whole result
  // into memory; the current row is then the first row (or none). On failure
  // the query stays closed, Error (if given) and LastError() say why, and the
  // connection is re-opened on the next call. Emits Changed() on success.
  bool Open(QString* Error = nullptr);
  bool IsOpen() const { return FOpen; }
  const QString& LastError() const { return FLastError; }

  const QStringList& ColumnNames() const { return FColumnNames; }
  int ColumnCount() const { return static_cast<int>(FColumnNames.size()); }
  int RowCount() const { return static_cast<int>(FRows.size()); }
  // Index of the current row, -1 when closed or without rows.
  int CurrentRow() const { return FCurrentRow; }

  // Navigation; each emits CurrentRowChanged() when the row changes.
  void First();
  void Prior();
  void Next();
  void Last();
  void SetCurrentRow(int Row);

  // The named column of the current row as text (column names compare
  // without regard to case); empty when closed, without rows or without such
  // a column, which is no error.
  QString Value(const QString& Column) const;
  // Cell of the result, for the grid; invalid outside the result.
  QVariant ValueAt(int Row, int Column) const;

  // The auto-responder's lookup: closes the query, sets LookupSql with
  // InmessCp1251 as :inmess, opens it, and gives the first row's otvet in
  // Windows-1251 with CR LF line breaks (empty without a match). Emits
  // Changed() once, for the new result. Returns false with the reason when
  // the store fails; the next call tries again from scratch.
  bool Lookup(std::string_view InmessCp1251, std::string& OtvetCp1251, QString* Error = nullptr);

 signals:
  void Changed();
  void CurrentRowChanged();

 private:
  bool EnsureConnection(QString& Error);
  bool Run(QString& Error);
  void DropConnection();

  TDatabaseSettings FDatabase;
  QString FConnectionName;
  bool FConnected = false;
  QString FSql;
  QString FPreparedSql;
  std::unique_ptr<QSqlQuery> FPrepared;
  std::vector<std::pair<QString, QVariant>> FParams;
  bool FOpen = false;
  QString FLastError;
  QStringList FColumnNames;
  std::vector<QList<QVariant>> FRows;
  int FCurrentRow = -1;
};

}  // namespace mrimbot
