#include "app/widgets/text_box_widget.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "app/files/cp1251.h"

namespace mrimbot {

TTextBoxWidget::TTextBoxWidget(const QString& Name, std::string_view InitialText, QWidget* Parent)
    : QPlainTextEdit(Parent), FModel(std::string(InitialText)) {
  setObjectName(Name);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // An undo history of a log that grows for days would grow with it.
  setUndoRedoEnabled(false);
  connect(document(), &QTextDocument::contentsChange, this, [this](int, int, int) {
    if (!FApplying) FEdited = true;
  });
  FShowTimer.setSingleShot(true);
  FShowTimer.setInterval(kShowDelayMs);
  connect(&FShowTimer, &QTimer::timeout, this, [this] { FlushToWidget(); });
  ShowWholeText();
}

QString TTextBoxWidget::ToDisplay(std::string_view Bytes) {
  QString Text = FromCp1251(Bytes);
  Text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Text.replace(u'\r', u'\n');
  return Text;
}

std::string TTextBoxWidget::WidgetText() const {
  // The raw text keeps no-break spaces, which toPlainText() would turn into
  // plain ones; blocks are separated by U+2029.
  QString Raw = document()->toRawText();
  Raw.replace(QChar::ParagraphSeparator, u'\n');
  Raw.replace(QChar::LineSeparator, u'\n');
  Raw.replace(u'\n', QStringLiteral("\r\n"));
  return ToCp1251(Raw);
}

void TTextBoxWidget::SyncFromWidget() const {
  if (!FEdited) return;
  // Whatever changed the widget while appended text was on its way, that
  // text follows the widget's as it came; it is still shown later.
  FModel.SetText(WidgetText() + FPending);
  FEdited = false;
}

std::string TTextBoxWidget::Text() const {
  SyncFromWidget();
  return FModel.Text();
}

void TTextBoxWidget::ShowWholeText() {
  FShowTimer.stop();
  FPending.clear();
  FApplying = true;
  setPlainText(ToDisplay(FModel.Text()));
  FApplying = false;
  FEdited = false;
}

void TTextBoxWidget::LoadFromFileBytes(std::string_view Bytes) {
  FModel.LoadFromFileBytes(Bytes);
  ShowWholeText();
}

void TTextBoxWidget::AppendLine(std::string_view S) {
  SyncFromWidget();
  const std::size_t Before = FModel.Text().size();
  FModel.AppendLine(S);
  FPending.append(std::string_view(FModel.Text()).substr(Before));
  if (!FShowTimer.isActive()) FShowTimer.start();
}

void TTextBoxWidget::FlushToWidget() {
  FShowTimer.stop();
  if (FPending.empty()) return;
  // An edit not yet taken into the model stays an edit.
  FApplying = true;
  QTextCursor Cursor(document());
  Cursor.movePosition(QTextCursor::End);
  Cursor.insertText(ToDisplay(FPending));
  FApplying = false;
  FPending.clear();
}

// Operator input lands on the whole text, never on a widget that is behind.
void TTextBoxWidget::keyPressEvent(QKeyEvent* Event) {
  FlushToWidget();
  QPlainTextEdit::keyPressEvent(Event);
}

void TTextBoxWidget::inputMethodEvent(QInputMethodEvent* Event) {
  FlushToWidget();
  QPlainTextEdit::inputMethodEvent(Event);
}

void TTextBoxWidget::focusInEvent(QFocusEvent* Event) {
  FlushToWidget();
  QPlainTextEdit::focusInEvent(Event);
}

void TTextBoxWidget::contextMenuEvent(QContextMenuEvent* Event) {
  FlushToWidget();
  QPlainTextEdit::contextMenuEvent(Event);
}

bool TTextBoxWidget::viewportEvent(QEvent* Event) {
  switch (Event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::DragEnter:
    case QEvent::Drop:
      FlushToWidget();
      break;
    default:
      break;
  }
  return QPlainTextEdit::viewportEvent(Event);
}

void TTextBoxWidget::insertFromMimeData(const QMimeData* Source) {
  FlushToWidget();
  QPlainTextEdit::insertFromMimeData(Source);
}

}  // namespace mrimbot
