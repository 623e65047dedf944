#pragma once

// A multi-line text box: a QPlainTextEdit over a TTextBoxModel. The model is
// the source of truth and its only copy of the text; appends go to the model
// at once and reach the widget only while it is visible, in bounded chunks
// at most every kShowDelayMs, so a log entry costs the same after days as at
// start, a burst of them costs one layout, and a log page nobody looks at
// costs nothing but the model's bytes. When the widget is shown it catches
// up. What the operator types is taken back into the model when the text is
// next read; text still on its way is put into the widget before any
// operator input reaches it.
//
// A log box has a vertical scroll bar and follows new text while its view
// is at the end; scrolled further up, the view stays where the operator put
// it.

#include <QPlainTextEdit>
#include <QTimer>

#include <cstddef>
#include <string>
#include <string_view>

#include "app/bot/platform.h"
#include "app/files/text_box_model.h"

namespace mrimbot {

class TTextBoxWidget final : public QPlainTextEdit, public ITextBox {
 public:
  enum class TKind { Text, Log };

  static constexpr int kShowDelayMs = 40;
  // Most bytes put into the widget in one turn of the event loop: a long
  // backlog must not hold up the bot's replies.
  static constexpr std::size_t kChunkBytes = std::size_t{32} * 1024;
  // Lines are gathered into document blocks of about this many characters
  // (joined by line separators): a block costs far more than its text, and
  // a log has millions of short lines.
  static constexpr qsizetype kBlockChars = 500;

  TTextBoxWidget(const QString& Name, std::string_view InitialText, QWidget* Parent,
                 TKind Kind = TKind::Text);

  std::string Text() const override;
  void LoadFromFileBytes(std::string_view Bytes) override;
  void AppendLine(std::string_view S) override;
  std::uint64_t Generation() const override;
  std::size_t Size() const override;
  std::string TextFrom(std::size_t From) const override;

  // Windows-1251 text with any line breaks as the widget shows it.
  static QString ToDisplay(std::string_view Bytes);
  // The widget's text as Windows-1251 with CR LF breaks.
  std::string WidgetText() const;
  // Puts all text that is still on its way into the widget now.
  void FlushToWidget();

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void inputMethodEvent(QInputMethodEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  bool viewportEvent(QEvent* Event) override;
  void insertFromMimeData(const QMimeData* Source) override;
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void ShowWholeText();
  void SyncFromWidget() const;
  void ScheduleShow(int DelayMs);
  // Puts the next at most Limit bytes on their way into the widget, cut
  // after a line break where there is one; returns whether more wait.
  bool ShowNext(std::size_t Limit);
  // Whether the end of the text is in view (or the text fits).
  bool ViewShowsEnd() const;
  void FollowEnd();

  const TKind FKind;
  mutable TTextBoxModel FModel;
  // How much of the model the widget shows: the model's text is always the
  // widget's text followed by the model's bytes from here on.
  mutable std::size_t FShownBytes = 0;
  QTimer FShowTimer;
  mutable bool FEdited = false;  // the operator changed the widget since the last sync
  bool FApplying = false;        // our own change, not the operator's
  bool FToEnd = false;           // the operator took the scroll bar to its end
};

}  // namespace mrimbot
