// Smart answers in the window: the status bar says which stage answered each
// message, and a table without the matcher's index stops the start with the
// command that builds it.
#include <QPushButton>

#include "app/answers/database.h"
#include "app/matching/answer_index.h"
#include "app/matching/fts5_tokenizer.h"
#include "proto/packet.h"
#include "tests/app/widgets/signed_in_window.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot::test {
namespace {

// SetUp stores one question with its answer but builds no index. A test that wants a smart window
// calls BuildIndex first and SignInSmart second, because the window is not created in smart mode
// without the index.
class SmartAnswersWindow : public TSignedInWindowTest {
 protected:
  void SetUp() override {
    TSignedInWindowTest::SetUp();
    WriteOperatorFiles();
    CreateAnswers(DbPath(),
                  {{QStringLiteral("Сколько стоит доставка?"), QStringLiteral("300 руб.")}});
  }
  // As mrimbot-answers builds it.
  void BuildIndex() {
    TDatabaseSettings D;
    D.Database = DbPath();
    const QString Name = UniqueConnectionName(QStringLiteral("index"));
    QString Error;
    ASSERT_TRUE(OpenDatabase(D, Name, TDatabaseAccess::ReadWrite, Error)) << Error.toStdString();
    {
      // The handle lives in its own block so that it is gone before CloseDatabase; Qt expects no
      // copy of a connection to be in use when it is removed.
      QSqlDatabase Db = QSqlDatabase::database(Name, false);
      qint64 Questions = 0;
      // FTS5 knows a tokenizer per connection, so it is registered on this one before the rebuild.
      // If that fails, the rebuild is skipped and Error is printed.
      EXPECT_TRUE(RegisterStemmingTokenizer(Db, Error) && RebuildAnswerIndex(Db, Questions, Error))
          << Error.toStdString();
    }
    CloseDatabase(Name);
  }
  TSettings Smart() {
    TSettings S = Settings();
    S.Answers.Match = TMatchMode::Smart;
    return S;
  }
  // A smart window signed in, its notices going into Notices.
  void SignInSmart() {
    // Recording starts once the window is built and before the button is pressed, so notices made
    // during sign-in are caught too.
    SignIn(Smart(), [&] { RecordNotices(*Window, Notices); });
  }

  QStringList Notices;
};

TEST_F(SmartAnswersWindow, StatusBarSaysTheStageOfEachAnswer) {
  BuildIndex();
  // An ASSERT inside a helper leaves only the helper; this wrapper ends the test as well.
  ASSERT_NO_FATAL_FAILURE(SignInSmart());

  const struct {
    const char16_t* Text;
    const char16_t* Notice;
  } Cases[] = {
      {u"сколько стоит доставка", u"Ответ по тексту без учёта регистра и знаков"},
      {u"Здравствуйте, подскажите, сколько у вас доставка?", u"Ответ по словам (оценка"},
  };
  uint32_t Id = 0;
  for (const auto& C : Cases) {
    // Cleared so that a notice left by the previous message cannot satisfy this one's check.
    Notices.clear();
    ++Id;
    ASSERT_TRUE(Main.Send(mtMessageIn, Id, MessageInBody(Id, 0, "user@mail.ru", W(C.Text))));
    // The count runs over the whole session at two replies a message: 2 after the first, 4 after
    // the second.
    ASSERT_TRUE(Main.WaitForMessages(2 * Id, 5000));
    const QString Wanted = QString::fromUtf16(C.Notice);
    EXPECT_TRUE(WaitUntil([&] { return !Notices.filter(Wanted).isEmpty(); }, 5000))
        << Wanted.toStdString() << "\n"
        << Notices.join(u'\n').toStdString();
  }
}

// Another tool changes the table behind the index: the bot follows it by
// itself, never answers from the rows that are gone, and the renamed
// question answers in its normalized form without a reindex.
TEST_F(SmartAnswersWindow, TableChangedBehindTheIndexIsFollowedAndNeverAnsweredFromOldRows) {
  BuildIndex();
  ASSERT_NO_FATAL_FAILURE(SignInSmart());
  RunSql(DbPath(), {{QStringLiteral("update otvets set inmess = 'Доставка есть?'"), {}}});

  uint32_t Id = 0;
  const auto Answer = [&](const char16_t* Text) {
    ++Id;
    EXPECT_TRUE(Main.Send(mtMessageIn, Id, MessageInBody(Id, 0, "user@mail.ru", W(Text))));
    const auto Replies = Main.WaitForPackets(mtMessage, 2, 5000);
    const auto M = Replies.size() == 2 ? DecodeMessage(Replies[0]) : std::nullopt;
    return M ? M->Text : std::string("<none>");
  };
  for (int I = 0; I < 3; ++I) EXPECT_EQ(Answer(u"сколько стоит доставка"), "");
  std::string Renamed;
  for (int I = 0; I < 30 && Renamed != W(u"300 руб."); ++I) {
    Renamed = Answer(u"ДОСТАВКА ЕСТЬ");
    if (Renamed != W(u"300 руб.")) SpinFor(100);
  }
  EXPECT_EQ(Renamed, W(u"300 руб."));
  EXPECT_TRUE(Notices.filter(QStringLiteral("mrimbot-answers reindex")).isEmpty())
      << Notices.join(u'\n').toStdString();
}

TEST_F(SmartAnswersWindow, MissingIndexNamesTheCommandThatBuildsIt) {
  QString Error;
  Window = CreateMainWindow(Smart(), Error, &Boxes);
  EXPECT_FALSE(Window);
  EXPECT_TRUE(Error.contains(QLatin1String("mrimbot-answers reindex"))) << Error.toStdString();
  // The same table in exact mode starts as it always did.
  Window = CreateMainWindow(BotSettings(DbPath(), Redirect.Port()), Error, &Boxes);
  EXPECT_TRUE(Window) << Error.toStdString();
}

}  // namespace
}  // namespace mrimbot::test
