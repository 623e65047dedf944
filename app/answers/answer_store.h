#pragma once

// The answers page's query: Query1, a read-only SQL query on the database
// alias Quillmardb. The editor page's grid, navigator and memos follow its
// current result through Changed() and CurrentRowChanged(). The
// auto-responder's own lookup is TAnswerLookup; after each answered message
// the page is shown the row that answered (ShowAnsweredRow()).
//
// A result is read lazily, a block of rows at a time as the page asks for
// them, so a table of millions of rows costs nothing until it is looked at.

#include <QList>
#include <QObject>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/answers/answer_lookup.h"
#include "app/settings/settings.h"

namespace mrimbot {

// The statement opened at window creation.
inline constexpr const char* StartSql = "Select * from otvets";

class TQuery : public QObject {
  Q_OBJECT
 public:
  // Rows read per fetch of a result.
  static constexpr int kBlockRows = 256;
  // Blocks of a result kept in memory; the farthest from the one asked for
  // goes first.
  static constexpr int kMaxBlocks = 64;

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

  // Runs the statement with its bound parameters and reads its first block
  // of rows; the current row is then the first row (or none). On failure
  // the query stays closed, Error (if given) and LastError() say why, and the
  // connection is re-opened on the next call. Emits Changed() on success.
  bool Open(QString* Error = nullptr);
  bool IsOpen() const { return FOpen; }
  const QString& LastError() const { return FLastError; }

  const QStringList& ColumnNames() const { return FColumnNames; }
  int ColumnCount() const { return static_cast<int>(FColumnNames.size()); }
  // Rows known so far: all of them once the end of the result was reached
  // (CanFetchMore() false).
  int RowCount() const;
  bool CanFetchMore() const;
  // Reads the next block of rows.
  void FetchMore();
  // Index of the current row, -1 when closed or without rows.
  int CurrentRow() const { return FCurrentRow; }

  // Navigation; each emits CurrentRowChanged() when the row changes. Next()
  // reads on past the rows known so far; Last() counts the whole result.
  void First();
  void Prior();
  void Next();
  void Last();
  void SetCurrentRow(int Row);

  // The named column of the current row as text (column names compare
  // without regard to case); empty when closed, without rows or without such
  // a column, which is no error.
  QString Value(const QString& Column) const;
  // Cell of the result, for the grid; invalid outside the rows known.
  QVariant ValueAt(int Row, int Column) const;

  // The page follows the auto-responder: the result becomes the lookup
  // statement's for Inmess (the otvet column of every row with that text),
  // its first row current when Found (the lookup found one), none
  // otherwise. Nothing is read until a view asks; Changed() is emitted once
  // for a whole batch of messages, by EndBatch().
  void ShowAnsweredRow(const QString& Inmess, bool Found);

  // Emits Changed() if answered rows were shown since the last call. Runs
  // by itself once the event loop gets back to its queue; a caller that
  // knows where its batch ends may call it sooner.
  void EndBatch();

 signals:
  void Changed();
  void CurrentRowChanged();

 private:
  struct TBlock {
    int Index = 0;
    std::vector<QList<QVariant>> Rows;
    qint64 FirstRowid = 0, LastRowid = 0;  // when read by rowid
  };

  bool EnsureConnection(QString& Error);
  void DropConnection();
  void ClearResult();
  bool FetchBlock(int Index, QString& Error) const;
  // The start statement's block Index by rowid; Backwards: read from its
  // end, in reverse.
  QString RowidBlockSql(int Index, bool& Backwards) const;
  bool HasRowids() const;
  const TBlock* Block(int Index) const;
  void EnsureFirstBlock() const;
  bool CountRows(QString& Error) const;
  // The whole table's rows numbered 1..N (or any run without gaps), as a
  // table written once and never thinned has them: rows are then read by
  // rowid wherever they are, instead of stepping over all before them.
  bool CountDenseRows() const;
  QString PageSql(const QString& Outer) const;
  void BindParams(QSqlQuery& Q) const;

  void ScheduleEndBatch();

  TDatabaseSettings FDatabase;
  QString FConnectionName;
  bool FConnected = false;
  QString FSql;
  std::vector<std::pair<QString, QVariant>> FParams;
  bool FOpen = false;
  QString FLastError;
  QStringList FColumnNames;
  mutable int FCurrentRow = -1;  // -1 too once a lookup's row is found gone

  // The result, read a block at a time (mutable: reading is what a view's
  // const look at the result causes).
  mutable std::vector<TBlock> FBlocks;
  mutable int FKnownRows = 0;
  mutable bool FAtEnd = true;
  mutable bool FFirstPending = false;         // a lookup's result, not read yet
  mutable std::optional<qint64> FDenseFirst;  // rowid of the first row, see CountDenseRows()
  mutable std::optional<bool> FHasRowids;     // otvets is a table with rowids

  bool FEndScheduled = false;
  bool FChangePending = false;
};

}  // namespace mrimbot
