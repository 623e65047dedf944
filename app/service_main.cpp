// mrimbot-service: the auto-responder bot without a window, for systemd.
#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

#include <sys/prctl.h>

#include <csignal>
#include <memory>

#include "app/answers/statement_deadline.h"
#include "app/files/cp1251.h"
#include "app/headless/bot_service.h"
#include "app/headless/service_log.h"
#include "app/headless/systemd_notify.h"
#include "app/process/close_signals.h"
#include "app/process/command_line.h"
#include "app/process/exit_status.h"
#include "app/process/instance_lock.h"
#include "app/process/translations.h"
#include "app/settings/settings.h"

using namespace mrimbot;

int main(int argc, char** argv) {
  // Before any secret is read: no core dump or other user's ptrace may see
  // the account password in this process's memory.
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  // A peer closing first must end a send with an error, not the program.
  std::signal(SIGPIPE, SIG_IGN);
  QCoreApplication App(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("mrimbot"));
  InstallTranslations(App, QLocale::system());
  QCommandLineParser Parser;
  Parser.addOption(ConfigOption());
  {
    QTextStream Out(stdout), Err(stderr);
    const TCommandLine Line{
        QStringLiteral("mrimbot-service"),
        QCoreApplication::translate("Service",
                                    "The mrimbot auto-responder without a window: it signs "
                                    "in with the configured account and answers every "
                                    "message, logging to standard error or the journal.")};
    if (const auto Code = ParseCommandLine(Parser, Line, App.arguments(), Out, Err)) return *Code;
  }
  InstallServiceMessageHandler();

  if (!Cp1251Available()) {
    LogLine(TLogLevel::Error,
            QCoreApplication::translate("Service", "the Windows-1251 converter is not available"));
    return ExitMustMend;
  }
  // Before any operator file is read: a second bot here would overwrite them.
  QString LockError;
  TInstanceLock::TRefusal Refusal{};
  const std::unique_ptr<TInstanceLock> Lock =
      TInstanceLock::Take(QStringLiteral("mrimbot-service"), LockError, Refusal);
  if (!Lock) {
    LogLine(TLogLevel::Error,
            QCoreApplication::translate("Service", "cannot start: %1").arg(LockError));
    // Only another bot in the folder is the operator's to mend; a full disk
    // or a folder not mounted yet may pass.
    return Refusal == TInstanceLock::TRefusal::Busy ? ExitMustMend : ExitTryAgain;
  }
  const TSettings Settings = LoadSettings({}, Parser.value(QStringLiteral("config")));
  // Without its password the bot would sign in with an empty one, be
  // refused and sit offline looking like a running service.
  if (!Settings.SecretErrors.isEmpty()) {
    LogLine(
        TLogLevel::Error,
        QCoreApplication::translate("Service", "cannot start: %1").arg(Settings.SecretErrors[0]));
    return ExitMustMend;
  }
  for (const QString& Problem : Settings.Errors + Settings.Warnings)
    LogLine(TLogLevel::Warning, Problem);
  LogLine(TLogLevel::Info,
          Settings.FileName.isEmpty()
              ? QCoreApplication::translate("Service", "no settings file; using the defaults")
              : QCoreApplication::translate("Service", "settings from %1").arg(Settings.FileName));
  // Without these it could only retry a sign-in that cannot work, for ever.
  QStringList Missing;
  if (Settings.Redirect.Host.trimmed().isEmpty()) Missing << QStringLiteral("[redirect] host");
  if (Settings.Account.Login.trimmed().isEmpty()) Missing << QStringLiteral("[account] login");
  if (!Missing.isEmpty()) {
    const QString Keys = Missing.join(QCoreApplication::translate("service", " and "));
    QString Why;
    if (Settings.FileName.isEmpty())
      Why = QCoreApplication::translate("service",
                                        "cannot start: no settings file was found, and signing "
                                        "in needs %1 (--help says where it is looked for)")
                .arg(Keys);
    else if (Missing.size() == 1)
      Why = QCoreApplication::translate("service",
                                        "cannot start: %1 is not set in %2; signing in needs it")
                .arg(Keys, Settings.FileName);
    else
      Why = QCoreApplication::translate("service",
                                        "cannot start: %1 are not set in %2; signing in needs them")
                .arg(Keys, Settings.FileName);
    LogLine(TLogLevel::Error, Why);
    return ExitMustMend;
  }

  QString Error;
  std::unique_ptr<TBotService> Service = TBotService::Create(Settings, Error);
  if (!Service) {
    // Unlike the refusals above, this may mend itself (a database server
    // that starts after the bot): a status of its own, which the unit
    // tries again on.
    LogLine(TLogLevel::Error, Error);
    return ExitTryAgain;
  }

  int ExitCode = 0;
  // A lookup waiting on a database that does not answer is cut at once.
  TCloseSignals Signals(
      [&](int Signal) {
        LogLine(TLogLevel::Info, QCoreApplication::translate("Service", "%1: saving and stopping")
                                     .arg(SignalName(Signal)));
        NotifySystemd(QStringLiteral("STOPPING=1"));
        // The old files stay whole after a failed save; a failure is the exit
        // status, so systemd records it.
        if (!Service->Stop()) ExitCode = 1;
        QCoreApplication::exit(ExitCode);
      },
      &TStatementDeadline::CutForStop);
  if (!Signals.Installed())
    LogLine(TLogLevel::Warning,
            QCoreApplication::translate("Service", "signal handlers not installed"));

  // Start inside the loop, so a stop request during the sign-in is seen.
  QTimer::singleShot(0, &App, [&Service] {
    LogLine(TLogLevel::Info, QCoreApplication::translate("Service", "started"));
    Service->Start();
  });
  const int Code = App.exec();
  Service.reset();
  return Code;
}
