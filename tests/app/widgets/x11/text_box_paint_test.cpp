// The text boxes paint their own text on a real X server: after a page
// switch, an append and a resize, the pixels on screen where a box stands
// are the box's own and no longer what the page before left there. (The
// offscreen platform paints on demand and cannot show a missed repaint.)
#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QWindow>

#include <string>

#include "tests/app/bot_fixture.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot::test {
namespace {

// A log of Entries entries in the bot's format, long enough to wrap.
std::string Log(int Entries) {
  std::string Text;
  for (int I = 0; I < Entries; ++I)
    Text += W(u"03.01.2027 10:00:00 от user@mail.ru: Здравствуйте, сколько стоит доставка в "
              u"соседний город? Запрос номер ") +
            std::to_string(I) + "\r\n\r\n";
  return Text;
}

// What the X server holds where Box's text area stands.
QImage OnScreen(TForm1Window& Window, QPlainTextEdit& Box) {
  QWidget* View = Box.viewport();
  const QPoint At = View->mapTo(&Window, QPoint(0, 0));
  return Window.screen()
      ->grabWindow(Window.winId(), At.x(), At.y(), View->width(), View->height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The share of pixels that differ; images of different sizes differ wholly.
double Difference(const QImage& A, const QImage& B) {
  if (A.size() != B.size() || A.isNull()) return 1.0;
  qint64 Differ = 0;
  for (int Y = 0; Y < A.height(); ++Y) {
    const auto* RowA = reinterpret_cast<const QRgb*>(A.constScanLine(Y));
    const auto* RowB = reinterpret_cast<const QRgb*>(B.constScanLine(Y));
    for (int X = 0; X < A.width(); ++X)
      if ((RowA[X] & 0xffffff) != (RowB[X] & 0xffffff)) ++Differ;
  }
  return static_cast<double>(Differ) / (static_cast<double>(A.width()) * A.height());
}

// A text cursor or a anti-aliased edge may differ; a missing paint differs
// over most of the box.
constexpr double kSame = 0.01;

struct TPaintCase {
  const char* Name;
  const char* Box;
  int Page;
  int PageBefore;
  int Entries;
  QSize Size;
};

void PrintTo(const TPaintCase& C, std::ostream* Os) {
  *Os << C.Name;
}

class TextBoxPaint : public TBotTest, public ::testing::WithParamInterface<TPaintCase> {
 protected:
  void SetUp() override {
    const TPaintCase& C = GetParam();
    Dir.Write(QStringLiteral("menu.bmf"), C.Page == 0 ? Log(C.Entries) : "menu\r\n");
    Dir.Write(QStringLiteral("inmes.bhf"), C.Page == 2 ? Log(C.Entries) : "");
    Dir.Write(QStringLiteral("mess.bhf"), C.Page == 3 ? Log(C.Entries) : "");
    Start({{QStringLiteral("1"), QStringLiteral("Цены: консультация — 500 руб.")},
           {QStringLiteral("привет"), QStringLiteral("Здравствуйте!")}});
    Window->resize(C.Size);
    Window->show();
    ASSERT_TRUE(WaitUntil([this] { return Window->windowHandle()->isExposed(); }));
    Notebook = Find<QTabWidget>(Window.get(), "TabbedNotebook1");
    Box = Find<QPlainTextEdit>(Window.get(), C.Box);
    ASSERT_NE(Box, nullptr);
    Notebook->setCurrentIndex(C.PageBefore);
    SpinFor(300);
  }

  // Waits (bounded) until the screen shows what Box paints.
  ::testing::AssertionResult ShowsItsOwnPixels() {
    double Last = 1.0;
    const bool Same = WaitUntil(
        [&] {
          Last =
              Difference(OnScreen(*Window, *Box),
                         Box->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32));
          return Last <= kSame;
        },
        3000);
    if (Same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the screen differs from the box's own paint in " << Last * 100 << " % of its pixels";
  }

  QTabWidget* Notebook = nullptr;
  QPlainTextEdit* Box = nullptr;
};

TEST_P(TextBoxPaint, PaintsAfterSwitchAppendAndResize) {
  const TPaintCase& C = GetParam();
  const QImage Before = OnScreen(*Window, *Box);
  Notebook->setCurrentIndex(C.Page);
  EXPECT_TRUE(ShowsItsOwnPixels()) << "after the page switch";
  EXPECT_GT(Difference(OnScreen(*Window, *Box), Before), kSame)
      << "the previous page's pixels are still there";

  ITextBox& Target = C.Page == 0 ? Window->menu1() : C.Page == 2 ? Window->inmes() : Window->mess();
  Target.AppendLine(W(u"04.01.2027 09:00:00 от next@mail.ru: ещё один запрос"));
  EXPECT_TRUE(ShowsItsOwnPixels()) << "after an append";

  Window->resize(Window->size() + QSize(120, 90));
  EXPECT_TRUE(ShowsItsOwnPixels()) << "after a resize";

  // Away and back again, the box paints anew.
  Notebook->setCurrentIndex(C.PageBefore);
  SpinFor(200);
  Notebook->setCurrentIndex(C.Page);
  EXPECT_TRUE(ShowsItsOwnPixels()) << "after coming back";
}

const QSize kStart(777, 520);
const QSize kLarge(1600, 1000);

// Every page, grid and memos and labels included, is on screen as it paints
// itself, at the start size and grown.
class PagePaint : public TBotTest, public ::testing::WithParamInterface<QSize> {};

TEST_P(PagePaint, EveryPageIsOnScreenAsItPaints) {
  Dir.Write(QStringLiteral("menu.bmf"), Log(30));
  Dir.Write(QStringLiteral("inmes.bhf"), Log(10));
  Dir.Write(QStringLiteral("mess.bhf"), Log(10));
  Start({{QStringLiteral("1"), QStringLiteral("Цены: консультация — 500 руб.")},
         {QStringLiteral("Сколько стоит доставка в соседний город?"), QStringLiteral("300 руб.")}});
  Window->resize(GetParam());
  Window->show();
  ASSERT_TRUE(WaitUntil([this] { return Window->windowHandle()->isExposed(); }));
  auto* Notebook = Find<QTabWidget>(Window.get(), "TabbedNotebook1");
  const auto ShowsItsOwnPaint = [&] {
    QWidget* Shown = Notebook->currentWidget();
    double Last = 1.0;
    const bool Same = WaitUntil(
        [&] {
          const QPoint At = Shown->mapTo(Window.get(), QPoint(0, 0));
          const QImage Screen =
              Window->screen()
                  ->grabWindow(Window->winId(), At.x(), At.y(), Shown->width(), Shown->height())
                  .toImage()
                  .convertToFormat(QImage::Format_RGB32);
          // The window's own paint of the page's place: the tab pane under
          // the page belongs to it.
          const QImage Own = Window->grab(QRect(At, Shown->size()))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
          Last = Difference(Screen, Own);
          return Last <= kSame;
        },
        3000);
    return Same ? ::testing::AssertionSuccess()
                : ::testing::AssertionFailure() << Last * 100 << " % of the page's pixels differ";
  };
  for (int Page = 0; Page < Notebook->count(); ++Page) {
    SCOPED_TRACE(Notebook->tabText(Page).toStdString());
    Notebook->setCurrentIndex(Page);
    EXPECT_TRUE(ShowsItsOwnPaint());
  }
  // The answers page follows the navigator: grid marker and both memos.
  Notebook->setCurrentIndex(4);
  Find<QToolButton>(Window.get(), "Next")->click();
  EXPECT_EQ(Form().Query1.CurrentRow(), 1);
  EXPECT_TRUE(ShowsItsOwnPaint()) << "after the navigator's Next";
}

INSTANTIATE_TEST_SUITE_P(Sizes, PagePaint, ::testing::Values(kStart, kLarge), [](const auto& Info) {
  return Info.param == kStart ? std::string("start") : std::string("large");
});

INSTANTIATE_TEST_SUITE_P(
    Pages, TextBoxPaint,
    ::testing::Values(TPaintCase{"inmes_one_entry_from_editor", "inmes", 2, 4, 1, kStart},
                      TPaintCase{"inmes_ten_entries_from_editor", "inmes", 2, 4, 10, kStart},
                      TPaintCase{"inmes_ten_entries_from_sign_in", "inmes", 2, 5, 10, kStart},
                      TPaintCase{"inmes_long_log_large", "inmes", 2, 4, 400, kLarge},
                      TPaintCase{"mess_ten_entries_from_editor", "mess", 3, 4, 10, kStart},
                      TPaintCase{"mess_long_log_large", "mess", 3, 6, 400, kLarge},
                      TPaintCase{"menu_long_text_from_editor", "menu1", 0, 4, 30, kStart}),
    [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace mrimbot::test
