// The window's text boxes gather appended log lines before showing them,
// and show them only while visible; nothing the operator does in the
// meantime may lose a line or a keystroke, and a log follows its end.
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "app/widgets/text_box_widget.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot {
namespace {

const std::string kLog = "inmes\r\nfirst\r\nsecond\r\n";

std::string Shown(const TTextBoxWidget& Box) {
  return Box.toPlainText().toStdString();
}

struct TInputCase {
  const char* Name;
  std::function<void(TTextBoxWidget&)> Act;
  std::string After;  // the whole text afterwards
};

void PrintTo(const TInputCase& C, std::ostream* Os) {
  *Os << C.Name;
}

class TextBoxInput : public ::testing::TestWithParam<TInputCase> {};

TEST_P(TextBoxInput, AppendsThenOperatorInputKeepEveryLineAndTheInput) {
  TTextBoxWidget Box(QStringLiteral("inmes"), "inmes\r\n", nullptr);
  Box.show();
  // The operator's cursor stands at the end of what the widget shows.
  Box.moveCursor(QTextCursor::End);
  Box.AppendLine("first");
  Box.AppendLine("second");
  // Reads are never behind the widget.
  EXPECT_EQ(Box.Text(), kLog);
  GetParam().Act(Box);
  EXPECT_EQ(Box.Text(), GetParam().After);
  Box.FlushToWidget();
  EXPECT_EQ(Box.WidgetText(), GetParam().After);
  // Later lines follow by the usual rule.
  Box.AppendLine("third");
  TTextBoxModel Expected(GetParam().After);
  Expected.AppendLine("third");
  EXPECT_EQ(Box.Text(), Expected.Text());
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, TextBoxInput,
    ::testing::Values(TInputCase{"key press",
                                 [](TTextBoxWidget& B) {
                                   QKeyEvent Key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier,
                                                 QStringLiteral("x"));
                                   QApplication::sendEvent(&B, &Key);
                                 },
                                 kLog + "x"},
                      TInputCase{"input method",
                                 [](TTextBoxWidget& B) {
                                   QInputMethodEvent Ime;
                                   Ime.setCommitString(QStringLiteral("i"));
                                   QApplication::sendEvent(&B, &Ime);
                                 },
                                 kLog + "i"},
                      TInputCase{"paste",
                                 [](TTextBoxWidget& B) {
                                   QApplication::clipboard()->setText(QStringLiteral("p"));
                                   B.paste();
                                 },
                                 kLog + "p"},
                      // A change that reaches the document by another road: the lines still
                      // on their way follow the widget's text as they came.
                      TInputCase{"edit past the input handlers",
                                 [](TTextBoxWidget& B) { B.insertPlainText(QStringLiteral("y")); },
                                 "inmes\r\nyfirst\r\nsecond\r\n"}),
    [](const ::testing::TestParamInfo<TInputCase>& I) {
      std::string Name;
      for (const char* C = I.param.Name; *C; ++C)
        if (std::isalnum(static_cast<unsigned char>(*C))) Name += *C;
      return Name;
    });

TEST(TextBoxWidget, AppendedLinesReachTheWidgetOnlyWhileItIsVisible) {
  TTextBoxWidget Box(QStringLiteral("inmes"), "inmes\r\n", nullptr);
  Box.show();
  Box.AppendLine("first");
  ASSERT_TRUE(WaitUntil([&] { return Shown(Box) == "inmes\nfirst\n"; }));
  // A page in the background costs only the model's bytes.
  Box.hide();
  Box.AppendLine("second");
  SpinFor(3 * TTextBoxWidget::kShowDelayMs);
  EXPECT_EQ(Shown(Box), "inmes\nfirst\n");
  EXPECT_EQ(Box.Text(), kLog);
  // Shown again, it catches up.
  Box.show();
  ASSERT_TRUE(WaitUntil([&] { return Shown(Box) == "inmes\nfirst\nsecond\n"; }));
  EXPECT_EQ(Box.WidgetText(), kLog);
}

// A backlog reaches the widget a bounded piece per turn of the event loop,
// in whole line breaks, and in a few large blocks rather than one per line.
TEST(TextBoxWidget, BacklogCatchesUpInBoundedPiecesExactly) {
  const std::size_t Chunk = TTextBoxWidget::kChunkBytes;
  std::string Lines;
  for (int I = 0; Lines.size() < 5 * Chunk; ++I) Lines += "line " + std::to_string(I) + "\r\n";
  const struct {
    const char* Name;
    std::string Text;
  } Cases[] = {
      {"short lines", Lines},
      // One long line whose CR LF straddles the first piece's end.
      {"CR LF at the cut", std::string(Chunk - 1, 'x') + "\r\n" + std::string(Chunk, 'y') + "\r\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TTextBoxWidget Box(QStringLiteral("inmes"), "", nullptr, TTextBoxWidget::TKind::Log);
    Box.resize(300, 200);
    Box.LoadFromFileBytes(C.Text);
    Box.show();
    const std::string First = Box.WidgetText();
    EXPECT_LE(First.size(), Chunk + 1);
    EXPECT_LT(First.size(), C.Text.size());
    EXPECT_EQ(C.Text.compare(0, First.size(), First), 0);
    ASSERT_TRUE(WaitUntil([&] { return Box.WidgetText().size() >= C.Text.size(); }));
    EXPECT_EQ(Box.WidgetText(), C.Text);
    EXPECT_EQ(Box.Text(), C.Text);
    EXPECT_LE(Box.document()->blockCount(),
              static_cast<int>(C.Text.size()) / TTextBoxWidget::kBlockChars + 2);
  }
}

TEST(TextBoxWidget, LogFollowsNewEntriesOnlyWhileItsViewIsAtTheEnd) {
  TTextBoxWidget Box(QStringLiteral("inmes"), "inmes\r\n", nullptr, TTextBoxWidget::TKind::Log);
  Box.resize(300, 120);
  Box.show();
  QScrollBar* Bar = Box.verticalScrollBar();
  const auto AppendAndShow = [&](int Lines) {
    for (int I = 0; I < Lines; ++I) Box.AppendLine("entry " + std::to_string(I));
    Box.FlushToWidget();
    QApplication::processEvents();
  };
  AppendAndShow(200);
  EXPECT_TRUE(Bar->isVisible());
  ASSERT_GT(Bar->maximum(), 0);
  EXPECT_EQ(Bar->value(), Bar->maximum());

  // The operator reads further up: new entries leave the view where it is.
  const auto TopOfView = [&] { return Box.cursorForPosition(QPoint(0, 0)).position(); };
  Bar->setValue(Bar->maximum() / 2);
  QApplication::processEvents();
  const int Reading = TopOfView();
  ASSERT_GT(Reading, 0);
  AppendAndShow(200);
  EXPECT_EQ(TopOfView(), Reading);
  EXPECT_LT(Bar->value(), Bar->maximum());

  // Taken back to the end, it follows again.
  Bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_EQ(Bar->value(), Bar->maximum());
  AppendAndShow(200);
  EXPECT_EQ(Bar->value(), Bar->maximum());

  // A loaded log opens at its latest entries.
  std::string File;
  for (int I = 0; I < 500; ++I) File += "old " + std::to_string(I) + "\r\n";
  Box.LoadFromFileBytes(File);
  ASSERT_TRUE(WaitUntil([&] { return Box.WidgetText() == File; }));
  QApplication::processEvents();
  EXPECT_EQ(Bar->value(), Bar->maximum());
}

TEST(TextBoxWidget, PlainTextBoxHasNoScrollBarAndKeepsItsView) {
  TTextBoxWidget Box(QStringLiteral("menu1"), "menu1\r\n", nullptr);
  Box.resize(300, 120);
  Box.show();
  for (int I = 0; I < 200; ++I) Box.AppendLine("line " + std::to_string(I));
  Box.FlushToWidget();
  QApplication::processEvents();
  EXPECT_FALSE(Box.verticalScrollBar()->isVisible());
  EXPECT_EQ(Box.verticalScrollBar()->value(), 0);
}

TEST(TextBoxWidget, LoadingAFileDropsLinesStillOnTheirWay) {
  TTextBoxWidget Box(QStringLiteral("inmes"), "inmes\r\n", nullptr);
  Box.show();
  Box.AppendLine("first");
  Box.LoadFromFileBytes("file\r\n");
  Box.FlushToWidget();
  EXPECT_EQ(Box.Text(), "file\r\n");
  EXPECT_EQ(Shown(Box), "file\n");
}

}  // namespace
}  // namespace mrimbot
