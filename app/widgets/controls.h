#pragma once

// Qt Widgets behind the platform layer's single-line edit, label, list view,
// status bar, button and message boxes. Each converts Windows-1251 at its
// edge and keeps no state of its own beyond the widget.

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>

#include <functional>
#include <string>
#include <string_view>

#include "app/bot/platform.h"

namespace mrimbot {

class TEditControl final : public QLineEdit, public IEdit {
 public:
  TEditControl(const QString& Name, const QString& InitialText, QWidget* Parent);
  std::string Text() const override;
  void SetText(std::string_view Text) override;
};

class TLabelControl final : public QLabel, public ILabel {
 public:
  TLabelControl(const QString& Name, const QString& InitialText, QWidget* Parent);
  std::string Text() const override;
  void SetText(std::string_view Text) override;
  // The laid-out size; the width grows when the text needs more.
  void setGeometry(int Left, int Top, int Width, int Height);

 private:
  void FitText();
  int FMinWidth = 0;
};

// Icon view: captions are shown, sub-items are held as item data.
class TListViewControl final : public QListWidget, public IListView {
 public:
  TListViewControl(const QString& Name, QWidget* Parent);
  int Count() const override;
  std::string Caption(int Index) const override;
  void SetCaption(int Index, std::string_view Caption) override;
  void PutSubItem(int Index, int SubIndex, std::string_view Text) override;
  int Append(std::string_view Caption) override;
  void AppendSubItem(int Index, std::string_view Text) override;
  std::string SubItem(int Index, int SubIndex) const override;
  int SubItemCount(int Index) const override;

  // Item data roles: the caption's bytes and the sub-items' bytes.
  static constexpr int CaptionRole = Qt::UserRole;
  static constexpr int SubItemsRole = Qt::UserRole + 1;
};

// Panel 0 is a permanent label, so a passing message never hides it.
class TStatusBarControl final : public QStatusBar, public IStatusBar {
 public:
  TStatusBarControl(const QString& Name, const QString& PanelText, int PanelWidth, QWidget* Parent);
  std::string PanelText() const override;
  void SetPanelText(std::string_view Text) override;
  void ShowTemporaryMessage(std::string_view Text) override;
  void ShowNotice(TNoticeLevel Level, std::string_view Text, std::string_view LogText) override;
  QLabel* Panel() const { return FPanel; }
  // Called with the new text whenever panel 0 changes (the window's title
  // carries it too).
  void SetOnPanelText(std::function<void(const QString&)> Handler) {
    FOnPanelText = std::move(Handler);
  }

 private:
  QLabel* FPanel;
  int FPanelWidth;
  std::function<void(const QString&)> FOnPanelText;
};

class TButtonControl final : public QPushButton, public IButton {
 public:
  TButtonControl(const QString& Name, const QString& Caption, QWidget* Parent);
  void SetOnClick(std::function<void()> Handler) override;

 private:
  std::function<void()> FOnClick;
};

// Modal QMessageBox boxes over a parent window.
class TWidgetDialogs final : public IDialogs {
 public:
  explicit TWidgetDialogs(QWidget* Parent) : FParent(Parent) {}
  void ShowMessage(std::string_view Text) override;
  void ShowError(std::string_view Text) override;

 private:
  QWidget* FParent;
};

}  // namespace mrimbot
