#include "app/widgets/text_box_widget.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "app/cp1251.h"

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
  FModel.SetText(WidgetText());
  FEdited = false;
}

std::string TTextBoxWidget::Text() const {
  SyncFromWidget();
  return FModel.Text();
}

void TTextBoxWidget::ShowWholeText() {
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
  const std::string_view Added = std::string_view(FModel.Text()).substr(Before);

  FApplying = true;
  QTextCursor Cursor(document());
  Cursor.movePosition(QTextCursor::End);
  Cursor.insertText(ToDisplay(Added));
  FApplying = false;
}

}  // namespace mrimbot
