#include "app/widgets/controls.h"

#include <QApplication>
#include <QByteArrayList>
#include <QDebug>
#include <QMessageBox>

#include <algorithm>

#include "app/files/cp1251.h"

namespace mrimbot {

namespace {
QByteArray Bytes(std::string_view Text) {
  return QByteArray(Text.data(), static_cast<qsizetype>(Text.size()));
}
std::string ToString(const QByteArray& Bytes) {
  return std::string(Bytes.constData(), static_cast<std::size_t>(Bytes.size()));
}
QString BoxTitle(QWidget* Parent) {
  // Before the main window exists a box still names the program, in the
  // operator's language.
  return Parent ? Parent->window()->windowTitle()
                : QCoreApplication::translate("Window", "MRIM bot");
}
}  // namespace

TEditControl::TEditControl(const QString& Name, const QString& InitialText, QWidget* Parent)
    : QLineEdit(InitialText, Parent) {
  setObjectName(Name);
}
std::string TEditControl::Text() const {
  return ToCp1251(text());
}
void TEditControl::SetText(std::string_view Text) {
  setText(FromCp1251(Text));
}

TLabelControl::TLabelControl(const QString& Name, const QString& InitialText, QWidget* Parent)
    : QLabel(InitialText, Parent) {
  setObjectName(Name);
  // Profile values come from the network: never read them as markup.
  setTextFormat(Qt::PlainText);
}
std::string TLabelControl::Text() const {
  return ToCp1251(text());
}
void TLabelControl::SetText(std::string_view Text) {
  setText(FromCp1251(Text));
  FitText();
}
void TLabelControl::setGeometry(int Left, int Top, int Width, int Height) {
  FMinWidth = Width;
  QLabel::setGeometry(Left, Top, Width, Height);
  FitText();
}
void TLabelControl::FitText() {
  // Grows to show its whole text, never below its laid-out width.
  const int Needed = sizeHint().width();
  if (Needed > width() || width() > FMinWidth) resize(std::max(FMinWidth, Needed), height());
}

TListViewControl::TListViewControl(const QString& Name, QWidget* Parent) : QListWidget(Parent) {
  setObjectName(Name);
  setViewMode(QListView::IconMode);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setWrapping(true);
  // A long list is laid out a part at a time, so the window keeps answering.
  setLayoutMode(QListView::Batched);
}

int TListViewControl::Count() const {
  return count();
}

std::string TListViewControl::Caption(int Index) const {
  const QListWidgetItem* Item = item(Index);
  return Item ? ToString(Item->data(CaptionRole).toByteArray()) : std::string();
}

void TListViewControl::SetCaption(int Index, std::string_view Caption) {
  QListWidgetItem* Item = item(Index);
  if (!Item) return;
  Item->setData(CaptionRole, Bytes(Caption));
  Item->setText(FromCp1251(Caption));
}

void TListViewControl::PutSubItem(int Index, int SubIndex, std::string_view Text) {
  QListWidgetItem* Item = item(Index);
  if (!Item || SubIndex < 0) return;
  QByteArrayList Subs = Item->data(SubItemsRole).value<QByteArrayList>();
  while (Subs.size() <= SubIndex) Subs.append(QByteArray());
  Subs[SubIndex] = Bytes(Text);
  Item->setData(SubItemsRole, QVariant::fromValue(Subs));
}

int TListViewControl::Append(std::string_view Caption) {
  // Made whole before it joins the list: an item constructed inside the
  // list costs time that grows with the list's length, one added with
  // addItem does not.
  auto* Item = new QListWidgetItem(FromCp1251(Caption));
  Item->setData(CaptionRole, Bytes(Caption));
  Item->setData(SubItemsRole, QVariant::fromValue(QByteArrayList()));
  addItem(Item);
  return count() - 1;
}

void TListViewControl::AppendSubItem(int Index, std::string_view Text) {
  QListWidgetItem* Item = item(Index);
  if (!Item) return;
  QByteArrayList Subs = Item->data(SubItemsRole).value<QByteArrayList>();
  Subs.append(Bytes(Text));
  Item->setData(SubItemsRole, QVariant::fromValue(Subs));
}

std::string TListViewControl::SubItem(int Index, int SubIndex) const {
  const QListWidgetItem* Item = item(Index);
  if (!Item) return {};
  const QByteArrayList Subs = Item->data(SubItemsRole).value<QByteArrayList>();
  return SubIndex >= 0 && SubIndex < Subs.size() ? ToString(Subs[SubIndex]) : std::string();
}

int TListViewControl::SubItemCount(int Index) const {
  const QListWidgetItem* Item = item(Index);
  return Item ? static_cast<int>(Item->data(SubItemsRole).value<QByteArrayList>().size()) : 0;
}

TStatusBarControl::TStatusBarControl(const QString& Name, const QString& PanelText, int PanelWidth,
                                     QWidget* Parent)
    : QStatusBar(Parent), FPanel(new QLabel(PanelText, this)), FPanelWidth(PanelWidth) {
  setObjectName(Name);
  FPanel->setObjectName(Name + QStringLiteral("Panel0"));
  FPanel->setTextFormat(Qt::PlainText);
  FPanel->setFixedWidth(PanelWidth);
  // Added first as a permanent widget it sits at the left of the permanent
  // area and stays visible while a temporary message is shown.
  addPermanentWidget(FPanel);
}
std::string TStatusBarControl::PanelText() const {
  return ToCp1251(FPanel->text());
}
void TStatusBarControl::SetPanelText(std::string_view Text) {
  const QString New = FromCp1251(Text);
  if (New == FPanel->text()) return;
  FPanel->setText(New);
  // A longer state («Соединение…») widens the panel rather than being cut.
  const int Needed = FPanel->fontMetrics().horizontalAdvance(New) + 2 * FPanel->margin() + 4;
  FPanel->setFixedWidth(std::max(FPanelWidth, Needed));
  if (FOnPanelText) FOnPanelText(New);
}
namespace {
constexpr int NoticeMs = 10000;  // how long a passing notice stays
}  // namespace

void TStatusBarControl::ShowTemporaryMessage(std::string_view Text) {
  const QString Message = FromCp1251(Text);
  // The same notice again (a second refused sign-in) is shown anew, for as
  // long as the first was.
  if (currentMessage() == Message) clearMessage();
  showMessage(Message, NoticeMs);
}
void TStatusBarControl::ShowNotice(TNoticeLevel Level, std::string_view Text,
                                   std::string_view LogText) {
  const QString Message = FromCp1251(Text);
  // An information said again while it is still shown (the stage of each
  // answer, message after message) only stays longer: no repaint, and the
  // bar's other widgets are not hidden and shown again each time.
  if (Level == TNoticeLevel::Info && currentMessage() == Message)
    showMessage(Message, NoticeMs);
  else
    ShowTemporaryMessage(Text);
  // The window's stderr carries it too, for whoever started it from a terminal.
  const QString Line =
      LogText.empty() ? Message
                      : QString::fromUtf8(LogText.data(), static_cast<qsizetype>(LogText.size()));
  if (Level == TNoticeLevel::Info)
    qInfo().noquote() << Line;
  else
    qWarning().noquote() << Line;
}

TButtonControl::TButtonControl(const QString& Name, const QString& Caption, QWidget* Parent)
    : QPushButton(Caption, Parent) {
  setObjectName(Name);
  connect(this, &QPushButton::clicked, this, [this] {
    if (FOnClick) FOnClick();
  });
}
void TButtonControl::SetOnClick(std::function<void()> Handler) {
  FOnClick = std::move(Handler);
}

namespace {
void ShowBox(QWidget* Parent, QMessageBox::Icon Icon, std::string_view Text) {
  QMessageBox Box(Icon, BoxTitle(Parent), FromCp1251(Text), QMessageBox::Ok, Parent);
  // Texts may carry what a peer or a file sent: never read them as markup.
  Box.setTextFormat(Qt::PlainText);
  Box.exec();
}
}  // namespace

void TWidgetDialogs::ShowMessage(std::string_view Text) {
  ShowBox(FParent, QMessageBox::Information, Text);
}
void TWidgetDialogs::ShowError(std::string_view Text) {
  ShowBox(FParent, QMessageBox::Critical, Text);
}

}  // namespace mrimbot
