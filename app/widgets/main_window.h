#pragma once

// The main window Form1: the seven pages of TabbedNotebook1 with every
// control under its designer name, the status bar, and the message boxes.
// It is the platform of TForm1, which it creates and owns.

#include <QMainWindow>
#include <QTabWidget>

#include <functional>
#include <map>
#include <memory>

#include "app/bot/Unit1.h"
#include "app/bot/platform.h"
#include "app/settings/settings.h"
#include "app/widgets/anchors.h"
#include "app/widgets/controls.h"
#include "app/widgets/cursor_blink_limit.h"
#include "app/widgets/query_views.h"
#include "app/widgets/text_box_widget.h"

namespace mrimbot {

class TForm1Window final : public QMainWindow, public IFormPlatform {
  Q_OBJECT
 public:
  // Builds the controls and creates TForm1 with its components; Query1 is
  // not opened yet (CreateMainWindow does that). Boxes, when given, takes
  // the bot's message and error boxes instead of the window's modal ones
  // (a test answers them, a tool prints them); it outlives the window.
  explicit TForm1Window(const TSettings& Settings, QWidget* Parent = nullptr,
                        IDialogs* Boxes = nullptr);
  ~TForm1Window() override;

  TForm1& Form() { return *FForm; }
  // Raises the window's create notification (FormCreate).
  void RaiseCreate();
  // Brings the answers page up to Query1's result now rather than when the
  // event loop next turns.
  void FlushQueryViews();

  ITextBox& menu1() override { return *FMenu1; }
  ITextBox& inmes() override { return *FInmes; }
  ITextBox& mess() override { return *FMess; }
  IEdit& Edit1() override { return *FEdit1; }
  IEdit& Edit2() override { return *FEdit2; }
  IEdit& Edit3() override { return *FEdit3; }
  IEdit& EdLogin() override { return *FEdLogin; }
  IEdit& EdPassword() override { return *FEdPassword; }
  IListView& lv() override { return *Flv; }
  ILabel* Label(int Number) override;
  IStatusBar& StatusBar1() override { return *FStatusBar1; }
  IButton& Button1() override { return *FButton1; }
  IButton& Button3() override { return *FButton3; }
  IDialogs& Dialogs() override { return FBoxes != nullptr ? *FBoxes : FDialogs; }
  void SetOnCreate(std::function<void()> Handler) override { FOnCreate = std::move(Handler); }
  void SetOnClose(std::function<void(TCloseAction&)> Handler) override {
    FOnClose = std::move(Handler);
  }

  QTabWidget* TabbedNotebook1() const { return FTabbedNotebook1; }

  // The close when the program must end (SIGTERM, SIGINT, the session's
  // end): a file that cannot be written has its text put in a recovery
  // file, and the window closes all the same.
  void CloseForStop();

 signals:
  // A close request was accepted: the operator files are saved.
  void Closed();

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void BuildPages();

  TWidgetDialogs FDialogs{this};
  IDialogs* FBoxes = nullptr;
  TAnchors FAnchors;
  TCursorBlinkLimit FCursorBlinkLimit;
  QTabWidget* FTabbedNotebook1 = nullptr;
  TTextBoxWidget* FMenu1 = nullptr;
  TTextBoxWidget* FInmes = nullptr;
  TTextBoxWidget* FMess = nullptr;
  TEditControl* FEdit1 = nullptr;
  TEditControl* FEdit2 = nullptr;
  TEditControl* FEdit3 = nullptr;
  TEditControl* FEdLogin = nullptr;
  TEditControl* FEdPassword = nullptr;
  TListViewControl* Flv = nullptr;
  std::map<int, TLabelControl*> FProfileLabels;
  TStatusBarControl* FStatusBar1 = nullptr;
  TButtonControl* FButton1 = nullptr;
  TButtonControl* FButton3 = nullptr;
  TDBGrid* FDBGrid2 = nullptr;
  TDBNavigator* FDBNavigator1 = nullptr;
  TDBMemo* FDBMemo1 = nullptr;
  TDBMemo* FDBMemo2 = nullptr;
  std::function<void()> FOnCreate;
  std::function<void(TCloseAction&)> FOnClose;
  bool FClosing = false;
  std::unique_ptr<TForm1> FForm;
};

// Creates the main window as the program starts it: the window and its
// components, Query1 opened with the whole answers table, then FormCreate.
// When Query1 cannot be opened, returns nullptr with the reason in Error;
// no operator file has been read then. Boxes: as for TForm1Window.
std::unique_ptr<TForm1Window> CreateMainWindow(const TSettings& Settings, QString& Error,
                                               IDialogs* Boxes = nullptr);

}  // namespace mrimbot
