// Answer lookups on a 100,000-row SQLite table indexed on inmess, half of
// them hits: the cost the auto-responder pays per incoming message.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "app/answers/answer_lookup.h"
#include "app/answers/database.h"
#include "app/files/cp1251.h"
#include "bench/support/bench_args.h"

namespace {

// Fills a temporary SQLite database, then times TQuery lookups against it. The table and the
// message texts are built before the timed loop, so only lookups and the hit count are measured.
// The loop cycles through prepared CP1251 messages and reports lookup rate and hit share.
constexpr int Rows = 100000;

void BM_AnswerLookup(benchmark::State& State) {
  QTemporaryDir Dir;
  mrimbot::TDatabaseSettings S;
  S.Database = Dir.filePath(QStringLiteral("bench.sqlite"));
  {
    const QString Name = mrimbot::UniqueConnectionName(QStringLiteral("fill"));
    QString Error;
    if (!mrimbot::OpenDatabase(S, Name, mrimbot::TDatabaseAccess::ReadWrite, Error)) {
      State.SkipWithError(Error.toUtf8().constData());
      return;
    }
    {
      QSqlDatabase Db = QSqlDatabase::database(Name, false);
      QSqlQuery Q(Db);
      Q.exec(QStringLiteral("create table otvets (inmess TEXT, otvet TEXT)"));
      Q.exec(QStringLiteral("create index otvets_inmess on otvets (inmess)"));
      Db.transaction();
      Q.prepare(QStringLiteral("insert into otvets values (?, ?)"));
      for (int I = 0; I < Rows; ++I) {
        Q.addBindValue(QStringLiteral("вопрос %1").arg(I * 2));
        Q.addBindValue(QStringLiteral("Ответ номер %1\nвторая строка").arg(I));
        Q.exec();
      }
      Db.commit();
    }
    mrimbot::CloseDatabase(Name);
  }
  // Messages 0, 1, 2, ...: even numbers are stored, odd ones are not.
  std::vector<std::string> Messages;
  for (int I = 0; I < 1000; ++I)
    Messages.push_back(mrimbot::ToCp1251(QStringLiteral("вопрос %1").arg(I * 97 % (2 * Rows))));
  mrimbot::TAnswerConnection Connection(S, QStringLiteral("bench"));
  mrimbot::TAnswerLookup Lookup(Connection);
  std::string Answer;
  QString Error;
  bool Found = false;
  std::size_t Hits = 0, N = 0;
  for (auto _ : State) {
    if (!Lookup.Lookup(Messages[N++ % Messages.size()], Answer, Found, Error)) {
      State.SkipWithError(Error.toUtf8().constData());
      break;
    }
    if (!Answer.empty()) ++Hits;
  }
  State.counters["lookups/s"] =
      benchmark::Counter(static_cast<double>(State.iterations()), benchmark::Counter::kIsRate);
  State.counters["hit_ratio"] = static_cast<double>(Hits) / static_cast<double>(N ? N : 1);
}
BENCHMARK(BM_AnswerLookup)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt needs the application object before it loads SQL driver plugins.
  QCoreApplication App(argc, argv);
  return mrimbot::RunGoogleBenchmarks(argc, argv);
}
