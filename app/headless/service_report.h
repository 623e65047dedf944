#pragma once

// What the service tells its operator while it runs: one log line per
// answered message, a summary every hour, and for systemd the readiness
// (after the first sign-in has completed or failed), the status line
// («Онлайн, 1234 ответа») and the watchdog ping from the main thread.

#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <string>

namespace mrimbot {

// "1 ответ", "2 ответа", "5 ответов", "21 ответ", "1234 ответа".
QString AnswersText(long long Count);

class TServiceReport final : public QObject {
 public:
  struct TOptions {
    int SummaryMs = 3600000;
    // Ready anyway when the first sign-in has neither completed nor failed
    // by then, so systemd does not give up on the start.
    int ReadyCapMs = 60000;
    // The status line is sent at most this often.
    int StatusMs = 1000;
    std::uint64_t WatchdogUsec = 0;  // 0: no watchdog
  };
  // Notify gets the notify protocol's state lines (systemd_notify.h).
  TServiceReport(TOptions Options, std::function<void(const QString& State)> Notify,
                 QObject* Parent = nullptr);

  void MessageReceived();
  // From and Text in Windows-1251; the text is logged at debug level only.
  void MessageAnswered(const std::string& From, const std::string& Text, bool Found, bool Personal);
  // The outcome of a sign-in; the first one makes the service ready.
  void SignInFinished(bool SignedIn);
  void PanelChanged(const QString& Panel);

  bool Ready() const { return FReady; }
  QString StatusText() const;

 private:
  void BecomeReady(const QString& Why);
  void SendStatusSoon();
  void LogSummary();

  TOptions FOptions;
  std::function<void(const QString&)> FNotify;
  QString FPanel;
  long long FAnswersTotal = 0;
  struct TCounts {
    long long Received = 0;
    long long Answered = 0;
    long long Found = 0;
    long long Personal = 0;
  } FHour;
  bool FReady = false;
  QString FStatusSent;
  QTimer FSummary;
  QTimer FReadyCap;
  QTimer FStatus;
  QTimer FWatchdog;
};

}  // namespace mrimbot
