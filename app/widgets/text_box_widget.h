#pragma once

// A multi-line text box: a QPlainTextEdit over a TTextBoxModel. The model is
// the source of truth; appends go to the model at once and are added to the
// widget at the end, gathered into one insert at most every kShowDelayMs, so
// a log entry costs the same after days as at start and a burst of them
// costs one layout. What the operator types is taken back into the model
// when the text is next read; appended text still on its way is put into
// the widget before any operator input reaches it.

#include <QPlainTextEdit>
#include <QTimer>

#include <string>
#include <string_view>

#include "app/bot/platform.h"
#include "app/files/text_box_model.h"

namespace mrimbot {

class TTextBoxWidget final : public QPlainTextEdit, public ITextBox {
 public:
  static constexpr int kShowDelayMs = 40;

  TTextBoxWidget(const QString& Name, std::string_view InitialText, QWidget* Parent);

  std::string Text() const override;
  void LoadFromFileBytes(std::string_view Bytes) override;
  void AppendLine(std::string_view S) override;

  // Windows-1251 text with any line breaks as the widget shows it.
  static QString ToDisplay(std::string_view Bytes);
  // The widget's text as Windows-1251 with CR LF breaks.
  std::string WidgetText() const;
  // Puts the appended text that is still on its way into the widget now.
  void FlushToWidget();

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void inputMethodEvent(QInputMethodEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  bool viewportEvent(QEvent* Event) override;
  void insertFromMimeData(const QMimeData* Source) override;

 private:
  void ShowWholeText();
  void SyncFromWidget() const;

  mutable TTextBoxModel FModel;
  // Appended to the model, not yet to the widget: the model's text is always
  // the widget's text followed by these bytes.
  std::string FPending;
  QTimer FShowTimer;
  mutable bool FEdited = false;  // the operator changed the widget since the last sync
  bool FApplying = false;        // our own change, not the operator's
};

}  // namespace mrimbot
