/*
 * Runs the answers command-line tool in process and checks its exit code, output and error text
 * together. The fixture gives a test its own temporary folder and database path, so no rows carry
 * over from one test to the next, and a test has to run init before an import can succeed. What
 * the tool stored is then checked by other routes: a bot lookup, a row count, the exported CSV
 * parsed again, or plain SQLite calls in a forked child. Code 0 stands for success, 1 for a
 * command that failed on its files or data, and 2 for a command line that is refused. The same
 * round trip is repeated on a PostgreSQL server when one is set up for tests.
 */
#include "app/answers_tool/answers_tool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "app/answers/answer_store.h"
#include "app/answers/database.h"
#include "app/answers_tool/answers_csv.h"
#include "app/files/cp1251.h"
#include "app/settings/secrets.h"
#include "tests/app/answers/bot_lookup.h"
#include "tests/app/postgres_fixture.h"

namespace mrimbot {
namespace {

struct TRun {
  int Code;
  QString Out, Err;
};

TRun RunTool(const QStringList& Args) {
  TRun R{};
  QTextStream Out(&R.Out), Err(&R.Err);
  R.Code = RunAnswersTool(Args, Out, Err);
  // QTextStream buffers what it is given, so without these flushes the strings in R could still
  // lack text when R is returned.
  Out.flush();
  Err.flush();
  return R;
}

// An SQLite file made elsewhere than by the tool, so with SQLite's own
// journal, holding what Sql creates.
void MakeFileElsewhere(const QString& Path, const QString& Sql) {
  TDatabaseSettings S;
  S.Database = Path;
  const QString Name = UniqueConnectionName(QStringLiteral("old"));
  QString Error;
  // A fatal assertion in a helper returns from the helper alone. Callers therefore wrap the call
  // in ASSERT_NO_FATAL_FAILURE, or they would go on without the file.
  ASSERT_TRUE(OpenDatabase(S, Name, TDatabaseAccess::ReadWrite, Error)) << Error.toStdString();
  { QSqlQuery(QSqlDatabase::database(Name, false)).exec(Sql); }
  // The braces above destroy the query first, since a live QSqlQuery would still be using the
  // connection being closed.
  CloseDatabase(Name);
}

class AnswersTool : public ::testing::Test {
 public:
  // Truncates, so one test can reuse a name such as a.csv for new content. F closes as it goes out
  // of scope, which puts the bytes on disk before the caller hands the path to the tool.
  QString Write(const QString& Name, const QByteArray& Bytes) {
    const QString Path = FDir.filePath(Name);
    QFile F(Path);
    EXPECT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
    F.write(Bytes);
    return Path;
  }
  QByteArray Read(const QString& Path) {
    QFile F(Path);
    EXPECT_TRUE(F.open(QIODevice::ReadOnly));
    return F.readAll();
  }
  // Runs the bot's own start query and counts what it returns. A query that cannot be opened gives
  // -1, so a missing table is not taken for an empty one, which gives 0.
  int CountRows(const TDatabaseSettings& S) {
    TQuery Q(S);
    Q.SetSQL(QString::fromLatin1(StartSql));
    return Q.Open() ? Q.RowCount() : -1;
  }

  // Must stay declared before FDb: members are initialized in order of declaration, and FDb's path
  // is made from this folder. Its destructor removes the folder with the databases and CSV files
  // in it.
  QTemporaryDir FDir;
  QString FDb = FDir.filePath(QStringLiteral("answers.sqlite"));
};

// Five rows after the header, each with its own difficulty: a quoted answer with CRLF inside, a
// comma and doubled quotes, an apostrophe with a lone line feed in the answer, an empty inmess,
// and a last row without a line break. The blank line between them is not a row, and CRLF and LF
// line ends are mixed on purpose.
const QByteArray Tricky =
    "inmess,otvet\r\n"
    "привет,\"Здравствуйте!\r\nНапишите цифру.\"\r\n"
    "\"a, b\",\"he said \"\"hi\"\"\"\n"
    "it's,\"line1\nline2\"\n"
    "\n"
    ",empty inmess\n"
    "last,no final break";

TEST_F(AnswersTool, ImportExportRoundTripOnSQLite) {
  EXPECT_EQ(RunTool({"--database", FDb, "init"}).Code, 0);
  EXPECT_EQ(RunTool({"--database", FDb, "init"}).Code, 0);  // again: nothing to do, no error
  const TRun Import = RunTool({"--database", FDb, "import", Write("in.csv", Tricky)});
  ASSERT_EQ(Import.Code, 0) << Import.Err.toStdString();
  EXPECT_TRUE(Import.Out.contains(QStringLiteral("5 rows"))) << Import.Out.toStdString();

  // These lookups check the stored text against literals. The export comparison further down
  // cannot do that, because both of its sides go through the same CSV parser.
  TDatabaseSettings S;
  S.Database = FDb;
  test::TBotLookup Q(S);
  std::string Answer;
  ASSERT_TRUE(Q.Lookup(ToCp1251(u"привет"), Answer));
  EXPECT_EQ(Answer, ToCp1251(u"Здравствуйте!\r\nНапишите цифру."));
  ASSERT_TRUE(Q.Lookup("it's", Answer));
  // The CSV field holds a lone line feed, yet the bot's lookup returns CRLF.
  EXPECT_EQ(Answer, "line1\r\nline2");
  // An empty inmess is a key like any other and finds its own row.
  ASSERT_TRUE(Q.Lookup("", Answer));
  EXPECT_EQ(Answer, "empty inmess");

  const QString Out = FDir.filePath(QStringLiteral("out.csv"));
  ASSERT_EQ(RunTool({"--database", FDb, "export", Out}).Code, 0);
  std::vector<TAnswerRow> Expected, Exported;
  QString Error;
  ASSERT_TRUE(ParseAnswersCsv(QString::fromUtf8(Tricky), Expected, Error));
  ASSERT_TRUE(ParseAnswersCsv(QString::fromUtf8(Read(Out)), Exported, Error))
      << Error.toStdString();
  // A table promises no row order, so both sides are sorted and the test compares content alone,
  // duplicates included.
  std::sort(Expected.begin(), Expected.end());
  std::sort(Exported.begin(), Exported.end());
  EXPECT_EQ(Exported, Expected);
}

// --replace swaps the rows in one go, and only for a whole, valid file.
TEST_F(AnswersTool, ReplaceKeepsTheOldRowsUnlessTheNewFileIsWhole) {
  TDatabaseSettings S;
  S.Database = FDb;
  ASSERT_EQ(RunTool({"--database", FDb, "init"}).Code, 0);
  ASSERT_EQ(RunTool({"--database", FDb, "import", Write("a.csv", "inmess,otvet\na,1\nb,2\n")}).Code,
            0);
  // Twice without --replace appends, as before.
  ASSERT_EQ(RunTool({"--database", FDb, "import", Write("a.csv", "inmess,otvet\na,1\nb,2\n")}).Code,
            0);
  // Two imports of two rows each: 2 + 2 = 4, with the duplicates kept.
  EXPECT_EQ(CountRows(S), 4);

  // The row c,3 is valid and comes before the quote that never closes. A count still at 4 shows
  // both that this row was not added and that the old rows were not deleted ahead of the failure.
  const TRun Bad = RunTool({"--database", FDb, "--replace", "import",
                            Write("bad.csv", "inmess,otvet\nc,3\nd,\"never closed\n")});
  EXPECT_EQ(Bad.Code, 1);
  EXPECT_EQ(CountRows(S), 4);

  const TRun Good =
      RunTool({"--database", FDb, "--replace", "import", Write("one.csv", "inmess,otvet\nc,3\n")});
  ASSERT_EQ(Good.Code, 0) << Good.Err.toStdString();
  EXPECT_EQ(Good.Out, QStringLiteral("imported 1 row in place of 4 rows\n"));
  test::TBotLookup Q(S);
  std::string Answer;
  ASSERT_TRUE(Q.Lookup("c", Answer));
  EXPECT_EQ(Answer, "3");
  // A question without a row is no failed lookup: the call returns true and the answer is empty.
  // Answer still held "3" from the lookup before, so this also shows that it is overwritten.
  ASSERT_TRUE(Q.Lookup("a", Answer));
  EXPECT_EQ(Answer, "");
  EXPECT_EQ(CountRows(S), 1);
}

// A spreadsheet's CSV (semicolons, Windows-1251) in and out, and "-" as
// standard output.
TEST_F(AnswersTool, DelimiterEncodingAndStandardOutput) {
  ASSERT_EQ(RunTool({"--database", FDb, "init"}).Code, 0);
  // The answer contains the delimiter, so it has to be quoted here and quoted again on export for
  // the byte comparison below to hold.
  const QByteArray Sheet = QByteArray("inmess;otvet\r\n") +
                           QByteArray::fromStdString(ToCp1251(u"привет")) + ";\"a; b\"\r\n";
  const QString SheetFile = Write("sheet.csv", Sheet);

  // Read with the default comma, the header is the single field "inmess;otvet", so the import
  // fails and the error points to the option that would help.
  const TRun Plain =
      RunTool({"--database", FDb, "import", Write("semi.csv", "inmess;otvet\r\na;b\r\n")});
  EXPECT_EQ(Plain.Code, 1);
  EXPECT_TRUE(Plain.Err.contains(QStringLiteral("--delimiter"))) << Plain.Err.toStdString();
  const TRun NoEncoding = RunTool({"--database", FDb, "--delimiter", ";", "import", SheetFile});
  EXPECT_EQ(NoEncoding.Code, 1);
  EXPECT_TRUE(NoEncoding.Err.contains(QStringLiteral("line 2: is not UTF-8 text")))
      << NoEncoding.Err.toStdString();
  EXPECT_TRUE(NoEncoding.Err.contains(QStringLiteral("--encoding windows-1251")));

  const TRun Import = RunTool(
      {"--database", FDb, "--delimiter", ";", "--encoding", "windows-1251", "import", SheetFile});
  ASSERT_EQ(Import.Code, 0) << Import.Err.toStdString();
  EXPECT_EQ(Import.Out, QStringLiteral("imported 1 row\n"));

  const TRun Back =
      RunTool({"--database", FDb, "--delimiter", ";", "--encoding", "windows-1251", "export", "-"});
  ASSERT_EQ(Back.Code, 0) << Back.Err.toStdString();
  // toLatin1 turns each character back into one byte, so this matches only if the output carries
  // the Windows-1251 bytes one per character rather than as decoded Cyrillic text.
  EXPECT_EQ(Back.Out.toLatin1(), Sheet);  // the rows are the output, byte for byte
  // With the rows on standard output, the summary goes to the error stream, or it would end up
  // inside the CSV.
  EXPECT_EQ(Back.Err, QStringLiteral("exported 1 row\n"));
  // "-" must not be taken for the name of a file in the working directory.
  EXPECT_FALSE(QFile::exists(QDir::current().filePath(QStringLiteral("-"))));

  // The same row with the default comma: "a; b" no longer contains the delimiter, so it is written
  // without quotes.
  const TRun Utf8 = RunTool({"--database", FDb, "export", "-"});
  EXPECT_EQ(Utf8.Out, QStringLiteral("inmess,otvet\r\nпривет,a; b\r\n"));

  // What the code page lacks is an error, never a silent "?".
  ASSERT_EQ(
      RunTool({"--database", FDb, "import", Write("emoji.csv", "inmess,otvet\nx,\xE2\x98\xBA\n")})
          .Code,
      0);
  const TRun Lossy = RunTool({"--database", FDb, "--encoding", "windows-1251", "export",
                              FDir.filePath(QStringLiteral("lossy.csv"))});
  EXPECT_EQ(Lossy.Code, 1);
  EXPECT_TRUE(Lossy.Err.contains(QStringLiteral("Windows-1251 lacks"))) << Lossy.Err.toStdString();
  // The failed export leaves nothing under the target name that could pass for a complete file.
  EXPECT_FALSE(QFile::exists(FDir.filePath(QStringLiteral("lossy.csv"))));

  // A quote, two characters and no character at all are each refused as a delimiter with code 2,
  // the code for a wrong command line.
  for (const char* BadDelimiter : {"\"", ";;", ""})
    EXPECT_EQ(RunTool({"--database", FDb, "--delimiter", BadDelimiter, "export", "-"}).Code, 2)
        << BadDelimiter;
  EXPECT_EQ(RunTool({"--database", FDb, "--encoding", "koi8-r", "export", "-"}).Code, 2);
  // --replace belongs to import, so together with export it is refused instead of being ignored.
  EXPECT_EQ(RunTool({"--database", FDb, "--replace", "export", "-"}).Code, 2);
}

// A file the tool makes is written ahead; one made elsewhere keeps its
// journal. The bot reads both without writing either.
// A file of another delimiter fails wherever the parse first stumbles (often
// on a quote, long before the header is compared): the error names the
// delimiter the file most likely has.
TEST(AnswersCsv, AFileOfAnotherDelimiterNamesIt) {
  const struct {
    const char* Name;
    const char* Text;
    QChar Delimiter;
    const char* Says;     // the start of the error
    const char* Suspect;  // nullptr: no delimiter is suspected
  } Cases[] = {
      {"semicolons, quoted answer", "inmess;otvet\r\nпривет;\"да, конечно\"\r\n", u',',
       "line 2: a quote inside a field", ";"},
      {"semicolons, plain", "inmess;otvet\r\na;b\r\n", u',', "line 1: expected the header", ";"},
      {"tabs, quoted", "inmess\totvet\r\n\"a\"\t\"b\"\r\n", u',',
       "line 2: text after the closing quote", "\\t"},
      {"commas read as semicolons", "inmess,otvet\r\na,b\r\n", u';', "line 1: expected", ","},
      {"a real quote error", "inmess,otvet\r\na\"b,c\r\n", u',', "line 2: a quote inside", nullptr},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<TAnswerRow> Rows;
    QString Error;
    ASSERT_FALSE(ParseAnswersCsv(QString::fromUtf8(C.Text), Rows, Error, C.Delimiter));
    EXPECT_TRUE(Error.startsWith(QString::fromUtf8(C.Says))) << Error.toStdString();
    // Built for every case, also when Suspect is null; QLatin1String takes a null pointer as an
    // empty string, and the hint then goes unused. A tab is expected in the message as a backslash
    // and a t, not as the raw character.
    const QString Hint = QStringLiteral("is the delimiter \"%1\"?").arg(QLatin1String(C.Suspect));
    if (C.Suspect)
      EXPECT_TRUE(Error.contains(Hint)) << Error.toStdString();
    else
      EXPECT_FALSE(Error.contains(QStringLiteral("is the delimiter"))) << Error.toStdString();
  }
}

TEST_F(AnswersTool, NewFilesAreWrittenAheadOldOnesKeepTheirJournal) {
  const QString Old = FDir.filePath(QStringLiteral("old.sqlite"));
  ASSERT_NO_FATAL_FAILURE(MakeFileElsewhere(Old, QStringLiteral("create table t (x)")));
  const QByteArray Csv = "inmess,otvet\nq,a\n";
  // FDb does not exist yet, so init creates it and it ends up in "wal". Old already holds an
  // unrelated table; init and import work in it too, but it has to stay on "delete", SQLite's
  // default.
  for (const auto& [File, Journal] : {std::pair{FDb, "wal"}, std::pair{Old, "delete"}}) {
    SCOPED_TRACE(Journal);
    ASSERT_EQ(RunTool({"--database", File, "init"}).Code, 0);
    ASSERT_EQ(RunTool({"--database", File, "import", Write("a.csv", Csv)}).Code, 0);
    TDatabaseSettings S;
    S.Database = File;
    const QString Name = UniqueConnectionName(QStringLiteral("check"));
    QString Error;
    ASSERT_TRUE(OpenDatabase(S, Name, TDatabaseAccess::ReadOnly, Error)) << Error.toStdString();
    {
      QSqlQuery Q(QSqlDatabase::database(Name, false));
      ASSERT_TRUE(Q.exec(QStringLiteral("pragma journal_mode")) && Q.next());
      EXPECT_EQ(Q.value(0).toString(), QString::fromLatin1(Journal));
    }
    CloseDatabase(Name);
    test::TBotLookup Bot(S);
    std::string Answer;
    ASSERT_TRUE(Bot.Lookup("q", Answer, &Error)) << Error.toStdString();
    EXPECT_EQ(Answer, "a");
  }
}

// What a reader who may not create files in the file's folder (another
// user, a read-only mount, the service's sandbox) reads for "q": a child
// process as nobody when we are root, else with the folder read-only for
// the while. "error: ..." when it cannot read.
std::string ReadAsOutsider(const QString& Folder, const QString& File) {
  // Permission bits do not stop root, so a root run has to switch to another user in the child.
  // That user must be able to enter the folder, hence 0755; otherwise 0555 takes the right to
  // create files away from the current user.
  const bool Root = geteuid() == 0;
  // Encoded before the fork, so the child needs nothing from Qt but a pointer to finished bytes.
  const QByteArray Dir = QFile::encodeName(Folder), Path = QFile::encodeName(File);
  chmod(Dir.constData(), Root ? 0755 : 0555);
  int Pipe[2];
  if (pipe(Pipe) != 0) return "error: pipe";
  const pid_t Pid = fork();
  if (Pid == 0) {
    // Only plain calls here: the parent has threads.
    close(Pipe[0]);
    // The group goes first, because after setuid the process may no longer change it. If either
    // call fails the child writes nothing, and the caller's comparison fails on an empty string.
    if (Root && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    std::string Out = "error: ";
    sqlite3* Db = nullptr;
    sqlite3_stmt* Stmt = nullptr;
    // SQLite opens files lazily, so a file that cannot be read may show itself only at prepare or
    // step. One chain covers all three calls, and sqlite3_errmsg describes whichever failed.
    if (sqlite3_open_v2(Path.constData(), &Db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(Db, "select otvet from otvets where inmess = 'q'", -1, &Stmt, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(Stmt) == SQLITE_ROW)
      Out = reinterpret_cast<const char*>(sqlite3_column_text(Stmt, 0));
    else
      Out += sqlite3_errmsg(Db);
    if (write(Pipe[1], Out.data(), Out.size()) < 0) _exit(4);
    // _exit skips exit handlers and static destructors, which belong to the parent and must not
    // run a second time in its copy.
    _exit(0);
  }
  // The parent has to drop its own write end, or the read loop below would never see the end of
  // the pipe.
  close(Pipe[1]);
  std::string Got;
  char Buf[512];
  for (ssize_t N; (N = read(Pipe[0], Buf, sizeof Buf)) > 0;)
    Got.append(Buf, static_cast<size_t>(N));
  close(Pipe[0]);
  const auto Until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int Status = 0;
  // With WNOHANG a result of 0 means the child is still running. Once the deadline passes it is
  // killed, and the blocking waitpid then collects it so that no zombie remains. If fork failed,
  // Pid is -1 and the loop is skipped.
  while (Pid > 0 && waitpid(Pid, &Status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > Until) {
      kill(Pid, SIGKILL);
      waitpid(Pid, &Status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Gives the owner write access again, which the next tool run and the removal of the temporary
  // folder both need.
  chmod(Dir.constData(), 0700);
  return Got;
}

// A write-ahead file the tool made or changed reads for a reader who cannot
// create its -shm file, rows changed later included; so does one with a
// rollback journal. Without those files such a reader is told why.
TEST_F(AnswersTool, FilesReadForReadersWhoCannotWriteTheirFolder) {
  const QString Wal = FDir.filePath(QStringLiteral("wal.sqlite"));
  const QString Old = FDir.filePath(QStringLiteral("old.sqlite"));
  ASSERT_NO_FATAL_FAILURE(
      MakeFileElsewhere(Old, QStringLiteral("create table otvets (inmess TEXT, otvet TEXT)")));
  for (const QString& File : {Wal, Old}) {
    SCOPED_TRACE(File.toStdString());
    ASSERT_EQ(RunTool({"--database", File, "init"}).Code, 0);
    // The first pass fills an empty table and the second replaces rows that are already there, so
    // a reader stuck on older content would still answer "first".
    for (const char* Answer : {"first", "second"}) {
      const QByteArray Csv = QByteArray("inmess,otvet\nq,") + Answer + "\n";
      ASSERT_EQ(RunTool({"--database", File, "--replace", "import", Write("a.csv", Csv)}).Code, 0);
      // Covers every file in the folder, so the -wal and -shm files beside the database too. The
      // outsider may be another user and needs read permission on them, while write permission for
      // others stays off.
      for (const QString& F : QDir(FDir.path()).entryList(QDir::Files))
        QFile::setPermissions(FDir.filePath(F), QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadGroup | QFile::ReadOther);
      EXPECT_EQ(ReadAsOutsider(FDir.path(), File), Answer);
      // Kept, but empty: nothing of the import waits in it.
      if (File == Wal) {
        EXPECT_EQ(QFileInfo(Wal + QStringLiteral("-wal")).size(), 0);
      }
    }
  }

  TDatabaseSettings S;
  S.Database = Wal;
  // While the -shm file is there, the message comes back unchanged.
  EXPECT_EQ(ExplainSqliteFailure(S, QStringLiteral("x")).toStdString(), "x");
  // The assertion also proves that the tool left this file behind; SQLite normally deletes it when
  // the last connection closes.
  ASSERT_TRUE(QFile::remove(Wal + QStringLiteral("-shm")));
  EXPECT_TRUE(ExplainSqliteFailure(S, QStringLiteral("x")).contains(QLatin1String("-shm file")));
  // A file with a rollback journal needs no -shm file, so its absence explains nothing and the
  // message stays as it is.
  S.Database = Old;
  EXPECT_EQ(ExplainSqliteFailure(S, QStringLiteral("x")).toStdString(), "x");
}

TEST_F(AnswersTool, BadCsvFailsAndImportsNothing) {
  struct TCase {
    const char* Name;
    QByteArray Csv;
    const char* Message;
  } const Cases[] = {
      {"no header", "a,b\n", "header"},
      {"empty file", "", "header"},
      {"three fields", "inmess,otvet\nok,fine\na,b,c\n", "line 3: expected 2 fields"},
      {"one field", "inmess,otvet\nonly\n", "line 2: expected 2 fields"},
      {"open quote", "inmess,otvet\na,\"never closed\n", "line 2: quoted field not closed"},
      {"stray quote", "inmess,otvet\na\"b,c\n", "line 2: a quote inside"},
      {"text after quote", "inmess,otvet\n\"a\"b,c\n", "line 2: text after the closing quote"},
      {"not UTF-8", "inmess,otvet\n\xCF\xF0\xE8,x\n", "not UTF-8"},
      // Extra columns (the misses report's) hold for every row.
      {"short row of a wider file", "inmess,otvet,count\na,b,1\nc,d\n",
       "line 3: expected 3 fields"},
      {"extra columns first", "count,inmess,otvet\n1,a,b\n", "header"},
  };
  // One database serves all the cases, so a row let in by any of them would show up in its own
  // count and in the later ones.
  ASSERT_EQ(RunTool({"--database", FDb, "init"}).Code, 0);
  TDatabaseSettings S;
  S.Database = FDb;
  for (const auto& C : Cases) {
    const TRun R = RunTool({"--database", FDb, "import", Write("bad.csv", C.Csv)});
    EXPECT_EQ(R.Code, 1) << C.Name;
    EXPECT_TRUE(R.Err.contains(QString::fromLatin1(C.Message)))
        << C.Name << ": " << R.Err.toStdString();
    EXPECT_EQ(CountRows(S), 0) << C.Name;
  }
}

TEST_F(AnswersTool, Failures) {
  // DB, CSV and OUT in Args are placeholders that the loop replaces with paths in the test's
  // folder. No case runs a successful init, which is why import and export fail over the missing
  // otvets table. In "missing csv" the table is missing as well, yet the error has to name the
  // file.
  struct TCase {
    const char* Name;
    QStringList Args;
    int Code;
    const char* Message;
  } const Cases[] = {
      {"no command", {}, 2, "an argument is missing; see 'mrimbot-answers --help'"},
      {"unknown command", {"drop"}, 2, "unknown command"},
      {"import without file", {"--database", "x.sqlite", "import"}, 2, "import needs a file"},
      {"unknown option", {"--force", "init"}, 2, "Unknown option"},
      {"missing settings file", {"--config", "/nonexistent/m.ini", "init"}, 1, "not found"},
      {"import before init", {"--database", "DB", "import", "CSV"}, 1, "otvets"},
      {"missing csv", {"--database", "DB", "import", "/nonexistent/a.csv"}, 1, "a.csv"},
      {"export without table", {"--database", "DB", "export", "OUT"}, 1, "otvets"},
  };
  const QString Csv = Write("ok.csv", "inmess,otvet\na,b\n");
  for (const auto& C : Cases) {
    QStringList Args = C.Args;
    Args.replaceInStrings(QStringLiteral("DB"), FDb);
    Args.replaceInStrings(QStringLiteral("CSV"), Csv);
    Args.replaceInStrings(QStringLiteral("OUT"), FDir.filePath(QStringLiteral("out.csv")));
    const TRun R = RunTool(Args);
    EXPECT_EQ(R.Code, C.Code) << C.Name;
    EXPECT_TRUE(R.Err.contains(QString::fromLatin1(C.Message)))
        << C.Name << ": " << R.Err.toStdString();
  }
  EXPECT_FALSE(QFile::exists(FDir.filePath(QStringLiteral("out.csv"))));
}

// The same commands through a settings file on the test PostgreSQL server,
// in a schema of this test's own.
TEST_F(AnswersTool, RoundTripOnPostgreSQL) {
  bool PasswordRead = false;
  QString Error;
  const auto Server = test::TestPostgresSettings(PasswordRead, Error);
  if (!Server) GTEST_SKIP() << "no test PostgreSQL server (MRIMBOT_TEST_PG_HOST)";
  // The process id keeps test runs that share one server out of each other's schema.
  const QString Schema = QStringLiteral("tool%1").arg(::getpid());
  const TDatabaseSettings S = *Server;
  ASSERT_TRUE(PasswordRead);
  const QString Admin = UniqueConnectionName(QStringLiteral("admin"));
  ASSERT_TRUE(OpenDatabase(S, Admin, TDatabaseAccess::ReadWrite, Error)) << Error.toStdString();
  auto AdminExec = [&](const QString& Sql) {
    // Q is local to the lambda, so no query is left on the admin connection when it is closed at
    // the end.
    QSqlQuery Q(QSqlDatabase::database(Admin, false));
    EXPECT_TRUE(Q.exec(Sql));
  };
  AdminExec(QStringLiteral("create schema %1").arg(Schema));

  // The tool learns of the server and the schema only through this file, so the commands below
  // also test the --config path.
  const QString Ini =
      Write(QStringLiteral("pg.ini"),
            test::TestPostgresIni(S, qEnvironmentVariable("MRIMBOT_TEST_PG_PASSWORD_FILE"), Schema)
                .toUtf8());
  EXPECT_EQ(RunTool({"--config", Ini, "init"}).Code, 0);
  const TRun Import = RunTool({"--config", Ini, "import", Write("in.csv", Tricky)});
  EXPECT_EQ(Import.Code, 0) << Import.Err.toStdString();
  const QString Out = FDir.filePath(QStringLiteral("out.csv"));
  EXPECT_EQ(RunTool({"--config", Ini, "export", Out}).Code, 0);
  std::vector<TAnswerRow> Expected, Exported;
  ASSERT_TRUE(ParseAnswersCsv(QString::fromUtf8(Tricky), Expected, Error));
  ASSERT_TRUE(ParseAnswersCsv(QString::fromUtf8(Read(Out)), Exported, Error));
  std::sort(Expected.begin(), Expected.end());
  std::sort(Exported.begin(), Exported.end());
  EXPECT_EQ(Exported, Expected);

  // cascade is needed because the schema still holds the tables that init made.
  AdminExec(QStringLiteral("drop schema %1 cascade").arg(Schema));
  CloseDatabase(Admin);
}

}  // namespace
}  // namespace mrimbot
