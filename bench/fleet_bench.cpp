// A fleet of mrimbot-service processes, one per account, sharing one
// PostgreSQL answers database, beside one service on an SQLite file with the
// same rows. Run it under scripts/with-postgres.sh, which starts the
// throw-away server on loopback (its tables live in a schema of this run).
// Each bot has its own pair of fake MRIM servers here and its own load.
//
// Per round, in an order that turns each round:
//   sqlite   one bot on SQLite: msg/s with --window in flight, p50 at 1
//   pg       one bot on PostgreSQL, alone: the same figures
//   fleet    all --bots PostgreSQL bots at once: aggregate and per-bot
//            msg/s, the worst reply, the server's CPU per answered message;
//            meanwhile an operator's change (rows added by SQL, or by
//            mrimbot-answers import with --import) is probed on every bot
//            until each answers it (in a normalized form with --match
//            other than exact): the seconds from the change's end.
// Then, with --freeze=S, the server is stopped (SIGSTOP) for S seconds
// under load: replies missing, warning lines per bot.
// Prints medians with [min - max] and the same-round ratios. Build Release.
//
// MRIMBOT_SERVICE and MRIMBOT_ANSWERS, when set, name the programs to run
// instead of the ones built beside the bench (a copy kept for a "before").
//
//   fleet_bench [--bots=N] [--rows=N] [--phase=N] [--latency=N] [--window=N] [--rounds=N]
//               [--match=exact|normalized|smart] [--import] [--changes=N] [--freeze=S]
//               [--versus-exact] [--cpus=LIST] [--server-cpus=LIST]
//
// --versus-exact starts one more PostgreSQL bot in exact mode on the same
// tables; the one-bot step then runs it too, before or after the first bot
// by turns, and the same-round ratio of the two bots' msg/s is printed.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/answers/database.h"
#include "app/answers_tool/answers_csv.h"
#include "app/files/cp1251.h"
#include "app/settings/secrets.h"
#include "bench/support/bench_args.h"
#include "bench/support/bench_figures.h"
#include "bench/support/bot_process.h"
#include "bench/support/load_driver.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/wait_until.h"

namespace {

using namespace mrimbot;
using TClock = std::chrono::steady_clock;

struct TOptions {
  size_t Bots = 8;
  int Rows = 100000;
  size_t Phase = 10000;
  size_t Latency = 2000;
  size_t Window = 64;
  size_t Rounds = 3;
  size_t Changes = 100;
  size_t Freeze = 0;
  std::string Match = "exact";
  bool Import = false;
  bool Exact = false;  // one more PostgreSQL bot in exact mode beside the one pg bot
  std::string Cpus, ServerCpus;
};

bool ParseOptions(int argc, char** argv, TOptions& O) {
  for (int I = 1; I < argc; ++I) {
    size_t Rows = 0;
    if (ParseSizeOption(argv[I], "--rows", Rows, 1, 99999999)) {
      O.Rows = static_cast<int>(Rows);
      continue;
    }
    if (std::strcmp(argv[I], "--import") == 0) {
      O.Import = true;
      continue;
    }
    if (std::strcmp(argv[I], "--versus-exact") == 0) {
      O.Exact = true;
      continue;
    }
    bool Text = false;
    for (auto [Name, Field] : {std::pair{"--match=", &O.Match}, std::pair{"--cpus=", &O.Cpus},
                               std::pair{"--server-cpus=", &O.ServerCpus}})
      if (std::strncmp(argv[I], Name, std::strlen(Name)) == 0) {
        *Field = argv[I] + std::strlen(Name);
        Text = true;
      }
    if (Text) continue;
    if (ParseSizeOption(argv[I], "--bots", O.Bots, 1, 64) ||
        ParseSizeOption(argv[I], "--phase", O.Phase, 1) ||
        ParseSizeOption(argv[I], "--latency", O.Latency, 1) ||
        ParseSizeOption(argv[I], "--window", O.Window, 1) ||
        ParseSizeOption(argv[I], "--rounds", O.Rounds, 1) ||
        ParseSizeOption(argv[I], "--changes", O.Changes, 1) ||
        ParseSizeOption(argv[I], "--freeze", O.Freeze))
      continue;
    std::fprintf(stderr,
                 "usage: %s [--bots=N] [--rows=N] [--phase=N] [--latency=N] [--window=N] "
                 "[--rounds=N] [--match=exact|normalized|smart] [--import] [--changes=N] "
                 "[--freeze=S] [--versus-exact] [--cpus=LIST] [--server-cpus=LIST]\n",
                 argv[0]);
    return false;
  }
  return true;
}

std::string Program(const char* Variable, const char* Built) {
  const char* Set = std::getenv(Variable);
  return Set != nullptr && *Set != '\0' ? Set : Built;
}

// --- The shared server -------------------------------------------------------

class TServer {
 public:
  bool Open(const std::string& Schema) {
    FSchema = QString::fromStdString(Schema);
    FAdmin.Driver = QStringLiteral("QPSQL");
    FAdmin.Host = qEnvironmentVariable("MRIMBOT_TEST_PG_HOST");
    FAdmin.Port = qEnvironmentVariableIntValue("MRIMBOT_TEST_PG_PORT");
    FAdmin.User = qEnvironmentVariable("MRIMBOT_TEST_PG_USER");
    FAdmin.Database = qEnvironmentVariable("MRIMBOT_TEST_PG_DB");
    FAdmin.StatementTimeoutMs = 0;
    FPasswordFile = qEnvironmentVariable("MRIMBOT_TEST_PG_PASSWORD_FILE");
    QString Error;
    if (FAdmin.Host.isEmpty() || !ReadPasswordFile(FPasswordFile, FAdmin.Password, Error)) {
      std::fprintf(stderr, "no test PostgreSQL server: run under scripts/with-postgres.sh %s\n",
                   qPrintable(Error));
      return false;
    }
    if (!OpenDatabase(FAdmin, FName, TDatabaseAccess::ReadWrite, Error)) {
      std::fprintf(stderr, "server: %s\n", qPrintable(Error));
      return false;
    }
    return Exec(QStringLiteral("drop schema if exists %1 cascade").arg(FSchema)) &&
           Exec(QStringLiteral("create schema %1").arg(FSchema)) &&
           Exec(QStringLiteral("set search_path = %1").arg(FSchema));
  }

  bool Fill(int Rows) {
    return Exec(QStringLiteral("create table otvets (inmess TEXT, otvet TEXT)")) &&
           Exec(QStringLiteral("insert into otvets select 'вопрос ' || g, 'ответ на вопрос ' || g "
                               "from generate_series(0, %1) g")
                    .arg(Rows - 1)) &&
           Exec(QStringLiteral("create index otvets_inmess on otvets (inmess)")) &&
           Exec(QStringLiteral("analyze otvets"));
  }

  bool Exec(const QString& Sql) {
    QSqlQuery Q(QSqlDatabase::database(FName, false));
    if (Q.exec(Sql)) return true;
    std::fprintf(stderr, "server: %s: %s\n", qPrintable(Sql), qPrintable(Q.lastError().text()));
    return false;
  }

  // A bot's [Quillmardb] section, the password in a file of its folder.
  std::string Sections(const QString& Dir, const std::string& Match) const {
    const QString Pw = Dir + QStringLiteral("/db.pw");
    QFile::remove(Pw);
    QFile::copy(FPasswordFile, Pw);
    ::chmod(QFile::encodeName(Pw).constData(), 0600);
    return QStringLiteral(
               "[Quillmardb]\ndriver=QPSQL\nhost=%1\nport=%2\nuser=%3\ndatabase=%4\n"
               "password_file=%5\noptions=\"options='-c search_path=%6'\"\n[answers]\nmatch=%7\n")
        .arg(FAdmin.Host)
        .arg(FAdmin.Port)
        .arg(FAdmin.User, FAdmin.Database, Pw, FSchema, QString::fromStdString(Match))
        .toStdString();
  }

  // Every process of the server: the postmaster and all it started.
  std::vector<int> Pids() {
    std::vector<int> Out;
    QSqlQuery Q(QSqlDatabase::database(FName, false));
    if (!Q.exec(QStringLiteral("select pid from pg_stat_activity"))) return Out;
    while (Q.next()) Out.push_back(Q.value(0).toInt());
    if (!Out.empty()) {
      std::ifstream Stat("/proc/" + std::to_string(Out.front()) + "/stat");
      std::string Line;
      std::getline(Stat, Line);
      const auto Close = Line.rfind(')');
      if (Close != std::string::npos) {
        std::istringstream Rest(Line.substr(Close + 2));
        char State = 0;
        int Parent = 0;
        Rest >> State >> Parent;
        if (Parent > 1) Out.push_back(Parent);
      }
    }
    return Out;
  }

  double CpuNs() {
    double Sum = 0;
    for (const int Pid : Pids()) Sum += mrimbot::CpuNs(ThreadStats(Pid));
    return Sum;
  }

  void Pin(const std::string& Cpus) {
    if (Cpus.empty()) return;
    cpu_set_t Set;
    CPU_ZERO(&Set);
    std::stringstream List(Cpus);
    std::string Cpu;
    while (std::getline(List, Cpu, ',')) CPU_SET(std::strtoul(Cpu.c_str(), nullptr, 10), &Set);
    for (const int Pid : Pids()) sched_setaffinity(Pid, sizeof Set, &Set);
  }

  const TDatabaseSettings& Admin() const { return FAdmin; }
  const QString& Schema() const { return FSchema; }

 private:
  TDatabaseSettings FAdmin;
  QString FPasswordFile;
  QString FName = UniqueConnectionName(QStringLiteral("fleet-admin"));
  QString FSchema;
};

// Runs mrimbot-answers with the settings in Config.
bool RunTool(const QString& Config, const QStringList& Args) {
  QProcess Tool;
  QStringList Env = QProcess::systemEnvironment();
  Env << QStringLiteral("MRIMBOT_CONFIG=") + Config;
  Tool.setEnvironment(Env);
  Tool.start(QString::fromStdString(Program("MRIMBOT_ANSWERS", MRIMBOT_ANSWERS_PATH)), Args);
  if (Tool.waitForFinished(600000) && Tool.exitStatus() == QProcess::NormalExit &&
      Tool.exitCode() == 0)
    return true;
  std::fprintf(stderr, "mrimbot-answers %s: %s\n", qPrintable(Args.join(u' ')),
               Tool.readAllStandardError().constData());
  return false;
}

// --- One bot -----------------------------------------------------------------

struct TRun {
  bool Ok = false;
  double PerSecond = 0, P50Us = 0, MaxUs = 0, SecondUs = 0, CpuUs = 0;
  size_t Faults = 0;
  std::vector<TClock::time_point> FaultAt;
};

class TBot {
 public:
  TBot(std::string Name, const TBenchTexts& Texts, const std::string& Menu)
      : FName(std::move(Name)), FTexts(Texts), FMenu(Menu) {}
  ~TBot() {
    FPusher.reset();
    if (FPid > 0) {
      kill(FPid, SIGTERM);
      for (int I = 0; I < 100 && waitpid(FPid, nullptr, WNOHANG) == 0; ++I) usleep(20000);
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }

  const std::string& Name() const { return FName; }
  int Pid() const { return FPid; }
  QString Dir() const { return FDir.path(); }

  // Reindex: run "mrimbot-answers reindex" on the bot's database first.
  bool Start(const QString& SqliteDb, const std::string& Sections, const std::string& Cpus,
             bool Reindex = false) {
    FMain.AutoHello(30);
    FMain.AutoLogin("bot@mail.ru", "secret", ContactListBody(TFakeContactList{}));
    FMain.AutoMessageStatus(true);
    FMain.SetRecording(false);
    FRedirect.PointTo(FMain.Port());
    if (!FDir.isValid() ||
        !WriteBotFolder(FDir.path(), FRedirect.Port(), SqliteDb, FMenu, Sections))
      return false;
    if (Reindex &&
        !RunTool(FDir.path() + QStringLiteral("/mrimbot.ini"), {QStringLiteral("reindex")}))
      return false;
    FPid = StartBotProcess({Program("MRIMBOT_SERVICE", MRIMBOT_SERVICE_PATH)}, FDir.path(), Cpus);
    if (FPid < 0 || !WaitUntil([this] { return FMain.ReceivedCount(mtLogin) >= 1; }, 30000)) {
      std::fprintf(stderr, "%s did not log in (see %s/program.log)\n", FName.c_str(),
                   qPrintable(FDir.path()));
      return false;
    }
    FPusher = std::make_unique<TPusher>(FMain, FTexts, FMenu);
    FPusher->SetProbeHook([this](const std::string&, const std::string& Text) {
      std::lock_guard Lock(FProbeMutex);
      // Each probe draws the answer, then the menu.
      if (FProbeReplies++ % 2 == 0) FProbeAnswer = Text;
      FProbeWake.notify_all();
    });
    return Run(1000, 64).Ok;  // warms caches and allocators
  }

  TRun Run(size_t Count, size_t Window, int TimeoutMs = 600000, int64_t PaceUs = 0) {
    const double CpuBefore = CpuNs(ThreadStats(FPid));
    const TPusher::TResult R = FPusher->Run(FNext, Count, Window, TimeoutMs, PaceUs);
    const double CpuAfter = CpuNs(ThreadStats(FPid));
    FNext += Count;
    TRun F;
    F.Faults = R.Faults;
    F.FaultAt = R.FaultAt;
    F.Ok = R.Finished && R.PushedAt.size() == Count;
    if (!F.Ok) {
      std::fprintf(stderr, "%s: %zu of %zu answered in time, %zu replies wrong\n", FName.c_str(),
                   R.LastReplyAt.size(), Count, R.Faults);
    }
    if (R.Seconds > 0) F.PerSecond = static_cast<double>(R.LastReplyAt.size()) / R.Seconds;
    const std::vector<double> Us = R.LatenciesUs();
    F.P50Us = Percentile(Us, 0.5);
    std::vector<double> Top = Us;
    std::sort(Top.rbegin(), Top.rend());
    F.MaxUs = Top.empty() ? 0 : Top[0];
    F.SecondUs = Top.size() < 2 ? 0 : Top[1];
    F.CpuUs = (CpuAfter - CpuBefore) / 1000.0 / static_cast<double>(Count);
    return F;
  }

  // Asks Text once (as another sender, beside the load): whether the answer
  // is Expected.
  bool AskOnce(const std::string& Text, const std::string& Expected, int TimeoutMs) {
    std::unique_lock Lock(FProbeMutex);
    const size_t Before = FProbeReplies;
    Lock.unlock();
    FMain.SendMessages(1, "probe@mail.ru", Text, FProbeId++);
    Lock.lock();
    return FProbeWake.wait_for(Lock, std::chrono::milliseconds(TimeoutMs), [&] {
      return FProbeReplies >= Before + 2;
    }) && FProbeAnswer == Expected;
  }

  // Asks Text (as another sender, beside the load) until the answer is
  // Expected; the seconds it took, or -1 after TimeoutMs.
  double Probe(const std::string& Text, const std::string& Expected, int TimeoutMs) {
    const auto Start = TClock::now();
    const auto End = Start + std::chrono::milliseconds(TimeoutMs);
    while (TClock::now() < End) {
      std::unique_lock Lock(FProbeMutex);
      const size_t Before = FProbeReplies;
      Lock.unlock();
      FMain.SendMessages(1, "probe@mail.ru", Text, FProbeId++);
      Lock.lock();
      if (FProbeWake.wait_until(Lock, End, [&] { return FProbeReplies >= Before + 2; }) &&
          FProbeAnswer == Expected)
        return std::chrono::duration<double>(TClock::now() - Start).count();
      Lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }

  // Lines of the bot's log that are warnings or errors (the service's
  // standard error carries the level as "<4>", "<3>").
  size_t WarningLines() const {
    std::ifstream Log(
        QFile::encodeName(FDir.filePath(QStringLiteral("program.log"))).toStdString());
    size_t N = 0;
    for (std::string Line; std::getline(Log, Line);)
      if (Line.rfind("<4>", 0) == 0 || Line.rfind("<3>", 0) == 0) ++N;
    return N;
  }

 private:
  const std::string FName;
  const TBenchTexts& FTexts;
  const std::string& FMenu;
  QTemporaryDir FDir;
  TFakeMainServer FMain;
  TFakeRedirectServer FRedirect;
  std::unique_ptr<TPusher> FPusher;
  int FPid = -1;
  uint64_t FNext = 0;
  std::mutex FProbeMutex;
  std::condition_variable FProbeWake;
  size_t FProbeReplies = 0;
  std::string FProbeAnswer;
  uint32_t FProbeId = 0x40000000;
};

// --- The operator's change -----------------------------------------------------

// Adds Count rows in one go, by SQL or by mrimbot-answers import (run with
// the first bot's settings); the question and answer of the last one.
bool AddRows(TServer& Server, const TOptions& O, const QString& Tag, const QString& ToolConfig,
             std::string& Question, std::string& Answer) {
  std::vector<TAnswerRow> Rows;
  for (size_t I = 0; I < O.Changes; ++I)
    Rows.emplace_back(QStringLiteral("новый вопрос %1 номер %2").arg(Tag).arg(I),
                      QStringLiteral("новый ответ %1 номер %2").arg(Tag).arg(I));
  Question = ToCp1251(Rows.back().first);
  Answer = ToCp1251(Rows.back().second);
  if (!O.Import) {
    QStringList Values;
    for (const auto& [In, Out] : Rows) Values << QStringLiteral("('%1', '%2')").arg(In, Out);
    return Server.Exec(QStringLiteral("insert into otvets values %1").arg(Values.join(u',')));
  }
  QTemporaryDir Dir;
  const QString Csv = Dir.filePath(QStringLiteral("new.csv"));
  QFile F(Csv);
  if (!F.open(QIODevice::WriteOnly)) return false;
  F.write(FormatAnswersCsv(Rows).toUtf8());
  F.close();
  return RunTool(ToolConfig, {QStringLiteral("import"), Csv});
}

// The same rows added to the SQLite file by a connection of another program.
bool AddSqliteRows(const QString& Path, const TOptions& O, const QString& Tag,
                   std::string& Question, std::string& Answer) {
  const QString Name = UniqueConnectionName(QStringLiteral("fleet-sqlite-writer"));
  bool Ok = false;
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
    Db.setDatabaseName(Path);
    if (Db.open() && Db.transaction()) {
      QSqlQuery Q(Db);
      Ok = Q.prepare(QStringLiteral("insert into otvets (inmess, otvet) values (?, ?)"));
      for (size_t I = 0; Ok && I < O.Changes; ++I) {
        Q.addBindValue(QStringLiteral("новый вопрос %1 номер %2").arg(Tag).arg(I));
        Q.addBindValue(QStringLiteral("новый ответ %1 номер %2").arg(Tag).arg(I));
        Ok = Q.exec();
      }
      Ok = Ok && Db.commit();
      if (!Ok) std::fprintf(stderr, "sqlite change: %s\n", qPrintable(Q.lastError().text()));
    }
  }
  QSqlDatabase::removeDatabase(Name);
  Question = ToCp1251(QStringLiteral("новый вопрос %1 номер %2").arg(Tag).arg(O.Changes - 1));
  Answer = ToCp1251(QStringLiteral("новый ответ %1 номер %2").arg(Tag).arg(O.Changes - 1));
  return Ok;
}

// A form of Question the normalized stages answer and the exact one does not.
std::string Normalized(const std::string& Question) {
  return ToCp1251(FromCp1251(Question).toUpper() + QStringLiteral("?"));
}

// A form of an added row's question in other word forms: only the full-text
// stage answers it.
std::string OtherForms(const std::string& Question) {
  return ToCp1251(FromCp1251(Question)
                      .replace(QStringLiteral("новый вопрос"), QStringLiteral("новые вопросы"))
                      .replace(QStringLiteral("номер"), QStringLiteral("с номером")));
}

// --- The run -------------------------------------------------------------------

int RunFleet(const TOptions& O) {
  TServer Server;
  if (!Server.Open("fleet_" + std::to_string(getpid())) || !Server.Fill(O.Rows)) return 1;
  QTemporaryDir Shared;
  const QString Sqlite = Shared.filePath(QStringLiteral("answers.sqlite"));
  if (!FillAnswers(Sqlite, O.Rows)) return 1;
  const TBenchTexts Texts(O.Rows);
  const std::string Menu = BenchMenuText();

  TBot Lite("sqlite", Texts, Menu);
  const bool Index = O.Match != "exact";
  if (!Lite.Start(Sqlite,
                  Index ? "[Quillmardb]\ndatabase=" + Sqlite.toStdString() +
                              "\n[answers]\nmatch=" + O.Match + "\n"
                        : std::string(),
                  O.Cpus, Index))
    return 1;
  std::vector<std::unique_ptr<TBot>> Fleet;
  for (size_t I = 0; I < O.Bots; ++I) {
    Fleet.push_back(std::make_unique<TBot>("pg" + std::to_string(I + 1), Texts, Menu));
    if (!Fleet.back()->Start(Sqlite, Server.Sections(Fleet.back()->Dir(), O.Match), O.Cpus,
                             Index && I == 0))
      return 1;
  }
  TBot Exact("pg-exact", Texts, Menu);
  if (O.Exact && !Exact.Start(Sqlite, Server.Sections(Exact.Dir(), "exact"), O.Cpus)) return 1;
  Server.Pin(O.ServerCpus);
  const QString ToolConfig = Fleet.front()->Dir() + QStringLiteral("/mrimbot.ini");

  std::printf(
      "fleet: %zu bots on one PostgreSQL, match = %s, %d rows, %zu in flight, %zu per run, "
      "%zu per latency run, %zu rounds, changes: %zu rows by %s%s%s%s%s\n",
      O.Bots, O.Match.c_str(), O.Rows, O.Window, O.Phase, O.Latency, O.Rounds, O.Changes,
      O.Import ? "mrimbot-answers import" : "SQL", O.Cpus.empty() ? "" : ", bots on CPUs ",
      O.Cpus.c_str(), O.ServerCpus.empty() ? "" : ", server on CPUs ", O.ServerCpus.c_str());
  std::fflush(stdout);

  std::vector<double> StoredKept, DriverCores, BotCores, ServerCores, LiteSeen, LiteWorst, LiteRate,
      LiteP50, PgRate, PgP50, PgCpu, Aggregate, PerBot, Worst, ServerUs, RatioRate, RatioP50,
      RatioFleet, Seen, Faults, LiteSeenFull, SeenFull, ExactRate, RatioExact;
  for (size_t Round = 0; Round < O.Rounds; ++Round) {
    for (size_t Step = 0; Step < 3; ++Step) {
      switch ((Round + Step) % 3) {
        case 0: {
          // Another program adds rows to the file while the bot answers.
          double Took = -1, TookFull = -1;
          std::thread Change([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::string Question, Answer;
            if (AddSqliteRows(Sqlite, O, QStringLiteral("s%1").arg(Round), Question, Answer))
              Took =
                  Lite.Probe(O.Match == "exact" ? Question : Normalized(Question), Answer, 30000);
            // Then in other word forms: the seconds from the change's end.
            if (Took >= 0 && O.Match == "smart") {
              const double More = Lite.Probe(OtherForms(Question), Answer, 30000);
              TookFull = More < 0 ? -1 : Took + More;
            }
          });
          const TRun T = Lite.Run(O.Phase, O.Window);
          Change.join();
          const TRun L = Lite.Run(O.Latency, 1);
          if (!T.Ok || !L.Ok) return 1;
          LiteRate.push_back(T.PerSecond);
          LiteP50.push_back(L.P50Us);
          LiteSeen.push_back(Took);
          LiteSeenFull.push_back(TookFull);
          LiteWorst.push_back(T.MaxUs / 1000.0);
          break;
        }
        case 1: {
          // The exact bot by turns before and after the first.
          TRun X;
          if (O.Exact && Round % 2 == 0) X = Exact.Run(O.Phase, O.Window);
          const TRun T = Fleet.front()->Run(O.Phase, O.Window),
                     L = Fleet.front()->Run(O.Latency, 1);
          if (O.Exact && Round % 2 == 1) X = Exact.Run(O.Phase, O.Window);
          if (!T.Ok || !L.Ok || (O.Exact && !X.Ok)) return 1;
          PgRate.push_back(T.PerSecond);
          PgP50.push_back(L.P50Us);
          PgCpu.push_back(T.CpuUs);
          if (O.Exact) {
            ExactRate.push_back(X.PerSecond);
            RatioExact.push_back(T.PerSecond / X.PerSecond);
          }
          break;
        }
        default: {
          std::vector<TRun> Runs(Fleet.size());
          const double CpuBefore = Server.CpuNs();
          // The bench's own servers and drivers share the machine with the
          // bots: how many cores they kept busy says whether they limit it.
          const double DriverBefore = CpuNs(ThreadStats(getpid()));
          double BotsBefore = 0;
          for (auto& B : Fleet) BotsBefore += CpuNs(ThreadStats(B->Pid()));
          const auto Start = TClock::now();
          std::vector<TClock::time_point> Ends(Fleet.size(), Start);
          std::vector<std::thread> Threads;
          for (size_t B = 0; B < Fleet.size(); ++B)
            Threads.emplace_back([&, B] {
              Runs[B] = Fleet[B]->Run(O.Phase, O.Window);
              Ends[B] = TClock::now();
            });
          // The operator's change while the load runs, then every bot asked
          // for its last row until it answers.
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          // Meanwhile every bot is asked a stored row in the form the
          // change is probed in, again and again: how many it still answers.
          std::atomic<bool> Adding{true};
          std::atomic<int> Kept{0}, Asked{0};
          std::vector<std::thread> Checkers;
          for (size_t B = 0; B < Fleet.size(); ++B)
            Checkers.emplace_back([&, B] {
              const std::string Stored = Texts.Question + std::to_string(B + 1);
              const std::string Form = O.Match == "exact" ? Stored : Normalized(Stored);
              const std::string Expected = Texts.Answer + std::to_string(B + 1);
              while (Adding) {
                ++Asked;
                if (Fleet[B]->AskOnce(Form, Expected, 5000)) ++Kept;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
            });
          std::string Question, Answer;
          const bool Added =
              AddRows(Server, O, QStringLiteral("r%1").arg(Round), ToolConfig, Question, Answer);
          Adding = false;
          for (std::thread& T : Checkers) T.join();
          StoredKept.push_back(Asked > 0 ? 100.0 * Kept / Asked : -1);
          const std::string Ask = O.Match == "exact" ? Question : Normalized(Question);
          std::vector<double> Took(Fleet.size(), -1);
          std::vector<std::thread> Probes;
          for (size_t B = 0; Added && B < Fleet.size(); ++B)
            Probes.emplace_back([&, B] { Took[B] = Fleet[B]->Probe(Ask, Answer, 30000); });
          for (std::thread& T : Probes) T.join();
          // -1: some bot never answered it.
          const auto SlowestOf = [](const std::vector<double>& Each) {
            return *std::min_element(Each.begin(), Each.end()) < 0
                       ? -1
                       : *std::max_element(Each.begin(), Each.end());
          };
          const double Slowest = SlowestOf(Took);
          if (O.Match == "smart") {
            // Then in other word forms, through the full text: the seconds
            // from the change's end.
            std::vector<double> Full(Fleet.size(), -1);
            Probes.clear();
            for (size_t B = 0; Added && B < Fleet.size(); ++B)
              Probes.emplace_back([&, B] {
                const double More =
                    Took[B] < 0 ? -1 : Fleet[B]->Probe(OtherForms(Question), Answer, 30000);
                Full[B] = More < 0 ? -1 : Took[B] + More;
              });
            for (std::thread& T : Probes) T.join();
            SeenFull.push_back(SlowestOf(Full));
          }
          for (std::thread& T : Threads) T.join();
          const double Seconds =
              std::chrono::duration<double>(*std::max_element(Ends.begin(), Ends.end()) - Start)
                  .count();
          const double ServerNs = Server.CpuNs() - CpuBefore;
          const double DriverNs = mrimbot::CpuNs(ThreadStats(getpid())) - DriverBefore;
          double BotsNs = -BotsBefore;
          for (auto& B : Fleet) BotsNs += mrimbot::CpuNs(ThreadStats(B->Pid()));
          DriverCores.push_back(DriverNs / 1e9 / Seconds);
          BotCores.push_back(BotsNs / 1e9 / Seconds);
          ServerCores.push_back(ServerNs / 1e9 / Seconds);
          double Total = 0, Max = 0, Wrong = 0;
          for (const TRun& R : Runs) {
            if (!R.Ok) return 1;
            PerBot.push_back(R.PerSecond);
            Total += static_cast<double>(O.Phase);
            Max = std::max(Max, R.MaxUs);
            Wrong += static_cast<double>(R.Faults);
          }
          Aggregate.push_back(Total / Seconds);
          Worst.push_back(Max / 1000.0);
          ServerUs.push_back(ServerNs / 1000.0 / Total);
          Seen.push_back(Slowest);
          Faults.push_back(Wrong);
          break;
        }
      }
    }
    RatioRate.push_back(PgRate.back() / LiteRate.back());
    RatioP50.push_back(PgP50.back() / LiteP50.back());
    RatioFleet.push_back(Aggregate.back() / PgRate.back());
    std::printf("round %zu done\n", Round + 1);
    std::fflush(stdout);
  }

  std::printf("\nmedian [min - max] of %zu rounds\n", O.Rounds);
  std::printf("  %-44s %s\n", "sqlite, one bot, msg/s", Show(LiteRate, 0).c_str());
  std::printf("  %-44s %s\n", "sqlite, one bot, p50 at 1, us", Show(LiteP50, 1).c_str());
  std::printf("  %-44s %s\n", "sqlite, change answered after, s", Show(LiteSeen, 2).c_str());
  if (O.Match == "smart")
    std::printf("  %-44s %s\n", "sqlite, change in other forms answered after, s",
                Show(LiteSeenFull, 2).c_str());
  std::printf("  %-44s %s\n", "sqlite, worst reply during the change, ms",
              Show(LiteWorst, 1).c_str());
  std::printf("  %-44s %s\n", "pg, one bot, msg/s", Show(PgRate, 0).c_str());
  std::printf("  %-44s %s\n", "pg, one bot, p50 at 1, us", Show(PgP50, 1).c_str());
  std::printf("  %-44s %s\n", "pg, one bot, bot CPU us/msg", Show(PgCpu, 1).c_str());
  if (O.Exact)
    std::printf("  %-44s %s\n", "pg, one exact bot beside it, msg/s", Show(ExactRate, 0).c_str());
  std::printf("  %-44s %s\n", "fleet, aggregate msg/s", Show(Aggregate, 0).c_str());
  std::printf("  %-44s %s\n", "fleet, per bot msg/s (all bots, all rounds)",
              Show(PerBot, 0).c_str());
  std::printf("  %-44s %s\n", "fleet, worst reply during the change, ms", Show(Worst, 1).c_str());
  std::printf("  %-44s %s\n", "fleet, stored rows answered during the change, %",
              Show(StoredKept, 1).c_str());
  std::printf("  %-44s %s\n", "fleet, cores busy: bots", Show(BotCores, 2).c_str());
  std::printf("  %-44s %s\n", "fleet, cores busy: server", Show(ServerCores, 2).c_str());
  std::printf("  %-44s %s\n", "fleet, cores busy: this bench (servers, drivers)",
              Show(DriverCores, 2).c_str());
  std::printf("  %-44s %s\n", "fleet, wrong or empty replies", Show(Faults, 0).c_str());
  std::printf("  %-44s %s\n", "fleet, change answered by every bot after, s",
              Show(Seen, 2).c_str());
  if (O.Match == "smart")
    std::printf("  %-44s %s\n", "fleet, in other forms by every bot after, s",
                Show(SeenFull, 2).c_str());
  std::printf("\ngoals, same-round ratios\n");
  if (O.Exact) Verdict("pg one bot / pg exact bot, msg/s", RatioExact, 2, 0.3, true);
  Verdict("pg / sqlite, one bot, msg/s", RatioRate, 2, 0.5, true);
  Verdict("pg / sqlite, one bot, p50 at 1", RatioP50, 2, 1.5, false);
  Verdict("fleet aggregate / one pg bot", RatioFleet, 2, 5, true);
  Verdict("server CPU per answered message, us", ServerUs, 1, 15, false);
  std::fflush(stdout);

  if (O.Freeze == 0) return 0;
  // The server stopped outright under load: every process of it.
  std::vector<size_t> WarningsBefore;
  for (auto& B : Fleet) WarningsBefore.push_back(B->WarningLines());
  std::vector<TRun> Runs(Fleet.size());
  std::vector<std::thread> Threads;
  // 100 messages a second per bot, from a second before to ten after.
  const size_t Count = 100 * (O.Freeze + 11);
  for (size_t B = 0; B < Fleet.size(); ++B)
    Threads.emplace_back([&, B] { Runs[B] = Fleet[B]->Run(Count, 1, 600000, 10000); });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::vector<int> Pids = Server.Pids();
  for (const int Pid : Pids) kill(Pid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::seconds(O.Freeze));
  for (const int Pid : Pids) kill(Pid, SIGCONT);
  const auto Thawed = TClock::now();
  for (std::thread& T : Threads) T.join();
  std::printf("\nserver stopped for %zu s under load (100 msg/s per bot, one in flight)\n",
              O.Freeze);
  std::vector<double> Warnings, Missing, Empty, Longest, Next, Resumed;
  for (size_t B = 0; B < Fleet.size(); ++B) {
    const auto& F = Runs[B].FaultAt;
    Resumed.push_back(F.empty() ? 0 : std::chrono::duration<double>(F.back() - Thawed).count());
    Longest.push_back(Runs[B].MaxUs / 1000.0);
    Next.push_back(Runs[B].SecondUs / 1000.0);
    Warnings.push_back(static_cast<double>(Fleet[B]->WarningLines() - WarningsBefore[B]));
    Missing.push_back(Runs[B].Ok ? 0 : 1);
    Empty.push_back(static_cast<double>(Runs[B].Faults));
  }
  std::printf("  %-44s %s\n", "warning lines per bot", Show(Warnings, 0).c_str());
  std::printf("  %-44s %s\n", "bots with a message unanswered", Show(Missing, 0).c_str());
  std::printf("  %-44s %s\n", "empty (or wrong) answers per bot", Show(Empty, 0).c_str());
  // One message in flight: a reply's wait is the bot's longest stop.
  std::printf("  %-44s %s\n", "last empty answer after the return, s", Show(Resumed, 2).c_str());
  std::printf("  %-44s %s\n", "longest reply per bot, ms", Show(Longest, 0).c_str());
  std::printf("  %-44s %s\n", "second longest reply per bot, ms", Show(Next, 0).c_str());
  Verdict("warning lines per bot for the outage", Warnings, 0, 4, false);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions Options;
  if (!ParseOptions(argc, argv, Options)) return 2;
  signal(SIGPIPE, SIG_IGN);
  QCoreApplication App(argc, argv);
  return RunFleet(Options);
}
