#include "app/widgets/query_views.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>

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

void TRefreshLater::Request() {
  if (FPending) return;
  FPending = true;
  FTimer.start();
}

void TRefreshLater::Flush() {
  if (!FPending) return;
  FPending = false;
  FTimer.stop();
  FRefresh();
}

// ---------------------------------------------------------------------------

TQueryTableModel::TQueryTableModel(QObject* Parent) : QAbstractTableModel(Parent) {}

void TQueryTableModel::SetQuery(TQuery* Query) {
  if (FQuery) disconnect(FQuery, nullptr, this, nullptr);
  FQuery = Query;
  Reset();
  if (!Query) return;
  connect(Query, &TQuery::Changed, this, [this] { FReset.Request(); });
  connect(Query, &TQuery::CurrentRowChanged, this, [this] {
    FReset.Flush();
    SyncRows();
    const int Old = FMarkedRow;
    FMarkedRow = FQuery->CurrentRow();
    if (Old >= 0) emit headerDataChanged(Qt::Vertical, Old, Old);
    if (FMarkedRow >= 0) emit headerDataChanged(Qt::Vertical, FMarkedRow, FMarkedRow);
  });
}

void TQueryTableModel::Reset() {
  beginResetModel();
  const bool Open = FQuery && FQuery->IsOpen();
  FRows = Open ? FQuery->RowCount() : 0;
  FColumns = Open ? FQuery->ColumnCount() : 0;
  FMarkedRow = FQuery ? FQuery->CurrentRow() : -1;
  endResetModel();
}

void TQueryTableModel::SyncRows() {
  if (!FQuery) return;
  const int Rows = FQuery->IsOpen() ? FQuery->RowCount() : 0;
  if (Rows == FRows) return;
  if (Rows < FRows) {
    Reset();  // the table shrank under a read
    return;
  }
  beginInsertRows({}, FRows, Rows - 1);
  FRows = Rows;
  endInsertRows();
}

bool TQueryTableModel::canFetchMore(const QModelIndex& Parent) const {
  // Not while a new result waits for its reset: that one starts afresh.
  return !Parent.isValid() && FQuery && !FReset.Pending() && FQuery->CanFetchMore();
}

void TQueryTableModel::fetchMore(const QModelIndex& Parent) {
  if (!canFetchMore(Parent)) return;
  FQuery->FetchMore();
  SyncRows();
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
  const QVariant Value = FQuery->ValueAt(Index.row(), Index.column());
  if (Role == Qt::ToolTipRole) return ShownText(Value.toString());
  // One line per row, as a grid shows it.
  QString Text = Value.toString();
  Text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  Text.replace(u'\n', u' ');
  return Text;
}

QVariant TQueryTableModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Role != Qt::DisplayRole || !FQuery) return {};
  if (Orientation == Qt::Horizontal)
    return Section >= 0 && Section < FQuery->ColumnCount()
               ? QVariant(FQuery->ColumnNames()[Section])
               : QVariant();
  return Section == FMarkedRow ? QStringLiteral("\u25B6") : QString();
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
  connect(FModel, &QAbstractItemModel::modelReset, this, [this] {
    for (int Column = 0; Column + 1 < FModel->columnCount(); ++Column)
      resizeColumnToContents(Column);
  });
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& Current, const QModelIndex&) {
            if (FFollowing || !FQuery || !Current.isValid()) return;
            FQuery->SetCurrentRow(Current.row());
          });
}

void TDBGrid::SetQuery(TQuery* Query) {
  if (FQuery) disconnect(FQuery, nullptr, this, nullptr);
  FQuery = Query;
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
  FFollowing = true;
  const int Row = FQuery->CurrentRow();
  if (Row >= 0 && Row < FModel->rowCount()) {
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
    const char16_t* Hint;
  };
  static constexpr std::array<TSpec, ButtonCount> Specs{{
      {"First", u"|\u25C0", u"Первая запись"},
      {"Prior", u"\u25C0", u"Предыдущая запись"},
      {"Next", u"\u25B6", u"Следующая запись"},
      {"Last", u"\u25B6|", u"Последняя запись"},
      {"Insert", u"+", u"Вставить запись"},
      {"Delete", u"\u2212", u"Удалить запись"},
      {"Edit", u"\u25B2", u"Изменить запись"},
      {"Post", u"\u2713", u"Сохранить изменения"},
      {"Cancel", u"\u2717", u"Отменить изменения"},
      {"Refresh", u"\u21BB", u"Обновить данные"},
  }};
  auto* Layout = new QHBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  for (std::size_t I = 0; I < Specs.size(); ++I) {
    auto* B = new QToolButton(this);
    B->setObjectName(QString::fromLatin1(Specs[I].Name));
    B->setText(QString::fromUtf16(Specs[I].Glyph));
    B->setToolTip(QString::fromUtf16(Specs[I].Hint));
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
