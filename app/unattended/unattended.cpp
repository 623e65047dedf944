#include "app/unattended/unattended.h"

#include "app/bot/Unit1.h"
#include "app/unattended/autosave.h"
#include "app/unattended/reconnector.h"
#include "app/unattended/reply_guard.h"

namespace mrimbot {

TUnattended::TUnattended(TForm1& Form, IFormPlatform& Platform, const TSettings& Settings,
                         TUnattendedDefaults Defaults, std::function<void(const QString&)> Log,
                         std::function<void(const QString&)> ReportSaveFailure, QObject* Parent)
    : QObject(Parent), FForm(Form) {
  if (Settings.Client.Reconnect.value_or(Defaults.Reconnect)) {
    TReconnectOptions Options;
    Options.InitialMs = Settings.Client.ReconnectInitialMs;
    Options.MaxMs = Settings.Client.ReconnectMaxMs;
    // The same sign-in as the button, but nobody is there to close a box:
    // its outcome goes to the status bar, and an error it raises schedules
    // the next try.
    FReconnector = std::make_unique<TReconnector>(
        Form.MailClient1, Options, [&Form] { return Form.SignInAutomatically(); }, std::move(Log));
  }
  TReplyGuardOptions Guard;
  Guard.Replies = Settings.Guard.Replies.value_or(Defaults.GuardReplies);
  Guard.Seconds = Settings.Guard.Seconds.value_or(Defaults.GuardSeconds);
  FReplyGuard = std::make_unique<TReplyGuard>(Form.MailClient1, Platform.StatusBar1(), Guard);
  Form.SetReplyFilter(
      [Filter = FReplyGuard.get()](const std::string& From) { return Filter->Allow(From); });
  const int Seconds = Settings.Files.AutosaveSeconds.value_or(Defaults.AutosaveSeconds);
  if (Seconds > 0)
    FAutosave = std::make_unique<TAutosave>(Form, Seconds, std::move(ReportSaveFailure));
}

TUnattended::~TUnattended() {
  FForm.SetReplyFilter(nullptr);
}

}  // namespace mrimbot
