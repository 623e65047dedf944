// mrimbot: the auto-responder bot's window program.
#include <QApplication>
#include <QLoggingCategory>
#include <QSessionManager>
#include <QStatusBar>
#include <QTextStream>

#include <csignal>
#include <memory>

#include "app/answers/statement_deadline.h"
#include "app/files/cp1251.h"
#include "app/process/close_signals.h"
#include "app/process/command_line.h"
#include "app/process/exit_status.h"
#include "app/process/instance_lock.h"
#include "app/process/translations.h"
#include "app/settings/settings.h"
#include "app/unattended/unattended.h"
#include "app/widgets/controls.h"
#include "app/widgets/display_check.h"
#include "app/widgets/main_window.h"

using namespace mrimbot;

int main(int argc, char** argv) {
  // A peer closing first must end a send with an error, not the program.
  std::signal(SIGPIPE, SIG_IGN);
  // Read before the window's application object exists: --help needs no
  // display. A core one serves the texts in the operator's language.
  QCommandLineParser Parser;
  TDisplayProbe DisplayProbe;
  {
    QCoreApplication Probe(argc, argv);
    InstallTranslations(Probe, QLocale::system());
    Parser.addOption(ConfigOption());
    QTextStream Out(stdout), Err(stderr);
    const TCommandLine Line{
        QStringLiteral("mrimbot"),
        QCoreApplication::translate("Window",
                                    "The mrimbot auto-responder's window: sign in on the "
                                    "«Авторизация» page and every message to the account "
                                    "is answered from the answers table."),
        0, 0, true};
    if (const auto Code = ParseCommandLine(Parser, Line, ArgumentList(argc, argv), Out, Err))
      return *Code;
    // Without a display Qt would abort with a message of its own; the
    // operator is told of the program that needs none.
    QString Why;
    if (!DisplayProbe.Available(Why)) {
      Err << QCoreApplication::translate(
                 "Window",
                 "mrimbot: %1; without a window the bot runs as mrimbot-service "
                 "(see 'mrimbot-service --help')")
                 .arg(Why)
          << "\n";
      return ExitMustMend;
    }
  }
  // Debug lines are for developers (QT_LOGGING_RULES turns them on): a
  // terminal the window was started from shows what the operator needs.
  QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
  QApplication App(argc, argv);
  DisplayProbe.Release();
  QApplication::setApplicationName(QStringLiteral("mrimbot"));
  InstallTranslations(App, QLocale::system());
  TWidgetDialogs Boxes(nullptr);
  TDialogSeam Dialogs(Boxes);

  if (!Cp1251Available()) {
    Dialogs.ShowError(ToCp1251(
        QCoreApplication::translate("Window", "The Windows-1251 converter is not available.")));
    return ExitMustMend;
  }
  // Before any operator file is read: a second bot here would overwrite them.
  QString LockError;
  TInstanceLock::TRefusal Refusal{};
  const std::unique_ptr<TInstanceLock> Lock =
      TInstanceLock::Take(QStringLiteral("mrimbot"), LockError, Refusal);
  if (!Lock) {
    Dialogs.ShowError(ToCp1251(LockError));
    return Refusal == TInstanceLock::TRefusal::Busy ? ExitMustMend : ExitTryAgain;
  }
  const TSettings Settings = LoadSettings({}, Parser.value(QStringLiteral("config")));
  if (!Settings.Errors.isEmpty()) Dialogs.ShowError(ToCp1251(Settings.Errors.join(u'\n')));

  QString Error;
  const std::unique_ptr<TForm1Window> Window = CreateMainWindow(Settings, Error);
  if (!Window) {
    Dialogs.ShowError(ToCp1251(Error));
    return ExitMustMend;
  }

  // An accepted close ends the program even while a box is open inside a
  // handler; main() then destroys the window after the loop has returned.
  QObject::connect(Window.get(), &TForm1Window::Closed, &App, &QCoreApplication::quit,
                   Qt::QueuedConnection);
  // The program must end then: what cannot be saved goes to a recovery file.
  // A lookup waiting on a database that does not answer is cut at once.
  TCloseSignals Signals([&Window](int) { Window->CloseForStop(); },
                        &TStatementDeadline::CutForStop);
  QObject::connect(&App, &QGuiApplication::commitDataRequest, &App,
                   [&Window](QSessionManager&) { Window->CloseForStop(); });
  // Reconnecting and periodic saves: off unless the settings turn them on.
  TUnattended Unattended(
      Window->Form(), *Window, Settings, TUnattendedDefaults{},
      [](const QString& Line) { qInfo().noquote() << Line; },
      [&Window](const QString& E) { Window->StatusBar1().ShowTemporaryMessage(ToCp1251(E)); });
  // A typo in the settings is no reason to stop: the log and a passing
  // notice name it.
  for (const QString& Warning : Settings.Warnings) qWarning().noquote() << Warning;
  // A notice of the start itself (recovery files) stays beside them.
  if (!Settings.Warnings.isEmpty()) {
    QStringList Notices = Settings.Warnings;
    const QString Earlier = Window->statusBar()->currentMessage();
    if (!Earlier.isEmpty()) Notices.prepend(Earlier);
    Window->StatusBar1().ShowTemporaryMessage(ToCp1251(Notices.join(QStringLiteral("; "))));
  }
  Window->show();
  App.exec();
  return 0;
}
