// The window as the operator first sees it: pages, controls, initial texts.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

#include <string_view>

#include "tests/app/bot_fixture.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot::test {
namespace {

// Checks the window's pages, controls, texts and answer views by finding each widget by its object
// name and reading its live state. The MainWindowTest cases share one start with a single answer
// row, while the AnswersPageTest cases prepare their own table and call Start themselves. In both,
// the operator files and any answer rows must exist before Start, because the window's first texts
// come from them. Later steps drive the window through its buttons, status bar calls and incoming
// messages, then read the same widgets again.
class MainWindowTest : public TBotTest {
 protected:
  // The single row given to Start is what the editor page shows first: "1" in DBMemo1 and "one" in
  // DBMemo2. Changing it means changing those expected texts too.
  void SetUp() override {
    WriteOperatorFiles();
    Start({{QStringLiteral("1"), QStringLiteral("one")}});
  }
};

TEST_F(MainWindowTest, PagesInTabOrderWithEditorShownFirst) {
  QTabWidget* NB = Find<QTabWidget>(Window.get(), "TabbedNotebook1");
  ASSERT_NE(NB, nullptr);
  const QStringList Captions{"Меню",          "Контакты",    "Входящие бот", "Сообщения",
                             "Редактор базы", "Авторизация", "Анкета"};
  // Fatal on a mismatch, because the loop below indexes Captions by the notebook's own count and
  // an extra page would read past the list.
  ASSERT_EQ(NB->count(), Captions.size());
  for (int I = 0; I < NB->count(); ++I) EXPECT_EQ(NB->tabText(I), Captions[I]) << I;
  // Pages count from zero, so 4 is the fifth caption, "Редактор базы".
  EXPECT_EQ(NB->currentIndex(), 4);
  EXPECT_EQ(NB->geometry(), QRect(8, 16, 553, 353));
  EXPECT_EQ(Window->objectName(), "Form1");
  EXPECT_EQ(Window->geometry(), QRect(204, 133, 777, 520));
  EXPECT_FALSE(Window->windowTitle().isEmpty());
  EXPECT_TRUE(Boxes.Errors().empty());
}

TEST_F(MainWindowTest, ControlsHaveTheirNamesPagesPlacesAndTexts) {
  QTabWidget* NB = Find<QTabWidget>(Window.get(), "TabbedNotebook1");
  const struct {
    const char* Name;
    // Zero-based index of the tab the control sits on, in the caption order of the test above.
    int Page;
    // Position within the page, not within the window, since pos() is relative to the parent
    // widget.
    QRect Geometry;
    // An empty {} marks a control that has no text to compare; such rows are checked for place and
    // size only.
    QString Text;  // for text boxes, edits, labels and buttons
  } Cases[] = {
      {"menu1", 0, {0, 8, 537, 313}, "menu\n"},
      {"lv", 1, {8, 0, 529, 321}, {}},
      {"inmes", 2, {8, 8, 529, 313}, ""},
      {"mess", 3, {8, 8, 529, 273}, ""},
      {"Label3", 3, {8, 296, 39, 13}, "слово 1"},
      {"Edit1", 3, {48, 296, 121, 21}, "Edit1"},
      {"Label4", 3, {176, 296, 40, 13}, "Слово 2"},
      {"Edit2", 3, {224, 296, 121, 21}, "Edit2"},
      {"Label5", 3, {352, 296, 190, 13}, "слово1+слово2=сообщени отпр.сюда"},
      {"DBGrid2", 4, {8, 8, 169, 177}, {}},
      {"DBNavigator1", 4, {0, 288, 540, 33}, {}},
      {"DBMemo1", 4, {184, 8, 361, 145}, "1"},
      {"DBMemo2", 4, {184, 160, 353, 113}, "one"},
      {"Label1", 5, {128, 96, 31, 13}, "Логин"},
      {"EdLogin", 5, {176, 96, 121, 21}, "bot@mail.ru"},
      {"Label2", 5, {128, 128, 38, 13}, "Пароль"},
      {"EdPassword", 5, {176, 128, 121, 21}, "secret"},
      {"Button3", 5, {176, 160, 121, 25}, "Авторизация"},
      {"Label6", 6, {8, 8, 98, 13}, "Анкета по запросу."},
      {"Edit3", 6, {112, 0, 121, 21}, "e-mail"},
      {"Button1", 6, {248, 0, 75, 25}, "Найти"},
      {"Label16", 6, {176, 48, 45, 16}, "Label16"},
      {"Label28", 6, {176, 32, 45, 16}, "Label28"},
      {"Label29", 6, {176, 304, 45, 16}, "Label29"},
      {"Label30", 6, {176, 288, 45, 16}, "Label30"},
  };
  // Each control as the operator sees it: its page in front.
  Window->show();
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    NB->setCurrentIndex(C.Page);
    QWidget* W = Find<QWidget>(Window.get(), C.Name);
    ASSERT_NE(W, nullptr);
    // This also gives the next check its meaning: the position is in page coordinates only if the
    // page is the direct parent.
    EXPECT_EQ(W->parentWidget(), NB->widget(C.Page));
    EXPECT_EQ(W->pos(), C.Geometry.topLeft());
    if (qobject_cast<QLabel*>(W)) {
      // A label grows to show its whole text, never below its laid-out size.
      EXPECT_GE(W->width(), C.Geometry.width());
      EXPECT_EQ(W->height(), C.Geometry.height());
    } else {
      EXPECT_EQ(W->size(), C.Geometry.size());
    }
    // qobject_cast gives null for a control of another class, so each row meets at most the one
    // text comparison for its kind. toPlainText() separates lines with a bare \n, hence "menu\n"
    // for menu1.
    if (auto* E = qobject_cast<QPlainTextEdit*>(W)) {
      EXPECT_EQ(E->toPlainText(), C.Text);
    }
    if (auto* E = qobject_cast<QLineEdit*>(W)) {
      EXPECT_EQ(E->text(), C.Text);
    }
    if (auto* L = qobject_cast<QLabel*>(W)) {
      EXPECT_EQ(L->text(), C.Text);
    }
    if (auto* B = qobject_cast<QPushButton*>(W)) {
      EXPECT_EQ(B->text(), C.Text);
    }
  }
}

TEST_F(MainWindowTest, ProfileLabelsTopToBottom) {
  const int Numbers[] = {16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 27, 28, 29, 30};
  const int Tops[] = {48, 72, 96, 120, 144, 168, 192, 216, 240, 256, 272, 32, 304, 288};
  // The bound comes from Numbers alone, so a label added there needs its top added at the same
  // index.
  for (std::size_t I = 0; I < std::size(Numbers); ++I) {
    const QByteArray Name = "Label" + QByteArray::number(Numbers[I]);
    QLabel* L = Find<QLabel>(Window.get(), Name.constData());
    ASSERT_NE(L, nullptr) << Name.constData();
    EXPECT_EQ(L->pos(), QPoint(176, Tops[I])) << Name.constData();
  }
  // The numbering has a gap at 25, and Find is expected to give null for a name the window does
  // not have.
  EXPECT_EQ(Find<QLabel>(Window.get(), "Label25"), nullptr);
}

TEST_F(MainWindowTest, ControlKindsAndBehaviour) {
  for (const char* Name : {"menu1", "inmes", "mess"}) {
    auto* Box = Find<QPlainTextEdit>(Window.get(), Name);
    ASSERT_NE(Box, nullptr);
    EXPECT_FALSE(Box->isReadOnly()) << Name;
    EXPECT_EQ(Box->lineWrapMode(), QPlainTextEdit::WidgetWidth) << Name;
    // The logs grow for days: they scroll; the menu is a text of its own size.
    EXPECT_EQ(Box->verticalScrollBarPolicy(),
              std::string_view(Name) == "menu1" ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded)
        << Name;
    EXPECT_EQ(Box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff) << Name;
  }
  for (const char* Name : {"DBMemo1", "DBMemo2"})
    EXPECT_TRUE(Find<QPlainTextEdit>(Window.get(), Name)->isReadOnly()) << Name;
  // The echo mode changes only what is drawn; text() still returns the real content, so the
  // controls test can compare this box with "secret".
  EXPECT_EQ(Find<QLineEdit>(Window.get(), "EdPassword")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Find<QListWidget>(Window.get(), "lv")->viewMode(), QListView::IconMode);
  EXPECT_EQ(Find<QListWidget>(Window.get(), "lv")->count(), 0);

  const std::pair<const char*, const char*> Buddies[] = {
      {"Label1", "EdLogin"}, {"Label2", "EdPassword"}, {"Label3", "Edit1"}, {"Label4", "Edit2"}};
  for (const auto& [Label, Edit] : Buddies)
    EXPECT_EQ(Find<QLabel>(Window.get(), Label)->buddy(), Find<QWidget>(Window.get(), Edit))
        << Label;
}

TEST_F(MainWindowTest, StatusBarHasOneOfflinePanelThatMessagesDoNotHide) {
  auto* Bar = Find<QStatusBar>(Window.get(), "StatusBar1");
  ASSERT_NE(Bar, nullptr);
  auto* Panel = Find<QLabel>(Bar, "StatusBar1Panel0");
  ASSERT_NE(Panel, nullptr);
  EXPECT_EQ(Panel->text(), "Оффлайн");
  EXPECT_EQ(Panel->width(), 50);
  // QStatusBar hides ordinary widgets while a temporary message shows and keeps permanent ones.
  // The panel has to be of the second kind to pass the checks below.
  Window->StatusBar1().ShowTemporaryMessage(W(u"временно"));
  EXPECT_EQ(Panel->text(), "Оффлайн");
  // isHidden() looks at the panel itself and not at its ancestors, so the result does not depend
  // on the window being on screen.
  EXPECT_FALSE(Panel->isHidden());
  EXPECT_EQ(Bar->currentMessage(), "временно");
}

// A warning said again is announced anew; an information said again (the
// stage of each answer) only stays, without being taken down and put up.
TEST_F(MainWindowTest, NoticeSaidAgainIsAnnouncedAnewOnlyWhenItWarns) {
  auto* Bar = Find<QStatusBar>(Window.get(), "StatusBar1");
  ASSERT_NE(Bar, nullptr);
  QStringList Shown;
  // Records each text change, including the empty string the bar reports when a message is taken
  // down.
  QObject::connect(Bar, &QStatusBar::messageChanged, [&Shown](const QString& T) { Shown << T; });
  for (int I = 0; I < 2; ++I) Window->StatusBar1().ShowNotice(TNoticeLevel::Info, W(u"ответ"), {});
  // Comparing the whole list proves two things: the text was announced once, and no empty string
  // shows it was cleared in between.
  EXPECT_EQ(Shown, QStringList{QStringLiteral("ответ")});
  EXPECT_EQ(Bar->currentMessage(), "ответ");
  Shown.clear();
  for (int I = 0; I < 2; ++I)
    Window->StatusBar1().ShowNotice(TNoticeLevel::Warning, W(u"вход не удался"), {});
  // Filtered by text, because taking the first warning down to announce it again may record an
  // empty string between the two.
  EXPECT_EQ(Shown.filter(QStringLiteral("вход не удался")).size(), 2);
  EXPECT_EQ(Bar->currentMessage(), "вход не удался");
}

// The editor page over the whole table at start, moved by its navigator, and
// over a lookup's result afterwards.
using AnswersPageTest = TBotTest;

TEST_F(AnswersPageTest, NavigatorAndMemosFollowTheCurrentRow) {
  // The third column, note, has no memo of its own; it shows that the grid takes its columns from
  // the table rather than from a fixed pair.
  CreateAnswers(DbPath(),
                {{QStringLiteral("a"), QStringLiteral("one")},
                 {QStringLiteral("b"), QStringLiteral("two\nlines")},
                 {QStringLiteral("c"), QStringLiteral("three")}},
                QStringLiteral("inmess text, otvet text, note text"));
  WriteOperatorFiles();
  Start();
  auto* Grid = Find<QTableView>(Window.get(), "DBGrid2");
  auto* Nav = Find<QWidget>(Window.get(), "DBNavigator1");
  auto* Memo1 = Find<QPlainTextEdit>(Window.get(), "DBMemo1");
  auto* Memo2 = Find<QPlainTextEdit>(Window.get(), "DBMemo2");
  auto Button = [&](const char* Name) { return Find<QToolButton>(Nav, Name); };
  // First, Prior, Next, Last; the editing buttons never light up.
  auto Enabled = [&] {
    // One digit per button in the order listed. "0011000000" is the first row of several: First
    // and Prior off, Next and Last on, the six others off.
    std::string Flags;
    for (const char* Name : {"First", "Prior", "Next", "Last", "Insert", "Delete", "Edit", "Post",
                             "Cancel", "Refresh"})
      Flags += Button(Name)->isEnabled() ? '1' : '0';
    return Flags;
  };

  ASSERT_EQ(Grid->model()->columnCount(), 3);
  EXPECT_EQ(Grid->model()->headerData(2, Qt::Horizontal).toString(), "note");
  EXPECT_EQ(Grid->model()->rowCount(), 3);
  EXPECT_EQ(Grid->currentIndex().row(), 0);
  EXPECT_EQ(Enabled(), "0011000000");

  // The steps depend on each other: each click starts from the row the previous one left, so the
  // path is 0, 1, 2, 1, 0. Reordering them changes the expected rows and flags.
  const struct {
    const char* Click;
    int Row;
    QString Inmess, Otvet;
    std::string Enabled;
  } Steps[] = {
      {"Next", 1, "b", "two\nlines", "1111000000"},
      {"Last", 2, "c", "three", "1100000000"},
      {"Prior", 1, "b", "two\nlines", "1111000000"},
      {"First", 0, "a", "one", "0011000000"},
  };
  for (const auto& S : Steps) {
    SCOPED_TRACE(S.Click);
    Button(S.Click)->click();
    EXPECT_EQ(Grid->currentIndex().row(), S.Row);
    EXPECT_EQ(Memo1->toPlainText(), S.Inmess);
    EXPECT_EQ(Memo2->toPlainText(), S.Otvet);
    EXPECT_EQ(Enabled(), S.Enabled);
  }

  // A lookup replaces the whole table with its single otvet column.
  Button("Last")->click();
  // The text "b" matches the second row, so the result is one row holding "two\nlines".
  Form().MailClient1Message(nullptr, 1, "friend@mail.ru", "b", false);
  // A lookup does not rebuild the page at once; the rebuild waits for the event loop. Flushing
  // applies it now, so the checks below do not read the old table.
  Window->FlushQueryViews();
  ASSERT_EQ(Grid->model()->columnCount(), 1);
  EXPECT_EQ(Grid->model()->headerData(0, Qt::Horizontal).toString(), "otvet");
  EXPECT_EQ(Grid->model()->rowCount(), 1);
  // The result has no inmess column, so this memo has nothing to show and must not keep the "c" of
  // the row selected before.
  EXPECT_EQ(Memo1->toPlainText(), "");
  EXPECT_EQ(Memo2->toPlainText(), "two\nlines");
  // The only row is both first and last, so there is nowhere to move and even the four movement
  // buttons are off.
  EXPECT_EQ(Enabled(), "0000000000");
  EXPECT_TRUE(Boxes.Errors().empty());
}

// Lookups in quick succession rebuild the page once, with the last result,
// without anyone flushing it.
TEST_F(AnswersPageTest, LookupsInARowRefreshThePageOnceWithTheLast) {
  CreateAnswers(DbPath(), {{QStringLiteral("a"), QStringLiteral("one")},
                           {QStringLiteral("b"), QStringLiteral("two")}});
  WriteOperatorFiles();
  Start();
  auto* Grid = Find<QTableView>(Window.get(), "DBGrid2");
  auto* Memo2 = Find<QPlainTextEdit>(Window.get(), "DBMemo2");
  int Resets = 0;
  QObject Counting;  // ends the count before Resets goes out of scope
  QObject::connect(Grid->model(), &QAbstractItemModel::modelReset, &Counting, [&] { ++Resets; });
  // The three lookups run without a turn of the event loop between them here, so their refreshes
  // can merge into one. The middle text has no row in the table, so an empty result is among those
  // passed over.
  for (const char* Text : {"a", "nothing", "b"})
    Form().MailClient1Message(nullptr, 1, "friend@mail.ru", Text, false);
  // The page starts on the first row with "one" in this memo, so "two" can appear only once the
  // last result is in place. The wait is also what lets the delayed rebuild run.
  ASSERT_TRUE(WaitUntil([&] { return Memo2->toPlainText() == "two"; }));
  // A rebuild for each lookup would count 3.
  EXPECT_EQ(Resets, 1);
  EXPECT_EQ(Grid->model()->rowCount(), 1);
}

// Creates no rows before Start, yet the grid must still have its two columns: an empty table
// differs from having no table at all.
TEST_F(AnswersPageTest, EmptyTableOffersNothing) {
  WriteOperatorFiles();
  Start();
  auto* Grid = Find<QTableView>(Window.get(), "DBGrid2");
  EXPECT_EQ(Grid->model()->columnCount(), 2);
  EXPECT_EQ(Grid->model()->rowCount(), 0);
  EXPECT_EQ(Find<QPlainTextEdit>(Window.get(), "DBMemo1")->toPlainText(), "");
  EXPECT_EQ(Find<QPlainTextEdit>(Window.get(), "DBMemo2")->toPlainText(), "");
  // Goes through the tool buttons found under the navigator instead of a list of names, so a
  // button added later is covered too.
  for (QToolButton* B : Find<QWidget>(Window.get(), "DBNavigator1")->findChildren<QToolButton*>())
    EXPECT_FALSE(B->isEnabled()) << B->objectName().toStdString();
}

}  // namespace
}  // namespace mrimbot::test
