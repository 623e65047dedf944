// The SQLite reader finds most full-text candidates in its term tables
// instead of asking FTS5: for every word of a labelled table (stop words and
// the operator's synonym phrases included), alone and in pairs, the
// candidates are the ones the full-text index itself returns.

#include <gtest/gtest.h>

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "app/answers_tool/answers_csv.h"
#include "app/matching/answer_index_reader.h"
#include "app/matching/text_normalize.h"
#include "tests/app/matching/matcher_fixture.h"

namespace mrimbot {
namespace {

// With MRIMBOT_SOURCE_DIR unset the path starts at /tests/data, so the open in CsvColumn fails and
// says which path it tried.
QString DataFile(const char* Name) {
  return qEnvironmentVariable("MRIMBOT_SOURCE_DIR") + QStringLiteral("/tests/data/") +
         QLatin1String(Name);
}

// Failures are recorded with EXPECT because ASSERT cannot leave a function that returns a value;
// an unreadable file goes on as an empty column. A record too short for Column gives an empty
// string.
QStringList CsvColumn(const QString& Path, int Column) {
  QFile F(Path);
  EXPECT_TRUE(F.open(QIODevice::ReadOnly)) << Path.toStdString();
  std::vector<std::pair<int, QStringList>> Records;
  QString Error;
  EXPECT_TRUE(ParseCsvRecords(QString::fromUtf8(F.readAll()), Records, Error));
  QStringList Out;
  // Record 0 is the header line, so the data starts at 1.
  for (std::size_t I = 1; I < Records.size(); ++I) Out << Records[I].second.value(Column);
  return Out;
}

// The full-text index's own answer, as the reader asked it before.
std::vector<qint64> EngineIds(const QSqlDatabase& Db, const QStringList& Words, int Limit) {
  QStringList Parts;
  // Quotes make FTS5 take each entry as a string, so a word such as OR is no operator and an entry
  // of several words matches as a phrase. Two entries a and b become "a" OR "b".
  for (const QString& W : Words) Parts << QLatin1Char('"') + W + QLatin1Char('"');
  QSqlQuery Q(Db);
  Q.setForwardOnly(true);
  EXPECT_TRUE(
      Q.prepare(QStringLiteral("select rowid from otvet_fts where otvet_fts match ? "
                               "limit ?")));
  Q.addBindValue(Parts.join(QStringLiteral(" OR ")));
  Q.addBindValue(Limit);
  EXPECT_TRUE(Q.exec()) << Q.lastError().text().toStdString();
  std::vector<qint64> Ids;
  while (Q.next()) Ids.push_back(Q.value(0).toLongLong());
  return Ids;
}

TEST(SqliteIndexReaderTest, CandidatesAreTheFullTextIndexsOwn) {
  TMatcherDb Db;
  QString Skip;
  ASSERT_TRUE(Db.Create(TTestEngine::SQLite, Skip)) << Skip.toStdString();
  ASSERT_EQ(Db.Tool({QStringLiteral("init")}).Code, 0);
  // More questions with one word than the engine returns for a message.
  QString Filler = QStringLiteral("inmess,otvet\n");
  // 2100 rows against the Limit of 2048 below: a search for their shared word has to be cut short.
  for (int I = 0; I < 2100; ++I) Filler += QStringLiteral("Вопрос номер %1,ответ\n").arg(I);
  for (const QString& Csv :
       {DataFile("answers_faq.csv"), Db.WriteFile(QStringLiteral("filler.csv"), Filler.toUtf8())})
    ASSERT_EQ(Db.Tool({QStringLiteral("import"), Csv}).Code, 0);
  ASSERT_EQ(Db.Tool({QStringLiteral("synonyms"), QStringLiteral("import"),
                     DataFile("answers_synonyms.csv")})
                .Code,
            0);
  ASSERT_EQ(Db.Tool({QStringLiteral("reindex")}).Code, 0);

  TAnswerConnection Connection(Db.Database(), QStringLiteral("reader-test"));
  const std::unique_ptr<TAnswerIndexReader> Reader = TAnswerIndexReader::Create(Connection);
  // The reader is made from the connection and the hook needs the reader, hence this order. The
  // lambda holds Reader by reference, so it may run only while Reader lives.
  Connection.SetOpenHook([&](const QSqlDatabase& D, sqlite3* S, QString& Error) {
    return Reader->OnOpen(D, S, Error);
  });
  QString Error;
  ASSERT_TRUE(Reader->Load(TMatchMode::Smart, Error)) << Error.toStdString();

  QStringList Words;
  for (const QString& Inmess : CsvColumn(DataFile("answers_faq.csv"), 0))
    Words << SplitAnswerWords(Inmess);
  // Each phrase goes in twice: as its separate words, and whole, so that a phrase of several words
  // is also asked as one term.
  for (const QString& Group : CsvColumn(DataFile("answers_synonyms.csv"), 0))
    for (const QString& Phrase : Group.split(QLatin1Char('|')))
      Words << SplitAnswerWords(Phrase) << Phrase;
  // 1999 is one of the filler's own numbers, which run from 0 to 2099.
  Words << QStringLiteral("вопрос") << QStringLiteral("Вопросы") << QStringLiteral("1999")
        << QStringLiteral("нечто") << QStringLiteral("ёлка");
  Words.removeDuplicates();
  // Short or empty lists would let the loops below pass with little or nothing checked.
  ASSERT_GT(Words.size(), 100);

  constexpr int Limit = 2048;
  const QSqlDatabase D = Connection.Database();
  // An ASSERT in here leaves only the lambda; the words after it are still checked.
  const auto Check = [&](const QStringList& Asked) {
    std::vector<TMessageTerm> Query;
    for (const QString& W : Asked) Query.push_back({W, {}, false, 0, 1.0});
    std::vector<TCandidateTerms> Found;
    QString Why;
    ASSERT_TRUE(Reader->Candidates(Query, Found, Why)) << Why.toStdString();
    std::vector<qint64> Ids;
    for (const TCandidateTerms& C : Found) Ids.push_back(C.Id);
    // Comparing vectors checks the order and any repeats too, as well as which rows a cut at Limit
    // keeps.
    EXPECT_EQ(Ids, EngineIds(D, Asked, Limit)) << Asked.join(u'+').toStdString();
  };
  for (qsizetype I = 0; I < Words.size(); ++I) {
    Check({Words[I]});
    // Neighbours make the pairs, and the last word has none after it: 101 words give 101 single
    // checks and 100 pairs.
    if (I + 1 < Words.size()) Check({Words[I], Words[I + 1]});
  }
  // The first word alone exceeds Limit, so this checks the cut on a union of two words.
  Check({QStringLiteral("вопрос"), QStringLiteral("доставка")});
}

}  // namespace
}  // namespace mrimbot
