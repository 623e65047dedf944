// The whole window program answering plain messages: the real TForm1 in its
// Qt Widgets window (offscreen), signed in through Button3Click against the
// loopback fake servers, with a SQLite answers table of --rows rows indexed
// on inmess; about half the pushed messages match a row. The fake main
// server keeps a window of messages outstanding, pushes the next one when a
// message's last reply (the menu text) arrives, and reports each reply's
// delivery as a real server does.
//
// Figures, fresh and again after --logged messages have been logged:
//   messages/s and p99 from push to the last reply with --window in flight,
//   p50 / p99 with one message in flight,
//   VmRSS growth per 10,000 logged messages.
// While the log fills, the request log page is in front for the middle
// --shown percent of the messages; the window's memory beyond the logs' own
// bytes is then given per logged message.
// Every reply is checked (receipt, the expected answer, the menu text), so a
// faster bot that drops behaviour fails the run. Build Release.
//
//   whole_bot_bench [--rows=N] [--phase=N] [--latency=N] [--logged=N] [--window=N]
//                   [--shown=PERCENT]
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/bot/platform.h"
#include "app/files/cp1251.h"
#include "app/widgets/main_window.h"
#include "bench/support/bench_args.h"
#include "bench/support/bench_servers.h"
#include "bench/support/load_driver.h"
#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/wait_until.h"

namespace {

using namespace mrimbot;

struct TOptions {
  int Rows = 100000;
  size_t Phase = 10000;    // messages per throughput measurement
  size_t Latency = 5000;   // messages per latency measurement
  size_t Logged = 100000;  // logged before the second set of figures
  size_t Window = 64;
  size_t Shown = 30;  // percent of the filling with the request log in front
};

bool ParseOptions(int argc, char** argv, TOptions& O) {
  for (int I = 1; I < argc; ++I) {
    size_t Rows = 0;
    if (ParseSizeOption(argv[I], "--rows", Rows, 1, 99999999)) {
      O.Rows = static_cast<int>(Rows);
      continue;
    }
    if (ParseSizeOption(argv[I], "--phase", O.Phase) ||
        ParseSizeOption(argv[I], "--latency", O.Latency) ||
        ParseSizeOption(argv[I], "--logged", O.Logged) ||
        ParseSizeOption(argv[I], "--window", O.Window) ||
        (ParseSizeOption(argv[I], "--shown", O.Shown) && O.Shown <= 100))
      continue;
    std::fprintf(stderr,
                 "usage: %s [--rows=N] [--phase=N] [--latency=N] [--logged=N] [--window=N] "
                 "[--shown=PERCENT]\n",
                 argv[0]);
    return false;
  }
  O.Phase = std::max<size_t>(O.Phase, 1);
  O.Latency = std::max<size_t>(O.Latency, 1);
  O.Window = std::max<size_t>(O.Window, 1);
  return true;
}

struct TFigures {
  double PerSecond = 0;
  double LoadedP99Us = 0;  // with Window in flight
  double P50Us = 0;
  double P99Us = 0;
  double RssKbPer10k = 0;
};

class TBench {
 public:
  TBench(const TOptions& Options, TFakeMainServer& Main, const TBenchTexts& Texts,
         const std::string& Menu)
      : FOptions(Options), FPusher(Main, Texts, Menu) {}

  bool Throughput(size_t Count, double& PerSecond, double* P99 = nullptr) {
    const TPusher::TResult R = FPusher.Run(FNext, Count, FOptions.Window, 600000);
    FNext += Count;
    if (!Check(R, Count)) return false;
    PerSecond = static_cast<double>(Count) / R.Seconds;
    if (P99) *P99 = Percentile(R.LatenciesUs(), 0.99);
    return true;
  }

  bool Latency(size_t Count, double& P50, double& P99) {
    const TPusher::TResult R = FPusher.Run(FNext, Count, 1, 600000);
    FNext += Count;
    if (!Check(R, Count)) return false;
    const std::vector<double> Us = R.LatenciesUs();
    P50 = Percentile(Us, 0.50);
    P99 = Percentile(Us, 0.99);
    return true;
  }

  // One set of figures; RSS growth is taken over the throughput run.
  bool Measure(TFigures& F) {
    const long Before = RssKb();
    if (!Throughput(FOptions.Phase, F.PerSecond, &F.LoadedP99Us)) return false;
    const long After = RssKb();
    F.RssKbPer10k =
        static_cast<double>(After - Before) * 10000.0 / static_cast<double>(FOptions.Phase);
    return Latency(FOptions.Latency, F.P50Us, F.P99Us);
  }

  uint64_t Logged() const { return FNext; }

 private:
  bool Check(const TPusher::TResult& R, size_t Count) {
    if (!R.Finished) {
      std::fprintf(stderr, "the bot answered %zu of %zu messages in time\n", R.LastReplyAt.size(),
                   Count);
      return false;
    }
    if (R.Faults != 0) {
      std::fprintf(stderr, "%zu replies were missing or wrong\n", R.Faults);
      return false;
    }
    if (R.PushedAt.size() != Count) {
      std::fprintf(stderr, "push stamps: %zu of %zu\n", R.PushedAt.size(), Count);
      return false;
    }
    return true;
  }

  const TOptions& FOptions;
  TPusher FPusher;
  uint64_t FNext = 0;
};

void Print(const char* Title, const TFigures& F, long RssKbNow) {
  std::printf(
      "%-22s %8.0f msg/s (p99 %7.1f us)   1 in flight p50 %6.1f us p99 %7.1f us   "
      "RSS %+7.1f KiB/10k (now %ld KiB)\n",
      Title, F.PerSecond, F.LoadedP99Us, F.P50Us, F.P99Us, F.RssKbPer10k, RssKbNow);
  std::fflush(stdout);
}

size_t CountEntries(const std::string& Log, const std::string& Heading) {
  size_t N = 0;
  for (size_t At = Log.find(Heading); At != std::string::npos; At = Log.find(Heading, At + 1)) ++N;
  return N;
}

size_t LogBytes(TForm1Window& Window) {
  return Window.inmes().Text().size() + Window.mess().Text().size();
}

int RunBench(const TOptions& O) {
  QTemporaryDir Dir;
  const QString OldCwd = QDir::currentPath();
  if (!Dir.isValid() || !QDir::setCurrent(Dir.path())) return 1;
  struct TRestore {
    QString Cwd;
    ~TRestore() { QDir::setCurrent(Cwd); }
  } Restore{OldCwd};

  const QString Db = Dir.filePath(QStringLiteral("answers.sqlite"));
  if (!FillAnswers(Db, O.Rows)) return 1;
  const std::string Menu = BenchMenuText();
  {
    QFile F(QStringLiteral("menu.bmf"));
    if (!F.open(QIODevice::WriteOnly)) return 1;
    F.write(Menu.data(), static_cast<qint64>(Menu.size()));
  }
  for (const char* Name : {"inmes.bhf", "mess.bhf"}) {
    QFile F(QString::fromLatin1(Name));
    if (!F.open(QIODevice::WriteOnly)) return 1;
  }

  TFakeMainServer Main;
  TFakeRedirectServer Redirect;
  if (!Main.IsListening() || !Redirect.IsListening()) return 1;
  const TSettings Settings =
      ScriptBenchServers(Main, Redirect, ContactListBody(TFakeContactList{}), Db);
  Main.AutoMessageStatus(true);

  // Boxes (the sign-in success box among them) are answered at once.
  std::vector<std::string> Boxes;
  TFunctionDialogs Answered([&Boxes](bool, std::string_view Text) { Boxes.emplace_back(Text); });

  QString Error;
  std::unique_ptr<TForm1Window> Window = CreateMainWindow(Settings, Error, &Answered);
  if (!Window) {
    std::fprintf(stderr, "window: %s\n", qPrintable(Error));
    return 1;
  }
  Window->show();
  Window->Form().Button3Click(&Window->Form());
  if (!WaitUntil([&] { return Window->StatusBar1().PanelText() == ToCp1251(u"Онлайн"); }, 10000)) {
    std::fprintf(stderr, "the bot did not sign in\n");
    return 1;
  }
  if (Boxes.size() != 1) {
    std::fprintf(stderr, "unexpected boxes at start: %zu\n", Boxes.size());
    return 1;
  }

  const TBenchTexts Texts(O.Rows);
  TBench Bench(O, Main, Texts, Menu);
  std::printf(
      "whole bot: %d answer rows, %zu in flight, %zu per throughput run, %zu per latency run\n",
      O.Rows, O.Window, O.Phase, O.Latency);

  // Warms the page cache and the allocator before the first figures.
  double Ignored = 0;
  if (!Bench.Throughput(std::min<size_t>(1000, O.Phase), Ignored)) return 1;

  TFigures Fresh;
  if (!Bench.Measure(Fresh)) return 1;
  Print("fresh", Fresh, RssKb());

  // Fill the log up to --logged messages, in throughput-sized runs, with the
  // request log page in front for the middle --shown percent of them.
  QTabWidget* Pages = Window->TabbedNotebook1();
  const uint64_t FillFrom = Bench.Logged();
  const uint64_t FillCount = O.Logged > FillFrom ? O.Logged - FillFrom : 0;
  const uint64_t ShowFrom = FillFrom + FillCount * (100 - O.Shown) / 200;
  const uint64_t ShowTo = ShowFrom + FillCount * O.Shown / 100;
  const long RssBeforeFill = RssKb();
  const size_t LogBeforeFill = LogBytes(*Window);
  while (Bench.Logged() < O.Logged) {
    const uint64_t At = Bench.Logged();
    Pages->setCurrentIndex(At >= ShowFrom && At < ShowTo ? 2 : 4);
    uint64_t Count = std::min<uint64_t>(O.Phase, O.Logged - At);
    if (At < ShowFrom) Count = std::min(Count, ShowFrom - At);
    if (At < ShowTo) Count = std::min(Count, ShowTo - At);
    double PerSecond = 0;
    if (!Bench.Throughput(Count, PerSecond)) return 1;
  }
  Pages->setCurrentIndex(4);
  WaitUntil([] { return false; }, 200);  // what is put off until the loop turns
  const uint64_t Filled = Bench.Logged() - FillFrom;
  const double RssGrowth = static_cast<double>(RssKb() - RssBeforeFill) * 1024.0;
  const double LogGrowth = static_cast<double>(LogBytes(*Window) - LogBeforeFill);
  if (Filled > 0)
    std::printf(
        "filling %llu messages (request log in front for %zu %%): %.0f bytes of RSS per message, "
        "%.0f of them the logs' own bytes, %.0f beyond them\n",
        static_cast<unsigned long long>(Filled), O.Shown, RssGrowth / static_cast<double>(Filled),
        LogGrowth / static_cast<double>(Filled),
        (RssGrowth - LogGrowth) / static_cast<double>(Filled));

  TFigures Later;
  if (!Bench.Measure(Later)) return 1;
  char Title[64];
  std::snprintf(Title, sizeof Title, "after %llu logged",
                static_cast<unsigned long long>(Bench.Logged()));
  Print(Title, Later, RssKb());
  std::printf("throughput later / fresh: %.2f\n", Later.PerSecond / Fresh.PerSecond);

  // Every message was logged once, and nothing else went wrong on the way.
  const size_t Entries = CountEntries(Window->inmes().Text(), ToCp1251(u"Запрос от "));
  if (Entries != Bench.Logged()) {
    std::fprintf(stderr, "request log holds %zu entries for %llu messages\n", Entries,
                 static_cast<unsigned long long>(Bench.Logged()));
    return 1;
  }
  if (Boxes.size() != 1) {
    std::fprintf(stderr, "%zu boxes were shown while answering\n", Boxes.size() - 1);
    return 1;
  }
  Window->hide();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions Options;
  if (!ParseOptions(argc, argv, Options)) return 2;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication App(argc, argv);
  return RunBench(Options);
}
