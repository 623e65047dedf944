/*
 * Counts the messages a service receives and answers, and turns the counts into log entries and
 * notify state lines. Callers report events through the public methods, which update shared
 * counters; timers set up in the constructor send the rest, so the object's thread must run an
 * event loop. Status lines are held back until the service becomes ready, which happens once: at
 * the first reported sign-in outcome or when the cap timer fires. Watchdog pings do not wait for
 * readiness.
 */
#include "app/headless/service_report.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <algorithm>

#include "app/files/cp1251.h"
#include "app/headless/service_log.h"

namespace mrimbot {

namespace {
Q_LOGGING_CATEGORY(lcService, "mrimbot.service")
}

QString AnswersText(long long Count) {
  const long long Tens = Count % 100;
  const long long Ones = Count % 10;
  const char16_t* Word = u"ответов";
  // 11 to 14 keep the default form whatever their last digit: 112 leaves 12 and stays "ответов",
  // while 1234 leaves 34, ends in 4 and gives "ответа".
  if (Tens < 11 || Tens > 14) {
    if (Ones == 1)
      Word = u"ответ";
    else if (Ones >= 2 && Ones <= 4)
      Word = u"ответа";
  }
  return QString::number(Count) + u' ' + QString::fromUtf16(Word);
}

TServiceReport::TServiceReport(TOptions Options, std::function<void(const QString&)> Notify,
                               QObject* Parent)
    : QObject(Parent), FOptions(Options), FNotify(std::move(Notify)) {
  connect(&FSummary, &QTimer::timeout, this, &TServiceReport::LogSummary);
  // At least 1 ms: a zero interval would fire on every pass of the event loop.
  FSummary.start(std::max(1, FOptions.SummaryMs));

  FReadyCap.setSingleShot(true);
  connect(&FReadyCap, &QTimer::timeout, this, [this] {
    BecomeReady(QCoreApplication::translate("Service", "the first sign-in is still under way"));
  });
  FReadyCap.start(std::max(1, FOptions.ReadyCapMs));

  FStatus.setSingleShot(true);
  connect(&FStatus, &QTimer::timeout, this, [this] {
    // Built when the timer fires, not when it was started, so one line carries every change made
    // in between.
    const QString Status = StatusText();
    if (Status == FStatusSent || !FNotify) return;
    FStatusSent = Status;
    FNotify(QStringLiteral("STATUS=") + Status);
  });

  // A ping from a timer of the main thread: when that thread hangs (a
  // stalled handler), the pings stop and systemd restarts the service.
  if (FOptions.WatchdogUsec > 0) {
    // Half the period, in milliseconds, so a ping that comes a little late still meets the
    // deadline: 30000000 µs gives 15000 ms. The lower bound keeps a period under 2000 µs from
    // becoming a zero interval.
    const auto Ms = static_cast<int>(std::clamp<std::uint64_t>(
        FOptions.WatchdogUsec / 2000, 1, static_cast<std::uint64_t>(INT32_MAX)));
    connect(&FWatchdog, &QTimer::timeout, this, [this] {
      if (FNotify) FNotify(QStringLiteral("WATCHDOG=1"));
    });
    FWatchdog.start(Ms);
  }
}

QString TServiceReport::StatusText() const {
  const QString Panel = FPanel.isEmpty() ? QStringLiteral("Оффлайн") : FPanel;
  // The count starts again with each start: it says so.
  return Panel + QStringLiteral(", ") + AnswersText(FAnswersTotal) + QStringLiteral(" с запуска");
}

void TServiceReport::MessageReceived() {
  ++FHour.Received;
}

void TServiceReport::MessageAnswered(const std::string& From, const std::string& Text, bool Found,
                                     bool Personal) {
  // Kept for the whole run, for the status line; the FHour counts start again at each summary.
  ++FAnswersTotal;
  ++FHour.Answered;
  if (Found) ++FHour.Found;
  if (Personal) ++FHour.Personal;
  const QString Sender = FromCp1251(From);
  // The three-argument arg() fills all places in one pass, so a "%2" inside a sender's name is not
  // taken for a placeholder.
  LogEvent(TLogLevel::Info,
           QCoreApplication::translate("Service", "message from %1: %2%3")
               .arg(Sender,
                    Found ? QCoreApplication::translate("Service", "answer found")
                          : QCoreApplication::translate("Service", "no answer"),
                    Personal ? QCoreApplication::translate("Service", ", filed as personal")
                             : QString()),
           {{"MRIMBOT_SENDER", Sender},
            {"MRIMBOT_FOUND", Found ? QStringLiteral("1") : QStringLiteral("0")},
            {"MRIMBOT_PERSONAL", Personal ? QStringLiteral("1") : QStringLiteral("0")}});
  // What people write stays out of the log unless asked for.
  qCDebug(lcService).noquote()
      << QCoreApplication::translate("Service", "text from %1: %2").arg(Sender, FromCp1251(Text));
  SendStatusSoon();
}

void TServiceReport::SignInFinished(bool SignedIn) {
  // Later sign-ins, such as after a reconnect, change nothing here.
  if (!FReady)
    BecomeReady(SignedIn ? QCoreApplication::translate("Service", "signed in")
                         : QCoreApplication::translate("Service", "the first sign-in failed"));
}

void TServiceReport::PanelChanged(const QString& Panel) {
  FPanel = Panel;
  SendStatusSoon();
}

void TServiceReport::BecomeReady(const QString& Why) {
  if (FReady) return;
  FReady = true;
  FReadyCap.stop();
  LogLine(TLogLevel::Info, QCoreApplication::translate("Service", "ready (%1)").arg(Why));
  // Remembered so that the status timer does not send the same text again.
  FStatusSent = StatusText();
  if (FNotify) FNotify(QStringLiteral("READY=1\nSTATUS=") + FStatusSent);
}

// A timer already running is left alone, not restarted: a steady stream of messages cannot keep
// putting the status off.
void TServiceReport::SendStatusSoon() {
  // Before the service is ready the status goes out with the readiness.
  if (FReady && !FStatus.isActive()) FStatus.start(std::max(0, FOptions.StatusMs));
}

void TServiceReport::LogSummary() {
  // Takes the counts and zeroes them in one step, so each event falls into exactly one summary.
  const TCounts Hour = std::exchange(FHour, TCounts{});
  // Whole percent, rounded down: 2 found of 3 answered gives 66. With nothing answered it is 0,
  // which also avoids a division by zero.
  const long long Percent = Hour.Answered > 0 ? Hour.Found * 100 / Hour.Answered : 0;
  LogEvent(TLogLevel::Info,
           QCoreApplication::translate(
               "Service", "last hour: %1 received, %2 answered, %3% found, %4 personal")
               .arg(Hour.Received)
               .arg(Hour.Answered)
               .arg(Percent)
               .arg(Hour.Personal),
           {{"MRIMBOT_RECEIVED", QString::number(Hour.Received)},
            {"MRIMBOT_ANSWERED", QString::number(Hour.Answered)},
            {"MRIMBOT_FOUND_PERCENT", QString::number(Percent)},
            {"MRIMBOT_PERSONAL", QString::number(Hour.Personal)}});
}

}  // namespace mrimbot
