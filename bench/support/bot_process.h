#pragma once
// A bot program under test in a child process, as an operator runs it: its
// working folder, its start, and the window program's side of the child.

#include <QString>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mrimbot {

class TForm1Window;

// Fills Dir as a bot's working folder: mrimbot.ini naming the redirect server
// 127.0.0.1:RedirectPort, the account bot@mail.ru with its password
// ("secret") in the owner-only account.pw, the answers database AnswersDb,
// neither reconnecting nor periodic saves; menu.bmf holding Menu, and the two
// logs empty. DatabaseSections, when given, stand instead of the SQLite
// file's [Quillmardb] section (another database, [answers] settings).
bool WriteBotFolder(const QString& Dir, uint16_t RedirectPort, const QString& AnswersDb,
                    const std::string& Menu, const std::string& DatabaseSections = {});

// Starts Argv in Dir with MRIMBOT_CONFIG naming its mrimbot.ini and its
// output going to program.log there; pinned to Cpus (e.g. "2,3") when given.
// Under a display (xvfb-run) a window is a real X client, as an operator runs
// it; without one it is offscreen. No desktop keyring is asked: the password
// is in the folder. The child's pid, or -1.
int StartBotProcess(std::vector<std::string> Argv, const QString& Dir,
                    const std::string& Cpus = {});

// The window program as app/main.cpp builds it, from the settings in
// MRIMBOT_CONFIG, with every box answered at once; null (the reason on
// stderr) when it cannot be built. Needs the QApplication.
std::unique_ptr<TForm1Window> CreateServedWindow();

// The child's side for the window program: builds it as app/main.cpp does,
// from the settings in MRIMBOT_CONFIG, answers every box at once and presses
// the sign-in button; Focus (when not empty) names the control holding the
// focus, as an operator may have left it; Page (when not negative) is the
// page in front. Runs the event loop.
int ServeWindow(int argc, char** argv, const std::string& Focus, int Page = -1);

}  // namespace mrimbot
