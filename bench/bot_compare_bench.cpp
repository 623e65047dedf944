// Side by side on one loopback driver: the minimal responder (bench/
// minimal_responder.cpp: one header read, one body read, one send per reply
// packet), mrimbot-service, and the window program (TForm1 in its offscreen
// Qt Widgets window, started by this program in a child process and signed
// in with Button3Click). Each runs in its own process and working
// directory, with the same answers table, menu and message mix (half the
// texts asking what the table holds), against its own pair of fake servers
// here, which report each reply's delivery as a real server does.
//
// Rounds alternate the order of the three. Per round and program:
//   messages/s, p99 from push to last reply and CPU per message with
//   --window messages in flight; p50 / p99 with one in flight.
// Then, signed in and idle, all three at once for --idle seconds per round:
// share of a core and wake-ups per second (per thread, to see what wakes).
// Prints medians with [min - max] and the ratios against the responder of
// the same round. Build Release.
//
//   bot_compare_bench [--rows=N] [--phase=N] [--latency=N] [--window=N] [--rounds=N]
//                     [--idle=SECONDS] [--cpus=LIST] [--focus=CONTROL] [--page=INDEX]
//                     [--match=smart] [--in-memory=N]
//
// --match=smart builds the answers index beside the table and runs the
// service and the window a second time each with [answers] match = smart,
// in the same rounds: their figures and resident memory against the same
// program in exact mode. --in-memory sets their [answers]
// in_memory_questions (0: the index read from the database per message).
//
// --page puts a page of the window in front for the whole run (2: the
// request log, as an operator watching the bot has it); by default the
// start page is.
//
// Run it under xvfb-run for the window to be a real X client (idle
// figures); without a display it is offscreen.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/files/cp1251.h"
#include "app/matching/answer_index.h"
#include "app/matching/fts5_tokenizer.h"
#include "bench/support/bench_args.h"
#include "bench/support/bench_figures.h"
#include "bench/support/bot_process.h"
#include "bench/support/load_driver.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/wait_until.h"

namespace {

using namespace mrimbot;

struct TOptions {
  int Rows = 100000;
  size_t Phase = 10000;
  size_t Latency = 5000;
  size_t Window = 64;
  size_t Rounds = 5;
  size_t Idle = 10;      // seconds per idle round; 0: no idle figures
  std::string Cpus;      // e.g. "2,3": the bots run there
  std::string Focus;     // the window's control with the focus, by name
  std::string Page;      // the window's page in front, by index
  bool Smart = false;    // also the service and the window in smart mode
  std::string InMemory;  // their in_memory_questions; empty: the default
};

bool ParseOptions(int argc, char** argv, TOptions& O) {
  for (int I = 1; I < argc; ++I) {
    size_t Rows = 0;
    if (ParseSizeOption(argv[I], "--rows", Rows, 1, 99999999)) {
      O.Rows = static_cast<int>(Rows);
      continue;
    }
    if (std::strncmp(argv[I], "--cpus=", 7) == 0) {
      O.Cpus = argv[I] + 7;
      continue;
    }
    if (std::strncmp(argv[I], "--focus=", 8) == 0) {
      O.Focus = argv[I] + 8;
      continue;
    }
    if (std::strncmp(argv[I], "--page=", 7) == 0) {
      O.Page = argv[I] + 7;
      continue;
    }
    if (std::strncmp(argv[I], "--in-memory=", 12) == 0) {
      O.InMemory = argv[I] + 12;
      continue;
    }
    if (std::strcmp(argv[I], "--match=smart") == 0) {
      O.Smart = true;
      continue;
    }
    if (ParseSizeOption(argv[I], "--phase", O.Phase) ||
        ParseSizeOption(argv[I], "--latency", O.Latency) ||
        ParseSizeOption(argv[I], "--window", O.Window) ||
        ParseSizeOption(argv[I], "--rounds", O.Rounds) ||
        ParseSizeOption(argv[I], "--idle", O.Idle))
      continue;
    std::fprintf(stderr,
                 "usage: %s [--rows=N] [--phase=N] [--latency=N] [--window=N] [--rounds=N] "
                 "[--idle=SECONDS] [--cpus=LIST] [--focus=CONTROL] [--page=INDEX] "
                 "[--match=smart] [--in-memory=N]\n",
                 argv[0]);
    return false;
  }
  O.Phase = std::max<size_t>(O.Phase, 1);
  O.Latency = std::max<size_t>(O.Latency, 1);
  O.Window = std::max<size_t>(O.Window, 1);
  O.Rounds = std::max<size_t>(O.Rounds, 1);
  return true;
}

// The answers index beside the table, as "mrimbot-answers reindex" builds it.
bool IndexAnswers(const QString& Db) {
  const QString Name = QStringLiteral("bench-index");
  bool Ok = false;
  QString Error;
  {
    QSqlDatabase D = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
    D.setDatabaseName(Db);
    qint64 Questions = 0;
    Ok = D.open() && RegisterStemmingTokenizer(D, Error) && RebuildAnswerIndex(D, Questions, Error);
  }
  QSqlDatabase::removeDatabase(Name);
  if (!Ok) std::fprintf(stderr, "answers index: %s\n", qPrintable(Error));
  return Ok;
}

// --- One program under test --------------------------------------------------

struct TRunFigures {
  double PerSecond = 0;
  double LoadedP99Us = 0;
  double CpuUsPerMessage = 0;
  double P50Us = 0;
  double P99Us = 0;
  double RssMiB = 0;  // after the round
};

class TProgram {
 public:
  TProgram(std::string Name, const QString& AnswersDb, const TBenchTexts& Texts,
           const std::string& Menu, std::string Sections = {})
      : FName(std::move(Name)),
        FDb(AnswersDb),
        FTexts(Texts),
        FMenu(Menu),
        FSections(std::move(Sections)) {}
  ~TProgram() {
    if (FPid > 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, nullptr, 0);
    }
  }

  const std::string& Name() const { return FName; }
  int Pid() const { return FPid; }

  // Starts the program as Argv (its working directory prepared here) and
  // waits until it has logged in.
  bool Start(std::vector<std::string> Argv, const std::string& Cpus) {
    if (!FDir.isValid() || !FMain.IsListening() || !FRedirect.IsListening()) return false;
    FMain.AutoHello(30);
    FMain.AutoLogin("bot@mail.ru", "secret", ContactListBody(TFakeContactList{}));
    FMain.AutoMessageStatus(true);
    FMain.SetRecording(false);
    FRedirect.PointTo(FMain.Port());
    if (!WriteBotFolder(FDir.path(), FRedirect.Port(), FDb, FMenu, FSections)) return false;
    for (std::string& A : Argv) {
      if (A == "{redirect-port}") A = std::to_string(FRedirect.Port());
      if (A == "{db}") A = FDb.toStdString();
    }
    FPid = StartBotProcess(std::move(Argv), FDir.path(), Cpus);
    if (FPid < 0) return false;
    if (!WaitUntil([this] { return FMain.ReceivedCount(mtLogin) >= 1; }, 30000)) {
      std::fprintf(stderr, "%s did not log in (see %s/program.log)\n", FName.c_str(),
                   qPrintable(FDir.path()));
      return false;
    }
    FPusher = std::make_unique<TPusher>(FMain, FTexts, FMenu);
    double Ignored = 0;
    return Throughput(1000, 64, Ignored, Ignored, Ignored);  // warms caches and allocators
  }

  bool Measure(const TOptions& O, TRunFigures& F) {
    const bool Ok = Throughput(O.Phase, O.Window, F.PerSecond, F.LoadedP99Us, F.CpuUsPerMessage) &&
                    Latency(O.Latency, F.P50Us, F.P99Us);
    F.RssMiB = static_cast<double>(RssKb(FPid)) / 1024.0;
    return Ok;
  }

 private:
  bool Throughput(size_t Count, size_t Window, double& PerSecond, double& P99, double& CpuUs) {
    const double CpuBefore = CpuNs(ThreadStats(FPid));
    const TPusher::TResult R = FPusher->Run(FNext, Count, Window, 600000);
    const double CpuAfter = CpuNs(ThreadStats(FPid));
    FNext += Count;
    if (!Check(R, Count)) return false;
    PerSecond = static_cast<double>(Count) / R.Seconds;
    P99 = Percentile(R.LatenciesUs(), 0.99);
    CpuUs = (CpuAfter - CpuBefore) / 1000.0 / static_cast<double>(Count);
    return true;
  }

  bool Latency(size_t Count, double& P50, double& P99) {
    const TPusher::TResult R = FPusher->Run(FNext, Count, 1, 600000);
    FNext += Count;
    if (!Check(R, Count)) return false;
    const std::vector<double> Us = R.LatenciesUs();
    P50 = Percentile(Us, 0.50);
    P99 = Percentile(Us, 0.99);
    return true;
  }

  bool Check(const TPusher::TResult& R, size_t Count) const {
    if (!R.Finished || R.Faults != 0 || R.PushedAt.size() != Count) {
      std::fprintf(stderr, "%s: %zu of %zu answered in time, %zu replies missing or wrong\n",
                   FName.c_str(), R.LastReplyAt.size(), Count, R.Faults);
      return false;
    }
    return true;
  }

  const std::string FName;
  const QString FDb;
  const TBenchTexts& FTexts;
  const std::string& FMenu;
  const std::string FSections;
  QTemporaryDir FDir;
  TFakeMainServer FMain;
  TFakeRedirectServer FRedirect;
  std::unique_ptr<TPusher> FPusher;
  int FPid = -1;
  uint64_t FNext = 0;
};

int RunCompare(const TOptions& O, const std::string& Self) {
  QTemporaryDir Shared;
  if (!Shared.isValid()) return 1;
  const QString Db = Shared.filePath(QStringLiteral("answers.sqlite"));
  if (!FillAnswers(Db, O.Rows)) return 1;
  if (O.Smart && !IndexAnswers(Db)) return 1;
  const TBenchTexts Texts(O.Rows);
  const std::string Menu = BenchMenuText();

  std::vector<std::unique_ptr<TProgram>> Programs;
  Programs.push_back(std::make_unique<TProgram>("responder", Db, Texts, Menu));
  Programs.push_back(std::make_unique<TProgram>("service", Db, Texts, Menu));
  Programs.push_back(std::make_unique<TProgram>("window", Db, Texts, Menu));
  std::vector<std::vector<std::string>> Argvs = {
      {MRIMBOT_RESPONDER_PATH, "{redirect-port}", "bot@mail.ru", "secret", "{db}", "menu.bmf"},
      {MRIMBOT_SERVICE_PATH},
      {Self, "--serve-window", O.Focus, O.Page},
  };
  if (O.Smart) {
    const std::string Sections =
        "[Quillmardb]\ndatabase=" + Db.toStdString() + "\n[answers]\nmatch=smart\n" +
        (O.InMemory.empty() ? std::string() : "in_memory_questions=" + O.InMemory + "\n");
    Programs.push_back(std::make_unique<TProgram>("svc-smart", Db, Texts, Menu, Sections));
    Programs.push_back(std::make_unique<TProgram>("win-smart", Db, Texts, Menu, Sections));
    Argvs.push_back(Argvs[1]);
    Argvs.push_back(Argvs[2]);
  }
  for (size_t I = 0; I < Programs.size(); ++I)
    if (!Programs[I]->Start(Argvs[I], O.Cpus)) return 1;

  std::printf(
      "bot comparison: %d answer rows, %zu in flight, %zu per throughput run, %zu per "
      "latency run, %zu rounds%s%s%s%s\n",
      O.Rows, O.Window, O.Phase, O.Latency, O.Rounds, O.Cpus.empty() ? "" : ", bots on CPUs ",
      O.Cpus.c_str(), O.Page.empty() ? "" : ", window on page ", O.Page.c_str());
  std::fflush(stdout);

  // Figures[program][round].
  std::vector<std::vector<TRunFigures>> Figures(Programs.size());
  for (size_t Round = 0; Round < O.Rounds; ++Round)
    for (size_t K = 0; K < Programs.size(); ++K) {
      const size_t P = (Round + K) % Programs.size();
      TRunFigures F;
      if (!Programs[P]->Measure(O, F)) return 1;
      Figures[P].push_back(F);
    }

  const auto Column = [&](size_t P, double TRunFigures::*Field) {
    std::vector<double> V;
    for (const TRunFigures& F : Figures[P]) V.push_back(F.*Field);
    return V;
  };
  // Per round, program P's figure over the reference Ref's (the responder).
  const auto Ratio = [&](size_t P, double TRunFigures::*Field, size_t Ref = 0) {
    std::vector<double> V;
    for (size_t R = 0; R < O.Rounds; ++R)
      V.push_back(Figures[P][R].*Field / Figures[Ref][R].*Field);
    return V;
  };

  std::printf("\nmedian [min - max] of %zu rounds\n", O.Rounds);
  std::printf("%-10s %-30s %-30s %-26s %-26s %-26s %-22s\n", "", "msg/s at 64", "p99 at 64, us",
              "CPU us/msg at 64", "p50 at 1, us", "p99 at 1, us", "RSS, MiB");
  for (size_t P = 0; P < Programs.size(); ++P)
    std::printf("%-10s %-30s %-30s %-26s %-26s %-26s %-22s\n", Programs[P]->Name().c_str(),
                Show(Column(P, &TRunFigures::PerSecond), 0).c_str(),
                Show(Column(P, &TRunFigures::LoadedP99Us), 0).c_str(),
                Show(Column(P, &TRunFigures::CpuUsPerMessage), 1).c_str(),
                Show(Column(P, &TRunFigures::P50Us), 1).c_str(),
                Show(Column(P, &TRunFigures::P99Us), 1).c_str(),
                Show(Column(P, &TRunFigures::RssMiB), 1).c_str());

  std::printf("\ngoals, as ratios against the responder of the same round\n");
  Verdict("1. service / responder, msg/s at 64", Ratio(1, &TRunFigures::PerSecond), 2, 1.0, true);
  Verdict("1. window / responder, msg/s at 64", Ratio(2, &TRunFigures::PerSecond), 2, 0.85, true);
  Verdict("2. service / responder, p50 at 1", Ratio(1, &TRunFigures::P50Us), 2, 1.5, false);
  Verdict("2. service / responder, p99 at 1", Ratio(1, &TRunFigures::P99Us), 2, 2.0, false);
  Verdict("2. window / responder, p50 at 1", Ratio(2, &TRunFigures::P50Us), 2, 1.5, false);
  Verdict("2. window / responder, p99 at 1", Ratio(2, &TRunFigures::P99Us), 2, 2.0, false);
  Verdict("3. window p99 at 64, us", Column(2, &TRunFigures::LoadedP99Us), 0, 2000, false);
  // At 64 in flight a message waits for the 63 before it, so the p99 is
  // bounded by the responder's own on a busy machine.
  std::printf("  %-44s %s\n", "   window / responder, p99 at 64",
              Show(Ratio(2, &TRunFigures::LoadedP99Us), 2).c_str());
  std::printf("  %-44s %s\n", "   window / service, CPU per message",
              Show(Ratio(2, &TRunFigures::CpuUsPerMessage, 1), 2).c_str());
  if (O.Smart) {
    // Smart against exact, program by program, in the same round.
    const auto Extra = [&](size_t P, size_t Ref) {
      std::vector<double> V;
      for (size_t R = 0; R < O.Rounds; ++R)
        V.push_back(Figures[P][R].RssMiB - Figures[Ref][R].RssMiB);
      return V;
    };
    std::printf("\nsmart against exact, same round\n");
    Verdict("service smart / exact, msg/s at 64", Ratio(3, &TRunFigures::PerSecond, 1), 2, 0.6,
            true);
    Verdict("service smart / exact, p50 at 1", Ratio(3, &TRunFigures::P50Us, 1), 2, 1.3, false);
    Verdict("service smart - exact, RSS MiB", Extra(3, 1), 1, 25, false);
    Verdict("window smart / exact, msg/s at 64", Ratio(4, &TRunFigures::PerSecond, 2), 2, 0.6,
            true);
    Verdict("window smart / exact, p50 at 1", Ratio(4, &TRunFigures::P50Us, 2), 2, 1.3, false);
    Verdict("window smart - exact, RSS MiB", Extra(4, 2), 1, 25, false);
    Verdict("window smart p99 at 64, us", Column(4, &TRunFigures::LoadedP99Us), 0, 2000, false);
    std::printf("  %-44s %s\n", "   window smart / exact, p99 at 64",
                Show(Ratio(4, &TRunFigures::LoadedP99Us, 2), 2).c_str());
  }
  std::fflush(stdout);

  if (O.Idle == 0) return 0;
  // All three are idle at once: one period measures each.
  std::printf("\nidle, signed in, %zu s per round\n", O.Idle);
  std::vector<std::vector<double>> Share(Programs.size()), Wakes(Programs.size());
  std::vector<std::map<std::string, std::vector<double>>> PerThread(Programs.size());
  for (size_t Round = 0; Round < O.Rounds; ++Round) {
    WaitUntil([] { return false; }, 1000);  // the last replies' aftermath settles
    std::vector<std::map<int, TThreadStat>> Before;
    for (const auto& P : Programs) Before.push_back(ThreadStats(P->Pid()));
    const auto Start = std::chrono::steady_clock::now();
    WaitUntil([] { return false; }, static_cast<int>(O.Idle * 1000));
    const double Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
    for (size_t P = 0; P < Programs.size(); ++P) {
      const auto After = ThreadStats(Programs[P]->Pid());
      double Cpu = 0, Switches = 0;
      std::map<std::string, double> ByName;
      for (const auto& [Tid, S] : After) {
        const auto It = Before[P].find(Tid);
        const double C = S.CpuNs - (It == Before[P].end() ? 0 : It->second.CpuNs);
        const double W =
            static_cast<double>(S.Switches - (It == Before[P].end() ? 0 : It->second.Switches));
        Cpu += C;
        Switches += W;
        ByName[S.Name] += W / Seconds;
      }
      Share[P].push_back(100.0 * Cpu / 1e9 / Seconds);
      Wakes[P].push_back(Switches / Seconds);
      for (const auto& [Name, W] : ByName) PerThread[P][Name].push_back(W);
    }
  }
  for (size_t P = 0; P < Programs.size(); ++P) {
    std::printf("%-10s %-32s of a core, %-28s wake-ups/s; by thread:", Programs[P]->Name().c_str(),
                Show(Share[P], 4, "%").c_str(), Show(Wakes[P], 1).c_str());
    for (const auto& [Name, W] : PerThread[P])
      std::printf(" %s %.1f", Name.c_str(), Spread(W).Median);
    std::printf("\n");
  }
  Verdict("6. service, % of a core idle", Share[1], 4, 0.02, false);
  Verdict("6. window, % of a core idle", Share[2], 4, 0.02, false);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--serve-window") == 0)
    return ServeWindow(argc, argv, argc >= 3 ? argv[2] : "",
                       argc >= 4 && argv[3][0] != '\0' ? std::atoi(argv[3]) : -1);
  TOptions Options;
  if (!ParseOptions(argc, argv, Options)) return 2;
  signal(SIGPIPE, SIG_IGN);
  char Self[4096] = {};
  if (readlink("/proc/self/exe", Self, sizeof Self - 1) <= 0) return 1;
  QCoreApplication App(argc, argv);
  return RunCompare(Options, Self);
}
