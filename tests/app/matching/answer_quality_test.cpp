// The smart matcher on a labelled set (tests/data/answers_*.csv): a small
// bakery's questions, the ways people ask them, and messages that must get no
// answer. The asked messages come in two halves, answers_asked_tune.csv and
// answers_asked_heldout.csv (columns kind, text, inmess, batch; an empty
// inmess means no answer is right; batch 1 is the first set, batch 2 the
// cases written later without looking at the matcher's answers). Tune only
// against the first half: the held-out half is the honest figure, so its
// cases are never printed one by one. Prints right / wrong per half and kind
// on each engine and fails below the bar; both engines must give the same
// answers. The operator's synonyms come from answers_synonyms.csv, written
// from the tuning half only. With MRIMBOT_INDEX_FROM_ENGINE set, the index is
// read from the engine per message, as a large one is, and must answer every
// case as the index held in memory does.

#include <gtest/gtest.h>

#include <QFile>
#include <QStringDecoder>
#include <cstdio>
#include <map>
#include <set>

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

struct TAsked {
  QString Kind, Text, Inmess;
  bool Heldout = false;
  bool FirstBatch = false;
};

std::vector<TAsked> ReadAsked() {
  std::vector<TAsked> Out;
  // While tuning, MRIMBOT_QUALITY_TUNE_ONLY leaves the held-out half unasked,
  // so its figures are not seen until they are reported.
  const bool TuneOnly = qEnvironmentVariableIsSet("MRIMBOT_QUALITY_TUNE_ONLY");
  for (const bool Heldout : {false, true}) {
    if (Heldout && TuneOnly) continue;
    const char* Name = Heldout ? "answers_asked_heldout.csv" : "answers_asked_tune.csv";
    QFile F(DataFile(Name));
    EXPECT_TRUE(F.open(QIODevice::ReadOnly)) << Name;
    std::vector<std::pair<int, QStringList>> Records;
    QString Error;
    EXPECT_TRUE(ParseCsvRecords(QString::fromUtf8(F.readAll()), Records, Error))
        << Name << ": " << Error.toStdString();
    EXPECT_TRUE(!Records.empty() &&
                Records.front().second ==
                    QStringList({QStringLiteral("kind"), QStringLiteral("text"),
                                 QStringLiteral("inmess"), QStringLiteral("batch")}))
        << Name;
    for (std::size_t I = 1; I < Records.size(); ++I) {
      const QStringList& R = Records[I].second;
      Out.push_back(
          {R.value(0), R.value(1), R.value(2), Heldout, R.value(3) == QLatin1String("1")});
    }
  }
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
std::vector<std::string> Measure(TTestEngine Engine, bool Report, bool ReadFromEngine) {
  TMatcherDb Db;
  QString Skip;
  if (!Db.Create(Engine, Skip)) return {};
  const TToolRun Init = Db.Tool({QStringLiteral("init")});
  EXPECT_EQ(Init.Code, 0) << Init.Err.toStdString();
  const TToolRun Import = Db.Tool({QStringLiteral("import"), DataFile("answers_faq.csv")});
  EXPECT_EQ(Import.Code, 0) << Import.Err.toStdString();
  const TToolRun Rules =
      Db.Tool({QStringLiteral("rules"), QStringLiteral("import"), DataFile("answers_rules.csv")});
  EXPECT_EQ(Rules.Code, 0) << Rules.Err.toStdString();
  // The bakery's own synonyms, as its operator would keep them: written from
  // the tuning half only.
  const TToolRun Synonyms = Db.Tool(
      {QStringLiteral("synonyms"), QStringLiteral("import"), DataFile("answers_synonyms.csv")});
  EXPECT_EQ(Synonyms.Code, 0) << Synonyms.Err.toStdString();

  const std::vector<TAsked> Asked = ReadAsked();
  const std::map<QString, std::string> Answers = ReadAnswers();
  TAnswersSettings Settings = Db.Answers(TMatchMode::Smart);
  Settings.InMemoryQuestions = ReadFromEngine ? 0 : TAnswersSettings{}.InMemoryQuestions;
  TAnswerMatcher Matcher(Db.Database(), Settings);
  QString Error;
  EXPECT_TRUE(Matcher.Open(Error)) << Error.toStdString();

  // By half and kind, by half over all kinds, and the first batch alone: the
  // bar stays on what it held before the set grew.
  std::map<std::pair<bool, QString>, TTally> ByKind;
  std::set<QString> NegativeKinds;
  std::map<bool, TTally> Positive, Negative;
  TTally FirstPositive, FirstNegative;
  std::vector<std::string> Given;
  for (const TAsked& A : Asked) {
    TMatchResult R;
    EXPECT_TRUE(Matcher.Match(ToCp1251(A.Text), R, &Error)) << Error.toStdString();
    Given.push_back(R.OtvetCp1251);
    const bool Answered = R.Stage != TMatchStage::None;
    const bool NoAnswerWanted = A.Inmess.isEmpty();
    bool Right = false;
    if (NoAnswerWanted) {
      NegativeKinds.insert(A.Kind);
    } else {
      const auto It = Answers.find(A.Inmess);
      EXPECT_NE(It, Answers.end()) << A.Inmess.toStdString();
      Right = Answered && It != Answers.end() && R.OtvetCp1251 == It->second;
    }
    const bool Wrong = Answered && !Right;
    TTally* First = A.FirstBatch ? (NoAnswerWanted ? &FirstNegative : &FirstPositive) : nullptr;
    for (TTally* T : {&ByKind[{A.Heldout, A.Kind}],
                      &(NoAnswerWanted ? Negative : Positive)[A.Heldout], First}) {
      if (!T) continue;
      ++T->Total;
      if (Right) ++T->Right;
      if (Wrong) ++T->Wrong;
    }
    // Held-out cases are reported as figures only, so that nobody tunes to them.
    if (!Report || A.Heldout) continue;
    if (Wrong)
      std::printf("  %s: «%s» -> «%s» (%s %.3f)\n", NoAnswerWanted ? "false answer" : "wrong",
                  A.Text.toUtf8().constData(), R.Inmess.toUtf8().constData(),
                  MatchStageName(R.Stage).toUtf8().constData(), R.Score);
    else if (!Answered && !NoAnswerWanted && qEnvironmentVariableIsSet("MRIMBOT_QUALITY_VERBOSE"))
      std::printf("  missed: «%s» (best %s %.3f)\n", A.Text.toUtf8().constData(),
                  R.Best ? R.Best->Inmess.toUtf8().constData() : "-", R.Best ? R.Best->Score : 0.0);
  }
  auto Pct = [](int N, int Of) { return Of > 0 ? 100.0 * N / Of : 0.0; };
  if (Report) {
    std::printf("smart answers on %s (min_score %.2f%s)\n", EngineName(Engine),
                TAnswersSettings{}.MinScore, ReadFromEngine ? ", index read per message" : "");
    for (const bool Heldout : {false, true}) {
      std::printf("  %s half\n", Heldout ? "held-out" : "tuning");
      std::printf("    %-18s %6s %8s %8s\n", "kind", "asked", "right %", "wrong %");
      for (const auto& [Key, T] : ByKind)
        if (Key.first == Heldout && !NegativeKinds.count(Key.second))
          std::printf("    %-18s %6d %8.1f %8.1f\n", Key.second.toUtf8().constData(), T.Total,
                      Pct(T.Right, T.Total), Pct(T.Wrong, T.Total));
      const TTally& P = Positive[Heldout];
      std::printf("    %-18s %6d %8.1f %8.1f\n", "all", P.Total, Pct(P.Right, P.Total),
                  Pct(P.Wrong, P.Total));
      std::printf("    %-18s %6s %8s\n", "no answer wanted", "asked", "false %");
      for (const auto& [Key, T] : ByKind)
        if (Key.first == Heldout && NegativeKinds.count(Key.second))
          std::printf("    %-18s %6d %8.1f\n", Key.second.toUtf8().constData(), T.Total,
                      Pct(T.Wrong, T.Total));
      const TTally& N = Negative[Heldout];
      std::printf("    %-18s %6d %8.1f\n", "all", N.Total, Pct(N.Wrong, N.Total));
    }
    std::printf("  first batch: right %.1f %%, wrong %.1f %% of %d; false answers %.1f %% of %d\n",
                Pct(FirstPositive.Right, FirstPositive.Total),
                Pct(FirstPositive.Wrong, FirstPositive.Total), FirstPositive.Total,
                Pct(FirstNegative.Wrong, FirstNegative.Total), FirstNegative.Total);
  }
  // The first batch spans both halves: its bar holds only when both are asked.
  if (qEnvironmentVariableIsSet("MRIMBOT_QUALITY_TUNE_ONLY")) return Given;
  EXPECT_GE(Pct(FirstPositive.Right, FirstPositive.Total), 85.0) << EngineName(Engine);
  EXPECT_LE(Pct(FirstPositive.Wrong, FirstPositive.Total), 2.0) << EngineName(Engine);
  EXPECT_LE(Pct(FirstNegative.Wrong, FirstNegative.Total), 3.0) << EngineName(Engine);
  return Given;
}

TEST(AnswerQuality, SmartOnTheLabelledSetOnBothEngines) {
  const std::vector<std::string> Lite =
      Measure(TTestEngine::SQLite, true, TMatcherDb::IndexFromEngine());
  ASSERT_FALSE(Lite.empty());
  const std::vector<TAsked> Asked = ReadAsked();
  if (TMatcherDb::IndexFromEngine()) {
    // Read per message or held in memory, the index gives the same answers.
    const std::vector<std::string> Held = Measure(TTestEngine::SQLite, false, false);
    ASSERT_EQ(Held.size(), Lite.size());
    for (std::size_t I = 0; I < Lite.size(); ++I)
      EXPECT_EQ(FromCp1251(Lite[I]).toStdString(), FromCp1251(Held[I]).toStdString())
          << (Asked[I].Heldout ? "held-out case " + std::to_string(I)
                               : "«" + Asked[I].Text.toStdString() + "»");
  }
  const std::vector<std::string> Pg =
      Measure(TTestEngine::PostgreSQL, true, TMatcherDb::IndexFromEngine());
  if (Pg.empty()) GTEST_SKIP() << "no test PostgreSQL server: SQLite only";
  ASSERT_EQ(Pg.size(), Lite.size());
  // Whatever the server's locale, both engines answer every case alike. A
  // held-out case is named by its line only, so that nobody tunes on it.
  for (std::size_t I = 0; I < Lite.size(); ++I)
    EXPECT_EQ(FromCp1251(Pg[I]).toStdString(), FromCp1251(Lite[I]).toStdString())
        << (Asked[I].Heldout ? "held-out case " + std::to_string(I)
                             : "«" + Asked[I].Text.toStdString() + "»");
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
  TAnswerMatcher Matcher(Db.Database(), Db.Answers(TMatchMode::Smart));
  QString Error;
  ASSERT_TRUE(Matcher.Open(Error)) << Error.toStdString();
  const QString Delivery = QStringLiteral("Сколько стоит доставка?");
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
