#include "app/process/close_signals.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <csignal>
#include <vector>

#include "tools/fake_mrim/wait_until.h"

namespace mrimbot {
namespace {

// Both programs install these handlers: each signal either asks for the
// stop that saves, or is only logged; none ends the process by itself. A
// SIGHUP ignored at start (nohup) stays ignored.
TEST(CloseSignals, EachSignalStopsOrIsIgnored) {
  std::vector<int> Seen;
  int Cut = 0;
  static int* CutCount = nullptr;
  CutCount = &Cut;
  for (const int Signal : StopSignals) std::signal(Signal, SIG_DFL);
  // As nohup starts a program.
  std::signal(SIGHUP, SIG_IGN);
  TCloseSignals Signals([&](int Signal) { Seen.push_back(Signal); }, [] { ++*CutCount; });
  ASSERT_TRUE(Signals.Installed());
  struct TCase {
    int Signal;
    bool Stops;
  } Cases[] = {{SIGTERM, true}, {SIGINT, true},   {SIGHUP, false},
               {SIGQUIT, true}, {SIGUSR1, false}, {SIGUSR2, false}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(SignalName(C.Signal).toStdString());
    Seen.clear();
    Cut = 0;
    ASSERT_EQ(::raise(C.Signal), 0);
    if (C.Stops) {
      EXPECT_TRUE(WaitUntil([&] { return !Seen.empty(); }, 5000));
      EXPECT_EQ(Seen, std::vector<int>{C.Signal});
      EXPECT_EQ(Cut, 1);
    } else {
      // Given time to arrive, it reaches neither the stop nor the cut.
      QElapsedTimer Clock;
      Clock.start();
      while (Clock.elapsed() < 100) QCoreApplication::processEvents();
      EXPECT_TRUE(Seen.empty());
      EXPECT_EQ(Cut, 0);
    }
  }
  EXPECT_EQ(SignalName(SIGHUP), QStringLiteral("SIGHUP"));
  std::signal(SIGHUP, SIG_DFL);
}

}  // namespace
}  // namespace mrimbot
