#pragma once

// The platform layer without a window system: text boxes held in memory
// with the same text box model as the window, edits, labels, the list view
// and the status panel kept in memory, and message and error boxes written
// as log lines and acknowledged at once, so no handler ever waits for a
// click.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <algorithm>

#include "app/bot/platform.h"
#include "app/files/text_box_model.h"

namespace mrimbot {

class THeadlessTextBox final : public ITextBox {
 public:
  explicit THeadlessTextBox(std::string_view Initial) : FModel(std::string(Initial)) {}
  std::string Text() const override { return FModel.Text(); }
  void LoadFromFileBytes(std::string_view Bytes) override { FModel.LoadFromFileBytes(Bytes); }
  void AppendLine(std::string_view S) override { FModel.AppendLine(S); }
  std::uint64_t Generation() const override { return FModel.Generation(); }
  std::size_t Size() const override { return FModel.Text().size(); }
  std::string TextFrom(std::size_t From) const override {
    return FModel.Text().substr(std::min(From, FModel.Text().size()));
  }

 private:
  TTextBoxModel FModel;
};

class THeadlessEdit final : public IEdit {
 public:
  explicit THeadlessEdit(std::string Initial = {}) : FText(std::move(Initial)) {}
  std::string Text() const override { return FText; }
  void SetText(std::string_view Text) override { FText = std::string(Text); }

 private:
  std::string FText;
};

class THeadlessLabel final : public ILabel {
 public:
  std::string Text() const override { return FText; }
  void SetText(std::string_view Text) override { FText = std::string(Text); }

 private:
  std::string FText;
};

class THeadlessListView final : public IListView {
 public:
  int Count() const override { return static_cast<int>(FItems.size()); }
  std::string Caption(int Index) const override;
  void SetCaption(int Index, std::string_view Caption) override;
  void PutSubItem(int Index, int SubIndex, std::string_view Text) override;
  int Append(std::string_view Caption) override;
  void AppendSubItem(int Index, std::string_view Text) override;
  std::string SubItem(int Index, int SubIndex) const override;
  int SubItemCount(int Index) const override;

 private:
  struct TItem {
    std::string Caption;
    std::vector<std::string> SubItems;
  };
  TItem* At(int Index);
  const TItem* At(int Index) const;
  std::vector<TItem> FItems;
};

// Panel 0 in memory; a passing notice becomes a log line.
class THeadlessStatusBar final : public IStatusBar {
 public:
  std::string PanelText() const override { return FText; }
  void SetPanelText(std::string_view Text) override;
  void ShowTemporaryMessage(std::string_view Text) override;
  void ShowNotice(TNoticeLevel Level, std::string_view Text, std::string_view LogText) override;
  // Called with the new text whenever panel 0 changes.
  void SetOnPanelText(std::function<void(const QString&)> Handler) {
    FOnPanelText = std::move(Handler);
  }

 private:
  std::string FText;
  std::function<void(const QString&)> FOnPanelText;
};

class THeadlessButton final : public IButton {
 public:
  void SetOnClick(std::function<void()> Handler) override { FOnClick = std::move(Handler); }
  void Click() const {
    if (FOnClick) FOnClick();
  }

 private:
  std::function<void()> FOnClick;
};

// A box is a log line (info for a message, error for an error) and counts as
// closed as soon as it is written.
class THeadlessDialogs final : public IDialogs {
 public:
  void ShowMessage(std::string_view Text) override;
  void ShowError(std::string_view Text) override;
};

class THeadlessForm final : public IFormPlatform {
 public:
  // Boxes, when given, takes the bot's boxes instead of the log (a test
  // answers them); it outlives the platform.
  explicit THeadlessForm(IDialogs* Boxes = nullptr);

  ITextBox& menu1() override { return FMenu1; }
  ITextBox& inmes() override { return FInmes; }
  ITextBox& mess() override { return FMess; }
  IEdit& Edit1() override { return FEdit1; }
  IEdit& Edit2() override { return FEdit2; }
  IEdit& Edit3() override { return FEdit3; }
  IEdit& EdLogin() override { return FEdLogin; }
  IEdit& EdPassword() override { return FEdPassword; }
  IListView& lv() override { return Flv; }
  ILabel* Label(int Number) override;
  IStatusBar& StatusBar1() override { return FStatusBar1; }
  THeadlessStatusBar& HeadlessStatusBar() { return FStatusBar1; }
  IButton& Button1() override { return FButton1; }
  IButton& Button3() override { return FButton3; }
  IDialogs& Dialogs() override { return FBoxes != nullptr ? *FBoxes : FDialogs; }
  void SetOnCreate(std::function<void()> Handler) override { FOnCreate = std::move(Handler); }
  void SetOnClose(std::function<void(TCloseAction&)> Handler) override {
    FOnClose = std::move(Handler);
  }

  // The window's create notification.
  void RaiseCreate() const;
  // The window's close request; false when it was refused (a file could not
  // be saved).
  bool RequestClose() const;
  void ClickButton3() const { FButton3.Click(); }

 private:
  THeadlessTextBox FMenu1{TTextBoxModel::InitialMenuText};
  THeadlessTextBox FInmes{TTextBoxModel::InitialInmesText};
  THeadlessTextBox FMess{TTextBoxModel::InitialMessText};
  THeadlessEdit FEdit1{"Edit1"};
  THeadlessEdit FEdit2{"Edit2"};
  THeadlessEdit FEdit3{"e-mail"};
  THeadlessEdit FEdLogin;
  THeadlessEdit FEdPassword;
  THeadlessListView Flv;
  std::map<int, THeadlessLabel> FLabels;
  THeadlessStatusBar FStatusBar1;
  THeadlessButton FButton1;
  THeadlessButton FButton3;
  THeadlessDialogs FDialogs;
  IDialogs* FBoxes = nullptr;
  std::function<void()> FOnCreate;
  std::function<void(TCloseAction&)> FOnClose;
};

}  // namespace mrimbot
