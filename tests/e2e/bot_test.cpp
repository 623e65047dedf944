// The whole bot: the real window offscreen, a real SQLite answers file in a
// fresh working directory, signed in by clicking Button3 against the
// loopback redirect and main servers, then driven by incoming packets.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>

#include "app/widgets/main_window.h"
#include "proto/packet.h"
#include "tests/app/bot_fixture.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot::test {
namespace {

const char* const Sender = "friend@mail.ru";

// Main and Redirect belong to the fixture, so every test gets fresh servers and a bot that has
// already signed in. FSeq is the counter from which incoming messages take their ids.
class BotTest : public TBotTest {
 protected:
  // Order matters here: the servers' scripts, the redirect target and the operator files must be
  // in place before the click on Button3, because the click starts the sign-in that uses them.
  void SetUp() override {
    ASSERT_TRUE(Main.IsListening());
    Main.AutoHello(30);
    TLoginScript Login;
    Login.AcceptAny = true;
    TFakeContactList List;
    List.Groups = {{0, "General", {}}};
    List.Contacts = {
        {0, 0, "a@mail.ru", "first", 0, 1, {}},
        {0, 0, "b@mail.ru", "bee", 0, 1, {}},
        {0, 4294967295u, "a@mail.ru", "second", 0, 1, {}},
        {0, 0, "A@mail.ru", "upper", 0, 1, {}},
    };
    Login.ContactList = ContactListBody(List);
    Main.AutoLogin(Login);
    Redirect.PointTo(Main.Port());
    // These bytes must stay equal to what Menu() returns, since the tests compare the last reply
    // of each message with it.
    WriteOperatorFiles(W(u"Меню:\r\n1 - цены\r\n"));
    // Pairs of question and answer. AnswersPageFollowsTheLastLookup counts four rows, so adding
    // one here changes that test too. The first answer is stored with a bare LF to show that the
    // reply carries CR LF.
    Start(
        {
            {QStringLiteral("1"), QStringLiteral("Цены\nот 500")},
            {QStringLiteral("it's"), QStringLiteral("apostrophe")},
            {QStringLiteral("x' or '1'='1"), QStringLiteral("injection")},
            {QStringLiteral("Слово1 Слово2"), QStringLiteral("личное")},
        },
        Redirect.Port());
    Find<QPushButton>(Window.get(), "Button3")->click();
    ASSERT_TRUE(WaitUntil([&] { return !Boxes.Messages().empty(); }, 5000));
    ASSERT_TRUE(Main.WaitForPacket(mtLogin));
    // The sign-in itself shows a box. Dropping it lets a test take whatever it later finds in
    // Boxes as its own doing.
    Boxes.Clear();
  }

  // Sends one incoming message and returns the texts of the replies, which
  // must all go back to the sender.
  std::vector<std::string> Ask(const std::string& Text, std::size_t Replies, uint32_t Flags = 0) {
    // Raised before use, so the first message gets 101. The same number serves as packet sequence
    // and as message id.
    const uint32_t Id = ++FSeq;
    EXPECT_TRUE(Main.Send(mtMessageIn, Id, MessageInBody(Id, Flags, Sender, Text)));
    std::vector<std::string> Texts;
    // Repeated calls depend on the server handing out only packets that it has not returned
    // before. Otherwise a second Ask would see the replies to the first.
    for (const TReceivedPacket& P : Main.WaitForPackets(mtMessage, Replies, 5000)) {
      const auto M = DecodeMessage(P);
      EXPECT_TRUE(M);
      // A reply that cannot be decoded has already failed the check above. Skipping it leaves the
      // list short, so the caller's comparison fails as well instead of reading an empty value.
      if (!M) continue;
      EXPECT_EQ(M->To, Sender);
      Texts.push_back(M->Text);
    }
    return Texts;
  }
  // The edit fields hold CP1251 bytes, the same encoding in which message texts arrive, so the
  // keywords are converted before they are set.
  void SetKeywords(const std::u16string& One, const std::u16string& Two) {
    Window->Edit1().SetText(ToCp1251(QStringView(One)));
    Window->Edit2().SetText(ToCp1251(QStringView(Two)));
  }
  std::string Menu() { return W(u"Меню:\r\n1 - цены\r\n"); }

  TFakeMainServer Main;
  TFakeRedirectServer Redirect;
  uint32_t FSeq = 100;
};

TEST_F(BotTest, SignInShowsSuccessAndContacts) {
  EXPECT_EQ(Window->StatusBar1().PanelText(), W(u"Онлайн"));
  IListView& Lv = Window->lv();
  ASSERT_EQ(Lv.Count(), 3);  // a@ twice gives one entry; A@ differs in case
  EXPECT_EQ(Lv.Caption(0), "a@mail.ru");
  EXPECT_EQ(Lv.SubItem(0, 0), "second");
  // The id is shown unsigned: 4294967295 must not turn into -1.
  EXPECT_EQ(Lv.SubItem(0, 1), "4294967295");
  EXPECT_EQ(Lv.SubItemCount(0), 2);
  EXPECT_EQ(Lv.Caption(1), "b@mail.ru");
  EXPECT_EQ(Lv.SubItem(1, 1), "0");
  EXPECT_EQ(Lv.Caption(2), "A@mail.ru");
  EXPECT_EQ(Lv.SubItem(2, 0), "upper");
}

// A question without a stored answer still draws two replies, an empty one and the menu. Texts
// with quotes must be matched as plain data: "x' or '1'='1" finds its own row, while "' or 1=1 --"
// finds none.
TEST_F(BotTest, PlainMessageGetsAnswerThenMenu) {
  const struct {
    const char* Name;
    std::string Text;
    std::string Answer;
  } Cases[] = {
      {"match, LF stored", "1", W(u"Цены\r\nот 500")},
      {"no match", "2", ""},
      {"apostrophe", "it's", "apostrophe"},
      {"SQL-looking text", "x' or '1'='1", "injection"},
      {"SQL-looking text that matches nothing", "' or 1=1 --", ""},
      {"empty message", "", ""},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    EXPECT_EQ(Ask(C.Text, 2), (std::vector<std::string>{C.Answer, Menu()}));
  }
  // None of the six texts counts as personal, so the log of personal messages stays empty.
  EXPECT_EQ(Window->mess().Text(), "");
  // Each message drew one request log entry.
  const QString Log = FromCp1251(Window->inmes().Text());
  // Six cases give six entries; the empty message is logged like the rest.
  EXPECT_EQ(Log.count(QStringLiteral("Запрос от friend@mail.ru ")), 6);
}

// A text is personal when its first two words equal the keywords, with exactly one space, CR LF,
// CR or LF between them. Two spaces leave an empty second word, so "Edit1  Edit2" fails. By the
// same rule "  x" begins with two empty words and matches empty keywords, while "x" does not.
TEST_F(BotTest, PersonalMessageIsFiledAndAcknowledged) {
  const std::string Ack = W(u"Ваше сообщение будет рассмотренно в ближайшее время!");
  const struct {
    const char* Name;
    std::u16string One, Two;
    std::string Text;
    bool Personal;
  } Cases[] = {
      {"space", u"Edit1", u"Edit2", "Edit1 Edit2 more words", true},
      {"CR LF", u"Edit1", u"Edit2", "Edit1\r\nEdit2", true},
      {"lone CR", u"Edit1", u"Edit2", "Edit1\rEdit2", true},
      {"lone LF", u"Edit1", u"Edit2", "Edit1\nEdit2", true},
      {"two spaces", u"Edit1", u"Edit2", "Edit1  Edit2", false},
      {"tab", u"Edit1", u"Edit2", "Edit1\tEdit2", false},
      {"other case", u"Edit1", u"Edit2", "edit1 Edit2", false},
      {"one word", u"Edit1", u"Edit2", "Edit1", false},
      {"empty keywords, two spaces", u"", u"", "  x", true},
      {"empty keywords, no spaces", u"", u"", "x", false},
      {"Cyrillic keywords", u"Слово1", u"Слово2", W(u"Слово1 Слово2"), true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    SetKeywords(C.One, C.Two);
    // Each case starts from an empty log, because the entry's start, its end and the empty log of
    // the other branch are compared against the whole text.
    Window->mess().LoadFromFileBytes("");
    // This text is also a stored question. Its answer shows that a personal message is still
    // looked up after the acknowledgement.
    const std::string Answer = C.Text == W(u"Слово1 Слово2") ? W(u"личное") : "";
    if (C.Personal) {
      EXPECT_EQ(Ask(C.Text, 3), (std::vector<std::string>{Ack, Answer, Menu()}));
      const QString Entry = FromCp1251(Window->mess().Text());
      EXPECT_TRUE(Entry.startsWith(QStringLiteral("Личное сообщение от friend@mail.ru ")));
      // The first entry in an empty log is followed by an empty line.
      EXPECT_TRUE(Entry.endsWith(FromCp1251("\r\n" + C.Text + "\r\n\r\n")));
    } else {
      EXPECT_EQ(Ask(C.Text, 2), (std::vector<std::string>{Answer, Menu()}));
      EXPECT_EQ(Window->mess().Text(), "");
    }
  }
}

TEST_F(BotTest, NoticesOtherThanOrdinaryMessagesDrawNoAnswer) {
  // Sign-in may already have left text in the log, so only what is added after this point is
  // counted.
  const std::string LogBefore = Window->inmes().Text();
  // The text "1" has a stored answer, so a notice treated as a question would give a reply that
  // cannot be mistaken for the empty answer to "2".
  for (const uint32_t Flags : {mfNotify, mfAuthorize, mfSystem, mfOffline}) {
    const uint32_t Id = ++FSeq;
    Main.Send(mtMessageIn, Id, MessageInBody(Id, Flags, Sender, "1"));
  }
  // A plain message after them is the first to be answered.
  EXPECT_EQ(Ask("2", 2), (std::vector<std::string>{"", Menu()}));
  // Leaves time for a late, unwanted reply to arrive before the total is checked.
  SpinFor(100);
  EXPECT_EQ(Main.ReceivedCount(mtMessage), 2u);
  const QString Log = FromCp1251(Window->inmes().Text().substr(LogBefore.size()));
  EXPECT_EQ(Log.count(QStringLiteral("Запрос от")), 1);
}

TEST_F(BotTest, AnswersPageFollowsTheLastLookup) {
  auto* Grid = Find<QTableView>(Window.get(), "DBGrid2");
  auto* Memo1 = Find<QPlainTextEdit>(Window.get(), "DBMemo1");
  auto* Memo2 = Find<QPlainTextEdit>(Window.get(), "DBMemo2");
  // Before any lookup the grid shows the whole table; afterwards it shows the result of the last
  // query, which has the single column otvet.
  EXPECT_EQ(Grid->model()->columnCount(), 2);
  EXPECT_EQ(Grid->model()->rowCount(), 4);

  Ask("1", 2);
  Window->FlushQueryViews();
  EXPECT_EQ(Grid->model()->columnCount(), 1);
  EXPECT_EQ(Grid->model()->headerData(0, Qt::Horizontal).toString(), "otvet");
  EXPECT_EQ(Grid->model()->rowCount(), 1);
  EXPECT_EQ(Memo1->toPlainText(), "");
  // The memo reports line breaks as LF, although the reply to the same question went out with CR
  // LF.
  EXPECT_EQ(Memo2->toPlainText(), "Цены\nот 500");

  Ask("nothing", 2);
  Window->FlushQueryViews();
  EXPECT_EQ(Grid->model()->rowCount(), 0);
  EXPECT_EQ(Memo2->toPlainText(), "");
  EXPECT_TRUE(Boxes.Errors().empty());
}

TEST_F(BotTest, FailingStoreStillAnswersAndRecovers) {
  // Renaming the table behind the running bot makes its next lookup fail without touching the
  // file's other contents.
  RunSql(DbPath(), {{"alter table otvets rename to gone", {}}});
  EXPECT_EQ(Ask("1", 2), (std::vector<std::string>{"", Menu()}));
  EXPECT_TRUE(Boxes.Errors().empty());
  // The failure is reported in the status bar and not in a box, which would wait for an operator.
  // The panel still shows the bot as online.
  EXPECT_FALSE(Find<QStatusBar>(Window.get(), "StatusBar1")->currentMessage().isEmpty());
  EXPECT_EQ(Window->StatusBar1().PanelText(), W(u"Онлайн"));

  // With the table back under its name, the next lookup must succeed without a new sign-in or
  // restart.
  RunSql(DbPath(), {{"alter table gone rename to otvets", {}}});
  EXPECT_EQ(Ask("1", 2), (std::vector<std::string>{W(u"Цены\r\nот 500"), Menu()}));
}

// A box waits for the operator; the replies made before it must not wait too.
TEST_F(BotTest, BoxInsideAHandlerComesAfterItsRepliesReachTheServer) {
  // The usual handler runs first and queues its replies; only then is the error shown, so the box
  // opens while the message is still being handled.
  Form().MailClient1.OnMessage = [this](QObject* S, uint32_t Id, const std::string& From,
                                        const std::string& Text, bool IsRTF) {
    Form().MailClient1Message(S, Id, From, Text, IsRTF);
    Form().ShowException(std::make_exception_ptr(EBotError("late")));
  };
  bool RepliesFirst = false;
  // Runs while the box is open. The wait succeeds only if the receipt and both replies reach the
  // server before the box is closed. The flag starts false, so a box that never opens fails the
  // test too.
  Boxes.OnBox = [&](const TBox&) {
    RepliesFirst = WaitUntil([&] {
      return Main.ReceivedCount(mtMessageRecv) == 1 && Main.ReceivedCount(mtMessage) == 2;
    });
  };
  EXPECT_EQ(Ask("1", 2), (std::vector<std::string>{W(u"Цены\r\nот 500"), Menu()}));
  EXPECT_EQ(Boxes.Errors(), std::vector<std::string>{"late"});
  EXPECT_TRUE(RepliesFirst);
}

TEST_F(BotTest, ProfileSearchShowsTheLastRow) {
  Window->Edit3().SetText("someone@mail.ru");
  Find<QPushButton>(Window.get(), "Button1")->click();
  const auto Search = Main.WaitForPacket(mtProfileSearch);
  ASSERT_TRUE(Search);

  auto Row = [](const std::string& User, const std::string& Sex) {
    return std::vector<std::string>{User, "mail.ru", "nick", "First",  "Last",
                                    Sex,  "1990",    "25",   "Moscow", "z",
                                    "5",  "7",       "24",   "123",    "st"};
  };
  Main.Send(mtProfileInfo, Search->Header.Seq,
            ProfileInfoBody(1, 15, 2, 0, std::vector<std::string>(15, "n"),
                            {Row("one", "1"), Row("two", "2")}));
  ASSERT_TRUE(WaitUntil([&] { return Window->Label(16)->Text() == "two"; }, 5000));
  const std::pair<int, std::string> Expected[] = {
      {16, "two"},         {17, "mail.ru"}, {18, "nick"}, {19, "First"},  {20, "Last"},
      {21, W(u"женский")}, {22, "1990"},    {23, "25"},   {24, "Moscow"}, {26, "5"},
      {27, "7"},           {28, "24"},      {29, "123"},  {30, "st"},
  };
  for (const auto& [Number, Text] : Expected)
    EXPECT_EQ(Window->Label(Number)->Text(), Text) << Number;

  // Sex words for other values.
  for (const auto& [Sex, Word] :
       std::vector<std::pair<std::string, std::string>>{{"1", W(u"мужской")},
                                                        {"0", W(u"неизвестно")},
                                                        {"", W(u"неизвестно")},
                                                        {" 1", W(u"неизвестно")}}) {
    Main.Send(mtProfileInfo, Search->Header.Seq,
              ProfileInfoBody(1, 15, 1, 0, std::vector<std::string>(15, "n"), {Row("u", Sex)}));
    EXPECT_TRUE(WaitUntil([&] { return Window->Label(21)->Text() == Word; }, 5000)) << Sex;
  }

  // A result without a profile keeps the labels and says so in the status
  // bar; one with a profile says nothing more.
  QStringList Notices;
  RecordNotices(*Window, Notices);
  const struct {
    uint32_t Status;
    std::vector<std::vector<std::string>> Rows;
    const char* Notice;  // empty: none
  } Results[] = {
      {1, {}, "No profile found for someone@mail.ru"},
      {0, {}, "No profile found for someone@mail.ru"},
      {2, {}, "The profile search for someone@mail.ru failed (server status 2)"},
      {1, {Row("u", "1")}, ""},
  };
  for (const auto& R : Results) {
    SCOPED_TRACE(R.Status);
    Notices.clear();
    Main.Send(mtProfileInfo, Search->Header.Seq,
              ProfileInfoBody(R.Status, 15, 1, 0, std::vector<std::string>(15, "n"), R.Rows));
    if (*R.Notice) {
      ASSERT_TRUE(WaitUntil([&] { return !Notices.isEmpty(); }, 5000));
      EXPECT_EQ(Notices, QStringList{QString::fromUtf8(R.Notice)});
    } else {
      SpinFor(200);
      EXPECT_TRUE(Notices.isEmpty()) << Notices.join(u'|').toStdString();
    }
    EXPECT_EQ(Window->Label(16)->Text(), "u");
  }

  // Without an at sign nothing is sent.
  Window->Edit3().SetText("nobody");
  Find<QPushButton>(Window.get(), "Button1")->click();
  SpinFor(100);
  EXPECT_EQ(Main.ReceivedCount(mtProfileSearch), 1u);
}

TEST_F(BotTest, OperatorFilesAtCloseHoldTheLogs) {
  SetKeywords(u"Edit1", u"Edit2");
  // A personal message goes into both logs, so it is expected in inmes.bhf and in mess.bhf.
  Ask("Edit1 Edit2", 3);
  Ask("1", 2);
  // Closing the window writes the files, so they can be read only after it.
  ASSERT_TRUE(Window->close());
  const QString Inmes = FromCp1251(Dir.Read("inmes.bhf"));
  const QString Mess = FromCp1251(Dir.Read("mess.bhf"));
  // Anchored at both ends: exactly two entries, in order of arrival, each followed by an empty
  // line. The bracketed part accepts whatever else stands on the heading line.
  const QRegularExpression Entry(
      QStringLiteral("^Запрос от friend@mail.ru [^\r\n]+\r\nEdit1 Edit2\r\n\r\n"
                     "Запрос от friend@mail.ru [^\r\n]+\r\n1\r\n\r\n$"));
  EXPECT_TRUE(Entry.match(Inmes).hasMatch()) << Inmes.toStdString();
  EXPECT_TRUE(Mess.startsWith(QStringLiteral("Личное сообщение от friend@mail.ru ")));
  EXPECT_EQ(Dir.Read("menu.bmf"), Menu());
}

}  // namespace
}  // namespace mrimbot::test
