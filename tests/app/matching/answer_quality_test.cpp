// The smart matcher on a labelled set (tests/data/answers_*.csv): a small
// bakery's questions, the ways people ask them, and messages that must get no
// answer. Prints right / wrong per kind of variation and fails below the
// bar, on each engine; both engines must give the same answers.

#include <gtest/gtest.h>

#include <QFile>
#include <QStringDecoder>
#include <cstdio>
#include <map>

#include "app/answers_tool/answers_csv.h"
#include "app/files/cp1251.h"
#include "app/files/text_box_model.h"
#include "app/matching/answer_matcher.h"
#include "tests/app/matching/matcher_fixture.h"

namespace mrimbot {
namespace {

// The path hangs on MRIMBOT_SOURCE_DIR. With the variable unset it becomes /tests/data/<Name>, and
// the readers below then report that the file does not open.
QString DataFile(const char* Name) {
  return qEnvironmentVariable("MRIMBOT_SOURCE_DIR") + QStringLiteral("/tests/data/") +
         QLatin1String(Name);
}

// One labelled message. Inmess is the table's question whose answer is expected; an empty Inmess
// marks a message that must get no answer.
struct TAsked {
  QString Kind, Text, Inmess;
};

std::vector<TAsked> ReadAsked() {
  QFile F(DataFile("answers_asked.csv"));
  EXPECT_TRUE(F.open(QIODevice::ReadOnly));
  std::vector<std::pair<int, QStringList>> Records;
  QString Error;
  EXPECT_TRUE(ParseCsvRecords(QString::fromUtf8(F.readAll()), Records, Error))
      << Error.toStdString();
  std::vector<TAsked> Out;
  // Record 0 is the heading, so reading starts at 1. value(n) gives an empty string for a column
  // that is not there, so a record of only two columns counts as a message that must get no
  // answer.
  for (std::size_t I = 1; I < Records.size(); ++I)
    Out.push_back(
        {Records[I].second.value(0), Records[I].second.value(1), Records[I].second.value(2)});
  return Out;
}

// Maps a question to its expected answer, in the same form as TMatchResult::OtvetCp1251: CP1251
// bytes with normalized line breaks. Measure compares the two byte for byte, so a change of form
// on one side alone would turn right answers into wrong ones.
std::map<QString, std::string> ReadAnswers() {
  QFile F(DataFile("answers_faq.csv"));
  EXPECT_TRUE(F.open(QIODevice::ReadOnly));
  std::vector<TAnswerRow> Rows;
  QString Error;
  EXPECT_TRUE(ParseAnswersCsv(QString::fromUtf8(F.readAll()), Rows, Error));
  std::map<QString, std::string> Out;
  for (const auto& [Inmess, Otvet] : Rows)
    Out[Inmess] = TTextBoxModel::NormalizeLineBreaks(ToCp1251(Otvet));
  return Out;
}

// For a message that expects an answer, Total - Right - Wrong is the number missed. For one that
// must get none, only Total and Wrong move.
struct TTally {
  int Total = 0, Right = 0, Wrong = 0;
};

// The answers of the whole set on one engine, in the set's order; empty
// when the engine cannot run here.
std::vector<std::string> Measure(TTestEngine Engine, bool Report) {
  TMatcherDb Db;
  QString Skip;
  if (!Db.Create(Engine, Skip)) return {};
  // The database is made and filled through the tool, in this order: the tables, the answers, then
  // the rules. All of it comes before the matcher opens.
  const TToolRun Init = Db.Tool({QStringLiteral("init")});
  EXPECT_EQ(Init.Code, 0) << Init.Err.toStdString();
  const TToolRun Import = Db.Tool({QStringLiteral("import"), DataFile("answers_faq.csv")});
  EXPECT_EQ(Import.Code, 0) << Import.Err.toStdString();
  const TToolRun Rules =
      Db.Tool({QStringLiteral("rules"), QStringLiteral("import"), DataFile("answers_rules.csv")});
  EXPECT_EQ(Rules.Code, 0) << Rules.Err.toStdString();

  const std::vector<TAsked> Asked = ReadAsked();
  const std::map<QString, std::string> Answers = ReadAnswers();
  TQuery Store(Db.Database());
  TAnswerMatcher Matcher(Store, Db.Database(), Db.Answers(TMatchMode::Smart));
  QString Error;
  EXPECT_TRUE(Matcher.Open(Error)) << Error.toStdString();

  std::map<QString, TTally> ByKind;
  TTally Positive, Negative;
  std::vector<std::string> Given;
  for (const TAsked& A : Asked) {
    TMatchResult R;
    EXPECT_TRUE(Matcher.Match(ToCp1251(A.Text), R, &Error)) << Error.toStdString();
    Given.push_back(R.OtvetCp1251);
    TTally& K = ByKind[A.Kind];
    TTally& All = A.Inmess.isEmpty() ? Negative : Positive;
    ++K.Total;
    ++All.Total;
    const bool Answered = R.Stage != TMatchStage::None;
    // Here any answer is a false one, whatever the text. The continue keeps the empty Inmess away
    // from the lookup in Answers below.
    if (A.Inmess.isEmpty()) {
      if (Answered) {
        ++K.Wrong;
        ++All.Wrong;
        if (Report)
          std::printf("  false answer: «%s» -> «%s» (%s %.3f)\n", A.Text.toUtf8().constData(),
                      R.Inmess.toUtf8().constData(), MatchStageName(R.Stage).toUtf8().constData(),
                      R.Score);
      }
      continue;
    }
    // A label that names no question in the table is a mistake in the data and fails the test.
    // EXPECT_NE does not stop the loop, so the next condition checks for end() again before it
    // reads It->second.
    const auto It = Answers.find(A.Inmess);
    EXPECT_NE(It, Answers.end()) << A.Inmess.toStdString();
    // The answer's text decides, not the row it came from: another question's row with the same
    // answer counts as right.
    if (Answered && It != Answers.end() && R.OtvetCp1251 == It->second) {
      ++K.Right;
      ++All.Right;
    } else if (Answered) {
      ++K.Wrong;
      ++All.Wrong;
      if (Report)
        std::printf("  wrong: «%s» -> «%s» (%s %.3f)\n", A.Text.toUtf8().constData(),
                    R.Inmess.toUtf8().constData(), MatchStageName(R.Stage).toUtf8().constData(),
                    R.Score);
    } else if (Report && qEnvironmentVariableIsSet("MRIMBOT_QUALITY_VERBOSE")) {
      std::printf("  missed: «%s» (best %s %.3f)\n", A.Text.toUtf8().constData(),
                  R.Best ? R.Best->Inmess.toUtf8().constData() : "-", R.Best ? R.Best->Score : 0.0);
    }
  }
  // Multiplying by 100.0 first keeps the division in floating point: 17 of 20 gives 85.0. Nothing
  // asked gives 0 instead of a division by zero.
  auto Pct = [](int N, int Of) { return Of > 0 ? 100.0 * N / Of : 0.0; };
  if (Report) {
    std::printf("smart answers on %s (min_score %.2f)\n", EngineName(Engine),
                TAnswersSettings{}.MinScore);
    std::printf("  %-12s %6s %8s %8s\n", "kind", "asked", "right %", "wrong %");
    for (const auto& [Kind, T] : ByKind)
      if (Kind != QLatin1String("negative"))
        std::printf("  %-12s %6d %8.1f %8.1f\n", Kind.toUtf8().constData(), T.Total,
                    Pct(T.Right, T.Total), Pct(T.Wrong, T.Total));
    std::printf("  %-12s %6d %8.1f %8.1f\n", "all", Positive.Total,
                Pct(Positive.Right, Positive.Total), Pct(Positive.Wrong, Positive.Total));
    std::printf("  %-12s %6d  false answers %.1f %%\n", "negative", Negative.Total,
                Pct(Negative.Wrong, Negative.Total));
  }
  // The bars are separate because silence costs less than a wrong answer. Of 100 questions, 88
  // right, 2 wrong and 10 missed pass; 88 right, 3 wrong and 9 missed fail on the second bar.
  EXPECT_GE(Pct(Positive.Right, Positive.Total), 85.0) << EngineName(Engine);
  EXPECT_LE(Pct(Positive.Wrong, Positive.Total), 2.0) << EngineName(Engine);
  EXPECT_LE(Pct(Negative.Wrong, Negative.Total), 3.0) << EngineName(Engine);
  return Given;
}

TEST(AnswerQuality, SmartOnTheLabelledSetOnBothEngines) {
  const std::vector<std::string> Lite = Measure(TTestEngine::SQLite, true);
  // SQLite needs no server, so an empty result here is a failure, while an empty one from
  // PostgreSQL below only skips the comparison.
  ASSERT_FALSE(Lite.empty());
  const std::vector<std::string> Pg = Measure(TTestEngine::PostgreSQL, true);
  if (Pg.empty()) GTEST_SKIP() << "no test PostgreSQL server: SQLite only";
  const std::vector<TAsked> Asked = ReadAsked();
  // Must stop the test when the sizes differ, since the loop indexes Pg by Lite's size.
  ASSERT_EQ(Pg.size(), Lite.size());
  for (std::size_t I = 0; I < Lite.size(); ++I)
    EXPECT_EQ(FromCp1251(Pg[I]).toStdString(), FromCp1251(Lite[I]).toStdString())
        << "«" << Asked[I].Text.toStdString() << "»";
}

// scripts/run.sh builds its demo from this file and tells a newcomer to try
// these.
TEST(AnswerQuality, DemoTableAnswersWhatTheDemoSuggests) {
  TMatcherDb Db;
  QString Skip;
  ASSERT_TRUE(Db.Create(TTestEngine::SQLite, Skip)) << Skip.toStdString();
  ASSERT_EQ(Db.Tool({QStringLiteral("init")}).Code, 0);
  const QString Csv = qEnvironmentVariable("MRIMBOT_SOURCE_DIR") + "/scripts/demo-answers.csv";
  const TToolRun Import = Db.Tool({QStringLiteral("import"), Csv});
  ASSERT_EQ(Import.Code, 0) << Import.Err.toStdString();
  TQuery Store(Db.Database());
  TAnswerMatcher Matcher(Store, Db.Database(), Db.Answers(TMatchMode::Smart));
  QString Error;
  ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
  const QString Delivery = QStringLiteral("Сколько стоит доставка?");
  // The first text differs from the table's question only in the capital letter and the question
  // mark, so it must be found at the Normalized stage. The second adds a greeting and changes the
  // words, which leaves it to FullText. The third must find nothing, and its Row is then empty.
  const struct {
    const char* Text;
    TMatchStage Stage;
    QString Row;
  } Cases[] = {
      {"сколько стоит доставка", TMatchStage::Normalized, Delivery},
      {"Здравствуйте, подскажите, сколько у вас доставка?", TMatchStage::FullText, Delivery},
      {"спасибо, до свидания", TMatchStage::None, QString()},
  };
  for (const auto& C : Cases) {
    TMatchResult R;
    ASSERT_TRUE(Matcher.Match(ToCp1251(QString::fromUtf8(C.Text)), R, &Error));
    EXPECT_EQ(R.Stage, C.Stage) << C.Text;
    EXPECT_EQ(R.Inmess, C.Row) << C.Text;
  }
}

}  // namespace
}  // namespace mrimbot
