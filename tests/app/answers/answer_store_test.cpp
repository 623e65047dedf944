#include "app/answers/answer_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <atomic>
#include <vector>

#include "app/answers/database.h"
#include "app/files/cp1251.h"
#include "app/settings/secrets.h"
#include "tests/app/answers/bot_lookup.h"
#include "tests/app/postgres_fixture.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot {
namespace {

using test::TBotLookup;

enum class TEngine { SQLite, PostgreSQL };

// A database of its own per test: an SQLite file in a temporary folder, or a
// schema of its own on the test PostgreSQL server (found through search_path,
// since the bot's statements name the bare table).
class AnswerStore : public ::testing::TestWithParam<TEngine> {
 public:
  void SetUp() override {
    ASSERT_TRUE(FDir.isValid());
    if (GetParam() == TEngine::SQLite) {
      FSettings.Driver = QStringLiteral("QSQLITE");
      FSettings.Database = FDir.filePath(QStringLiteral("Quillmardb.sqlite"));
    } else {
      bool PasswordRead = false;
      QString Error;
      const auto Server = test::TestPostgresSettings(PasswordRead, Error);
      if (!Server) GTEST_SKIP() << "no test PostgreSQL server (MRIMBOT_TEST_PG_HOST)";
      ASSERT_TRUE(PasswordRead) << Error.toStdString();
      FSettings = *Server;
      static std::atomic<int> Counter{0};
      FSchema = QStringLiteral("t%1_%2").arg(::getpid()).arg(Counter++);
      Admin(QStringLiteral("create schema %1").arg(FSchema));
      FSettings.Options = QStringLiteral("options='-c search_path=%1'").arg(FSchema);
    }
    Exec("create table otvets (inmess TEXT, otvet TEXT, extra TEXT)");
    Exec("create index otvets_inmess on otvets (inmess)");
  }

  void TearDown() override {
    if (FConnected) CloseDatabase(FConnection);
    if (!FSchema.isEmpty()) Admin(QStringLiteral("drop schema %1 cascade").arg(FSchema));
  }

  // Runs a statement on a writable connection of the test's own, as the
  // operator would: between batches, once the bot's event loop has turned.
  void Exec(const QString& Sql) {
    QCoreApplication::processEvents();
    Run(FSettings, Sql, FConnection, FConnected);
  }
  void Exec(const char* Sql) { Exec(QString::fromUtf8(Sql)); }
  void Disconnect() {
    if (FConnected) CloseDatabase(FConnection);
    FConnected = false;
  }

  // Adds a row; the texts are UTF-8 literals.
  void Insert(const char* Inmess, const char* Otvet, const char* Extra = nullptr) {
    QCoreApplication::processEvents();
    QSqlQuery Q(QSqlDatabase::database(FConnection, false));
    ASSERT_TRUE(Q.prepare(Extra == nullptr
                              ? QStringLiteral("insert into otvets values (:i, :o)")
                              : QStringLiteral("insert into otvets values (:i, :o, :e)")));
    Q.bindValue(QStringLiteral(":i"), QString::fromUtf8(Inmess));
    Q.bindValue(QStringLiteral(":o"), QString::fromUtf8(Otvet));
    if (Extra != nullptr) Q.bindValue(QStringLiteral(":e"), QString::fromUtf8(Extra));
    ASSERT_TRUE(Q.exec()) << Q.lastError().text().toStdString();
  }

  void Fill() {
    Insert("привет", "Здравствуйте!\nНапишите цифру.", "x");
    Insert("1", "Цены", "y");
    Insert("it's", "apostrophe", "z");
    Insert("", "empty message", "w");
    Insert("twice", "first", "v");
    Insert("twice", "second", "u");
  }

  // Rows q0 -> a0, q1 -> a1, ..., in that order.
  void FillNumbered(int Rows) {
    Exec(QStringLiteral(
             "insert into otvets (inmess, otvet) "
             "with recursive n(i) as (select 0 union all select i + 1 from n where i < %1) "
             "select 'q' || i, 'a' || i from n")
             .arg(Rows - 1));
  }

  std::string Lookup(TBotLookup& Q, const char* Utf8) {
    std::string Answer = "stale";
    QString Error;
    EXPECT_TRUE(Q.Lookup(ToCp1251(QString::fromUtf8(Utf8)), Answer, &Error)) << Error.toStdString();
    return Answer;
  }

  QTemporaryDir FDir;
  TDatabaseSettings FSettings;
  QString FSchema;
  QString FConnection = UniqueConnectionName(QStringLiteral("test"));
  bool FConnected = false;

 private:
  void Admin(const QString& Sql) {
    TDatabaseSettings S = FSettings;
    S.Options.clear();
    QString Name = UniqueConnectionName(QStringLiteral("admin"));
    bool Connected = false;
    Run(S, Sql, Name, Connected);
    if (Connected) CloseDatabase(Name);
  }
  static void Run(const TDatabaseSettings& S, const QString& Sql, const QString& Name,
                  bool& Connected) {
    QString Error;
    if (!Connected) {
      Connected = OpenDatabase(S, Name, TDatabaseAccess::ReadWrite, Error);
      ASSERT_TRUE(Connected) << Error.toStdString();
    }
    QSqlQuery Q(QSqlDatabase::database(Name, false));
    ASSERT_TRUE(Q.exec(Sql)) << Sql.toStdString() << ": " << Q.lastError().text().toStdString();
  }
};

TEST_P(AnswerStore, StartStatementShowsWholeTable) {
  Fill();
  TQuery Q(FSettings);
  int Changed = 0, RowChanged = 0;
  QObject::connect(&Q, &TQuery::Changed, [&] { ++Changed; });
  QObject::connect(&Q, &TQuery::CurrentRowChanged, [&] { ++RowChanged; });
  Q.SetSQL(QString::fromLatin1(StartSql));
  QString Error;
  ASSERT_TRUE(Q.Open(&Error)) << Error.toStdString();
  EXPECT_EQ(Changed, 1);
  EXPECT_TRUE(Q.IsOpen());
  EXPECT_EQ(Q.ColumnNames(), (QStringList{QStringLiteral("inmess"), QStringLiteral("otvet"),
                                          QStringLiteral("extra")}));
  EXPECT_EQ(Q.RowCount(), 6);
  EXPECT_EQ(Q.CurrentRow(), 0);
  EXPECT_EQ(Q.Value(QStringLiteral("no_such_column")), QString());
  EXPECT_EQ(Q.Value(QStringLiteral("OTVET")), Q.Value(QStringLiteral("otvet")));

  Q.Next();
  EXPECT_EQ(Q.CurrentRow(), 1);
  Q.Last();
  EXPECT_EQ(Q.CurrentRow(), 5);
  Q.Next();  // past the end: stays
  EXPECT_EQ(Q.CurrentRow(), 5);
  Q.Prior();
  EXPECT_EQ(Q.CurrentRow(), 4);
  Q.First();
  Q.Prior();  // before the start: stays
  EXPECT_EQ(Q.CurrentRow(), 0);
  EXPECT_EQ(RowChanged, 4);
  EXPECT_EQ(Q.ValueAt(0, 0), Q.Value(QStringLiteral("inmess")));
  EXPECT_FALSE(Q.ValueAt(6, 0).isValid());

  Q.Close();
  EXPECT_EQ(Changed, 2);
  EXPECT_FALSE(Q.IsOpen());
  EXPECT_EQ(Q.CurrentRow(), -1);
  EXPECT_EQ(Q.Value(QStringLiteral("otvet")), QString());
}

TEST_P(AnswerStore, EmptyTableOpensWithoutRows) {
  TQuery Q(FSettings);
  Q.SetSQL(QString::fromLatin1(StartSql));
  ASSERT_TRUE(Q.Open());
  EXPECT_EQ(Q.RowCount(), 0);
  EXPECT_EQ(Q.CurrentRow(), -1);
  EXPECT_EQ(Q.Value(QStringLiteral("inmess")), QString());
  TBotLookup L(FSettings);
  std::string Answer = "stale";
  EXPECT_TRUE(L.Lookup("anything", Answer));
  EXPECT_EQ(Answer, "");
}

TEST_P(AnswerStore, LookupFindsTheExactText) {
  Fill();
  TBotLookup Q(FSettings);
  struct TCase {
    const char* Inmess;
    const char* Answer;  // UTF-8; nullptr: one of the rows for "twice"
  } const Cases[] = {
      {"привет", "Здравствуйте!\r\nНапишите цифру."},  // a stored LF goes out as CR LF
      {"1", "Цены"},
      {"it's", "apostrophe"},
      {"", "empty message"},
      {"Привет", ""},  // byte for byte: another letter case is no match
      {"x' or '1'='1", ""},
      {"1; drop table otvets; --", ""},
      {"twice", nullptr},
      {"1", "Цены"},  // the table is still there
  };
  for (const auto& C : Cases) {
    const std::string Answer = Lookup(Q, C.Inmess);
    if (C.Answer == nullptr)
      EXPECT_TRUE(Answer == "first" || Answer == "second") << Answer;
    else
      EXPECT_EQ(Answer, ToCp1251(QString::fromUtf8(C.Answer))) << C.Inmess;
  }
  EXPECT_EQ(Lookup(Q, "twice"), Lookup(Q, "twice"));  // the second from what was kept
}

// The rows answered in one batch tell the views once, when the event loop
// gets back to its queue; each result replaces what the page showed and
// starts on its first row.
TEST_P(AnswerStore, AnsweredRowsOfABatchEmitOneChangeAndStartOnFirstRow) {
  Fill();
  TQuery Q(FSettings);
  Q.SetSQL(QString::fromLatin1(StartSql));
  ASSERT_TRUE(Q.Open());
  Q.Last();
  int Changed = 0;
  QObject::connect(&Q, &TQuery::Changed, [&] { ++Changed; });
  Q.ShowAnsweredRow(QStringLiteral("1"), true);
  Q.ShowAnsweredRow(QStringLiteral("nothing"), false);
  Q.ShowAnsweredRow(QStringLiteral("twice"), true);
  EXPECT_EQ(Changed, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(Changed, 1);
  EXPECT_EQ(Q.ColumnNames(), QStringList{QStringLiteral("otvet")});
  EXPECT_EQ(Q.Value(QStringLiteral("inmess")), QString());
  EXPECT_EQ(Q.RowCount(), 2);
  EXPECT_EQ(Q.CurrentRow(), 0);
  Q.Next();
  Q.ShowAnsweredRow(QStringLiteral("twice"), true);
  EXPECT_EQ(Q.CurrentRow(), 0);
  EXPECT_EQ(Q.RowCount(), 2);
  Q.EndBatch();  // a caller that knows its batch is over
  EXPECT_EQ(Changed, 2);
  Q.EndBatch();
  EXPECT_EQ(Changed, 2);

  Q.ShowAnsweredRow(QStringLiteral("nothing"), false);
  EXPECT_EQ(Q.RowCount(), 0);
  EXPECT_EQ(Q.CurrentRow(), -1);
  EXPECT_FALSE(Q.CanFetchMore());
  // A row gone by the time the page reads it shows no row.
  Q.ShowAnsweredRow(QStringLiteral("gone"), true);
  EXPECT_EQ(Q.RowCount(), 0);
  EXPECT_EQ(Q.CurrentRow(), -1);
}

// Without a window nothing opened the page's query: an answered row it is
// shown is read only if a view asks, on a connection it opens then.
TEST_P(AnswerStore, AnsweredRowIsReadWithoutAnOpenPage) {
  Fill();
  TQuery Q(FSettings);
  Q.ShowAnsweredRow(QStringLiteral("привет"), true);
  EXPECT_EQ(Q.RowCount(), 1);
  EXPECT_EQ(Q.Value(QStringLiteral("otvet")), QStringLiteral("Здравствуйте!\nНапишите цифру."));
}

// A result longer than a block is read as it is asked for: on past the
// known rows by Next(), to the end by Last(), and again after blocks far
// from the current row were dropped.
TEST_P(AnswerStore, LongResultIsReadInBlocks) {
  constexpr int Blocks = TQuery::kMaxBlocks + 2;
  constexpr int Rows = Blocks * TQuery::kBlockRows - 5;
  FillNumbered(Rows);
  TQuery Q(FSettings);
  Q.SetSQL(QString::fromLatin1(StartSql));
  ASSERT_TRUE(Q.Open());
  EXPECT_EQ(Q.RowCount(), TQuery::kBlockRows);
  EXPECT_TRUE(Q.CanFetchMore());

  Q.SetCurrentRow(TQuery::kBlockRows - 1);
  Q.Next();
  EXPECT_EQ(Q.CurrentRow(), TQuery::kBlockRows);
  EXPECT_EQ(Q.RowCount(), 2 * TQuery::kBlockRows);
  EXPECT_EQ(Q.Value(QStringLiteral("otvet")), QStringLiteral("a%1").arg(TQuery::kBlockRows));

  Q.Last();
  EXPECT_EQ(Q.RowCount(), Rows);
  EXPECT_FALSE(Q.CanFetchMore());
  EXPECT_EQ(Q.CurrentRow(), Rows - 1);
  EXPECT_EQ(Q.Value(QStringLiteral("inmess")), QStringLiteral("q%1").arg(Rows - 1));
  Q.Next();  // past the end: stays
  EXPECT_EQ(Q.CurrentRow(), Rows - 1);

  // Every block from the end to the start, then the end again: more than
  // are kept at once.
  for (int Row = Rows - 1; Row >= 0; Row -= TQuery::kBlockRows)
    ASSERT_EQ(Q.ValueAt(Row, 0).toString(), QStringLiteral("q%1").arg(Row));
  EXPECT_EQ(Q.ValueAt(Rows - 1, 1).toString(), QStringLiteral("a%1").arg(Rows - 1));
  EXPECT_FALSE(Q.ValueAt(Rows, 0).isValid());
  Q.First();
  EXPECT_EQ(Q.Value(QStringLiteral("inmess")), QStringLiteral("q0"));
}

// Past Last(), rows anywhere are the rows at their place, read forwards or
// backwards, whether the table's rows follow each other without a gap or
// one went from the middle, the start or the end, and when the table is a
// view.
TEST_P(AnswerStore, RowsFoundByLastAreThoseAtTheirPlace) {
  constexpr int Rows = 3 * TQuery::kBlockRows;
  const struct {
    const char* Gone;
    int From;  // rows from here on ask the next question
    bool View;
  } Cases[] = {{nullptr, Rows, false},
               {"q99", 99, false},
               {"q0", 0, false},
               {"q767", Rows, false},
               {"q300", 300, true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Gone == nullptr ? "none gone" : C.Gone);
    Exec("delete from otvets");
    FillNumbered(Rows);
    if (C.Gone != nullptr)
      Exec(QStringLiteral("delete from otvets where inmess = '%1'").arg(QLatin1String(C.Gone)));
    const int Count = C.Gone == nullptr ? Rows : Rows - 1;
    const std::vector<int> Forwards{0, 98, 99, 300, 520, Count - 1};
    for (const std::vector<int>& Order :
         {Forwards, std::vector<int>(Forwards.rbegin(), Forwards.rend())}) {
      TQuery Q(FSettings);
      if (C.View) {
        Exec("alter table otvets rename to otvets_base");
        Exec("create view otvets as select * from otvets_base");
      }
      Q.SetSQL(QString::fromLatin1(StartSql));
      ASSERT_TRUE(Q.Open());
      Q.Last();
      ASSERT_EQ(Q.RowCount(), Count);
      for (const int Row : Order) {
        const int Question = Row >= C.From ? Row + 1 : Row;
        EXPECT_EQ(Q.ValueAt(Row, 0).toString(), QStringLiteral("q%1").arg(Question)) << Row;
        EXPECT_EQ(Q.ValueAt(Row, 1).toString(), QStringLiteral("a%1").arg(Question)) << Row;
      }
      EXPECT_FALSE(Q.ValueAt(Count, 0).isValid());
      EXPECT_EQ(Q.ColumnNames(), (QStringList{QStringLiteral("inmess"), QStringLiteral("otvet"),
                                              QStringLiteral("extra")}));
      if (C.View) {
        Exec("drop view otvets");
        Exec("alter table otvets_base rename to otvets");
      }
    }
  }
}

// PostgreSQL plans the lookup once: every lookup of the connection runs the
// one statement prepared on the server, rows added meanwhile included, and
// the message's text is never part of a statement's text.
TEST_P(AnswerStore, PostgresLookupsRunOneServerSidePreparedStatement) {
  if (GetParam() != TEngine::PostgreSQL) GTEST_SKIP() << "PostgreSQL only";
  TDatabaseSettings S = FSettings;
  S.Options += QStringLiteral(";application_name=%1").arg(FSchema);
  const auto LastStatement = [this] {
    QCoreApplication::processEvents();
    QSqlQuery Q(QSqlDatabase::database(FConnection, false));
    EXPECT_TRUE(Q.exec(QStringLiteral("select query from pg_stat_activity "
                                      "where application_name = '%1'")
                           .arg(FSchema)));
    return Q.next() ? Q.value(0).toString() : QStringLiteral("no such session");
  };
  Fill();
  TBotLookup Q(S);
  EXPECT_EQ(Lookup(Q, "it's"), "apostrophe");
  const QString First = LastStatement();
  EXPECT_TRUE(First.contains(QLatin1String("inmess = $1"))) << First.toStdString();
  Insert("added", "later");
  for (const char* Text : {"привет", "added", "nothing"}) {
    Lookup(Q, Text);
    EXPECT_EQ(LastStatement(), First);
  }
  EXPECT_EQ(Lookup(Q, "added"), "later");
}

// A failing store ends only this lookup; once the table is back, so are the
// answers, without a restart.
TEST_P(AnswerStore, LookupRecoversAfterTableComesBack) {
  Fill();
  TBotLookup Q(FSettings);
  EXPECT_EQ(Lookup(Q, "1"), ToCp1251(u"Цены"));
  Exec("drop table otvets");
  std::string Answer = "stale";
  QString Error;
  EXPECT_FALSE(Q.Lookup("1", Answer, &Error));
  EXPECT_EQ(Answer, "");
  EXPECT_TRUE(Error.contains(QStringLiteral("otvets"))) << Error.toStdString();
  // SQLite's next lookup starts afresh; PostgreSQL's answers without the
  // database until a retry of its own finds the table again.
  if (GetParam() == TEngine::SQLite) {
    EXPECT_FALSE(Q.Connection.IsOpen());
  }
  EXPECT_FALSE(Q.Lookup("1", Answer, &Error));  // still gone: fails again, no crash

  Exec("create table otvets (inmess TEXT, otvet TEXT)");
  Insert("1", "back");
  EXPECT_TRUE(WaitUntil([&] { return Q.Lookup("1", Answer, &Error); }, 5000))
      << Error.toStdString();
  EXPECT_EQ(Answer, "back");
}

// What a program checks at start: the page's start statement, or only the
// lookup where nothing shows the table.
TEST_P(AnswerStore, StartFailsWithoutTable) {
  Fill();
  {
    TBotLookup L(FSettings);
    QString Error;
    EXPECT_TRUE(L.Store.Prepare(Error)) << Error.toStdString();
  }
  Exec("drop table otvets");
  TQuery Q(FSettings);
  Q.SetSQL(QString::fromLatin1(StartSql));
  QString Error;
  EXPECT_FALSE(Q.Open(&Error));
  EXPECT_FALSE(Error.isEmpty());
  EXPECT_FALSE(Q.IsOpen());
  Error.clear();
  TBotLookup L(FSettings);
  EXPECT_FALSE(L.Store.Prepare(Error));
  EXPECT_TRUE(Error.contains(QStringLiteral("otvets"))) << Error.toStdString();
}

TEST_P(AnswerStore, ParametersAreBoundNotSpliced) {
  Fill();
  TQuery Q(FSettings);
  Q.SetSQL(QStringLiteral("select otvet from otvets where inmess = :inmess or otvet = :other"));
  Q.SetParam(QStringLiteral("inmess"), QStringLiteral("1' or '1'='1"));
  Q.SetParam(QStringLiteral(":other"), QStringLiteral("apostrophe"));
  ASSERT_TRUE(Q.Open());
  EXPECT_EQ(Q.RowCount(), 1);
  EXPECT_EQ(Q.Value(QStringLiteral("otvet")), QStringLiteral("apostrophe"));
}

INSTANTIATE_TEST_SUITE_P(Engines, AnswerStore,
                         ::testing::Values(TEngine::SQLite, TEngine::PostgreSQL),
                         [](const auto& Info) {
                           return Info.param == TEngine::SQLite ? "SQLite" : "PostgreSQL";
                         });

// Rows the operator adds while the bot runs are found from the next batch
// on, in a file with a rollback journal and in a write-ahead one; the batch
// the writer waits for is over once the event loop turns.
TEST(AnswerStoreSQLite, RowsAddedMeanwhileAreFoundAfterTheBatch) {
  for (const char* Journal : {"delete", "wal"}) {
    SCOPED_TRACE(Journal);
    QTemporaryDir Dir;
    TDatabaseSettings S;
    S.Database = Dir.filePath(QStringLiteral("answers.sqlite"));
    const QString Name = UniqueConnectionName(QStringLiteral("writer"));
    QString Error;
    ASSERT_TRUE(OpenDatabase(S, Name, TDatabaseAccess::ReadWrite, Error)) << Error.toStdString();
    {
      QSqlQuery W(QSqlDatabase::database(Name, false));
      ASSERT_TRUE(W.exec(QStringLiteral("pragma journal_mode = %1").arg(Journal)));
      ASSERT_TRUE(W.exec(QStringLiteral("create table otvets (inmess TEXT, otvet TEXT)")));
      TBotLookup Q(S);
      std::string Answer = "stale";
      ASSERT_TRUE(Q.Lookup("new", Answer, &Error)) << Error.toStdString();
      EXPECT_EQ(Answer, "");
      QCoreApplication::processEvents();
      ASSERT_TRUE(W.exec(QStringLiteral("insert into otvets values ('new', 'found')")))
          << W.lastError().text().toStdString();
      ASSERT_TRUE(Q.Lookup("new", Answer, &Error)) << Error.toStdString();
      EXPECT_EQ(Answer, "found");
      QCoreApplication::processEvents();
      ASSERT_TRUE(W.exec(QStringLiteral("update otvets set otvet = 'changed'")))
          << W.lastError().text().toStdString();
      ASSERT_TRUE(Q.Lookup("new", Answer, &Error)) << Error.toStdString();
      EXPECT_EQ(Answer, "changed");
    }
    CloseDatabase(Name);
  }
}

// The bot only reads the store: a missing SQLite file is an error (no empty
// database appears in its place), and the file coming later is picked up.
TEST(AnswerStoreSQLite, MissingFileFailsUntilItAppears) {
  QTemporaryDir Dir;
  TDatabaseSettings S;
  S.Driver = QStringLiteral("QSQLITE");
  S.Database = Dir.filePath(QStringLiteral("later.sqlite"));
  TBotLookup Q(S);
  std::string Answer;
  QString Error;
  EXPECT_FALSE(Q.Lookup("1", Answer, &Error));
  // The error says what to do on a first start.
  EXPECT_TRUE(Error.contains(S.Database)) << Error.toStdString();
  EXPECT_TRUE(Error.contains(QStringLiteral("mrimbot-answers init"))) << Error.toStdString();
  EXPECT_FALSE(QFile::exists(S.Database));

  {
    const QString Name = UniqueConnectionName(QStringLiteral("writer"));
    ASSERT_TRUE(OpenDatabase(S, Name, TDatabaseAccess::ReadWrite, Error)) << Error.toStdString();
    {
      QSqlQuery W(QSqlDatabase::database(Name, false));
      ASSERT_TRUE(W.exec(QStringLiteral("create table otvets (inmess TEXT, otvet TEXT)")));
      ASSERT_TRUE(W.exec(QStringLiteral("insert into otvets values ('1', 'here')")));
    }
    CloseDatabase(Name);
  }
  ASSERT_TRUE(Q.Lookup("1", Answer, &Error)) << Error.toStdString();
  EXPECT_EQ(Answer, "here");
}

}  // namespace
}  // namespace mrimbot
