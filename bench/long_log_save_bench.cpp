// The periodic save of a long request log: how long it holds the main
// thread and how much it adds to the resident memory, for the whole-text
// save on the main thread (what every periodic save did before) beside the
// save the autosave's timer now starts (appended bytes only, written on
// another thread). The two alternate, seven rounds each; between two saves
// the log gains a minute of busy traffic. Prints medians with their range
// and the ratios.
//
//   long_log_save_bench [log MB, default 100] [rounds, default 7]
//
// Runs in a folder of its own under the current directory, so the files
// are on the disk the bot would use (a tmpfs would hide the flush).
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/bot/Unit1.h"
#include "app/headless/headless_platform.h"

using namespace mrimbot;

namespace {

long long StatusKiB(const char* Field) {
  std::ifstream In("/proc/self/status");
  std::string Line;
  const std::string Key = std::string(Field) + ":";
  while (std::getline(In, Line))
    if (Line.rfind(Key, 0) == 0) return std::stoll(Line.substr(Key.size()));
  return -1;
}

// Starts a new peak: VmHWM is the resident size from here on.
void ResetPeak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::string Entry(int N) {
  return "Запрос от user" + std::to_string(N % 977) +
         "@mail.ru 22.12.2026 10:15:42\r\nсколько стоит доставка в город номер " +
         std::to_string(N) + "?\r\n";
}

struct TSample {
  double HoldMs = 0;   // on the main thread
  double TotalMs = 0;  // until the file is written
  double AddedMB = 0;  // peak resident size during the save, over the size before it
};

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.empty() ? 0 : V[V.size() / 2];
}

void Print(const char* Name, const std::vector<TSample>& S) {
  std::vector<double> Hold, Total, Added;
  for (const TSample& X : S) {
    Hold.push_back(X.HoldMs);
    Total.push_back(X.TotalMs);
    Added.push_back(X.AddedMB);
  }
  const auto Range = [](const std::vector<double>& V) {
    return std::pair(*std::min_element(V.begin(), V.end()), *std::max_element(V.begin(), V.end()));
  };
  const auto [H0, H1] = Range(Hold);
  const auto [T0, T1] = Range(Total);
  const auto [A0, A1] = Range(Added);
  std::printf(
      "%-28s main thread %8.2f ms [%.2f–%.2f]  written after %8.1f ms [%.1f–%.1f]  "
      "RSS +%7.1f MB [%.1f–%.1f]\n",
      Name, Median(Hold), H0, H1, Median(Total), T0, T1, Median(Added), A0, A1);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication App(argc, argv);
  const long long LogMB = argc > 1 ? std::stoll(argv[1]) : 100;
  const int Rounds = argc > 2 ? std::stoi(argv[2]) : 7;
  QTemporaryDir Dir(QDir::currentPath() + QStringLiteral("/long-log-XXXXXX"));
  if (!Dir.isValid() || !QDir::setCurrent(Dir.path())) return 1;

  // A month of traffic, already on disk, as a start finds it.
  int Next = 0;
  {
    std::string Log;
    Log.reserve(static_cast<std::size_t>(LogMB) << 20);
    while (Log.size() < (static_cast<std::size_t>(LogMB) << 20)) Log += Entry(Next++) + "\r\n";
    QFile F(QStringLiteral("inmes.bhf"));
    if (!F.open(QIODevice::WriteOnly) ||
        F.write(Log.data(), static_cast<qint64>(Log.size())) != static_cast<qint64>(Log.size()))
      return 1;
  }
  for (const char* Name : {"menu.bmf", "mess.bhf"}) {
    QFile F(QString::fromLatin1(Name));
    if (!F.open(QIODevice::WriteOnly)) return 1;
  }
  THeadlessForm Platform;
  TForm1 Form(Platform, TSettings{});
  Form.FormCreate(&Form);
  std::printf("log %.1f MB, %d rounds each, the log gains 2000 entries (%.0f KB) between saves\n",
              static_cast<double>(Platform.inmes().Size()) / (1 << 20), Rounds,
              2000.0 * static_cast<double>(Entry(0).size()) / 1024);

  std::vector<TSample> Before, After;
  for (int Round = 0; Round < 2 * Rounds; ++Round) {
    for (int I = 0; I < 2000; ++I) Platform.inmes().AppendLine(Entry(Next++));
    const bool Whole = Round % 2 == 0;
    ResetPeak();
    const long long Rss = StatusKiB("VmRSS");
    QElapsedTimer Timer;
    Timer.start();
    TSample S;
    if (Whole) {
      // The save as it ran before: the whole text, copied and written here.
      QString Error, Notice;
      for (std::size_t I = 0; I < OperatorFiles.size(); ++I)
        if (!Form.FileKeepers()[I].Save((Platform.*OperatorFiles[I].Box)().Text(), Error, Notice))
          std::fprintf(stderr, "save failed: %s\n", qPrintable(Error));
      S.HoldMs = S.TotalMs = static_cast<double>(Timer.nsecsElapsed()) / 1e6;
    } else {
      bool Done = false;
      std::size_t Reported = 0;
      Form.SaveInBackground([&](std::size_t, bool Ok, const QString& Error) {
        if (!Ok) std::fprintf(stderr, "save failed: %s\n", qPrintable(Error));
        Done = ++Reported == OperatorFiles.size();
      });
      S.HoldMs = static_cast<double>(Timer.nsecsElapsed()) / 1e6;
      while (!Done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
      S.TotalMs = static_cast<double>(Timer.nsecsElapsed()) / 1e6;
    }
    S.AddedMB = static_cast<double>(StatusKiB("VmHWM") - Rss) / 1024;
    (Whole ? Before : After).push_back(S);
    // The old save leaves no record of what the file holds; one untimed
    // save gives the next appended round the start a real run would have.
    if (Whole)
      for (std::size_t I = 0; I < OperatorFiles.size(); ++I) {
        QString Error;
        Form.SaveBox(I, Error);
      }
  }
  Print("whole text, main thread", Before);
  Print("appended, another thread", After);
  const auto Hold = [](const std::vector<TSample>& V) {
    std::vector<double> H;
    for (const TSample& X : V) H.push_back(X.HoldMs);
    return Median(H);
  };
  const auto Added = [](const std::vector<TSample>& V) {
    std::vector<double> A;
    for (const TSample& X : V) A.push_back(X.AddedMB);
    return Median(A);
  };
  std::printf(
      "main thread: %.4f × the whole-text save; RSS added: %.2f %% of the log (was %.1f %%)\n",
      Hold(After) / Hold(Before), 100 * Added(After) / static_cast<double>(LogMB),
      100 * Added(Before) / static_cast<double>(LogMB));
  return 0;
}
