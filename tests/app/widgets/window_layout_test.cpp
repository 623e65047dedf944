// The window beyond its start size: what grows, what stays, the grid's
// columns, Enter on the sign-in page and the profile page's captions.
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>

#include "tests/app/bot_fixture.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot::test {
namespace {

// Gives a rectangle as one string, so a failed comparison prints both places in readable form:
// QRect(8, 16, 553, 353) becomes "8,16 553x353".
std::string Show(const QRect& R) {
  return std::to_string(R.x()) + "," + std::to_string(R.y()) + " " + std::to_string(R.width()) +
         "x" + std::to_string(R.height());
}

class WindowLayoutTest : public TBotTest {
 protected:
  // Resizes the shown window and waits until the notebook has followed.
  void ResizeTo(QSize Size) {
    Window->resize(Size);
    QTabWidget* NB = Find<QTabWidget>(Window.get(), "TabbedNotebook1");
    // The notebook takes the whole growth of the window beyond 777x520, and a shrinking side
    // counts as no growth. 1077x720 gives 553+300 by 353+200, so 853x553; 600x400 gives
    // differences of -177 and -120, which expandedTo lifts to zero, so 553x353 stays.
    const QSize Notebook = QSize(553, 353) + (Size - QSize(777, 520)).expandedTo({0, 0});
    ASSERT_TRUE(WaitUntil([&] { return NB->size() == Notebook; }, 3000))
        << NB->width() << "x" << NB->height() << " in " << Window->width() << "x"
        << Window->height() << " min " << Window->minimumSizeHint().width() << "x"
        << Window->minimumSizeHint().height();
  }
  std::string Geometry(const char* Name) {
    QWidget* W = Find<QWidget>(Window.get(), Name);
    EXPECT_NE(W, nullptr) << Name;
    // A missing control has already been reported above; the empty string keeps the test running
    // and matches no text that Show can give.
    return W ? Show(W->geometry()) : std::string();
  }
};

TEST_F(WindowLayoutTest, ControlsGrowWithTheWindowAndReturnToTheirStartPlaces) {
  WriteOperatorFiles();
  Start();
  Window->show();
  // The growth of 300 by 200 is shared where controls sit side by side or above each other:
  // DBGrid2 takes 150 of the width (169 to 319), while DBMemo1 moves right by 150 and widens by
  // 150; DBMemo1 and DBMemo2 each take 100 of the height. Edit1 and Edit2 only move down by 200,
  // and EdLogin keeps its place.
  const struct {
    const char* Name;
    QRect Start;
    QRect Grown;  // window 300 wider and 200 taller
  } Cases[] = {
      {"TabbedNotebook1", {8, 16, 553, 353}, {8, 16, 853, 553}},
      {"menu1", {0, 8, 537, 313}, {0, 8, 837, 513}},
      {"lv", {8, 0, 529, 321}, {8, 0, 829, 521}},
      {"inmes", {8, 8, 529, 313}, {8, 8, 829, 513}},
      {"mess", {8, 8, 529, 273}, {8, 8, 829, 473}},
      {"Edit1", {48, 296, 121, 21}, {48, 496, 121, 21}},
      {"Edit2", {224, 296, 121, 21}, {224, 496, 121, 21}},
      {"DBGrid2", {8, 8, 169, 177}, {8, 8, 319, 377}},
      {"DBMemo1", {184, 8, 361, 145}, {334, 8, 511, 245}},
      {"DBMemo2", {184, 160, 353, 113}, {334, 260, 503, 213}},
      {"DBNavigator1", {0, 288, 540, 33}, {0, 488, 540, 33}},
      {"EdLogin", {176, 96, 121, 21}, {176, 96, 121, 21}},
      {"EdPassword", {176, 128, 121, 21}, {176, 128, 121, 21}},
      {"Button3", {176, 160, 121, 25}, {176, 160, 121, 25}},
      {"Edit3", {112, 0, 121, 21}, {112, 0, 121, 21}},
      {"Button1", {248, 0, 75, 25}, {248, 0, 75, 25}},
  };
  for (const auto& C : Cases) EXPECT_EQ(Geometry(C.Name), Show(C.Start)) << C.Name;
  ResizeTo({1077, 720});
  for (const auto& C : Cases) EXPECT_EQ(Geometry(C.Name), Show(C.Grown)) << C.Name;
  // Labels move with their row and keep the width their text needs.
  EXPECT_EQ(Find<QWidget>(Window.get(), "Label5")->pos(), QPoint(352, 496));
  EXPECT_EQ(Find<QWidget>(Window.get(), "Label16")->pos(), QPoint(176, 48));
  // Going back must give the exact start places, which would fail if a resize added to the current
  // geometry and left a rounding remainder.
  ResizeTo({777, 520});
  for (const auto& C : Cases) EXPECT_EQ(Geometry(C.Name), Show(C.Start)) << C.Name;
  EXPECT_EQ(Find<QWidget>(Window.get(), "Label5")->pos(), QPoint(352, 296));
  // Smaller than at start: nothing moves onto anything else.
  ResizeTo({600, 400});
  for (const auto& C : Cases) EXPECT_EQ(Geometry(C.Name), Show(C.Start)) << C.Name;
}

TEST_F(WindowLayoutTest, GridColumnsFitTheirContentsAndTheLastFillsTheRest) {
  const QString Long = QStringLiteral("сколько стоит доставка до двери");
  CreateAnswers(DbPath(), {{QStringLiteral("a"), QStringLiteral("one")},
                           {Long, QStringLiteral("это ответ подлиннее")}});
  WriteOperatorFiles();
  Start();
  Window->show();
  auto* Grid = Find<QTableView>(Window.get(), "DBGrid2");
  ASSERT_TRUE(WaitUntil([&] { return Grid->model()->rowCount() == 2; }));
  // Measured with the grid's own font, so the bound holds whatever font the machine supplies.
  const int Text = Grid->fontMetrics().horizontalAdvance(Long);
  EXPECT_GE(Grid->columnWidth(0), Text);
  EXPECT_TRUE(Grid->horizontalHeader()->stretchLastSection());

  // A lookup's result is a column of its own, measured afresh.
  Form().MailClient1Message(nullptr, 1, "friend@mail.ru", ToCp1251(Long), false);
  // The checks below read the model without waiting, so the lookup's result has to be in the grid
  // when this returns.
  Window->FlushQueryViews();
  ASSERT_EQ(Grid->model()->columnCount(), 1);
  EXPECT_GE(Grid->columnWidth(0), Grid->viewport()->width());
}

TEST_F(WindowLayoutTest, EnterInThePasswordFieldSignsIn) {
  TFakeRedirectServer Redirect;
  ASSERT_TRUE(Redirect.IsListening());
  WriteOperatorFiles();
  Start({}, Redirect.Port());
  auto* Password = Find<QLineEdit>(Window.get(), "EdPassword");
  // The event goes straight to the field, so the test needs neither a visible window nor keyboard
  // focus; sendEvent delivers it before returning, which lets it live on the stack.
  QKeyEvent Press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(Password, &Press);
  // One connection to the redirect server shows that sign-in began; how it ends is not checked
  // here.
  EXPECT_TRUE(Redirect.WaitForConnections(1, 5000));
}

TEST_F(WindowLayoutTest, EachProfileValueHasACaptionBesideIt) {
  // As a Russian operator reads them (and as long as they are, they fit).
  const TRussianTexts Russian;
  WriteOperatorFiles();
  Start();
  const std::pair<int, QString> Fields[] = {
      {16, "Пользователь"},
      {17, "Домен"},
      {18, "Ник"},
      {19, "Имя"},
      {20, "Фамилия"},
      {21, "Пол"},
      {22, "Дата рождения"},
      {23, "Город"},
      {24, "Местоположение"},
      {26, "Месяц рождения"},
      {27, "День рождения"},
      {28, "Страна"},
      {29, "Телефон"},
      {30, "Статус"},
  };
  for (const auto& [Number, Text] : Fields) {
    const QByteArray Name = "Label" + QByteArray::number(Number);
    SCOPED_TRACE(Name.constData());
    auto* Value = Find<QLabel>(Window.get(), Name.constData());
    auto* Caption = Find<QLabel>(Window.get(), (Name + "Caption").constData());
    ASSERT_NE(Value, nullptr);
    ASSERT_NE(Caption, nullptr);
    EXPECT_EQ(Caption->text(), Text);
    EXPECT_EQ(Caption->buddy(), Value);
    EXPECT_EQ(Caption->y(), Value->y());
    EXPECT_LT(Caption->geometry().right(), Value->x());
    // The whole caption is readable.
    EXPECT_LE(Caption->fontMetrics().horizontalAdvance(Text), Caption->width());
  }
}

}  // namespace
}  // namespace mrimbot::test
