// The matcher's cost per incoming message on a 100,000-row SQLite table of
// questions made of Russian-like words (a few common, most rare), with its
// index built as mrimbot-answers builds it:
//   StoreLookup        the store's exact lookup alone: the reference, as the
//                      bot answered before the matcher
//   ExactMode          [answers] match = exact, a message stored as it is
//   SmartExactHit      match = smart, a message stored as it is
//   SmartFullText      match = smart, a stored question asked in other words
//                      (other order, other endings, a greeting before it):
//                      it misses the exact and normalised keys and the
//                      rules, and is answered by the full-text stage
//   SmartFullTextFromEngine  the same with the index read from the engine
//                      per message, as a table of more than
//                      [answers] in_memory_questions questions is
// Each reports the median and the 90th percentile of single messages
// (p50_us, p90_us) besides Google Benchmark's mean. Under
// scripts/with-postgres.sh the same four run on a 100,000-row table on the
// test PostgreSQL server too (the Pg_ ones).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/answers/answer_lookup.h"
#include "app/answers/database.h"
#include "app/files/cp1251.h"
#include "app/matching/answer_index.h"
#include "app/matching/answer_matcher.h"
#include "app/matching/fts5_tokenizer.h"
#include "app/settings/secrets.h"
#include "bench/support/bench_args.h"

namespace {

constexpr int Rows = 100000;
constexpr int Vocabulary = 6000;

// A word stem from syllables, with one of the endings a Russian noun takes.
QString Word(int N, int Ending) {
  static const char16_t* const Syllables[] = {u"ка", u"ро", u"ми", u"ту", u"ле", u"за", u"ви",
                                              u"но", u"са", u"пе", u"ду", u"ры", u"бо", u"гл",
                                              u"ст", u"жи", u"фо", u"ше", u"цу", u"хр"};
  static const char16_t* const Endings[] = {u"ка", u"ки", u"ку", u"кой", u"ке"};
  QString W;
  for (int K = N + 7; K > 0; K /= 20) W += QString::fromUtf16(Syllables[K % 20]);
  return W + QString::fromUtf16(Endings[Ending % 5]);
}

struct TTable {
  QTemporaryDir Dir;
  mrimbot::TDatabaseSettings Settings;
  std::vector<std::vector<int>> Questions;  // the words of each stored question
  QString Error;
};

bool Exec(QSqlQuery& Q, const QString& Sql, QString& Error) {
  if (Q.exec(Sql)) return true;
  Error = Q.lastError().text();
  return false;
}

void Fill(TTable& T, bool Pg) {
  const QString Name = mrimbot::UniqueConnectionName(QStringLiteral("fill"));
  if (!mrimbot::OpenDatabase(T.Settings, Name, mrimbot::TDatabaseAccess::ReadWrite, T.Error))
    return;
  {
    QSqlDatabase Db = QSqlDatabase::database(Name, false);
    QSqlQuery Q(Db);
    if (Pg) {
      // The server's database is the bench's own for the run.
      Q.exec(QStringLiteral("set client_min_messages to warning"));
      for (const char* Table :
           {"otvets", "otvet_keys", "otvet_fts", "otvet_terms", "otvet_index_meta", "otvet_rules"})
        Q.exec(QStringLiteral("drop table if exists %1").arg(QLatin1String(Table)));
    }
    if (!Exec(Q, QStringLiteral("create table otvets (inmess TEXT, otvet TEXT)"), T.Error) ||
        !Exec(Q, QStringLiteral("create index otvets_inmess on otvets (inmess)"), T.Error))
      return;
    Db.transaction();
    Q.prepare(QStringLiteral("insert into otvets values (?, ?)"));
    std::mt19937 Random(42);
    // Zipf-like: word W is drawn about 1/(W+1) as often as word 0.
    std::vector<double> Odds(Vocabulary);
    for (int W = 0; W < Vocabulary; ++W) Odds[static_cast<std::size_t>(W)] = 1.0 / (W + 1);
    std::discrete_distribution<int> Pick(Odds.begin(), Odds.end());
    for (int I = 0; I < Rows; ++I) {
      std::vector<int> Words;
      const int Count = 3 + static_cast<int>(Random() % 4);
      while (static_cast<int>(Words.size()) < Count) {
        const int W = Pick(Random);
        if (std::find(Words.begin(), Words.end(), W) == Words.end()) Words.push_back(W);
      }
      QStringList Text;
      for (const int W : Words) Text << Word(W, 0);
      // The number keeps every question distinct.
      Q.addBindValue(Text.join(QLatin1Char(' ')) + QStringLiteral(" %1?").arg(I));
      Q.addBindValue(QStringLiteral("Ответ номер %1").arg(I));
      Q.exec();
      T.Questions.push_back(std::move(Words));
    }
    Db.commit();
    qint64 Indexed = 0;
    if ((!Pg && !mrimbot::RegisterStemmingTokenizer(Db, T.Error)) ||
        !mrimbot::RebuildAnswerIndex(Db, Indexed, T.Error))
      T.Questions.clear();
    if (Pg) Q.exec(QStringLiteral("analyze"));
  }
  mrimbot::CloseDatabase(Name);
}

// Built once for every benchmark of the run.
TTable& Table() {
  static TTable* const T = [] {
    auto* R = new TTable;
    R->Settings.Database = R->Dir.filePath(QStringLiteral("bench.sqlite"));
    Fill(*R, false);
    return R;
  }();
  return *T;
}

// The same table on the test PostgreSQL server; its Error says why not
// when there is none.
TTable& PgTable() {
  static TTable* const T = [] {
    auto* R = new TTable;
    if (qEnvironmentVariable("MRIMBOT_TEST_PG_HOST").isEmpty()) {
      R->Error = QStringLiteral("no test PostgreSQL server (run under scripts/with-postgres.sh)");
      return R;
    }
    R->Settings.Driver = QStringLiteral("QPSQL");
    R->Settings.Host = qEnvironmentVariable("MRIMBOT_TEST_PG_HOST");
    R->Settings.Port = qEnvironmentVariableIntValue("MRIMBOT_TEST_PG_PORT");
    R->Settings.User = qEnvironmentVariable("MRIMBOT_TEST_PG_USER");
    R->Settings.Database = qEnvironmentVariable("MRIMBOT_TEST_PG_DB");
    if (mrimbot::ReadPasswordFile(qEnvironmentVariable("MRIMBOT_TEST_PG_PASSWORD_FILE"),
                                  R->Settings.Password, R->Error))
      Fill(*R, true);
    return R;
  }();
  return *T;
}

// A stored question as it is.
std::string Stored(const TTable& T, int I) {
  QStringList Text;
  for (const int W : T.Questions[static_cast<std::size_t>(I)]) Text << Word(W, 0);
  return mrimbot::ToCp1251(Text.join(QLatin1Char(' ')) + QStringLiteral(" %1?").arg(I));
}

// The same question in other words: a greeting, the words reversed and in
// another form, the number kept so that one row answers best.
std::string Reworded(const TTable& T, int I) {
  QStringList Text{QStringLiteral("здравствуйте,"), QStringLiteral("подскажите")};
  const auto& Words = T.Questions[static_cast<std::size_t>(I)];
  for (auto It = Words.rbegin(); It != Words.rend(); ++It) Text << Word(*It, 1 + I % 4);
  return mrimbot::ToCp1251(Text.join(QLatin1Char(' ')) + QStringLiteral(" %1").arg(I));
}

void Report(benchmark::State& State, std::vector<double>& Us, std::size_t Answered) {
  if (Us.empty()) return;
  std::sort(Us.begin(), Us.end());
  State.counters["p50_us"] = Us[Us.size() / 2];
  State.counters["p90_us"] = Us[Us.size() * 9 / 10];
  State.counters["answered"] = static_cast<double>(Answered) / static_cast<double>(Us.size());
}

template <typename F>
void Run(benchmark::State& State, std::vector<std::string> Messages, F&& Ask) {
  std::vector<double> Us;
  std::size_t Answered = 0, N = 0;
  for (auto _ : State) {
    const auto Start = std::chrono::steady_clock::now();
    const bool Ok = Ask(Messages[N++ % Messages.size()], Answered);
    Us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - Start)
                     .count());
    if (!Ok) {
      State.SkipWithError("lookup failed");
      break;
    }
    // Back in the event loop after each message, as in the bot.
    if (N % 64 == 0) QCoreApplication::processEvents();
  }
  Report(State, Us, Answered);
}

std::vector<std::string> Messages(const TTable& T, bool Reword) {
  std::vector<std::string> M;
  for (int I = 0; I < 1000; ++I) {
    const int Row = I * 97 % Rows;
    M.push_back(Reword ? Reworded(T, Row) : Stored(T, Row));
  }
  return M;
}

void StoreLookup(benchmark::State& State, TTable& T) {
  if (T.Questions.empty()) return State.SkipWithError(T.Error.toUtf8().constData());
  mrimbot::TAnswerConnection Connection(T.Settings, QStringLiteral("bench"));
  mrimbot::TAnswerLookup Lookup(Connection);
  std::string Answer;
  QString Error;
  bool Found = false;
  Run(State, Messages(T, false), [&](const std::string& Text, std::size_t& Answered) {
    const bool Ok = Lookup.Lookup(Text, Answer, Found, Error);
    if (!Answer.empty()) ++Answered;
    return Ok;
  });
}

void Match(benchmark::State& State, TTable& T, mrimbot::TMatchMode Mode, bool Reword,
           bool FromEngine = false) {
  if (T.Questions.empty()) return State.SkipWithError(T.Error.toUtf8().constData());
  mrimbot::TAnswersSettings A;
  A.Match = Mode;
  if (FromEngine) A.InMemoryQuestions = 0;
  mrimbot::TAnswerMatcher Matcher(T.Settings, A);
  QString Error;
  if (!Matcher.Open(Error)) return State.SkipWithError(Error.toUtf8().constData());
  mrimbot::TMatchResult R;
  const mrimbot::TMatchStage Wanted =
      Reword ? mrimbot::TMatchStage::FullText : mrimbot::TMatchStage::Exact;
  Run(State, Messages(T, Reword), [&](const std::string& Text, std::size_t& Answered) {
    const bool Ok = Matcher.Match(Text, R);
    if (R.Stage == Wanted) ++Answered;
    return Ok;
  });
}

void BM_StoreLookup(benchmark::State& State) {
  StoreLookup(State, Table());
}
void BM_ExactMode(benchmark::State& State) {
  Match(State, Table(), mrimbot::TMatchMode::Exact, false);
}
void BM_SmartExactHit(benchmark::State& State) {
  Match(State, Table(), mrimbot::TMatchMode::Smart, false);
}
void BM_SmartFullText(benchmark::State& State) {
  Match(State, Table(), mrimbot::TMatchMode::Smart, true);
}
void BM_SmartFullTextFromEngine(benchmark::State& State) {
  Match(State, Table(), mrimbot::TMatchMode::Smart, true, true);
}
void BM_Pg_StoreLookup(benchmark::State& State) {
  StoreLookup(State, PgTable());
}
void BM_Pg_ExactMode(benchmark::State& State) {
  Match(State, PgTable(), mrimbot::TMatchMode::Exact, false);
}
void BM_Pg_SmartExactHit(benchmark::State& State) {
  Match(State, PgTable(), mrimbot::TMatchMode::Smart, false);
}
void BM_Pg_SmartFullText(benchmark::State& State) {
  Match(State, PgTable(), mrimbot::TMatchMode::Smart, true);
}
void BM_Pg_SmartFullTextFromEngine(benchmark::State& State) {
  Match(State, PgTable(), mrimbot::TMatchMode::Smart, true, true);
}
BENCHMARK(BM_StoreLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExactMode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmartExactHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmartFullText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmartFullTextFromEngine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pg_StoreLookup)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pg_ExactMode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pg_SmartExactHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pg_SmartFullText)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pg_SmartFullTextFromEngine)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  return mrimbot::RunGoogleBenchmarks(argc, argv);
}
