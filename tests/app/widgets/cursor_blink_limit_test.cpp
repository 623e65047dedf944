// A focused text control stops waking the program for its cursor once the
// operator has left it alone for a while, and blinks again on input.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/widgets/cursor_blink_limit.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot {
namespace {

// Counts the timer events that reach a control or its children (its text
// engine's blink timer among them).
class TTimerCount final : public QObject {
 public:
  explicit TTimerCount(QWidget* Control) : FControl(Control) { qApp->installEventFilter(this); }
  ~TTimerCount() override { qApp->removeEventFilter(this); }
  int Take() { return std::exchange(FCount, 0); }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Timer)
      for (QObject* O = Watched; O; O = O->parent())
        if (O == FControl) {
          ++FCount;
          break;
        }
    return false;
  }

 private:
  QWidget* const FControl;
  int FCount = 0;
};

TEST(CursorBlinkLimit, FocusedControlStopsBlinkingAfterTheLimitAndBlinksAgainOnInput) {
  // A quick blink for a quick test (the first limit takes it as the
  // system's); the limit outlasts a few of its turns.
  constexpr int SystemMs = 200;
  constexpr int kLimitMs = 500;
  QGuiApplication::styleHints()->setCursorFlashTime(SystemMs);
  const std::function<QWidget*()> Controls[] = {
      [] { return new QPlainTextEdit; },
      [] { return new QLineEdit; },
  };
  for (const auto& Make : Controls) {
    QWidget Window;
    auto* Layout = new QVBoxLayout(&Window);
    QWidget* Control = Make();
    Layout->addWidget(Control);
    Window.show();
    Window.activateWindow();
    Control->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return Control->hasFocus(); }));
    SCOPED_TRACE(Control->metaObject()->className());
    TTimerCount Timers(Control);
    SpinFor(SystemMs / 2 + 100);
    ASSERT_GT(Timers.Take(), 0) << "the cursor does not blink at all";
    {
      TCursorBlinkLimit Limit(nullptr, kLimitMs);
      EXPECT_TRUE(Limit.Blinking());
      ASSERT_TRUE(WaitUntil([&] { return !Limit.Blinking(); }, kLimitMs * 4));
      EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0);
      Timers.Take();
      SpinFor(SystemMs * 2);
      EXPECT_EQ(Timers.Take(), 0) << "the cursor still blinks";

      // A key blinks it again, then it settles once more.
      QKeyEvent Key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
      QApplication::sendEvent(Control, &Key);
      EXPECT_TRUE(Limit.Blinking());
      EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), SystemMs);
      SpinFor(SystemMs / 2 + 100);
      EXPECT_GT(Timers.Take(), 0) << "the cursor does not blink after input";
      ASSERT_TRUE(WaitUntil([&] { return !Limit.Blinking(); }, kLimitMs * 4));
      Timers.Take();
      SpinFor(SystemMs * 2);
      EXPECT_EQ(Timers.Take(), 0);
    }
    // Without the limit the system's blink is back.
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), SystemMs);
  }
}

}  // namespace
}  // namespace mrimbot
