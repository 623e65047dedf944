// The window's text boxes gather appended log lines before showing them;
// nothing the operator does in the meantime may lose a line or a keystroke.
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "app/widgets/text_box_widget.h"
#include "tests/support/wait_until.h"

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

TEST(TextBoxWidget, AppendedLinesReachTheWidgetOnTheirOwn) {
  TTextBoxWidget Box(QStringLiteral("inmes"), "inmes\r\n", nullptr);
  Box.AppendLine("first");
  Box.AppendLine("second");
  ASSERT_TRUE(WaitUntil([&] { return Shown(Box) == "inmes\nfirst\nsecond\n"; }));
  EXPECT_EQ(Box.Text(), kLog);
}

TEST(TextBoxWidget, LoadingAFileDropsLinesStillOnTheirWay) {
  TTextBoxWidget Box(QStringLiteral("inmes"), "inmes\r\n", nullptr);
  Box.AppendLine("first");
  Box.LoadFromFileBytes("file\r\n");
  Box.FlushToWidget();
  EXPECT_EQ(Box.Text(), "file\r\n");
  EXPECT_EQ(Shown(Box), "file\n");
}

}  // namespace
}  // namespace mrimbot
