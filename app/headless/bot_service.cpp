#include "app/headless/bot_service.h"

#include "app/files/cp1251.h"
#include "app/headless/service_log.h"
#include "app/headless/systemd_notify.h"
#include "app/unattended/reconnector.h"

namespace mrimbot {

TBotService::TBotService(const TSettings& Settings)
    : FForm(std::make_unique<TForm1>(FPlatform, Settings)) {
  // One unreadable file must not keep the others from being served.
  FForm->SetLoadEachFile(true);
  // What an operator would type into the keyword boxes.
  FPlatform.Edit1().SetText(ToCp1251(Settings.Keywords.Word1));
  FPlatform.Edit2().SetText(ToCp1251(Settings.Keywords.Word2));
  TUnattendedDefaults Defaults;
  Defaults.Reconnect = true;
  Defaults.AutosaveSeconds = 60;
  // A person in a support chat reads each answer and the menu before typing
  // again: a few seconds a message, well under 20 a minute. Two bots facing
  // each other answer at the network's round trip, doubling each round, and
  // spend 20 answers in a second or two even over a slow link; after that
  // neither answers, so the exchange ends.
  Defaults.GuardReplies = 20;
  Defaults.GuardSeconds = 60;
  FUnattended = std::make_unique<TUnattended>(
      *FForm, FPlatform, Settings, Defaults,
      [](const QString& Line) { LogLine(TLogLevel::Notice, Line); },
      [](const QString& Error) { LogLine(TLogLevel::Error, Error); });
  TServiceReport::TOptions Report;
  Report.WatchdogUsec = SystemdWatchdogUsec();
  FReport =
      std::make_unique<TServiceReport>(Report, [](const QString& State) { NotifySystemd(State); });
  WireReport();
}

void TBotService::WireReport() {
  TServiceReport* Report = FReport.get();
  TMailClient& Client = FForm->MailClient1;
  QObject::connect(&Client, &TMailClient::AfterMessage, Report,
                   [Report] { Report->MessageReceived(); });
  FForm->OnAnswered = [Report](const std::string& From, const std::string& Text, bool Found,
                               bool Personal) {
    Report->MessageAnswered(From, Text, Found, Personal);
  };
  FPlatform.HeadlessStatusBar().SetOnPanelText(
      [Report](const QString& Panel) { Report->PanelChanged(Panel); });
  Report->PanelChanged(FromCp1251(FPlatform.StatusBar1().PanelText()));
  // How the first sign-in ends: a contact list, or any of the ways it fails
  // (a failed connection also ends in OnDisconnect). After the bot's own
  // handlers, so the status line already shows what they made of it.
  QObject::connect(&Client, &TMailClient::AfterEndRequestContactList, Report,
                   [Report] { Report->SignInFinished(true); });
  const auto Failed = [Report] { Report->SignInFinished(false); };
  QObject::connect(&Client, &TMailClient::AfterDisconnect, Report, Failed);
  QObject::connect(&Client, &TMailClient::AfterError, Report, Failed);
  QObject::connect(&Client, &TMailClient::AfterErrorRequestHost, Report, Failed);
  QObject::connect(&Client, &TMailClient::AfterErrorAuthorize, Report, Failed);
}

TBotService::~TBotService() {
  // The helpers hook the component; they go before it does.
  FUnattended.reset();
  FForm.reset();
  FReport.reset();
}

std::unique_ptr<TBotService> TBotService::Create(const TSettings& Settings, QString& Error) {
  std::unique_ptr<TBotService> Service(new TBotService(Settings));
  if (!Service->FForm->OpenStore(&Error)) return nullptr;
  return Service;
}

void TBotService::Start() {
  FPlatform.RaiseCreate();
  // Nobody is there to press the button again when the first sign-in
  // fails: it takes the road of every retry.
  if (TReconnector* Reconnector = FUnattended->Reconnector())
    Reconnector->SignInNow();
  else
    FPlatform.ClickButton3();
}

bool TBotService::Stop() {
  FForm->SetStopping(true);
  return FForm->SaveForStop();
}

}  // namespace mrimbot
