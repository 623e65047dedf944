// What the log pages' crash journal costs and what it keeps, on the service
// as built (a child process, as systemd runs it):
//   throughput  messages/s at 64 in flight with the journal on and off
//               ([files] journal), runs alternated in one run of the bench;
//               medians with their range and the on/off ratio (goal >= 0.90);
//   kills       the service with a periodic save each second, flooded with
//               64 in flight and killed (SIGKILL) at a random moment, then
//               started again, --kills times; at the end the page must hold
//               every answered message once (goal: 0 missing, 0 duplicated).
// Options: --rounds=N (throughput runs per mode), --messages=N (per run),
// --kills=N, --seed=N, --rate=N (the kills' flood, messages/s).
#include <signal.h>
#include <sys/wait.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/files/cp1251.h"
#include "bench/support/bench_args.h"
#include "bench/support/bench_figures.h"
#include "bench/support/bot_process.h"
#include "bench/support/load_driver.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/wait_until.h"

namespace {

using namespace mrimbot;

struct TOptions {
  size_t Rounds = 5;
  size_t Messages = 20000;
  size_t Kills = 100;
  size_t Seed = 1;
  size_t Rate = 20000;  // messages/s of the kills' flood
};

constexpr size_t Window = 64;

// One service and its servers in a working folder of their own.
class TService {
 public:
  TService(const QString& Db, const std::string& Menu, const std::string& Files)
      : FDb(Db), FMenu(Menu), FFiles(Files) {
    FMain.AutoHello(30);
    FMain.AutoLogin("bot@mail.ru", "secret", ContactListBody(TFakeContactList{}));
    FMain.AutoMessageStatus(true);
    FMain.SetRecording(false);
    FRedirect.PointTo(FMain.Port());
  }
  ~TService() { Kill(); }

  QString Folder() const { return FDir.path(); }
  TFakeMainServer& Main() { return FMain; }

  // A fresh folder's files; the [files] section as given.
  bool Prepare() {
    if (!FDir.isValid() || !WriteBotFolder(FDir.path(), FRedirect.Port(), FDb, FMenu)) return false;
    QFile F(FDir.filePath(QStringLiteral("mrimbot.ini")));
    if (!F.open(QIODevice::ReadOnly)) return false;
    QByteArray Ini = F.readAll();
    F.close();
    Ini.replace("[files]\nautosave_seconds=0\n", QByteArray::fromStdString("[files]\n" + FFiles));
    return F.open(QIODevice::WriteOnly | QIODevice::Truncate) && F.write(Ini) == Ini.size();
  }

  bool Start() {
    const size_t Logins = FMain.ReceivedCount(mtLogin);
    FPid = StartBotProcess({MRIMBOT_SERVICE_PATH}, FDir.path());
    if (FPid > 0 && WaitUntil([&] { return FMain.ReceivedCount(mtLogin) > Logins; }, 30000))
      return true;
    std::fprintf(stderr, "the service did not sign in (see %s/program.log)\n",
                 qPrintable(FDir.path()));
    return false;
  }
  int Pid() const { return FPid; }
  void Kill() { End(SIGKILL); }
  bool Stop() { return End(SIGTERM) == 0; }

 private:
  int End(int Signal) {
    if (FPid <= 0) return -1;
    kill(FPid, Signal);
    int Status = 0;
    waitpid(FPid, &Status, 0);
    FPid = -1;
    FMain.WaitForDisconnect(10000);
    return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
  }

  QString FDb;
  std::string FMenu;
  std::string FFiles;
  QTemporaryDir FDir;
  TFakeMainServer FMain;
  TFakeRedirectServer FRedirect;
  int FPid = -1;
};

// --- Throughput -----------------------------------------------------------

bool Throughput(const TOptions& O, const QString& Db, const TBenchTexts& Texts,
                const std::string& Menu) {
  TService On(Db, Menu, "autosave_seconds=60\njournal=on\n");
  TService Off(Db, Menu, "autosave_seconds=60\njournal=off\n");
  TService* Services[] = {&On, &Off};
  std::vector<std::unique_ptr<TPusher>> Pushers;
  for (TService* S : Services) {
    if (!S->Prepare() || !S->Start()) return false;
    Pushers.push_back(std::make_unique<TPusher>(S->Main(), Texts, Menu));
    Pushers.back()->Run(0, 1000, Window, 600000);  // warms caches and allocators
  }
  std::vector<double> PerSecond[2];
  std::vector<double> Cpu[2];  // the service's CPU time per message, us
  std::vector<double> Ratio;
  uint64_t Next = 1000;
  for (size_t Round = 0; Round < O.Rounds; ++Round) {
    double Figure[2] = {};
    for (size_t K = 0; K < 2; ++K) {
      const size_t I = (Round + K) % 2;  // alternate which goes first
      const double CpuBefore = CpuNs(ThreadStats(Services[I]->Pid()));
      const TPusher::TResult R = Pushers[I]->Run(Next, O.Messages, Window, 600000);
      Cpu[I].push_back((CpuNs(ThreadStats(Services[I]->Pid())) - CpuBefore) / 1000.0 /
                       static_cast<double>(O.Messages));
      if (!R.Finished || R.Faults != 0) {
        std::fprintf(stderr, "journal %s: a run did not finish\n", I == 0 ? "on" : "off");
        return false;
      }
      Figure[I] = static_cast<double>(O.Messages) / R.Seconds;
      PerSecond[I].push_back(Figure[I]);
    }
    Next += O.Messages;
    Ratio.push_back(Figure[0] / Figure[1]);
  }
  std::printf("throughput at %zu in flight, %zu messages per run, %zu rounds\n", Window, O.Messages,
              O.Rounds);
  std::printf("  journal on   %s msg/s\n", Show(PerSecond[0], 0).c_str());
  std::printf("  journal off  %s msg/s\n", Show(PerSecond[1], 0).c_str());
  Verdict("on / off (same round)", Ratio, 3, 0.90, true);
  std::printf("  service CPU per message: on %s, off %s\n", Show(Cpu[0], 2, " us").c_str(),
              Show(Cpu[1], 2, " us").c_str());
  return true;
}

// --- Kills ------------------------------------------------------------------

// Pushes numbered messages with Window in flight at Rate messages/s at most,
// from a thread of its own; each message's second reply (the menu) marks it
// answered, and replies come in order.
class TFlood {
 public:
  explicit TFlood(TFakeMainServer& Main) : FMain(Main) {
    FMain.SetMessageCallback([this](const std::string&, const std::string&) {
      if (++FReplies % 2 == 0) ++FAnswered;
    });
  }
  ~TFlood() {
    Stop();
    FMain.SetMessageCallback({});
  }

  void Start(uint64_t First, double Rate) {
    FFirst = FNext = First;
    FReplies = FAnswered = 0;
    FOn = true;
    FThread = std::thread([this, Rate] {
      const auto Begin = std::chrono::steady_clock::now();
      while (FOn) {
        const double Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - Begin).count();
        const uint64_t Pushed = FNext - FFirst;
        if (Pushed - FAnswered < Window && static_cast<double>(Pushed) < Rate * Seconds + 1) {
          const auto Id = static_cast<uint32_t>(FNext + 1);
          FMain.Send(mtMessageIn, Id, MessageInBody(Id, 0, "user@mail.ru", Text(FNext)));
          ++FNext;
        } else {
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
      }
    });
  }
  // Stops pushing; the messages answered, First on.
  uint64_t Stop() {
    FOn = false;
    if (FThread.joinable()) FThread.join();
    return FAnswered;
  }
  uint64_t First() const { return FFirst; }
  uint64_t Next() const { return FNext; }

  static std::string Text(uint64_t K) { return "flood " + std::to_string(K); }

 private:
  TFakeMainServer& FMain;
  std::thread FThread;
  std::atomic<bool> FOn{false};
  uint64_t FFirst = 0;
  std::atomic<uint64_t> FNext{0}, FReplies{0}, FAnswered{0};
};

bool Kills(const TOptions& O, const QString& Db, const std::string& Menu) {
  TService S(Db, Menu, "autosave_seconds=1\n");
  if (!S.Prepare()) return false;
  TFlood Flood(S.Main());
  std::mt19937 Random(static_cast<unsigned>(O.Seed));
  // Any moment of a round: before its first periodic save or after some.
  std::uniform_int_distribution<int> Delay(1, 2500);
  std::vector<uint64_t> Answered;
  uint64_t Next = 0;
  for (size_t Round = 0; Round < O.Kills; ++Round) {
    if (!S.Start()) return false;
    Flood.Start(Next, static_cast<double>(O.Rate));
    SpinFor(Delay(Random));
    S.Kill();  // waits for the connection's end: every reply sent is counted
    const uint64_t Count = Flood.Stop();
    for (uint64_t K = 0; K < Count; ++K) Answered.push_back(Flood.First() + K);
    Next = Flood.Next();
  }
  if (!S.Start() || !S.Stop()) return false;
  QFile Page(S.Folder() + QStringLiteral("/inmes.bhf"));
  if (!Page.open(QIODevice::ReadOnly)) return false;
  const std::string Log = Page.readAll().toStdString();
  std::map<uint64_t, int> Seen;
  const std::string Mark = "\r\nflood ";
  for (std::size_t At = Log.find(Mark); At != std::string::npos; At = Log.find(Mark, At + 1))
    ++Seen[std::strtoull(Log.c_str() + At + Mark.size(), nullptr, 10)];
  size_t Missing = 0, Duplicated = 0;
  for (const uint64_t K : Answered)
    if (Seen.find(K) == Seen.end()) ++Missing;
  for (const auto& [K, N] : Seen)
    if (N > 1) ++Duplicated;
  std::printf(
      "kills: %zu SIGKILLs at 1-2500 ms into a flood of up to %zu msg/s at %zu in flight, "
      "autosave each second\n",
      O.Kills, O.Rate, Window);
  std::printf("  answered before the kills  %zu\n", Answered.size());
  std::printf("  logged in the page         %zu (messages received but not answered count too)\n",
              Seen.size());
  std::printf("  answered but missing       %zu   (goal 0)  %s\n", Missing,
              Missing == 0 ? "met" : "NOT MET");
  std::printf("  logged twice               %zu   (goal 0)  %s\n", Duplicated,
              Duplicated == 0 ? "met" : "NOT MET");
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  TOptions O;
  for (int I = 1; I < argc; ++I) {
    if (ParseSizeOption(argv[I], "--rounds", O.Rounds, 0) ||
        ParseSizeOption(argv[I], "--messages", O.Messages, 100) ||
        ParseSizeOption(argv[I], "--kills", O.Kills, 0) ||
        ParseSizeOption(argv[I], "--seed", O.Seed) || ParseSizeOption(argv[I], "--rate", O.Rate, 1))
      continue;
    std::fprintf(stderr,
                 "usage: crash_journal_bench [--rounds=N] [--messages=N] [--kills=N] "
                 "[--seed=N] [--rate=N]\n");
    return 2;
  }
  QTemporaryDir Shared;
  if (!Shared.isValid()) return 1;
  const QString Db = Shared.filePath(QStringLiteral("answers.sqlite"));
  constexpr int Rows = 1000;
  if (!FillAnswers(Db, Rows)) return 1;
  const TBenchTexts Texts(Rows);
  const std::string Menu = BenchMenuText();
  if (O.Rounds > 0 && !Throughput(O, Db, Texts, Menu)) return 1;
  if (O.Kills > 0 && !Kills(O, Db, Menu)) return 1;
  return 0;
}
