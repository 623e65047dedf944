#pragma once

// A multi-line text box: a QPlainTextEdit over a TTextBoxModel. The model is
// the source of truth; appends go to the model and are added to the widget
// incrementally, so a log entry costs the same after days as at start.
// What the operator types is taken back into the model when the text is
// next read.

#include <QPlainTextEdit>

#include <string>
#include <string_view>

#include "app/platform.h"
#include "app/text_box_model.h"

namespace mrimbot {

class TTextBoxWidget final : public QPlainTextEdit, public ITextBox {
 public:
  TTextBoxWidget(const QString& Name, std::string_view InitialText, QWidget* Parent);

  std::string Text() const override;
  void LoadFromFileBytes(std::string_view Bytes) override;
  void AppendLine(std::string_view S) override;

  // Windows-1251 text with any line breaks as the widget shows it.
  static QString ToDisplay(std::string_view Bytes);
  // The widget's text as Windows-1251 with CR LF breaks.
  std::string WidgetText() const;

 private:
  void ShowWholeText();
  void SyncFromWidget() const;

  mutable TTextBoxModel FModel;
  mutable bool FEdited = false;  // the operator changed the widget since the last sync
  bool FApplying = false;        // our own change, not the operator's
};

}  // namespace mrimbot
