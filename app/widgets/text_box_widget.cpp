#include "app/widgets/text_box_widget.h"

#include <algorithm>

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "app/files/cp1251.h"

namespace mrimbot {

namespace {

// Every line break but about one per kBlockChars characters becomes a line
// separator, which the widget shows the same; Run is the length of the
// block the text continues.
void GatherLines(QString& Text, qsizetype Run) {
  for (QChar& C : Text) {
    if (C == u'\n') {
      if (Run >= TTextBoxWidget::kBlockChars) {
        Run = 0;
        continue;
      }
      C = QChar::LineSeparator;
    }
    ++Run;
  }
}

}  // namespace

TTextBoxWidget::TTextBoxWidget(const QString& Name, std::string_view InitialText, QWidget* Parent,
                               TKind Kind)
    : QPlainTextEdit(Parent), FKind(Kind), FModel(std::string(InitialText)) {
  setObjectName(Name);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Kind == TKind::Log ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  // An undo history of a log that grows for days would grow with it.
  setUndoRedoEnabled(false);
  connect(document(), &QTextDocument::contentsChange, this, [this](int, int, int) {
    if (!FApplying) FEdited = true;
  });
  FShowTimer.setSingleShot(true);
  connect(&FShowTimer, &QTimer::timeout, this, [this] {
    if (isVisible() && ShowNext(kChunkBytes)) FShowTimer.start(0);
  });
  if (Kind == TKind::Log) {
    // The operator taking the bar to its end: lines laid out on the way may
    // move the end further, so the view is taken there once the bar settles.
    QScrollBar* Bar = verticalScrollBar();
    connect(Bar, &QScrollBar::actionTriggered, this,
            [this, Bar](int) { FToEnd = Bar->sliderPosition() >= Bar->maximum(); });
    connect(Bar, &QScrollBar::valueChanged, this, [this](int) {
      if (!FToEnd) return;
      FToEnd = false;
      FollowEnd();
    });
  }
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
  // plain ones; blocks are separated by U+2029, gathered lines by U+2028.
  QString Raw = document()->toRawText();
  Raw.replace(QChar::ParagraphSeparator, u'\n');
  Raw.replace(QChar::LineSeparator, u'\n');
  Raw.replace(u'\n', QStringLiteral("\r\n"));
  return ToCp1251(Raw);
}

void TTextBoxWidget::SyncFromWidget() const {
  if (!FEdited) return;
  // Whatever changed the widget while text was on its way, that text
  // follows the widget's as it came; it is still shown later.
  std::string Text = WidgetText();
  const std::size_t Shown = Text.size();
  Text.append(FModel.Text(), FShownBytes);
  FModel.SetText(std::move(Text));
  FShownBytes = Shown;
  FEdited = false;
}

std::string TTextBoxWidget::Text() const {
  SyncFromWidget();
  return FModel.Text();
}

// What the operator typed counts from here on: it changes the generation.
std::uint64_t TTextBoxWidget::Generation() const {
  SyncFromWidget();
  return FModel.Generation();
}

std::size_t TTextBoxWidget::Size() const {
  SyncFromWidget();
  return FModel.Text().size();
}

std::string TTextBoxWidget::TextFrom(std::size_t From) const {
  SyncFromWidget();
  return FModel.Text().substr(std::min(From, FModel.Text().size()));
}

void TTextBoxWidget::ShowWholeText() {
  FShowTimer.stop();
  FApplying = true;
  setPlainText(QString());
  FApplying = false;
  FEdited = false;
  FShownBytes = 0;
  if (isVisible() && ShowNext(kChunkBytes)) FShowTimer.start(0);
}

void TTextBoxWidget::LoadFromFileBytes(std::string_view Bytes) {
  FModel.LoadFromFileBytes(Bytes);
  ShowWholeText();
}

void TTextBoxWidget::AppendLine(std::string_view S) {
  SyncFromWidget();
  FModel.AppendLine(S);
  if (isVisible() && !FShowTimer.isActive()) FShowTimer.start(kShowDelayMs);
}

bool TTextBoxWidget::ShowNext(std::size_t Limit) {
  const std::string& Model = FModel.Text();
  if (FShownBytes >= Model.size()) return false;
  std::size_t End = Model.size();
  if (End - FShownBytes > Limit) {
    End = FShownBytes + Limit;
    // A CR LF split between two inserts would show as two breaks.
    const std::size_t Break = Model.rfind('\n', End - 1);
    if (Break != std::string::npos && Break >= FShownBytes)
      End = Break + 1;
    else if (Model[End - 1] == '\r' && Model[End] == '\n')
      ++End;
  }
  QString Display = ToDisplay(std::string_view(Model).substr(FShownBytes, End - FShownBytes));
  QTextCursor Cursor(document());
  Cursor.movePosition(QTextCursor::End);
  GatherLines(Display, Cursor.block().length() - 1);
  const bool Follow = FKind == TKind::Log && ViewShowsEnd();
  // An edit not yet taken into the model stays an edit.
  FApplying = true;
  Cursor.insertText(Display);
  FApplying = false;
  FShownBytes = End;
  if (Follow) FollowEnd();
  return End < Model.size();
}

void TTextBoxWidget::FlushToWidget() {
  FShowTimer.stop();
  ShowNext(std::string::npos);
}

bool TTextBoxWidget::ViewShowsEnd() const {
  // Only the blocks in view are measured (and laid out, if they are not).
  const qreal Height = viewport()->height() + fontMetrics().lineSpacing();
  qreal Bottom = contentOffset().y();
  for (QTextBlock Block = firstVisibleBlock(); Block.isValid(); Block = Block.next()) {
    Bottom += blockBoundingRect(Block).height();
    if (Bottom > Height) return false;
  }
  return true;
}

void TTextBoxWidget::FollowEnd() {
  QScrollBar* Bar = verticalScrollBar();
  if (Bar->value() >= Bar->maximum()) return;
  // With the view's updates on, each step works out how far the view moved
  // and moves what it shows; with them off the view is just painted anew
  // once at the end, which under a stream of entries costs a small part of
  // that.
  //
  // Only updates the view itself has on are suspended: while a page is
  // switched in, its parent has them off, and turning them "back" to off
  // here would keep the view unpainted for good.
  QWidget* View = viewport();
  const bool Suspend = View->updatesEnabled();
  if (Suspend) View->setUpdatesEnabled(false);
  // Blocks laid out for the first time on the way move the end: a few steps
  // reach it.
  for (int Step = 0; Step < 8 && Bar->value() < Bar->maximum(); ++Step)
    Bar->setValue(Bar->maximum());
  if (Suspend) View->setUpdatesEnabled(true);
}

void TTextBoxWidget::resizeEvent(QResizeEvent* Event) {
  // A new width wraps the lines anew; a view at the end stays there.
  const bool Follow = FKind == TKind::Log && isVisible() && ViewShowsEnd();
  QPlainTextEdit::resizeEvent(Event);
  if (Follow) FollowEnd();
}

void TTextBoxWidget::showEvent(QShowEvent* Event) {
  QPlainTextEdit::showEvent(Event);
  // Catches up with what came while hidden, a chunk per turn of the loop.
  if (ShowNext(kChunkBytes)) FShowTimer.start(0);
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
