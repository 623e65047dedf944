// Test main for what depends on painting: starts a private Xvfb on a display
// it picks itself, runs the tests on Qt's xcb platform against it, and stops
// it again. Pixels read back from that server are what an operator would see.
#include <QApplication>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Xvfb writes the display number it chose to DisplayFd once it listens.
// Returns the server's pid, or -1 with a reason on stderr.
pid_t StartXvfb(std::string& XDisplay) {
  int Pipe[2];
  if (pipe(Pipe) != 0) return -1;
  const std::string Fd = std::to_string(Pipe[1]);
  const char* Argv[] = {"Xvfb",         "-displayfd", Fd.c_str(), "-screen",  "0",
                        "1920x1200x24", "-nolisten",  "tcp",      "-noreset", nullptr};
  pid_t Pid = -1;
  const int Spawned =
      posix_spawnp(&Pid, "Xvfb", nullptr, nullptr, const_cast<char**>(Argv), environ);
  close(Pipe[1]);
  if (Spawned != 0) {
    std::fprintf(stderr, "cannot start Xvfb (is the xvfb package installed?)\n");
    close(Pipe[0]);
    return -1;
  }
  // A server that has not answered in this long is not coming.
  pollfd P{Pipe[0], POLLIN, 0};
  char Buffer[32] = {};
  ssize_t Read = 0;
  if (poll(&P, 1, 20000) == 1) Read = read(Pipe[0], Buffer, sizeof Buffer - 1);
  close(Pipe[0]);
  if (Read <= 0) {
    std::fprintf(stderr, "Xvfb did not report a display\n");
    kill(Pid, SIGTERM);
    waitpid(Pid, nullptr, 0);
    return -1;
  }
  XDisplay = ":" + std::string(Buffer, static_cast<std::size_t>(Read));
  while (!XDisplay.empty() && (XDisplay.back() == '\n' || XDisplay.back() == ' '))
    XDisplay.pop_back();
  return Pid;
}

}  // namespace

int main(int argc, char** argv) {
  std::string XDisplay;
  const pid_t Xvfb = StartXvfb(XDisplay);
  if (Xvfb < 0) return 1;
  setenv("DISPLAY", XDisplay.c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  if (qEnvironmentVariableIsEmpty("MRIMBOT_SOURCE_DIR"))
    qputenv("MRIMBOT_SOURCE_DIR", MRIMBOT_SOURCE_DIR);
  int Result = 1;
  {
    QTemporaryDir State;
    qputenv("XDG_STATE_HOME", State.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
      qputenv("XDG_RUNTIME_DIR", State.path().toLocal8Bit());
    QApplication App(argc, argv);
    ::testing::InitGoogleMock(&argc, argv);
    Result = RUN_ALL_TESTS();
  }
  kill(Xvfb, SIGTERM);
  waitpid(Xvfb, nullptr, 0);
  return Result;
}
