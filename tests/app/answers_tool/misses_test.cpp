// The misses report: the request log read back into its messages, and the
// loop it closes for the operator (report, fill in, import, the count
// falls), on SQLite and on the test PostgreSQL server.

#include <gtest/gtest.h>

#include <QSqlQuery>
#include <string>
#include <vector>

#include "app/answers_tool/answers_csv.h"
#include "app/answers_tool/misses_report.h"
#include "app/files/cp1251.h"
#include "tests/app/matching/matcher_fixture.h"

namespace mrimbot {
namespace {

// The literals here are UTF-8, while the request log and the texts read from it are Windows-1251,
// so input and expectation both go through this conversion.
std::string Cp(const char* Utf8) {
  return ToCp1251(QString::fromUtf8(Utf8));
}

TEST(RequestLog, EntriesReadBackAsTheirMessages) {
  // An entry starts at a heading line that carries a date, and whatever stands before the first
  // heading is dropped. The line breaks that close an entry are not part of its text, but a blank
  // line inside is: "один", a blank line and "два" come back as one message. A heading followed
  // only by breaks gives an empty message, not a missing one.
  const struct {
    const char* Name;
    const char* Log;
    std::vector<const char*> Texts;
  } Cases[] = {
      {"as the bot writes it",
       "inmes\r\nЗапрос от a@mail.ru 03.01.2027 10:00:00\r\nпривет\r\n\r\n"
       "Запрос от b@bk.ru 03.01.2027\r\nкак дела\r\n\r\n",
       {"привет", "как дела"}},
      {"lines of one message, an empty one among them",
       "Запрос от a@mail.ru 1/3/27 10:00\r\nодин\r\n\r\nдва\r\n\r\n",
       {"один\r\n\r\nдва"}},
      {"a message that looks like a heading but has no date",
       "Запрос от a@mail.ru 3.1.27\r\nЗапрос от меня\r\n\r\n",
       {"Запрос от меня"}},
      {"an empty message, and a last entry cut short",
       "Запрос от a@mail.ru 3.1.27\r\n\r\n\r\nЗапрос от a@mail.ru 3.1.27\r\nхвост",
       {"", "хвост"}},
      {"lone line feeds",
       "Запрос от a@mail.ru 3.1.27\nраз\n\nЗапрос от a@mail.ru 3.1.27\nдва\n",
       {"раз", "два"}},
      {"no entry at all", "inmes\r\nчто-то\r\n", {}},
  };
  for (const auto& C : Cases) {
    std::vector<std::string> Want;
    for (const char* T : C.Texts) Want.push_back(Cp(T));
    EXPECT_EQ(RequestLogTexts(Cp(C.Log)), Want) << C.Name;
  }
}

class MissesTest : public ::testing::TestWithParam<TTestEngine> {
 protected:
  void SetUp() override {
    QString Skip;
    // GTEST_SKIP in SetUp also keeps the test body from running, so an engine that is not
    // available is skipped and does not fail.
    if (!Db.Create(GetParam(), Skip)) GTEST_SKIP() << Skip.toStdString();
    ASSERT_EQ(Db.Tool({QStringLiteral("init")}).Code, 0);
    // These two questions are what counts as answered; the report should list only messages that
    // they do not cover.
    const TToolRun Import = Db.Tool(
        {QStringLiteral("import"), Db.WriteFile(QStringLiteral("faq.csv"),
                                                "inmess,otvet\nСколько стоит доставка?,300 руб.\n"
                                                "Как к вам проехать?,От метро 5 минут.\n")});
    ASSERT_EQ(Import.Code, 0) << Import.Err.toStdString();
  }

  // Writes the texts as a log in the bot's format, after its "inmes" first line. Sender and time
  // are the same in each entry, so only the text can tell messages apart.
  QString Log(const std::vector<const char*>& Texts) {
    std::string Bytes = "inmes\r\n";
    for (const char* T : Texts)
      Bytes += Cp("Запрос от a@mail.ru 03.01.2027 10:00:00\r\n") + Cp(T) + "\r\n\r\n";
    return Db.WriteFile(QStringLiteral("inmes.bhf"), QByteArray::fromStdString(Bytes));
  }

  // Parses the CSV that the tool prints and returns its records with the header as row 0, so a
  // report of n questions has n + 1 rows.
  std::vector<QStringList> Report(const QString& LogFile) {
    const TToolRun R = Db.Tool({QStringLiteral("misses"), LogFile});
    EXPECT_EQ(R.Code, 0) << R.Err.toStdString();
    std::vector<std::pair<int, QStringList>> Records;
    QString Error;
    EXPECT_TRUE(ParseCsvRecords(R.Out, Records, Error)) << Error.toStdString();
    std::vector<QStringList> Rows;
    for (const auto& [Line, Fields] : Records) Rows.push_back(Fields);
    return Rows;
  }

  TMatcherDb Db;
};

TEST_P(MissesTest, GroupsTheUnansweredAndImportTakesWhatTheOperatorFilledIn) {
  // Seven messages give three groups. Three spellings of the самовывоз question fall together
  // despite case and question mark, "сколько стоит доставка" is already answered, and the message
  // of blanks is left out. With the header that makes 4 rows.
  const QString File =
      Log({"Есть ли у вас самовывоз?", "сколько стоит доставка", "есть ли у вас самовывоз",
           "Как дела?", "ЕСТЬ ЛИ У ВАС САМОВЫВОЗ", "   ", "а доставка?"});
  std::vector<QStringList> Rows = Report(File);
  ASSERT_EQ(Rows.size(), 4u);
  EXPECT_EQ(Rows[0].join(u','), QStringLiteral("inmess,otvet,count,best,score"));
  // Most frequent first, in the spelling met first among the most frequent.
  EXPECT_EQ(Rows[1].mid(0, 3), (QStringList{QStringLiteral("Есть ли у вас самовывоз?"), QString(),
                                            QStringLiteral("3")}));
  // Of the two left (once each), the earlier first; the near miss names its
  // best candidate and score.
  EXPECT_EQ(Rows[2].value(0), QStringLiteral("Как дела?"));
  EXPECT_EQ(Rows[3].value(0), QStringLiteral("а доставка?"));
  EXPECT_EQ(Rows[3].value(3), QStringLiteral("Сколько стоит доставка?"));
  // Some likeness was found, but not enough for the message to count as answered.
  EXPECT_GT(Rows[3].value(4).toDouble(), 0.0);

  // The operator answers the first and leaves the rest empty.
  QString Filled;
  Rows[1][1] = QStringLiteral("Да, с 9 до 21.");
  for (const QStringList& R : Rows) {
    QStringList Fields;
    // The new answer contains a comma, so without CsvField's quoting it would split into two
    // fields and the row would no longer match the header.
    for (const QString& F : R) Fields << CsvField(F);
    Filled += Fields.join(u',') + QStringLiteral("\r\n");
  }
  // The report goes back in with its count, best and score columns still there; import accepts
  // them after inmess and otvet.
  const TToolRun Import = Db.Tool(
      {QStringLiteral("import"), Db.WriteFile(QStringLiteral("filled.csv"), Filled.toUtf8())});
  ASSERT_EQ(Import.Code, 0) << Import.Err.toStdString();
  EXPECT_TRUE(
      Import.Out.contains(QLatin1String("imported 1 row; 2 rows without an answer left out")))
      << Import.Out.toStdString();
  // The log is unchanged, so only the imported answer can have removed the самовывоз group: the
  // header and two questions remain.
  Rows = Report(File);
  ASSERT_EQ(Rows.size(), 3u);
  EXPECT_EQ(Rows[1].value(0), QStringLiteral("Как дела?"));
}

TEST_P(MissesTest, AMissingLogIsAnErrorAndAnEmptyOneReportsNothing) {
  const TToolRun Missing =
      Db.Tool({QStringLiteral("misses"), QStringLiteral("/nonexistent/inmes.bhf")});
  EXPECT_EQ(Missing.Code, 1);
  EXPECT_TRUE(Missing.Err.contains(QLatin1String("cannot read"))) << Missing.Err.toStdString();
  // An empty log is no error, and the one row is the header.
  EXPECT_EQ(Report(Db.WriteFile(QStringLiteral("empty.bhf"), QByteArray())).size(), 1u);
}

// Runs each test above once per engine and puts the engine's name in the test name, so a failure
// shows which database it came from.
INSTANTIATE_TEST_SUITE_P(Engines, MissesTest,
                         ::testing::Values(TTestEngine::SQLite, TTestEngine::PostgreSQL),
                         [](const auto& Info) { return std::string(EngineName(Info.param)); });

}  // namespace
}  // namespace mrimbot
