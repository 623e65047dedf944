// The reply guard's memory against the number of distinct senders. Goal: the
// 1,000,000-sender run within 20 MB of the 1,000-sender run of the same round.
//   guard alone (default)  each run is a child process that passes N senders
//              through a guard as the service sets it up (20 replies a
//              minute each) and reports its resident memory;
//   --service  each run is a fresh mrimbot-service as built (a child
//              process, as systemd runs it) that receives --messages short
//              texts, 64 in flight, from 1,000 senders or from --senders
//              senders, with [guard] replies=--replies seconds=--seconds
//              (20 and 60 unless given, as the service has them);
//              the service keeps every logged message in its page, so both
//              runs of a round log the same number of messages, with
//              addresses and texts of the same length. Resident memory
//              (VmRSS) and its peak (VmHWM) once the last message is answered.
// Runs of the two sizes alternate which goes first.
// Options: --rounds=N, --senders=N (the large run), --service,
// --messages=N (service runs; at least --senders), --replies=N, --seconds=N,
// --program=PATH (another build of the service).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/unattended/reply_guard.h"
#include "bench/support/bench_args.h"
#include "bench/support/bench_figures.h"
#include "bench/support/bot_process.h"
#include "bench/support/load_driver.h"
#include "client/client.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/wait_until.h"

namespace {

using namespace mrimbot;

struct TOptions {
  size_t Rounds = 5;
  size_t Many = 1000000;
  bool Service = false;
  size_t Messages = 1000000;
  size_t Replies = 20;
  size_t Seconds = 60;
  std::string Program = MRIMBOT_SERVICE_PATH;
};

constexpr size_t Few = 1000;

struct TMemory {
  long RssKb = -1;
  long PeakKb = -1;
};

class TQuiet final : public IStatusBar {
 public:
  std::string PanelText() const override { return {}; }
  void SetPanelText(std::string_view) override {}
  void ShowTemporaryMessage(std::string_view) override {}
  void ShowNotice(TNoticeLevel, std::string_view, std::string_view) override {}
};

// Resident memory after N senders, measured in a child of its own.
TMemory GuardAlone(size_t Senders) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return {};
  const pid_t Pid = fork();
  if (Pid == 0) {
    close(Pipe[0]);
    TMailClient Client;
    Client.Mail = "bot@mail.ru";
    TQuiet Notices;
    TReplyGuard Guard(Client, Notices, {20, 60});
    for (size_t I = 0; I < Senders; ++I) Guard.Allow("sender" + std::to_string(I) + "@mail.ru");
    const TMemory M{RssKb(), PeakRssKb()};
    [[maybe_unused]] const ssize_t N = write(Pipe[1], &M, sizeof M);
    _exit(0);
  }
  close(Pipe[1]);
  TMemory M;
  if (read(Pipe[0], &M, sizeof M) != sizeof M) M = {};
  close(Pipe[0]);
  waitpid(Pid, nullptr, 0);
  return M;
}

// Fixed width, so that both runs log entries of the same length.
std::string Numbered(const char* Prefix, size_t K, const char* Suffix) {
  char Text[64];
  std::snprintf(Text, sizeof Text, "%s%07zu%s", Prefix, K, Suffix);
  return Text;
}

// A fresh service fed O.Messages messages from Senders senders; its memory
// once the last one is answered, and how many the guard let through.
TMemory OneService(const TOptions& O, const QString& Db, size_t Senders, size_t& Answered) {
  QTemporaryDir Dir;
  TFakeMainServer Main;
  TFakeRedirectServer Redirect;
  if (!Dir.isValid() || !Main.IsListening() || !Redirect.IsListening()) return {};
  Main.AutoHello(30);
  Main.AutoLogin("bot@mail.ru", "secret", ContactListBody(TFakeContactList{}));
  Main.AutoMessageStatus(true);
  Main.SetRecording(false);
  Redirect.PointTo(Main.Port());
  if (!WriteBotFolder(Dir.path(), Redirect.Port(), Db, BenchMenuText())) return {};
  QFile Ini(Dir.filePath(QStringLiteral("mrimbot.ini")));
  if (!Ini.open(QIODevice::ReadOnly)) return {};
  QByteArray Text = Ini.readAll();
  Ini.close();
  Text.replace("[guard]\nreplies=0\n",
               QByteArray::fromStdString("[guard]\nreplies=" + std::to_string(O.Replies) +
                                         "\nseconds=" + std::to_string(O.Seconds) + "\n"));
  if (!Ini.open(QIODevice::WriteOnly | QIODevice::Truncate) || Ini.write(Text) != Text.size())
    return {};
  Ini.close();

  // Receipts go out in order, each before its message is handled: they pace
  // the window. The last sender is new to the guard, so its answer comes.
  const std::string Last = "last@mail.ru";
  std::atomic<size_t> Receipts{0}, Replies{0}, LastReplies{0};
  Main.SetPacketCallback([&](const TReceivedPacket& P) {
    if (P.Header.MsgType == mtMessageRecv) ++Receipts;
  });
  Main.SetMessageCallback(
      [&](const std::string& To, const std::string&) { ++(To == Last ? LastReplies : Replies); });
  const int Pid = StartBotProcess({O.Program}, Dir.path());
  TMemory M;
  const auto Fail = [&](const char* Why) {
    std::fprintf(stderr, "%zu senders: %s (see %s/program.log)\n", Senders, Why,
                 qPrintable(Dir.path()));
    Dir.setAutoRemove(false);
  };
  if (Pid < 0 || !WaitUntil([&] { return Main.ReceivedCount(mtLogin) >= 1; }, 30000)) {
    Fail("no sign-in");
  } else {
    constexpr size_t Window = 64;
    using TClock = std::chrono::steady_clock;
    auto Moved = TClock::now();
    size_t Seen = 0;
    bool Stalled = false;
    for (size_t K = 0; K < O.Messages && !Stalled;) {
      const size_t Done = Receipts;
      if (Done != Seen) {
        Seen = Done;
        Moved = TClock::now();
      }
      if (K - Done < Window) {
        const auto Id = static_cast<uint32_t>(K + 1);
        Main.Send(
            mtMessageIn, Id,
            MessageInBody(Id, 0, Numbered("s", K % Senders, "@mail.ru"), Numbered("m", K, "")));
        ++K;
      } else {
        Stalled = TClock::now() - Moved > std::chrono::seconds(30);
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    }
    const auto Id = static_cast<uint32_t>(O.Messages + 1);
    if (Stalled) {
      Fail("no receipt for 30 s");
    } else if (!Main.Send(mtMessageIn, Id, MessageInBody(Id, 0, Last, "last")) ||
               !WaitUntil([&] { return LastReplies >= 2; }, 60000)) {
      Fail("the last message was not answered");
    } else {
      M = {RssKb(Pid), PeakRssKb(Pid)};
      Answered = Replies / 2;  // an answer and the menu each
    }
  }
  if (Pid > 0) {
    kill(Pid, SIGKILL);
    waitpid(Pid, nullptr, 0);
  }
  Main.WaitForDisconnect(10000);
  Main.SetPacketCallback({});
  Main.SetMessageCallback({});
  return M;
}

double Mb(long Kb) {
  return static_cast<double>(Kb) / 1024;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  TOptions O;
  for (int I = 1; I < argc; ++I) {
    const std::string Arg = argv[I];
    if (Arg == "--service") {
      O.Service = true;
      continue;
    }
    if (Arg.rfind("--program=", 0) == 0) {
      O.Program = Arg.substr(10);
      continue;
    }
    if (ParseSizeOption(argv[I], "--rounds", O.Rounds, 1) ||
        ParseSizeOption(argv[I], "--senders", O.Many, Few) ||
        ParseSizeOption(argv[I], "--messages", O.Messages, 1, UINT32_MAX - 1) ||
        ParseSizeOption(argv[I], "--replies", O.Replies, 0, 1000000) ||
        ParseSizeOption(argv[I], "--seconds", O.Seconds, 1, 86400))
      continue;
    std::fprintf(stderr,
                 "usage: reply_guard_memory_bench [--rounds=N] [--senders=N] [--service "
                 "[--messages=N] [--replies=N] [--seconds=N] [--program=PATH]]\n");
    return 2;
  }
  QTemporaryDir Shared;
  const QString Db = Shared.filePath(QStringLiteral("answers.sqlite"));
  if (O.Service) {
    if (O.Messages < O.Many) O.Messages = O.Many;
    if (!Shared.isValid() || !FillAnswers(Db, 100)) return 1;
  }
  std::vector<double> Rss[2], Peak[2], RssDifference, PeakDifference, Answered[2];
  for (size_t Round = 0; Round < O.Rounds; ++Round) {
    TMemory M[2];
    for (size_t K = 0; K < 2; ++K) {
      const size_t I = (Round + K) % 2;  // alternate which goes first
      const size_t Senders = I == 0 ? Few : O.Many;
      size_t Count = 0;
      M[I] = O.Service ? OneService(O, Db, Senders, Count) : GuardAlone(Senders);
      if (M[I].RssKb < 0) return 1;
      Rss[I].push_back(Mb(M[I].RssKb));
      Peak[I].push_back(Mb(M[I].PeakKb));
      Answered[I].push_back(static_cast<double>(Count));
    }
    RssDifference.push_back(Mb(M[1].RssKb - M[0].RssKb));
    PeakDifference.push_back(Mb(M[1].PeakKb - M[0].PeakKb));
  }
  if (O.Service)
    std::printf(
        "the service, resident memory after %zu messages from N distinct senders, "
        "[guard] replies=%zu seconds=%zu, %zu rounds\n  %s\n",
        O.Messages, O.Replies, O.Seconds, O.Rounds, O.Program.c_str());
  else
    std::printf("reply guard, resident memory of a process after N distinct senders, %zu rounds\n",
                O.Rounds);
  for (size_t I = 0; I < 2; ++I) {
    std::printf("  %7zu senders  VmRSS %s, VmHWM %s\n", I == 0 ? Few : O.Many,
                Show(Rss[I], 1, " MB").c_str(), Show(Peak[I], 1, " MB").c_str());
    if (O.Service) std::printf("                   answered %s\n", Show(Answered[I], 0).c_str());
  }
  Verdict("VmRSS large - small (same round), MB", RssDifference, 1, 20, false);
  std::printf("  VmHWM large - small (same round)  %s\n", Show(PeakDifference, 1, " MB").c_str());
  return 0;
}
