#include "app/widgets/query_views.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <algorithm>

namespace mrimbot {

namespace {
QString ShownText(QString Text) {
  Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return Text;
}
}  // namespace

TRefreshLater::TRefreshLater(QObject* Owner, std::function<void()> Refresh)
    : FRefresh(std::move(Refresh)) {
  FTimer.setSingleShot(true);
  FTimer.setInterval(kDelayMs);
  // Bound to the owner too, so nothing runs once the owner is going.
  QObject::connect(&FTimer, &QTimer::timeout, Owner, [this] { Flush(); });
}

// A request made while one is pending does not restart the timer. Under a steady stream of results
// the refresh still runs about kDelayMs after the first one instead of being put off again and
// again.
void TRefreshLater::Request() {
  if (FPending) return;
  FPending = true;
  FTimer.start();
}

// Does nothing when no refresh is waiting, so callers may flush without asking. The flag is
// cleared before FRefresh runs, so a request made during the refresh starts a new delay instead of
// being lost.
void TRefreshLater::Flush() {
  if (!FPending) return;
  FPending = false;
  FTimer.stop();
  FRefresh();
}

// ---------------------------------------------------------------------------

TQueryTableModel::TQueryTableModel(QObject* Parent) : QAbstractTableModel(Parent) {}

// The model takes its shape from the new query at once; with nullptr it becomes an empty table.
// The old query must still exist here, since disconnect uses it.
void TQueryTableModel::SetQuery(TQuery* Query) {
  if (FQuery) disconnect(FQuery, nullptr, this, nullptr);
  FQuery = Query;
  Reset();
  if (!Query) return;
  connect(Query, &TQuery::Changed, this, [this] { FReset.Request(); });
  connect(Query, &TQuery::CurrentRowChanged, this, [this] {
    // The order matters: a waiting reset brings in the new result, SyncRows may then move the
    // window, and MarkRow needs the final FBase to find the header cell.
    FReset.Flush();
    SyncRows();
    MarkRow(FQuery->CurrentRow());
  });
}

void TQueryTableModel::SetMaxShownRows(int Rows) {
  // With at least 2 rows, a quarter step (never less than 1) is smaller than the window, so some
  // rows stay in place when it moves.
  FMaxRows = std::max(Rows, 2);
  Reset();
}

// FMarkedRow counts rows of the result, not of the model. The old and the new header cells are
// repainted if they lie in the window; a row outside it needs no signal.
void TQueryTableModel::MarkRow(int Row) {
  const int Old = FMarkedRow;
  FMarkedRow = Row;
  for (const int R : {Old, Row}) {
    const int Shown = R - FBase;
    if (R >= 0 && Shown >= 0 && Shown < FRows) emit headerDataChanged(Qt::Vertical, Shown, Shown);
  }
}

// Starts again at the result's first row, with nothing shown for a closed or absent query.
// SyncRows can call back here, but not endlessly: after a reset FRows is no larger than the row
// count, so its shrink test fails.
void TQueryTableModel::Reset() {
  beginResetModel();
  const bool Open = FQuery && FQuery->IsOpen();
  FBase = 0;
  FRows = Open ? std::min(FQuery->RowCount(), FMaxRows) : 0;
  FColumns = Open ? FQuery->ColumnCount() : 0;
  FMarkedRow = FQuery ? FQuery->CurrentRow() : -1;
  endResetModel();
  // A result that starts past the first window (none does today) is shown
  // where its current row is.
  if (FMarkedRow >= FRows) SyncRows();
}

// A jump may leave no row in common with the old window, so it is told to the views as a reset and
// not as rows inserted and removed. That drops their selection, which the grid sets again in
// ShowCurrentRow.
void TQueryTableModel::MoveWindowTo(int Base, int Known) {
  beginResetModel();
  FBase = Base;
  FRows = std::clamp(Known - Base, 0, FMaxRows);
  endResetModel();
}

void TQueryTableModel::SyncRows() {
  if (!FQuery) return;
  const int Known = FQuery->IsOpen() ? FQuery->RowCount() : 0;
  if (Known < FBase + FRows) {
    Reset();  // the table shrank under a read
    return;
  }
  const int Current = FQuery->CurrentRow();
  // For example, with 300000 known rows and a window of 100000, current row 250000 gives base
  // 200000. Row 299999 would give 249999, which is clamped to 200000 so that the window stays
  // full.
  if (Current >= 0 && (Current < FBase || Current >= FBase + FMaxRows)) {
    // Navigation went outside the window: a new one, the current row in
    // its middle (or as close as the result's ends allow).
    MoveWindowTo(std::clamp(Current - FMaxRows / 2, 0, std::max(Known - FMaxRows, 0)), Known);
    return;
  }
  // The window still holds the current row, so newly read rows are only appended, up to FMaxRows.
  // The early return also keeps an empty range from beginInsertRows.
  const int Rows = std::min(Known - FBase, FMaxRows);
  if (Rows <= FRows) return;
  beginInsertRows({}, FRows, Rows - 1);
  FRows = Rows;
  endInsertRows();
}

bool TQueryTableModel::ShowEarlierRows() {
  if (!FQuery || FBase == 0) return false;
  // From base 30000 with a full window of 100000, the first call moves by 25000 to base 5000 and
  // the next by the remaining 5000 to base 0.
  const int Step = std::min(FBase, std::max(FMaxRows / 4, 1));
  emit WindowAboutToMove();
  // Rows are dropped at the bottom before others are added at the top, so the views never hold
  // more than FMaxRows.
  const int Excess = FRows + Step - FMaxRows;
  if (Excess > 0) {
    beginRemoveRows({}, FRows - Excess, FRows - 1);
    FRows -= Excess;
    endRemoveRows();
  }
  beginInsertRows({}, 0, Step - 1);
  FBase -= Step;
  FRows += Step;
  endInsertRows();
  emit WindowMoved();
  return true;
}

bool TQueryTableModel::canFetchMore(const QModelIndex& Parent) const {
  // Not while a new result waits for its reset: that one starts afresh.
  return !Parent.isValid() && FQuery && !FReset.Pending() &&
         (FBase + FRows < FQuery->RowCount() || FQuery->CanFetchMore());
}

void TQueryTableModel::fetchMore(const QModelIndex& Parent) {
  if (!canFetchMore(Parent)) return;
  // The query is asked to read on only when the window already reaches its last known row;
  // otherwise the rows to show are there already.
  if (FBase + FRows >= FQuery->RowCount()) FQuery->FetchMore();
  const int Known = FQuery->RowCount();
  if (FRows < FMaxRows) {
    SyncRows();
    return;
  }
  // The window is full: it moves on by a quarter, dropping as many rows at
  // its top.
  const int Step = std::min(Known - (FBase + FRows), std::max(FMaxRows / 4, 1));
  // Step is 0 when the read brought no new row; an empty range must not reach beginRemoveRows.
  // With 100300 known rows and the window at 0 to 99999, Step is 300 and the base becomes 300.
  if (Step <= 0) return;
  emit WindowAboutToMove();
  beginRemoveRows({}, 0, Step - 1);
  FBase += Step;
  FRows -= Step;
  endRemoveRows();
  beginInsertRows({}, FRows, FRows + Step - 1);
  FRows += Step;
  endInsertRows();
  emit WindowMoved();
}

int TQueryTableModel::rowCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : FRows;
}

int TQueryTableModel::columnCount(const QModelIndex& Parent) const {
  return Parent.isValid() ? 0 : FColumns;
}

QVariant TQueryTableModel::data(const QModelIndex& Index, int Role) const {
  if (!FQuery || !Index.isValid() || (Role != Qt::DisplayRole && Role != Qt::ToolTipRole))
    return {};
  const QVariant Value = FQuery->ValueAt(FBase + Index.row(), Index.column());
  if (Role == Qt::ToolTipRole) return ShownText(Value.toString());
  // One line per row, as a grid shows it.
  QString Text = Value.toString();
  // The pair goes first so that it becomes one space; replacing only the line feed would leave a
  // carriage return in the cell.
  Text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  Text.replace(u'\n', u' ');
  return Text;
}

QVariant TQueryTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Role != Qt::DisplayRole || !FQuery) return {};
  // The bounds come from the query and not from FColumns: until the waiting reset runs, a view may
  // ask for a column that a newer, narrower result no longer has.
  if (Orientation == Qt::Horizontal)
    return Section >= 0 && Section < FQuery->ColumnCount()
               ? QVariant(FQuery->ColumnNames()[Section])
               : QVariant();
  return FMarkedRow >= 0 && Section == FMarkedRow - FBase ? QStringLiteral("\u25B6") : QString();
}

// ---------------------------------------------------------------------------

TDBGrid::TDBGrid(const QString& Name, QWidget* Parent)
    : QTableView(Parent), FModel(new TQueryTableModel(this)) {
  setObjectName(Name);
  setModel(FModel);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setWordWrap(false);
  verticalHeader()->setDefaultSectionSize(18);
  horizontalHeader()->setDefaultSectionSize(64);
  verticalHeader()->setMinimumWidth(14);
  // Each column as wide as what it shows (measured over a bounded number of
  // rows around the visible ones, however large the table), the last one
  // filling what is left.
  horizontalHeader()->setStretchLastSection(true);
  // A column as wide as its longest text is wider than the narrow grid: its
  // name, centred over it, would be cut at the grid's edge.
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
    for (int Column = 0; Column + 1 < FModel->columnCount(); ++Column)
      resizeColumnToContents(Column);
  });
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& Current, const QModelIndex&) {
            if (FFollowing || FMoving || !FQuery || !Current.isValid()) return;
            FQuery->SetCurrentRow(FModel->FirstShownRow() + Current.row());
          });
  // A window of a long result moves as the view scrolls past its ends (its
  // end reads on through fetchMore), and the rows on screen stay there.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  connect(FModel, &TQueryTableModel::WindowAboutToMove, this, [this] {
    FMoving = true;
    FTopRow = FModel->FirstShownRow() + verticalScrollBar()->value();
  });
  connect(FModel, &TQueryTableModel::WindowMoved, this, [this] {
    verticalScrollBar()->setValue(FTopRow - FModel->FirstShownRow());
    FMoving = false;
  });
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int Value) {
    if (!FMoving && Value == verticalScrollBar()->minimum()) FModel->ShowEarlierRows();
  });
}

void TDBGrid::SetQuery(TQuery* Query) {
  if (FQuery) disconnect(FQuery, nullptr, this, nullptr);
  FQuery = Query;
  // The model connects to the query before the grid does. Qt runs slots in the order of
  // connection, so the model's window has already moved when ShowCurrentRow looks for the row in
  // it.
  FModel->SetQuery(Query);
  if (!Query) return;
  connect(Query, &TQuery::Changed, this, [this] { FRefresh.Request(); });
  connect(Query, &TQuery::CurrentRowChanged, this, [this] {
    FRefresh.Flush();
    ShowCurrentRow();
  });
  ShowCurrentRow();
}

void TDBGrid::ShowCurrentRow() {
  if (!FQuery) return;
  // Keeps the selection change below from being taken for a click and sent back to the query.
  FFollowing = true;
  const int Row = FQuery->CurrentRow() - FModel->FirstShownRow();
  if (FQuery->CurrentRow() >= 0 && Row >= 0 && Row < FModel->rowCount()) {
    const QModelIndex Index = FModel->index(Row, 0);
    selectionModel()->setCurrentIndex(
        Index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(Index);
  } else {
    selectionModel()->clear();
  }
  FFollowing = false;
}

// ---------------------------------------------------------------------------

TDBNavigator::TDBNavigator(const QString& Name, QWidget* Parent) : QWidget(Parent) {
  setObjectName(Name);
  struct TSpec {
    const char* Name;
    const char16_t* Glyph;
    const char* Hint;  // translated when shown
  };
  static constexpr std::array<TSpec, ButtonCount> Specs{{
      {"First", u"|\u25C0", QT_TRANSLATE_NOOP("Window", "First record")},
      {"Prior", u"\u25C0", QT_TRANSLATE_NOOP("Window", "Previous record")},
      {"Next", u"\u25B6", QT_TRANSLATE_NOOP("Window", "Next record")},
      {"Last", u"\u25B6|", QT_TRANSLATE_NOOP("Window", "Last record")},
      {"Insert", u"+", QT_TRANSLATE_NOOP("Window", "Insert record")},
      {"Delete", u"\u2212", QT_TRANSLATE_NOOP("Window", "Delete record")},
      {"Edit", u"\u25B2", QT_TRANSLATE_NOOP("Window", "Edit record")},
      {"Post", u"\u2713", QT_TRANSLATE_NOOP("Window", "Save changes")},
      {"Cancel", u"\u2717", QT_TRANSLATE_NOOP("Window", "Cancel changes")},
      {"Refresh", u"\u21BB", QT_TRANSLATE_NOOP("Window", "Refresh data")},
  }};
  auto* Layout = new QHBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  for (std::size_t I = 0; I < Specs.size(); ++I) {
    auto* B = new QToolButton(this);
    B->setObjectName(QString::fromLatin1(Specs[I].Name));
    B->setText(QString::fromUtf16(Specs[I].Glyph));
    B->setToolTip(QCoreApplication::translate("Window", Specs[I].Hint));
    B->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    B->setEnabled(false);
    Layout->addWidget(B);
    FButtons[I] = B;
  }
  connect(Button(nbFirst), &QToolButton::clicked, this, [this] {
    if (FQuery) FQuery->First();
  });
  connect(Button(nbPrior), &QToolButton::clicked, this, [this] {
    if (FQuery) FQuery->Prior();
  });
  connect(Button(nbNext), &QToolButton::clicked, this, [this] {
    if (FQuery) FQuery->Next();
  });
  connect(Button(nbLast), &QToolButton::clicked, this, [this] {
    if (FQuery) FQuery->Last();
  });
}

void TDBNavigator::SetQuery(TQuery* Query) {
  if (FQuery) disconnect(FQuery, nullptr, this, nullptr);
  FQuery = Query;
  if (Query) {
    connect(Query, &TQuery::Changed, this, [this] { FRefresh.Request(); });
    connect(Query, &TQuery::CurrentRowChanged, this, &TDBNavigator::UpdateButtons);
  }
  UpdateButtons();
}

// Only the first four buttons are touched; the others keep the disabled state set in the
// constructor. On row 299 of 300 known rows, Next and Last stay enabled while the query can still
// read more.
void TDBNavigator::UpdateButtons() {
  const bool Open = FQuery && FQuery->IsOpen() && FQuery->RowCount() > 0;
  const int Row = Open ? FQuery->CurrentRow() : -1;
  const bool CanGoBack = Open && Row > 0;
  const bool CanGoOn = Open && (Row < FQuery->RowCount() - 1 || FQuery->CanFetchMore());
  Button(nbFirst)->setEnabled(CanGoBack);
  Button(nbPrior)->setEnabled(CanGoBack);
  Button(nbNext)->setEnabled(CanGoOn);
  Button(nbLast)->setEnabled(CanGoOn);
}

// ---------------------------------------------------------------------------

TDBMemo::TDBMemo(const QString& Name, const QString& Column, QWidget* Parent)
    : QPlainTextEdit(Parent), FColumn(Column) {
  setObjectName(Name);
  setReadOnly(true);
  setUndoRedoEnabled(false);
}

void TDBMemo::SetQuery(TQuery* Query) {
  if (FQuery) disconnect(FQuery, nullptr, this, nullptr);
  FQuery = Query;
  if (Query) {
    connect(Query, &TQuery::Changed, this, [this] { FRefresh.Request(); });
    // Refreshes directly and leaves a delayed refresh waiting; when that one runs, it finds the
    // same text and returns.
    connect(Query, &TQuery::CurrentRowChanged, this, &TDBMemo::Refresh);
  }
  Refresh();
}

void TDBMemo::Refresh() {
  QString Text = FQuery ? ShownText(FQuery->Value(FColumn)) : QString();
  // Most lookups leave a memo as it was (DBMemo1's column is gone after
  // the first one); laying the same text out again costs as much as new.
  if (Text == FShown) return;
  FShown = std::move(Text);
  setPlainText(FShown);
}

}  // namespace mrimbot
