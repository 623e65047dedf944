#include "app/widgets/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QResizeEvent>
#include <QTabBar>

#include "app/files/text_box_model.h"

namespace mrimbot {

namespace {

template <typename T>
T* Place(T* Control, int Left, int Top, int Width, int Height) {
  Control->setGeometry(Left, Top, Width, Height);
  return Control;
}

QWidget* AddPage(QTabWidget* Notebook, const QString& Caption) {
  auto* Page = new QWidget(Notebook);
  Page->setObjectName(Caption);
  Notebook->addTab(Page, Caption);
  return Page;
}

struct TProfileLabel {
  int Number;
  int Top;
  const char* Caption;  // what the value is, shown to its left (translated)
};
// Each profile label's top, as the page lays them out, in the order the
// profile's fields are written.
constexpr TProfileLabel ProfileLabels[] = {
    {16, 48, QT_TRANSLATE_NOOP("Window", "User")},
    {17, 72, QT_TRANSLATE_NOOP("Window", "Domain")},
    {18, 96, QT_TRANSLATE_NOOP("Window", "Nickname")},
    {19, 120, QT_TRANSLATE_NOOP("Window", "First name")},
    {20, 144, QT_TRANSLATE_NOOP("Window", "Last name")},
    {21, 168, QT_TRANSLATE_NOOP("Window", "Sex")},
    {22, 192, QT_TRANSLATE_NOOP("Window", "Date of birth")},
    {23, 216, QT_TRANSLATE_NOOP("Window", "City")},
    {24, 240, QT_TRANSLATE_NOOP("Window", "Location")},
    {26, 256, QT_TRANSLATE_NOOP("Window", "Birth month")},
    {27, 272, QT_TRANSLATE_NOOP("Window", "Birthday")},
    {28, 32, QT_TRANSLATE_NOOP("Window", "Country")},
    {29, 304, QT_TRANSLATE_NOOP("Window", "Phone")},
    {30, 288, QT_TRANSLATE_NOOP("Window", "Status")},
};
// The caption column ends a little left of the values.
constexpr int kCaptionLeft = 8;
constexpr int kCaptionWidth = 162;

// The window's size at start; the controls grow from their places at it.
constexpr QSize kStartSize(777, 520);

QString Title(const QString& State) {
  return QStringLiteral("MRIM-бот — автоответчик (%1)").arg(State);
}

}  // namespace

TForm1Window::TForm1Window(const TSettings& Settings, QWidget* Parent, IDialogs* Boxes)
    : QMainWindow(Parent), FBoxes(Boxes) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(Title(QStringLiteral("Оффлайн")));
  // A narrow sans at the classic dialog size, so the captions fit the
  // fixed control sizes.
  QFont Font;
  Font.setFamily(QStringLiteral("DejaVu Sans"));
  Font.setStretch(QFont::SemiCondensed);
  Font.setPixelSize(11);
  setFont(Font);
  setGeometry(QRect(QPoint(204, 133), kStartSize));

  auto* Central = new QWidget(this);
  Central->setObjectName(QStringLiteral("Form1Client"));
  setCentralWidget(Central);
  FTabbedNotebook1 = Place(new QTabWidget(Central), 8, 16, 553, 353);
  FTabbedNotebook1->setObjectName(QStringLiteral("TabbedNotebook1"));
  FAnchors.Add(FTabbedNotebook1, kGrowBoth);
  // All seven tabs fit the notebook's width in one row.
  FTabbedNotebook1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 6px; }"));

  FStatusBar1 =
      new TStatusBarControl(QStringLiteral("StatusBar1"), QStringLiteral("Оффлайн"), 50, this);
  setStatusBar(FStatusBar1);
  // The title carries the connection's state, so a glance at the task bar tells it.
  FStatusBar1->SetOnPanelText([this](const QString& State) { setWindowTitle(Title(State)); });

  BuildPages();
  FTabbedNotebook1->setCurrentIndex(4);

  FForm = std::make_unique<TForm1>(*this, Settings);
  TQuery* Query = &FForm->Query1;
  FDBGrid2->SetQuery(Query);
  FDBNavigator1->SetQuery(Query);
  FDBMemo1->SetQuery(Query);
  FDBMemo2->SetQuery(Query);
}

TForm1Window::~TForm1Window() {
  // The data-bound controls outlive TForm1 (they die with the window's
  // children): detach them from Query1 first.
  FDBGrid2->SetQuery(nullptr);
  FDBNavigator1->SetQuery(nullptr);
  FDBMemo1->SetQuery(nullptr);
  FDBMemo2->SetQuery(nullptr);
  FForm.reset();
}

void TForm1Window::BuildPages() {
  QTabWidget* NB = FTabbedNotebook1;

  QWidget* Menu = AddPage(NB, QStringLiteral("Меню"));
  FMenu1 = Place(new TTextBoxWidget(QStringLiteral("menu1"), TTextBoxModel::InitialMenuText, Menu),
                 0, 8, 537, 313);
  FAnchors.Add(FMenu1, kGrowBoth);

  QWidget* Contacts = AddPage(NB, QStringLiteral("Контакты"));
  Flv = Place(new TListViewControl(QStringLiteral("lv"), Contacts), 8, 0, 529, 321);
  FAnchors.Add(Flv, kGrowBoth);

  QWidget* Requests = AddPage(NB, QStringLiteral("Входящие бот"));
  FInmes = Place(new TTextBoxWidget(QStringLiteral("inmes"), TTextBoxModel::InitialInmesText,
                                    Requests, TTextBoxWidget::TKind::Log),
                 8, 8, 529, 313);
  FAnchors.Add(FInmes, kGrowBoth);

  QWidget* Messages = AddPage(NB, QStringLiteral("Сообщения"));
  FMess = Place(new TTextBoxWidget(QStringLiteral("mess"), TTextBoxModel::InitialMessText, Messages,
                                   TTextBoxWidget::TKind::Log),
                8, 8, 529, 273);
  auto* Label3 =
      Place(new TLabelControl(QStringLiteral("Label3"), QStringLiteral("слово 1"), Messages), 8,
            296, 39, 13);
  FEdit1 = Place(new TEditControl(QStringLiteral("Edit1"), QStringLiteral("Edit1"), Messages), 48,
                 296, 121, 21);
  auto* Label4 =
      Place(new TLabelControl(QStringLiteral("Label4"), QStringLiteral("Слово 2"), Messages), 176,
            296, 40, 13);
  FEdit2 = Place(new TEditControl(QStringLiteral("Edit2"), QStringLiteral("Edit2"), Messages), 224,
                 296, 121, 21);
  auto* Label5 =
      Place(new TLabelControl(QStringLiteral("Label5"),
                              QStringLiteral("слово1+слово2=сообщени отпр.сюда"), Messages),
            352, 296, 190, 13);
  Label3->setBuddy(FEdit1);
  Label4->setBuddy(FEdit2);
  // The log takes the room; the keyword row stays right under it.
  FAnchors.Add(FMess, kGrowBoth);
  for (QWidget* W : std::initializer_list<QWidget*>{Label3, FEdit1, Label4, FEdit2, Label5})
    FAnchors.Add(W, kMoveDown);

  QWidget* Editor = AddPage(NB, QStringLiteral("Редактор базы"));
  FDBGrid2 = Place(new TDBGrid(QStringLiteral("DBGrid2"), Editor), 8, 8, 169, 177);
  FDBNavigator1 = Place(new TDBNavigator(QStringLiteral("DBNavigator1"), Editor), 0, 288, 540, 33);
  FDBMemo1 = Place(new TDBMemo(QStringLiteral("DBMemo1"), QStringLiteral("inmess"), Editor), 184, 8,
                   361, 145);
  FDBMemo2 = Place(new TDBMemo(QStringLiteral("DBMemo2"), QStringLiteral("otvet"), Editor), 184,
                   160, 353, 113);
  // The grid and the memos share the room; the navigator stays under them.
  FAnchors.Add(FDBGrid2, {0, 0, 0.5, 1});
  FAnchors.Add(FDBMemo1, {0.5, 0, 1, 0.5});
  FAnchors.Add(FDBMemo2, {0.5, 0.5, 1, 1});
  FAnchors.Add(FDBNavigator1, kMoveDown);

  QWidget* SignIn = AddPage(NB, QStringLiteral("Авторизация"));
  auto* Label1 = Place(new TLabelControl(QStringLiteral("Label1"), QStringLiteral("Логин"), SignIn),
                       128, 96, 31, 13);
  FEdLogin =
      Place(new TEditControl(QStringLiteral("EdLogin"), QString(), SignIn), 176, 96, 121, 21);
  auto* Label2 =
      Place(new TLabelControl(QStringLiteral("Label2"), QStringLiteral("Пароль"), SignIn), 128, 128,
            38, 13);
  FEdPassword =
      Place(new TEditControl(QStringLiteral("EdPassword"), QString(), SignIn), 176, 128, 121, 21);
  FEdPassword->setEchoMode(QLineEdit::Password);
  FButton3 =
      Place(new TButtonControl(QStringLiteral("Button3"), QStringLiteral("Авторизация"), SignIn),
            176, 160, 121, 25);
  Label1->setBuddy(FEdLogin);
  Label2->setBuddy(FEdPassword);
  // Enter after typing the password signs in, as the button does.
  connect(FEdPassword, &QLineEdit::returnPressed, FButton3, &QPushButton::click);

  QWidget* Profile = AddPage(NB, QStringLiteral("Анкета"));
  Place(new TLabelControl(QStringLiteral("Label6"), QStringLiteral("Анкета по запросу."), Profile),
        8, 8, 98, 13);
  FEdit3 = Place(new TEditControl(QStringLiteral("Edit3"), QStringLiteral("e-mail"), Profile), 112,
                 0, 121, 21);
  FButton1 = Place(new TButtonControl(QStringLiteral("Button1"), QStringLiteral("Найти"), Profile),
                   248, 0, 75, 25);
  for (const TProfileLabel& L : ProfileLabels) {
    const QString Name = QStringLiteral("Label%1").arg(L.Number);
    auto* Value = Place(new TLabelControl(Name, Name, Profile), 176, L.Top, 45, 16);
    FProfileLabels[L.Number] = Value;
    auto* Caption = Place(new QLabel(QCoreApplication::translate("Window", L.Caption), Profile),
                          kCaptionLeft, L.Top, kCaptionWidth, 16);
    Caption->setObjectName(Name + QStringLiteral("Caption"));
    Caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Caption->setBuddy(Value);
  }
}

ILabel* TForm1Window::Label(int Number) {
  const auto It = FProfileLabels.find(Number);
  return It == FProfileLabels.end() ? nullptr : It->second;
}

void TForm1Window::RaiseCreate() {
  if (FOnCreate) FOnCreate();
}

void TForm1Window::FlushQueryViews() {
  FForm->Query1.EndBatch();  // the views hear of the lookups' result now
  FDBGrid2->Flush();
  FDBNavigator1->Flush();
  FDBMemo1->Flush();
  FDBMemo2->Flush();
}

void TForm1Window::resizeEvent(QResizeEvent* Event) {
  QMainWindow::resizeEvent(Event);
  FAnchors.Grow(Event->size() - kStartSize);
}

void TForm1Window::closeEvent(QCloseEvent* Event) {
  // A second request while the first is still saving (a signal arriving
  // while its error box is open) waits for the first to decide.
  if (FClosing) {
    Event->ignore();
    return;
  }
  FClosing = true;
  TCloseAction Action = TCloseAction::caHide;
  if (FOnClose) FOnClose(Action);
  FClosing = false;
  // A stop requested while an error box of a refused close was open.
  if (Action == TCloseAction::caNone && FForm->Stopping()) {
    FForm->SaveForStop();
    Action = TCloseAction::caHide;
  }
  if (Action == TCloseAction::caNone) {
    Event->ignore();
    return;
  }
  Event->accept();
  emit Closed();
}

void TForm1Window::CloseForStop() {
  FForm->SetStopping(true);
  if (FClosing) {
    // The close under way waits in its error box: dismiss the box, and that
    // close finishes as a stop.
    if (QWidget* Box = QApplication::activeModalWidget()) Box->close();
    return;
  }
  close();
}

std::unique_ptr<TForm1Window> CreateMainWindow(const TSettings& Settings, QString& Error,
                                               IDialogs* Boxes) {
  auto Window = std::make_unique<TForm1Window>(Settings, nullptr, Boxes);
  if (!Window->Form().OpenQuery(&Error)) return nullptr;
  Window->FlushQueryViews();
  Window->RaiseCreate();
  return Window;
}

}  // namespace mrimbot
