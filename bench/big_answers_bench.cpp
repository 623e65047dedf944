// Start-up, memory and answers with a very large answers table, each figure
// beside the same one on a 1,000-row table measured in the same run:
//   start to login: from starting the program to its login reaching the
//     loopback fake server, for mrimbot-service and for the window program;
//   resident memory at login, after the answered messages, and its peak;
//   p50 / p99 from push to last reply, one message in flight;
//   p50 / p99 of TAnswerLookup::Lookup alone, in this process, with the same
//     1,000 texts over and over and with every text new;
//   the answers page's query: opening it, its last row, a row elsewhere;
//   the page's grid shown, in a child: its last row (time and resident
//     memory added) and then its middle row.
// The tables alternate (small first in even runs, large first in odd ones)
// and each figure is printed as the median over the runs with its range and
// the large table's ratio to the small one's. Both tables are built once and
// kept in --data (under the build folder), so only the first run pays for
// them. The load driver's message mix asks for rows all over the table,
// half the texts matching one; every reply is checked. Build Release.
//
//   big_answers_bench [--rows=N] [--runs=N] [--messages=N] [--lookups=N] [--data=DIR]
//                     [--match=smart]
//
// --match=smart measures the large table only, with its answers index: the
// service in exact and in smart mode, alternating (start to login, memory,
// latency: smart against exact), and building the index ("mrimbot-answers
// reindex": its time and peak memory) against a plain "import" of the same
// rows into a fresh file, alternating too. The CSV of the rows and the
// indexed copy are kept in --data beside the table.
//
// The service is the real mrimbot-service; the window program is this
// binary again, in a child that builds the window as the program's main()
// does and presses the sign-in button.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/answers/answer_store.h"
#include "app/widgets/query_views.h"
#include "bench/support/bench_args.h"
#include "bench/support/bot_process.h"
#include "bench/support/load_driver.h"
#include "tools/fake_mrim/fake_mrim.h"

namespace {

using namespace mrimbot;
using TClock = std::chrono::steady_clock;

constexpr int SmallRows = 1000;

struct TOptions {
  int Rows = 10000000;
  int Runs = 5;
  int Messages = 2000;  // answered per program start, one in flight
  int Lookups = 20000;  // per in-process lookup measurement
  QString Data = QStringLiteral(MRIMBOT_BENCH_DATA);
  bool Smart = false;
};

bool ParseOptions(int argc, char** argv, TOptions& O) {
  for (int I = 1; I < argc; ++I) {
    if (ParseCountOption(argv[I], "--rows", 200000000, O.Rows) ||
        ParseCountOption(argv[I], "--runs", 99, O.Runs) ||
        ParseCountOption(argv[I], "--messages", 10000000, O.Messages) ||
        ParseCountOption(argv[I], "--lookups", 100000000, O.Lookups))
      continue;
    if (std::strcmp(argv[I], "--match=smart") == 0) {
      O.Smart = true;
      continue;
    }
    if (std::strncmp(argv[I], "--data=", 7) == 0 && argv[I][7] != '\0') {
      O.Data = QString::fromLocal8Bit(argv[I] + 7);
      continue;
    }
    std::fprintf(stderr,
                 "usage: %s [--rows=N] [--runs=N] [--messages=N] [--lookups=N] [--data=DIR] "
                 "[--match=smart]\n",
                 argv[0]);
    return false;
  }
  return true;
}

// The rows the load driver expects (FillAnswers' texts), written by SQLite
// itself: ten million rows one statement at a time would take minutes. A
// file of that name is only ever complete: it is built under another name
// and renamed.
bool EnsureTable(const QString& Path, int Rows) {
  if (QFileInfo::exists(Path)) return true;
  QDir().mkpath(QFileInfo(Path).path());
  const QString Building = Path + QStringLiteral(".building");
  QFile::remove(Building);
  std::fprintf(stderr, "building %d answer rows in %s ...\n", Rows, qPrintable(Path));
  const auto Start = TClock::now();
  const QString Name = QStringLiteral("big-answers-build");
  bool Ok = false;
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
    Db.setDatabaseName(Building);
    if (Db.open()) {
      QSqlQuery Q(Db);
      const QStringList Steps{
          QStringLiteral("pragma journal_mode = off"),
          QStringLiteral("pragma synchronous = off"),
          QStringLiteral("create table otvets (inmess TEXT, otvet TEXT)"),
          QStringLiteral("with recursive n(i) as (select 0 union all select i + 1 from n "
                         "where i < %1) insert into otvets select "
                         "'вопрос ' || i, 'ответ на вопрос ' || i from n")
              .arg(Rows - 1),
          QStringLiteral("create index otvets_inmess on otvets (inmess)"),
          // As the answers tool leaves a file it made.
          QStringLiteral("pragma journal_mode = wal"),
      };
      Ok = true;
      for (const QString& Step : Steps) {
        if (!Q.exec(Step)) {
          std::fprintf(stderr, "%s: %s\n", qPrintable(Step), qPrintable(Q.lastError().text()));
          Ok = false;
          break;
        }
      }
    }
  }
  QSqlDatabase::removeDatabase(Name);
  Ok = Ok && QFile::rename(Building, Path);
  std::fprintf(stderr, "built in %.1f s\n",
               std::chrono::duration<double>(TClock::now() - Start).count());
  return Ok;
}

long PeakRssKb(pid_t Pid) {
  std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
  std::string Line;
  while (std::getline(Status, Line))
    if (Line.rfind("VmHWM:", 0) == 0) return std::atol(Line.c_str() + 6);
  return -1;
}

// ---------------------------------------------------------------------------
// One start of a program against one table.

enum class TProgram { Service, Window };

struct TStartFigures {
  double StartMs = 0;
  double RssAtLoginMiB = 0;
  double RssAfterMiB = 0;
  double PeakMiB = 0;
  double P50Us = 0;
  double P99Us = 0;
};

class TStart {
 public:
  // Sections, when given, stand for the bot folder's database settings.
  TStart(const TOptions& O, const QString& Db, int Rows, std::string Sections = {})
      : FOptions(O),
        FDb(Db),
        FTexts(Rows),
        FMenu(BenchMenuText()),
        FSections(std::move(Sections)) {}

  bool Run(TProgram Program, TStartFigures& F) {
    QTemporaryDir Dir;
    TFakeMainServer Main;
    TFakeRedirectServer Redirect;
    if (!Dir.isValid() || !Main.IsListening() || !Redirect.IsListening()) return false;
    Main.AutoHello(30);
    Main.AutoLogin("bot@mail.ru", "secret", ContactListBody(TFakeContactList{}));
    Main.AutoMessageStatus(true);
    Main.SetRecording(false);
    Redirect.PointTo(Main.Port());
    std::atomic<pid_t> Child{0};
    std::atomic<bool> LoggedIn{false};
    TClock::time_point LoginAt;
    long RssAtLogin = -1;
    Main.SetLoginCallback([&](const TLoginRequest&, bool) {
      LoginAt = TClock::now();
      RssAtLogin = RssKb(Child.load());
      LoggedIn.store(true);
    });
    if (!WriteBotFolder(Dir.path(), Redirect.Port(), FDb, FMenu, FSections)) return false;

    std::vector<std::string> Argv = {MRIMBOT_SERVICE_PATH};
    if (Program == TProgram::Window)
      Argv = {QCoreApplication::applicationFilePath().toStdString(), "--serve-window"};
    const auto Start = TClock::now();
    const pid_t Pid = StartBotProcess(std::move(Argv), Dir.path());
    if (Pid <= 0) return false;
    Child.store(Pid);
    bool Ok = WaitForLogin(LoggedIn, Pid);
    if (Ok) {
      F.StartMs = std::chrono::duration<double, std::milli>(LoginAt - Start).count();
      F.RssAtLoginMiB = static_cast<double>(RssAtLogin) / 1024.0;
      TPusher Pusher(Main, FTexts, FMenu);
      const TPusher::TResult R =
          Pusher.Run(0, static_cast<size_t>(FOptions.Messages), 1, FOptions.Messages * 100);
      Ok = R.Finished && R.Faults == 0;
      if (!Ok)
        std::fprintf(stderr, "%zu of %d answered in time, %zu replies missing or wrong\n",
                     R.LastReplyAt.size(), FOptions.Messages, R.Faults);
      const std::vector<double> Us = R.LatenciesUs();
      F.P50Us = Percentile(Us, 0.50);
      F.P99Us = Percentile(Us, 0.99);
      F.RssAfterMiB = static_cast<double>(RssKb(Pid)) / 1024.0;
      F.PeakMiB = static_cast<double>(PeakRssKb(Pid)) / 1024.0;
    }
    Stop(Pid);
    Main.SetLoginCallback({});
    if (!Ok) {
      QFile Log(Dir.filePath(QStringLiteral("program.log")));
      if (Log.open(QIODevice::ReadOnly))
        std::fprintf(stderr, "the program's output:\n%s\n", Log.readAll().constData());
    }
    return Ok;
  }

 private:
  // Builds that read the whole table (or its index) first need long: five
  // minutes, so that even those are measured.
  static bool WaitForLogin(const std::atomic<bool>& LoggedIn, pid_t Pid) {
    const auto Until = TClock::now() + std::chrono::seconds(300);
    while (!LoggedIn.load()) {
      if (waitpid(Pid, nullptr, WNOHANG) == Pid) {
        std::fprintf(stderr, "the program ended before its login\n");
        return false;
      }
      if (TClock::now() > Until) {
        std::fprintf(stderr, "no login within five minutes\n");
        return false;
      }
      usleep(200);
    }
    return true;
  }

  static void Stop(pid_t Pid) {
    kill(Pid, SIGTERM);
    const auto Until = TClock::now() + std::chrono::seconds(10);
    while (waitpid(Pid, nullptr, WNOHANG) != Pid) {
      if (TClock::now() > Until) {
        kill(Pid, SIGKILL);
        waitpid(Pid, nullptr, 0);
        return;
      }
      usleep(1000);
    }
  }

  const TOptions& FOptions;
  const QString FDb;
  const TBenchTexts FTexts;
  const std::string FMenu;
  const std::string FSections;
};

// ---------------------------------------------------------------------------
// The lookup alone, in batches of 64 between event loop turns as the bot
// runs it.

// Repeat 0: every text new, so most lookups read pages not yet cached;
// otherwise the texts come round again after Repeat messages, as people
// send the same few questions.
bool MeasureLookups(const TOptions& O, const QString& Db, int Rows, uint64_t Repeat, double& P50,
                    double& P99) {
  TDatabaseSettings S;
  S.Database = Db;
  TAnswerConnection Connection(S, QStringLiteral("bench"));
  TAnswerLookup Lookup(Connection);
  const TBenchTexts Texts(Rows);
  std::string Got;
  QString Error;
  bool Found = false;
  std::vector<double> Us;
  Us.reserve(static_cast<size_t>(O.Lookups));
  constexpr uint64_t Warm = 1000;
  for (uint64_t K = 0; K < Warm + static_cast<uint64_t>(O.Lookups); ++K) {
    const uint64_t M = Repeat == 0 ? K : K % Repeat;
    const std::string Text = Texts.Message(M);
    const auto Start = TClock::now();
    const bool Ok = Lookup.Lookup(Text, Got, Found, Error);
    const auto End = TClock::now();
    if (!Ok || Got != Texts.ExpectedAnswer(M)) {
      std::fprintf(stderr, "lookup %llu: %s\n", static_cast<unsigned long long>(K),
                   Ok ? "wrong answer" : qPrintable(Error));
      return false;
    }
    if (K >= Warm) Us.push_back(std::chrono::duration<double, std::micro>(End - Start).count());
    if (K % 64 == 63) QCoreApplication::processEvents();
  }
  QCoreApplication::processEvents();
  P50 = Percentile(Us, 0.50);
  P99 = Percentile(Us, 0.99);
  return true;
}

// ---------------------------------------------------------------------------
// The answers page's query: the start statement opened, its last row, and
// rows here and there, as an operator who drags the grid's scroll bar reads
// them. The table lists its rows in the order they were written, so row R
// asks question R.

struct TPageFigures {
  double OpenMs = 0;
  double LastMs = 0;
  double JumpMs = 0;  // median of the jumps
};

bool MeasurePage(const QString& Db, int Rows, TPageFigures& F) {
  TDatabaseSettings S;
  S.Database = Db;
  TQuery Query(S);
  Query.SetSQL(QString::fromLatin1(StartSql));
  const auto Ms = [](TClock::time_point From) {
    return std::chrono::duration<double, std::milli>(TClock::now() - From).count();
  };
  auto Start = TClock::now();
  if (!Query.Open()) {
    std::fprintf(stderr, "page: %s\n", qPrintable(Query.LastError()));
    return false;
  }
  F.OpenMs = Ms(Start);
  Start = TClock::now();
  Query.Last();
  F.LastMs = Ms(Start);
  if (Query.RowCount() != Rows) {
    std::fprintf(stderr, "page: %d rows of %d\n", Query.RowCount(), Rows);
    return false;
  }
  std::vector<double> Jumps;
  for (int J = 1; J <= 20; ++J) {
    const int Row = static_cast<int>(static_cast<long long>(Rows) * (J * 37 % 20) / 20);
    Start = TClock::now();
    const QString Inmess = Query.ValueAt(Row, 0).toString();
    Jumps.push_back(Ms(Start));
    if (Inmess != QStringLiteral(u"вопрос %1").arg(Row)) {
      std::fprintf(stderr, "page: row %d is \"%s\"\n", Row, qPrintable(Inmess));
      return false;
    }
  }
  F.JumpMs = Percentile(Jumps, 0.5);
  return true;
}

// ---------------------------------------------------------------------------
// The page's grid itself, in a child of its own so that its memory is its
// own: the grid shown with the start statement, then the navigator's last
// row, then a row in the middle, each until the window is idle again.

struct TGridFigures {
  double LastMs = 0;
  double LastMiB = 0;  // resident memory the last row added
  double JumpMs = 0;
};

int ServeGrid(int argc, char** argv, const char* Db) {
  QApplication App(argc, argv);
  TDatabaseSettings S;
  S.Database = QString::fromLocal8Bit(Db);
  TQuery Query(S);
  Query.SetSQL(QString::fromLatin1(StartSql));
  if (!Query.Open()) {
    std::fprintf(stderr, "grid: %s\n", qPrintable(Query.LastError()));
    return 1;
  }
  TDBGrid Grid(QStringLiteral("DBGrid2"), nullptr);
  Grid.resize(600, 400);
  Grid.SetQuery(&Query);
  Grid.show();
  const auto Settle = [] {
    for (int I = 0; I < 20; ++I) QCoreApplication::processEvents();
  };
  const auto Ms = [](TClock::time_point From) {
    return std::chrono::duration<double, std::milli>(TClock::now() - From).count();
  };
  Settle();
  TGridFigures F;
  const long Before = RssKb();
  auto Start = TClock::now();
  Query.Last();
  Settle();
  F.LastMs = Ms(Start);
  F.LastMiB = static_cast<double>(RssKb() - Before) / 1024.0;
  Start = TClock::now();
  Query.SetCurrentRow(Query.RowCount() / 2);
  Settle();
  F.JumpMs = Ms(Start);
  std::printf("%f %f %f\n", F.LastMs, F.LastMiB, F.JumpMs);
  return 0;
}

bool MeasureGrid(const QString& Db, TGridFigures& F) {
  const QString Command = QStringLiteral("QT_QPA_PLATFORM=offscreen '%1' --serve-grid '%2'")
                              .arg(QCoreApplication::applicationFilePath(), Db);
  FILE* Child = popen(Command.toLocal8Bit().constData(), "r");
  if (Child == nullptr) return false;
  const int Got = std::fscanf(Child, "%lf %lf %lf", &F.LastMs, &F.LastMiB, &F.JumpMs);
  return pclose(Child) == 0 && Got == 3;
}

// ---------------------------------------------------------------------------
// Report

struct TSeries {
  std::vector<double> V;
  double Median() const { return Percentile(V, 0.5); }
  double Min() const { return V.empty() ? 0 : *std::min_element(V.begin(), V.end()); }
  double Max() const { return V.empty() ? 0 : *std::max_element(V.begin(), V.end()); }
};

// A figure for the small table, the large one, and their ratio, per run.
struct TCompared {
  TSeries Small, Large, Ratio;
  void Add(double S, double L) {
    Small.V.push_back(S);
    Large.V.push_back(L);
    Ratio.V.push_back(S > 0 ? L / S : 0);
  }
  void Print(const char* Name) const {
    std::printf("  %-26s %9.2f [%9.2f-%9.2f] %9.2f [%9.2f-%9.2f] %6.2f x [%5.2f-%5.2f]\n", Name,
                Small.Median(), Small.Min(), Small.Max(), Large.Median(), Large.Min(), Large.Max(),
                Ratio.Median(), Ratio.Min(), Ratio.Max());
  }
};

struct TProgramFigures {
  TCompared Start, RssAtLogin, RssAfter, Peak, P50, P99;
};

// ---------------------------------------------------------------------------
// mrimbot-answers as an operator runs it: wall time and peak memory.

struct TToolFigures {
  double Seconds = 0;
  double PeakMiB = 0;
};

bool RunAnswersTool(const std::vector<std::string>& Args, TToolFigures& F) {
  const auto Start = TClock::now();
  const pid_t Pid = fork();
  if (Pid < 0) return false;
  if (Pid == 0) {
    std::vector<char*> Argv;
    std::string Self = MRIMBOT_ANSWERS_PATH;
    Argv.push_back(Self.data());
    std::vector<std::string> Copy = Args;
    for (std::string& A : Copy) Argv.push_back(A.data());
    Argv.push_back(nullptr);
    const int Null = open("/dev/null", O_WRONLY);
    if (Null >= 0) dup2(Null, 1);
    execv(Argv[0], Argv.data());
    _exit(127);
  }
  int Status = 0;
  rusage Usage{};
  if (wait4(Pid, &Status, 0, &Usage) != Pid) return false;
  F.Seconds = std::chrono::duration<double>(TClock::now() - Start).count();
  F.PeakMiB = static_cast<double>(Usage.ru_maxrss) / 1024.0;
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
    std::fprintf(stderr, "mrimbot-answers %s failed\n", Args.back().c_str());
    return false;
  }
  return true;
}

std::vector<std::string> ToolArgs(const QString& Db, std::vector<std::string> Rest) {
  Rest.insert(Rest.begin(), {"--database", Db.toStdString()});
  return Rest;
}

// The large table, smart against exact, and its index's build against a
// plain import.
int RunSmart(const TOptions& O, const QString& LargeDb) {
  const QString Csv = O.Data + QStringLiteral("/answers-%1.csv").arg(O.Rows);
  const QString Indexed = O.Data + QStringLiteral("/answers-%1-indexed.sqlite").arg(O.Rows);
  const QString Imported = O.Data + QStringLiteral("/answers-%1-imported.sqlite").arg(O.Rows);
  TToolFigures Ignored;
  if (!QFileInfo::exists(Csv) &&
      !RunAnswersTool(ToolArgs(LargeDb, {"export", Csv.toStdString()}), Ignored))
    return 1;
  std::vector<double> ReindexS, ReindexMiB, ImportS, ImportMiB, Ratio;
  for (int Run = 0; Run < O.Runs; ++Run) {
    TToolFigures Reindex, Import;
    for (int Step = 0; Step < 2; ++Step) {
      if ((Step == 0) == (Run % 2 == 0)) {
        QFile::remove(Indexed);
        for (const char* Extra : {"-wal", "-shm"}) QFile::remove(Indexed + QLatin1String(Extra));
        if (!QFile::copy(LargeDb, Indexed) ||
            !RunAnswersTool(ToolArgs(Indexed, {"reindex"}), Reindex))
          return 1;
      } else {
        QFile::remove(Imported);
        for (const char* Extra : {"-wal", "-shm"}) QFile::remove(Imported + QLatin1String(Extra));
        if (!RunAnswersTool(ToolArgs(Imported, {"init"}), Ignored) ||
            !RunAnswersTool(ToolArgs(Imported, {"import", Csv.toStdString()}), Import))
          return 1;
      }
    }
    ReindexS.push_back(Reindex.Seconds);
    ReindexMiB.push_back(Reindex.PeakMiB);
    ImportS.push_back(Import.Seconds);
    ImportMiB.push_back(Import.PeakMiB);
    Ratio.push_back(Reindex.Seconds / Import.Seconds);
    std::fprintf(stderr, "build %d of %d: reindex %.1f s, import %.1f s\n", Run + 1, O.Runs,
                 Reindex.Seconds, Import.Seconds);
  }
  const auto Show = [](const char* Name, TSeries S) {
    std::printf("  %-26s %9.2f [%9.2f-%9.2f]\n", Name, S.Median(), S.Min(), S.Max());
  };
  std::printf("%d answer rows, match = smart: medians [min-max] of %d runs\n", O.Rows, O.Runs);
  std::printf("building the index against a plain import of the same rows\n");
  Show("reindex, s", {ReindexS});
  Show("reindex peak RSS, MiB", {ReindexMiB});
  Show("import, s", {ImportS});
  Show("import peak RSS, MiB", {ImportMiB});
  Show("reindex / import, time", {Ratio});
  std::fflush(stdout);
  TProgramFigures Service;
  const std::string Smart =
      "[Quillmardb]\ndatabase=" + Indexed.toStdString() + "\n[answers]\nmatch=smart\n";
  for (int Run = 0; Run < O.Runs; ++Run) {
    TStartFigures Exact, Smarter;
    for (int Step = 0; Step < 2; ++Step) {
      const bool IsSmart = (Step == 0) == (Run % 2 == 1);
      TStart Start(O, Indexed, O.Rows, IsSmart ? Smart : std::string());
      if (!Start.Run(TProgram::Service, IsSmart ? Smarter : Exact)) {
        std::printf("mrimbot-service in %s mode did not sign in\n", IsSmart ? "smart" : "exact");
        return 1;
      }
    }
    Service.Start.Add(Exact.StartMs, Smarter.StartMs);
    Service.RssAtLogin.Add(Exact.RssAtLoginMiB, Smarter.RssAtLoginMiB);
    Service.RssAfter.Add(Exact.RssAfterMiB, Smarter.RssAfterMiB);
    Service.Peak.Add(Exact.PeakMiB, Smarter.PeakMiB);
    Service.P50.Add(Exact.P50Us, Smarter.P50Us);
    Service.P99.Add(Exact.P99Us, Smarter.P99Us);
    std::fprintf(stderr, "service run %d of %d done\n", Run + 1, O.Runs);
  }
  std::printf("mrimbot-service  %31s %31s %s\n", "exact", "smart", "smart / exact");
  Service.Start.Print("start to login, ms");
  Service.RssAtLogin.Print("RSS at login, MiB");
  Service.RssAfter.Print("RSS after messages, MiB");
  Service.Peak.Print("peak RSS, MiB");
  Service.P50.Print("1 in flight p50, us");
  Service.P99.Print("1 in flight p99, us");
  return 0;
}

int RunBench(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  TOptions O;
  if (!ParseOptions(argc, argv, O)) return 2;
  const QString SmallDb = O.Data + QStringLiteral("/answers-%1.sqlite").arg(SmallRows);
  const QString LargeDb = O.Data + QStringLiteral("/answers-%1.sqlite").arg(O.Rows);
  if (O.Smart) return EnsureTable(LargeDb, O.Rows) ? RunSmart(O, LargeDb) : 1;
  if (!EnsureTable(SmallDb, SmallRows) || !EnsureTable(LargeDb, O.Rows)) return 1;

  TProgramFigures Programs[2];
  // [mix]: 0 the same 1,000 texts again and again, 1 every text new.
  TCompared LookupP50[2], LookupP99[2];
  TCompared PageOpen, PageLast, PageJump, GridLast, GridLastMiB, GridJump;
  for (int Run = 0; Run < O.Runs; ++Run) {
    TStartFigures Starts[2][2];             // [program][table: 0 small, 1 large]
    double P50[2][2] = {}, P99[2][2] = {};  // [mix][table]
    TPageFigures Page[2];
    TGridFigures Grid[2];
    for (int Step = 0; Step < 2; ++Step) {
      const int Table = Run % 2 == 0 ? Step : 1 - Step;
      const QString& Db = Table == 0 ? SmallDb : LargeDb;
      const int Rows = Table == 0 ? SmallRows : O.Rows;
      TStart Start(O, Db, Rows);
      for (const TProgram P : {TProgram::Service, TProgram::Window})
        if (!Start.Run(P, Starts[static_cast<int>(P)][Table])) return 1;
      for (int Mix = 0; Mix < 2; ++Mix)
        if (!MeasureLookups(O, Db, Rows, Mix == 0 ? 2000 : 0, P50[Mix][Table], P99[Mix][Table]))
          return 1;
      if (!MeasurePage(Db, Rows, Page[Table])) return 1;
      if (!MeasureGrid(Db, Grid[Table])) {
        std::fprintf(stderr, "the grid's child failed\n");
        return 1;
      }
    }
    PageOpen.Add(Page[0].OpenMs, Page[1].OpenMs);
    PageLast.Add(Page[0].LastMs, Page[1].LastMs);
    PageJump.Add(Page[0].JumpMs, Page[1].JumpMs);
    GridLast.Add(Grid[0].LastMs, Grid[1].LastMs);
    GridLastMiB.Add(Grid[0].LastMiB, Grid[1].LastMiB);
    GridJump.Add(Grid[0].JumpMs, Grid[1].JumpMs);
    for (int P = 0; P < 2; ++P) {
      const TStartFigures &S = Starts[P][0], &L = Starts[P][1];
      TProgramFigures& Out = Programs[P];
      Out.Start.Add(S.StartMs, L.StartMs);
      Out.RssAtLogin.Add(S.RssAtLoginMiB, L.RssAtLoginMiB);
      Out.RssAfter.Add(S.RssAfterMiB, L.RssAfterMiB);
      Out.Peak.Add(S.PeakMiB, L.PeakMiB);
      Out.P50.Add(S.P50Us, L.P50Us);
      Out.P99.Add(S.P99Us, L.P99Us);
    }
    for (int Mix = 0; Mix < 2; ++Mix) {
      LookupP50[Mix].Add(P50[Mix][0], P50[Mix][1]);
      LookupP99[Mix].Add(P99[Mix][0], P99[Mix][1]);
    }
    std::fprintf(stderr, "run %d of %d done\n", Run + 1, O.Runs);
  }

  std::printf("%d against %d answer rows: medians [min-max] of %d runs\n", SmallRows, O.Rows,
              O.Runs);
  std::printf("  %-26s %31s %31s %s\n", "", "small table", "large table", "large / small");
  const char* Names[2] = {"mrimbot-service", "window program"};
  for (int P = 0; P < 2; ++P) {
    std::printf("%s\n", Names[P]);
    Programs[P].Start.Print("start to login, ms");
    Programs[P].RssAtLogin.Print("RSS at login, MiB");
    Programs[P].RssAfter.Print("RSS after messages, MiB");
    Programs[P].Peak.Print("peak RSS, MiB");
    Programs[P].P50.Print("1 in flight p50, us");
    Programs[P].P99.Print("1 in flight p99, us");
  }
  const char* Mixes[2] = {"TAnswerLookup::Lookup, 1,000 texts again and again",
                          "TAnswerLookup::Lookup, every text new"};
  for (int Mix = 0; Mix < 2; ++Mix) {
    std::printf("%s\n", Mixes[Mix]);
    LookupP50[Mix].Print("p50, us");
    LookupP99[Mix].Print("p99, us");
  }
  std::printf("the answers page's query\n");
  PageOpen.Print("open, ms");
  PageLast.Print("last row, ms");
  PageJump.Print("a row elsewhere, p50, ms");
  std::printf("the answers page's grid, shown\n");
  GridLast.Print("last row, ms");
  GridLastMiB.Print("last row adds RSS, MiB");
  GridJump.Print("then the middle row, ms");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--serve-window") == 0) return ServeWindow(argc, argv, "");
  if (argc == 3 && std::strcmp(argv[1], "--serve-grid") == 0) return ServeGrid(argc, argv, argv[2]);
  return RunBench(argc, argv);
}
