#pragma once

// The platform layer: the few operations the bot's handlers need of the
// window system, and nothing more. The Qt Widgets window implements it; a
// headless implementation (text boxes in memory, boxes as log lines) can run
// the same handlers. Every string here is Windows-1251 bytes.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <utility>
#include "app/files/operator_files.h"

namespace mrimbot {

// Multi-line text box; its text uses CR LF line breaks.
class ITextBox {
 public:
  virtual ~ITextBox() = default;
  virtual std::string Text() const = 0;
  // The whole text from a file's bytes (lone CR / LF become CR LF, the text
  // ends at the first NUL).
  virtual void LoadFromFileBytes(std::string_view Bytes) = 0;
  // Appends a line with the text box's append-a-line rule.
  virtual void AppendLine(std::string_view S) = 0;

  // What a save of a long log needs without a copy of it: a number that
  // changes with every change but an append (by default every time asked,
  // so each save writes the whole text), the size, and the bytes from an
  // offset on.
  virtual std::uint64_t Generation() const;
  virtual std::size_t Size() const { return Text().size(); }
  virtual std::string TextFrom(std::size_t From) const;
};

class IEdit {
 public:
  virtual ~IEdit() = default;
  virtual std::string Text() const = 0;
  virtual void SetText(std::string_view Text) = 0;
};

// List view without columns: entries with a caption and sub-items.
class IListView {
 public:
  virtual ~IListView() = default;
  virtual int Count() const = 0;
  virtual std::string Caption(int Index) const = 0;
  virtual void SetCaption(int Index, std::string_view Caption) = 0;
  // Puts Text at sub-item SubIndex of entry Index; a missing sub-item slot
  // below SubIndex is filled with an empty text.
  virtual void PutSubItem(int Index, int SubIndex, std::string_view Text) = 0;
  // Appends an entry and returns its index.
  virtual int Append(std::string_view Caption) = 0;
  virtual void AppendSubItem(int Index, std::string_view Text) = 0;
  virtual std::string SubItem(int Index, int SubIndex) const = 0;
  virtual int SubItemCount(int Index) const = 0;
};

class ILabel {
 public:
  virtual ~ILabel() = default;
  virtual std::string Text() const = 0;
  virtual void SetText(std::string_view Text) = 0;
};

enum class TNoticeLevel { Info, Warning };

class IStatusBar {
 public:
  virtual ~IStatusBar() = default;
  virtual std::string PanelText() const = 0;
  // Text of panel 0.
  virtual void SetPanelText(std::string_view Text) = 0;
  // A passing notice that leaves panel 0 alone.
  virtual void ShowTemporaryMessage(std::string_view Text) = 0;
  // Something the operator should know that needs no box (a sign-in that
  // failed and why, a sender whose replies are held back): the window shows
  // Text in the status bar; without a window it is a log line of LogText
  // (UTF-8), or of Text when LogText is empty.
  virtual void ShowNotice(TNoticeLevel Level, std::string_view Text, std::string_view LogText) = 0;
};

class IButton {
 public:
  virtual ~IButton() = default;
  virtual void SetOnClick(std::function<void()> Handler) = 0;
};

// Modal message and error boxes. Both return once the operator has closed
// the box.
class IDialogs {
 public:
  virtual ~IDialogs() = default;
  virtual void ShowMessage(std::string_view Text) = 0;
  virtual void ShowError(std::string_view Text) = 0;
};

// The one road every message and error box of the bot takes; whoever gives
// the platform its boxes (the window, a test, a tool) decides what a box is.
class TDialogSeam final : public IDialogs {
 public:
  explicit TDialogSeam(IDialogs& Real) : FReal(Real) {}
  void ShowMessage(std::string_view Text) override;
  void ShowError(std::string_view Text) override;

  // Runs before every box this seam shows, whoever answers it: a box runs a
  // nested event loop, so whatever is held back must go out first.
  void SetBeforeBox(std::function<void()> BeforeBox) { FBeforeBox = std::move(BeforeBox); }

 private:
  IDialogs& FReal;
  std::function<void()> FBeforeBox;
};

// Boxes that go to a function instead of the screen: a tool that prints
// them, a bench that counts them. None waits for anybody.
class TFunctionDialogs final : public IDialogs {
 public:
  using TShow = std::function<void(bool IsError, std::string_view Text)>;
  explicit TFunctionDialogs(TShow Show) : FShow(std::move(Show)) {}
  void ShowMessage(std::string_view Text) override {
    if (FShow) FShow(false, Text);
  }
  void ShowError(std::string_view Text) override {
    if (FShow) FShow(true, Text);
  }

 private:
  TShow FShow;
};

// How a close request ends: caNone keeps the window open.
enum class TCloseAction { caNone, caHide };

// The controls of the main window, by their designer names.
class IFormPlatform {
 public:
  virtual ~IFormPlatform() = default;

  virtual ITextBox& menu1() = 0;
  virtual ITextBox& inmes() = 0;
  virtual ITextBox& mess() = 0;
  virtual IEdit& Edit1() = 0;
  virtual IEdit& Edit2() = 0;
  virtual IEdit& Edit3() = 0;
  virtual IEdit& EdLogin() = 0;
  virtual IEdit& EdPassword() = 0;
  virtual IListView& lv() = 0;
  // Label16 ... Label30 (there is no Label25); nullptr for other numbers.
  virtual ILabel* Label(int Number) = 0;
  virtual IStatusBar& StatusBar1() = 0;
  virtual IButton& Button1() = 0;
  virtual IButton& Button3() = 0;
  virtual IDialogs& Dialogs() = 0;

  // The window's create and close notifications.
  virtual void SetOnCreate(std::function<void()> Handler) = 0;
  virtual void SetOnClose(std::function<void(TCloseAction& Action)> Handler) = 0;
};

// The three operator files and their text boxes, in load and save order.
struct TOperatorFile {
  const char* Name;
  ITextBox& (IFormPlatform::*Box)();
};

inline constexpr std::array<TOperatorFile, 3> OperatorFiles{{
    {MenuFileName, &IFormPlatform::menu1},
    {InmesFileName, &IFormPlatform::inmes},
    {MessFileName, &IFormPlatform::mess},
}};

}  // namespace mrimbot
