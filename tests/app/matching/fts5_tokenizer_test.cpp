// The tokens a build makes ahead and hands to the full-text insert are the
// tokenizer's own, positions included (phrase queries rely on them), and a
// text other than the one handed over is stemmed as usual.

#include "app/matching/fts5_tokenizer.h"

#include <gtest/gtest.h>

#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include "app/matching/stemmer.h"

namespace mrimbot {
namespace {

// Compares what two full-text tables in one SQLite file end up holding after the same texts went
// in: one filled by plain inserts, the other while a hand-over object is alive. Set-up opens a
// named connection, which the static helpers look up again by that name. Tests insert into both
// tables, then list the stored tokens of each and expect equal lists.
class Fts5TokenizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    {
      QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name());
      Db.setDatabaseName(FDir.filePath(QStringLiteral("fts.sqlite")));
      ASSERT_TRUE(Db.open()) << Db.lastError().text().toStdString();
      QString Error;
      // Must come before the tables are made: FTS5 looks the tokenizer up by name on this
      // connection when it creates a table.
      ASSERT_TRUE(RegisterStemmingTokenizer(Db, Error)) << Error.toStdString();
      QSqlQuery Q(Db);
      for (const char* Table : {"plain", "ready"})
        ASSERT_TRUE(Q.exec(QStringLiteral("create virtual table %1 using fts5(inmess, tokenize = "
                                          "'%2')")
                               .arg(QLatin1String(Table), QLatin1String(StemmingTokenizerName))))
            << Q.lastError().text().toStdString();
      // The 'instance' kind of fts5vocab gives one row per occurrence of a token, so repeats and
      // their offsets stay visible.
      for (const char* Table : {"plain", "ready"})
        ASSERT_TRUE(
            Q.exec(QStringLiteral("create virtual table %1_words using fts5vocab(%1, 'instance')")
                       .arg(QLatin1String(Table))));
    }
  }
  // Runs before FDir is destroyed, so the connection is gone before its folder is deleted.
  void TearDown() override { QSqlDatabase::removeDatabase(Name()); }

  static QString Name() { return QStringLiteral("fts5_tokenizer_test"); }
  static QSqlDatabase Db() { return QSqlDatabase::database(Name()); }

  static void Insert(const char* Table, const QString& Text) {
    QSqlQuery Q(Db());
    // A table name cannot be bound, so it is put into the SQL; the text is bound, so its
    // apostrophes need no quoting.
    ASSERT_TRUE(
        Q.prepare(QStringLiteral("insert into %1 (inmess) values (?)").arg(QLatin1String(Table))));
    Q.addBindValue(Text);
    ASSERT_TRUE(Q.exec()) << Q.lastError().text().toStdString();
  }

  // Every token of a table: its stem, question, and place.
  static QStringList Tokens(const char* Table) {
    QSqlQuery Q(Db());
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(Q.exec(QStringLiteral("select term, doc, offset from %1_words order by doc, "
                                      "offset")
                           .arg(QLatin1String(Table))));
    QStringList Out;
    // The second token of the first row ends in "@1:1": rows count from 1, offsets from 0.
    while (Q.next())
      Out << QStringLiteral("%1@%2:%3")
                 .arg(Q.value(0).toString(), Q.value(1).toString(), Q.value(2).toString());
    return Out;
  }

  QTemporaryDir FDir;
};

TEST_F(Fts5TokenizerTest, TokensMadeAheadAreTheTokenizersOwn) {
  const QString Texts[] = {
      QStringLiteral("Сколько стоит ДОСТАВКА до дома?"),
      QStringLiteral("Ёлка, ЁЖ и ёжик 😀 смайл😀слитно"),  // a non-BMP character parts words
      QStringLiteral("Running dogs' café 2024-й год, naïve"),
      QStringLiteral("доставка доставки доставку и в на"),  // stop words and repeats keep places
      QStringLiteral("?!"),
      QString(),
      QStringLiteral("полу") + QChar(0xD800) + QStringLiteral("слово"),  // a lone surrogate
  };
  TStemmer Stemmer;
  for (const QString& Text : Texts) {
    // Inserted before HandOver exists in this pass. One row per text in each table keeps the doc
    // numbers in step, even for texts without words.
    Insert("plain", Text);
    const TFtsTokens Ready = StemTokens(Stemmer, Text.toUtf8());
    const TFtsTokensHandOver HandOver(Ready);
    Insert("ready", Text);
  }
  const QStringList Plain = Tokens("plain");
  // Two empty lists would also compare equal.
  EXPECT_FALSE(Plain.isEmpty());
  EXPECT_EQ(Tokens("ready"), Plain);
}

TEST_F(Fts5TokenizerTest, AnotherTextThanTheOneHandedOverIsStemmedAsUsual) {
  TStemmer Stemmer;
  const TFtsTokens Ready = StemTokens(Stemmer, QByteArrayLiteral("доставка на дом"));
  const TFtsTokensHandOver HandOver(Ready);
  Insert("ready", QStringLiteral("цена доставки"));
  Insert("plain", QStringLiteral("цена доставки"));
  EXPECT_EQ(Tokens("ready"), Tokens("plain"));
}

}  // namespace
}  // namespace mrimbot
