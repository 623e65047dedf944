// The reply guard's memory against the number of distinct senders: each run
// is a child process that passes N senders through a guard as the service
// sets it up (20 replies a minute each) and reports its resident memory;
// runs of 1,000 and 1,000,000 senders alternate. Goal: the 1,000,000 run
// within 20 MB of the 1,000 run of the same round.
// Options: --rounds=N, --senders=N (the large run).
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "app/unattended/reply_guard.h"
#include "bench/support/bench_args.h"
#include "bench/support/bench_figures.h"
#include "bench/support/load_driver.h"
#include "client/client.h"

namespace {

using namespace mrimbot;

class TQuiet final : public IStatusBar {
 public:
  std::string PanelText() const override { return {}; }
  void SetPanelText(std::string_view) override {}
  void ShowTemporaryMessage(std::string_view) override {}
  void ShowNotice(TNoticeLevel, std::string_view, std::string_view) override {}
};

// Resident memory in KiB after N senders, measured in a child of its own.
long RunChild(size_t Senders) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return -1;
  const pid_t Pid = fork();
  if (Pid == 0) {
    close(Pipe[0]);
    TMailClient Client;
    Client.Mail = "bot@mail.ru";
    TQuiet Notices;
    TReplyGuard Guard(Client, Notices, {20, 60});
    for (size_t I = 0; I < Senders; ++I) Guard.Allow("sender" + std::to_string(I) + "@mail.ru");
    const long Kb = RssKb();
    [[maybe_unused]] const ssize_t N = write(Pipe[1], &Kb, sizeof Kb);
    _exit(0);
  }
  close(Pipe[1]);
  long Kb = -1;
  if (read(Pipe[0], &Kb, sizeof Kb) != sizeof Kb) Kb = -1;
  close(Pipe[0]);
  waitpid(Pid, nullptr, 0);
  return Kb;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  size_t Rounds = 5, Many = 1000000;
  for (int I = 1; I < argc; ++I) {
    if (ParseSizeOption(argv[I], "--rounds", Rounds, 1) ||
        ParseSizeOption(argv[I], "--senders", Many, 1000))
      continue;
    std::fprintf(stderr, "usage: reply_guard_memory_bench [--rounds=N] [--senders=N]\n");
    return 2;
  }
  std::vector<double> Few, Lots, Difference;
  for (size_t Round = 0; Round < Rounds; ++Round) {
    long Kb[2];
    for (size_t K = 0; K < 2; ++K) {
      const size_t I = (Round + K) % 2;  // alternate which goes first
      Kb[I] = RunChild(I == 0 ? 1000 : Many);
      if (Kb[I] < 0) return 1;
    }
    Few.push_back(static_cast<double>(Kb[0]) / 1024);
    Lots.push_back(static_cast<double>(Kb[1]) / 1024);
    Difference.push_back(static_cast<double>(Kb[1] - Kb[0]) / 1024);
  }
  std::printf("reply guard, resident memory of a process after N distinct senders, %zu rounds\n",
              Rounds);
  std::printf("  1,000 senders      %s\n", Show(Few, 1, " MB").c_str());
  std::printf("  %zu senders  %s\n", Many, Show(Lots, 1, " MB").c_str());
  Verdict("large - small (same round), MB", Difference, 1, 20, false);
  return 0;
}
