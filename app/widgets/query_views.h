#pragma once

// The editor page's data-bound controls over Query1: a table model for the
// grid, the navigator and the column memos. Each follows the query's
// Changed() and CurrentRowChanged() signals and can be detached before the
// query goes away.

#include <QAbstractTableModel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <functional>

#include "app/answers/answer_store.h"

namespace mrimbot {

// Runs a view's refresh a short while after the first request, however
// often it was asked for meanwhile: a new result arrives with every incoming
// message, and rebuilding and repainting the page for each one would delay
// the replies (and be overwritten before anyone could read it).
class TRefreshLater {
 public:
  static constexpr int kDelayMs = 40;

  TRefreshLater(QObject* Owner, std::function<void()> Refresh);
  void Request();
  // Runs a pending refresh now.
  void Flush();
  bool Pending() const { return FPending; }

 private:
  std::function<void()> FRefresh;
  QTimer FTimer;
  bool FPending = false;
};

// The current result of the query as a read-only table; the vertical header
// marks the current row. A view keeps a few bytes for every row it is told
// of, so a result of millions of rows is shown a window of rows at a time:
// the window follows the current row wherever navigation takes it, and moves
// on as the view scrolls past either of its ends.
class TQueryTableModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int kMaxShownRows = 100000;

  explicit TQueryTableModel(QObject* Parent);
  void SetQuery(TQuery* Query);

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation,
                      int Role = Qt::DisplayRole) const override;
  // Rows are read from the query as the view scrolls to them.
  bool canFetchMore(const QModelIndex& Parent) const override;
  void fetchMore(const QModelIndex& Parent) override;
  // Takes in a result that arrived since the event loop last turned.
  void Flush() { FReset.Flush(); }

  // The result's row shown as the model's row 0.
  int FirstShownRow() const { return FBase; }
  // Moves the window a quarter of its size towards the result's first row;
  // false at the first row already.
  bool ShowEarlierRows();
  // The size of the window (at least 2 rows); kMaxShownRows unless a test
  // needs a small one.
  void SetMaxShownRows(int Rows);

 signals:
  // Around a move of the window (not a reset): rows stay where they were in
  // the result, at other rows of the model.
  void WindowAboutToMove();
  void WindowMoved();

 private:
  void Reset();
  // Takes in rows the query has read since (navigation reads on), and moves
  // the window to the current row when it left it.
  void SyncRows();
  void MoveWindowTo(int Base, int Known);
  void MarkRow(int Row);
  TQuery* FQuery = nullptr;
  // The shape the views were last told of; the query may already hold a
  // newer result until the reset runs.
  int FBase = 0;
  int FRows = 0;
  int FColumns = 0;
  int FMarkedRow = -1;  // a row of the result
  int FMaxRows = kMaxShownRows;
  TRefreshLater FReset{this, [this] { Reset(); }};
};

// DBGrid2: the table, with the selection following the current row and a
// click moving it.
class TDBGrid final : public QTableView {
  Q_OBJECT
 public:
  TDBGrid(const QString& Name, QWidget* Parent);
  void SetQuery(TQuery* Query);
  TQueryTableModel* Model() const { return FModel; }
  void Flush() { FRefresh.Flush(); }

 private:
  void ShowCurrentRow();
  TQueryTableModel* FModel;
  TQuery* FQuery = nullptr;
  bool FFollowing = false;
  bool FMoving = false;  // the model's window is moving
  int FTopRow = -1;      // the result's row at the top meanwhile
  TRefreshLater FRefresh{this, [this] {
                           FModel->Flush();
                           ShowCurrentRow();
                         }};
};

// DBNavigator1: first, prior, next, last, and the editing buttons, which
// stay disabled since the result is read-only.
class TDBNavigator final : public QWidget {
  Q_OBJECT
 public:
  enum TButton {
    nbFirst,
    nbPrior,
    nbNext,
    nbLast,
    nbInsert,
    nbDelete,
    nbEdit,
    nbPost,
    nbCancel,
    nbRefresh,
    ButtonCount
  };
  TDBNavigator(const QString& Name, QWidget* Parent);
  void SetQuery(TQuery* Query);
  QToolButton* Button(TButton Which) const { return FButtons[static_cast<std::size_t>(Which)]; }
  void Flush() { FRefresh.Flush(); }

 private:
  void UpdateButtons();
  std::array<QToolButton*, ButtonCount> FButtons{};
  TQuery* FQuery = nullptr;
  TRefreshLater FRefresh{this, [this] { UpdateButtons(); }};
};

// DBMemo1 / DBMemo2: one column of the current row, read-only; empty when
// the result is closed, has no rows or lacks the column.
class TDBMemo final : public QPlainTextEdit {
  Q_OBJECT
 public:
  TDBMemo(const QString& Name, const QString& Column, QWidget* Parent);
  void SetQuery(TQuery* Query);
  void Flush() { FRefresh.Flush(); }

 private:
  void Refresh();
  QString FColumn;
  TQuery* FQuery = nullptr;
  QString FShown;  // what the box holds; it is read-only, so nothing else changes it
  TRefreshLater FRefresh{this, [this] { Refresh(); }};
};

}  // namespace mrimbot
