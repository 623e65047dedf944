#pragma once

// The editor page's data-bound controls over Query1: a table model for the
// grid, the navigator and the column memos. Each follows the query's
// Changed() and CurrentRowChanged() signals and can be detached before the
// query goes away.

#include <QAbstractTableModel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>
#include <QToolButton>
#include <QWidget>

#include <array>

#include "app/answer_store.h"

namespace mrimbot {

// The current result of the query as a read-only table; the vertical header
// marks the current row.
class TQueryTableModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit TQueryTableModel(QObject* Parent);
  void SetQuery(TQuery* Query);

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation,
                      int Role = Qt::DisplayRole) const override;

 private:
  void Reset();
  TQuery* FQuery = nullptr;
  int FMarkedRow = -1;
};

// DBGrid2: the table, with the selection following the current row and a
// click moving it.
class TDBGrid final : public QTableView {
  Q_OBJECT
 public:
  TDBGrid(const QString& Name, QWidget* Parent);
  void SetQuery(TQuery* Query);
  TQueryTableModel* Model() const { return FModel; }

 private:
  void ShowCurrentRow();
  TQueryTableModel* FModel;
  TQuery* FQuery = nullptr;
  bool FFollowing = false;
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

 private:
  void UpdateButtons();
  std::array<QToolButton*, ButtonCount> FButtons{};
  TQuery* FQuery = nullptr;
};

// DBMemo1 / DBMemo2: one column of the current row, read-only; empty when
// the result is closed, has no rows or lacks the column.
class TDBMemo final : public QPlainTextEdit {
  Q_OBJECT
 public:
  TDBMemo(const QString& Name, const QString& Column, QWidget* Parent);
  void SetQuery(TQuery* Query);

 private:
  void Refresh();
  QString FColumn;
  TQuery* FQuery = nullptr;
};

}  // namespace mrimbot
