/*
 * Prepares a bot's working folder, starts a program in it as a child process, and builds and runs
 * the main window inside such a child. WriteBotFolder comes first, because StartBotProcess enters
 * that folder and points MRIMBOT_CONFIG at the mrimbot.ini in it. ServeWindow is the other end: it
 * creates the window from the loaded settings, presses the sign-in button and stays in the event
 * loop.
 */
#include "bench/support/bot_process.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "app/bot/platform.h"
#include "app/settings/settings.h"
#include "app/widgets/main_window.h"

namespace mrimbot {

bool WriteBotFolder(const QString& Dir, uint16_t RedirectPort, const QString& AnswersDb,
                    const std::string& Menu, const std::string& DatabaseSections) {
  // A short write counts as a failure, and the first failure ends the whole setup with the files
  // written so far left in place.
  const auto Write = [&Dir](const char* Name, const std::string& Bytes) {
    QFile F(Dir + QLatin1Char('/') + QString::fromLatin1(Name));
    return F.open(QIODevice::WriteOnly) &&
           F.write(Bytes.data(), static_cast<qint64>(Bytes.size())) ==
               static_cast<qint64>(Bytes.size());
  };
  const std::string Ini =
      "[redirect]\nhost=127.0.0.1\nport=" + std::to_string(RedirectPort) +
      "\n[account]\nlogin=bot@mail.ru\npassword_file=account.pw\n"
      "[client]\nreconnect=false\n[files]\nautosave_seconds=0\n"
      // One driver sends everything: no per-sender limit.
      "[guard]\nreplies=0\n" +
      (DatabaseSections.empty() ? "[Quillmardb]\ndatabase=" + AnswersDb.toStdString() + "\n"
                                : DatabaseSections);
  if (!Write("menu.bmf", Menu) || !Write("inmes.bhf", "") || !Write("mess.bhf", "") ||
      !Write("mrimbot.ini", Ini) || !Write("account.pw", "secret\n"))
    return false;
  return chmod(QFile::encodeName(Dir + QStringLiteral("/account.pw")).constData(), 0600) == 0;
}

int StartBotProcess(std::vector<std::string> Argv, const QString& Dir, const std::string& Cpus) {
  // Dir should be absolute: MRIMBOT_CONFIG is built from it but used after the chdir, where a
  // relative path would be looked up inside Dir itself.
  const std::string Cwd = QFile::encodeName(Dir).toStdString();
  const int Pid = fork();
  if (Pid != 0) return Pid;
  // From here on only the child runs. The parent already has its pid, so a failed start shows only
  // as exit status 127; _exit leaves the parent's copied stdio buffers unflushed and its exit
  // handlers uncalled.
  if (chdir(Cwd.c_str()) != 0) _exit(127);
  setenv("MRIMBOT_CONFIG", (Cwd + "/mrimbot.ini").c_str(), 1);
  if (!getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  const int Log = open((Cwd + "/program.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (Log >= 0) {
    dup2(Log, 1);
    dup2(Log, 2);
  }
  // "2,3" sets bits 2 and 3. The mask survives execv and is inherited by the threads the program
  // starts.
  if (!Cpus.empty()) {
    cpu_set_t Set;
    CPU_ZERO(&Set);
    std::stringstream List(Cpus);
    std::string Cpu;
    while (std::getline(List, Cpu, ',')) CPU_SET(std::strtoul(Cpu.c_str(), nullptr, 10), &Set);
    sched_setaffinity(0, sizeof Set, &Set);
  }
  // The pointers refer to Argv's own strings, which live until execv replaces the process. execv
  // wants a null at the end and does not search PATH, so Argv[0] must be a path, a relative one
  // counting from Dir.
  std::vector<char*> Args;
  for (std::string& A : Argv) Args.push_back(A.data());
  Args.push_back(nullptr);
  execv(Args[0], Args.data());
  _exit(127);
}

std::unique_ptr<TForm1Window> CreateServedWindow() {
  // Answered at once, for the life of the program.
  static TFunctionDialogs Answered({});
  QString Error;
  std::unique_ptr<TForm1Window> Window = CreateMainWindow(LoadSettings(), Error, &Answered);
  if (!Window) std::fprintf(stderr, "window: %s\n", qPrintable(Error));
  return Window;
}

int ServeWindow(int argc, char** argv, const std::string& Focus, int Page) {
  QApplication App(argc, argv);
  const std::unique_ptr<TForm1Window> Window = CreateServedWindow();
  if (!Window) return 1;
  if (Page >= 0) Window->TabbedNotebook1()->setCurrentIndex(Page);
  Window->show();
  // As a desktop gives a new window the focus.
  Window->activateWindow();
  if (!Focus.empty())
    if (auto* Control = Window->findChild<QWidget*>(QString::fromStdString(Focus)))
      Control->setFocus();
  // Pressed last, so the page in front and the focus are already set when the session begins.
  Window->Form().Button3Click(&Window->Form());
  return App.exec();
}

}  // namespace mrimbot
