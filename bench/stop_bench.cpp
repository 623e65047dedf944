// How long mrimbot-service (and, with --window, the window program) takes
// from SIGTERM to its exit, signed in with a long request log to save, while its server does
// nothing (the reference, measured in the same round) and while the server stalls inside a packet,
// trickles a body one byte at a time or stops reading while messages keep
// coming. Every stop must leave the last message in the saved log. Rounds
// alternate the order of the cases; prints medians with [min - max] and each
// case's ratio to the reference of its round. Build Release.
//
//   stop_bench [--rounds=N] [--log-mb=N] [--window]
//
// The window program runs offscreen in a child process started from this
// program, built and stopped as app/main.cpp does, and signed in with
// Button3Click.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/answers/statement_deadline.h"
#include "app/bot/platform.h"
#include "app/process/close_signals.h"
#include "app/settings/settings.h"
#include "app/widgets/main_window.h"
#include "bench/support/bench_args.h"
#include "bench/support/bot_process.h"
#include "bench/support/load_driver.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/wait_until.h"

namespace {

using namespace mrimbot;
using TClock = std::chrono::steady_clock;

constexpr const char* kSender = "user@mail.ru";

struct TCase {
  const char* Name;
  // Starts the stall; the server goes on with it until Stop is set.
  std::function<void(TFakeMainServer&, std::atomic<bool>& Stop, std::thread& Helper)> Stall;
};

std::string ReadFile(const QString& Path) {
  QFile F(Path);
  if (!F.open(QIODevice::ReadOnly)) return {};
  return F.readAll().toStdString();
}

bool WriteFile(const QString& Path, const std::string& Bytes) {
  QFile F(Path);
  return F.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
         F.write(Bytes.data(), static_cast<qint64>(Bytes.size())) ==
             static_cast<qint64>(Bytes.size());
}

// About Megabytes MB of earlier entries of the request log.
std::string LongLog(size_t Megabytes) {
  const std::string Entry =
      "someone@mail.ru 01.01.2026 12:00:00\r\n"
      "a question somebody asked the bot some time ago\r\n\r\n";
  std::string Log;
  Log.reserve(Megabytes * 1024 * 1024 + Entry.size());
  while (Log.size() < Megabytes * 1024 * 1024) Log += Entry;
  return Log;
}

// One stop of a freshly started service: the milliseconds from SIGTERM to
// its exit, or a negative number when it failed (a message says why).
double OneStop(const TCase& Case, const std::vector<std::string>& Argv, const QString& Db,
               const std::string& Log, uint32_t Round) {
  QTemporaryDir Dir;
  TFakeMainServer Main;
  TFakeRedirectServer Redirect;
  if (!Dir.isValid() || !Main.IsListening() || !Redirect.IsListening()) return -1;
  Main.AutoHello(30);
  Main.AutoLogin("bot@mail.ru", "secret", ContactListBody(TFakeContactList{}));
  Main.AutoMessageStatus(true);
  Redirect.PointTo(Main.Port());
  // A long menu: each answer is large, so a server that stops reading backs
  // the bot's sends up quickly.
  if (!WriteBotFolder(Dir.path(), Redirect.Port(), Db, std::string(60000, 'm')) ||
      !WriteFile(Dir.filePath(QStringLiteral("inmes.bhf")), Log))
    return -1;
  // One sender floods on purpose: no per-sender limit.
  QFile Ini(Dir.filePath(QStringLiteral("mrimbot.ini")));
  if (!Ini.open(QIODevice::Append) || Ini.write("\n[guard]\nreplies=0\n") <= 0) return -1;
  Ini.close();
  const int Pid = StartBotProcess(Argv, Dir.path());
  if (Pid < 0) return -1;
  const auto Kill = [Pid] {
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
  };
  // Answering: the marker has been logged, and this is what the stop must save.
  const std::string Marker = "stop marker " + std::to_string(Round) + " " + Case.Name;
  if (!WaitUntil([&] { return Main.ReceivedCount(mtLogin) >= 1; }, 30000) ||
      !Main.Send(mtMessageIn, 1, MessageInBody(1, 0, kSender, Marker)) ||
      Main.WaitForPackets(mtMessage, 2, 30000).size() != 2) {
    std::fprintf(stderr, "%s: the service did not answer (see %s/program.log)\n", Case.Name,
                 qPrintable(Dir.path()));
    Kill();
    return -1;
  }
  std::atomic<bool> Stop{false};
  std::thread Helper;
  Case.Stall(Main, Stop, Helper);
  const auto Start = TClock::now();
  kill(Pid, SIGTERM);
  int Status = 0;
  bool Ended = false;
  while (!Ended && TClock::now() - Start < std::chrono::seconds(60)) {
    Ended = waitpid(Pid, &Status, WNOHANG) == Pid;
    if (!Ended) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double Ms = std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
  Stop = true;
  if (Helper.joinable()) Helper.join();
  Main.ResumeReading();
  if (!Ended) {
    std::fprintf(stderr, "%s: still running 60 s after SIGTERM\n", Case.Name);
    Kill();
    return -1;
  }
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
    std::fprintf(stderr, "%s: ended with status %d\n", Case.Name, Status);
    return -1;
  }
  const std::string Saved = ReadFile(Dir.filePath(QStringLiteral("inmes.bhf")));
  if (Saved.size() < Log.size() || Saved.find(Marker, Log.size()) == std::string::npos) {
    std::fprintf(stderr, "%s: the saved log lacks the last message\n", Case.Name);
    return -1;
  }
  return Ms;
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.empty() ? 0 : V[V.size() / 2];
}

void Row(const char* Name, const std::vector<double>& V, const char* Unit) {
  if (V.empty()) return;
  std::printf("  %-30s %9.2f [%.2f - %.2f] %s\n", Name, Median(V),
              *std::min_element(V.begin(), V.end()), *std::max_element(V.begin(), V.end()), Unit);
}

// The child's side for the window program: as app/main.cpp builds it, with
// every box answered at once, signed in by the button.
int ServeStoppableWindow(int argc, char** argv) {
  QApplication App(argc, argv);
  const std::unique_ptr<TForm1Window> Window = CreateServedWindow();
  if (!Window) return 1;
  QObject::connect(Window.get(), &TForm1Window::Closed, &App, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  TCloseSignals Signals([&Window](int) { Window->CloseForStop(); },
                        &TStatementDeadline::CutForStop);
  Window->show();
  Window->Form().Button3Click(&Window->Form());
  App.exec();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--serve-window") == 0)
    return ServeStoppableWindow(argc, argv);
  size_t Rounds = 5, LogMb = 50;
  bool WindowProgram = false;
  for (int I = 1; I < argc; ++I) {
    if (ParseSizeOption(argv[I], "--rounds", Rounds, 1, 4096) ||
        ParseSizeOption(argv[I], "--log-mb", LogMb, 1, 4096))
      continue;
    if (std::strcmp(argv[I], "--window") == 0) {
      WindowProgram = true;
      continue;
    }
    std::fprintf(stderr, "usage: %s [--rounds=N] [--log-mb=N] [--window]\n", argv[0]);
    return 2;
  }
  char Self[4096] = {};
  if (readlink("/proc/self/exe", Self, sizeof Self - 1) <= 0) return 1;
  const std::vector<std::string> Argv = WindowProgram
                                            ? std::vector<std::string>{Self, "--serve-window"}
                                            : std::vector<std::string>{MRIMBOT_SERVICE_PATH};
  QCoreApplication App(argc, argv);
  QTemporaryDir Data;
  const QString Db = Data.filePath(QStringLiteral("answers.sqlite"));
  if (!Data.isValid() || !FillAnswers(Db, 1000)) return 1;
  const std::string Log = LongLog(LogMb);
  const std::string Cut = BuildPacket(mtMessageIn, 9, MessageInBody(9, 0, kSender, "cut short"));

  const std::vector<TCase> Cases = {
      {"idle server (reference)", [](TFakeMainServer&, std::atomic<bool>&, std::thread&) {}},
      {"stalled inside a packet", [&](TFakeMainServer& M, std::atomic<bool>&,
                                      std::thread&) { M.SendRaw(Cut.substr(0, kHeaderSize + 4)); }},
      {"trickling a body",
       [&](TFakeMainServer& M, std::atomic<bool>& Stop, std::thread& Helper) {
         M.SendRaw(Cut.substr(0, kHeaderSize));
         Helper = std::thread([&M, &Stop, &Cut] {
           for (size_t I = kHeaderSize; I + 1 < Cut.size() && !Stop; ++I) {
             M.SendRaw(Cut.substr(I, 1));
             std::this_thread::sleep_for(std::chrono::milliseconds(20));
           }
         });
       }},
      {"not reading, messages coming",
       [&](TFakeMainServer& M, std::atomic<bool>&, std::thread&) {
         M.StopReading();
         M.SendMessages(400, kSender, "what is new", 100);
         SpinFor(200);  // the bot's answers back up meanwhile
       }},
  };

  std::vector<std::vector<double>> Ms(Cases.size()), Ratio(Cases.size());
  for (size_t R = 0; R < Rounds; ++R) {
    std::vector<size_t> Order(Cases.size());
    for (size_t I = 0; I < Order.size(); ++I) Order[I] = I;
    if (R % 2 == 1) std::reverse(Order.begin(), Order.end());
    std::vector<double> Got(Cases.size(), -1);
    for (size_t I : Order) {
      Got[I] = OneStop(Cases[I], Argv, Db, Log, static_cast<uint32_t>(R));
      if (Got[I] < 0) return 1;
    }
    for (size_t I = 0; I < Cases.size(); ++I) {
      Ms[I].push_back(Got[I]);
      Ratio[I].push_back(Got[I] / Got[0]);
    }
  }
  std::printf(
      "%s, SIGTERM to exit, a %zu MB request log to save, median [min - max] of %zu rounds\n",
      WindowProgram ? "window program" : "mrimbot-service", LogMb, Rounds);
  for (size_t I = 0; I < Cases.size(); ++I) Row(Cases[I].Name, Ms[I], "ms");
  std::printf("ratio against the idle server of the same round\n");
  for (size_t I = 1; I < Cases.size(); ++I) Row(Cases[I].Name, Ratio[I], "x");
  return 0;
}
