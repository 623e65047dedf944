#include "app/headless/bot_service.h"

#include "app/files/cp1251.h"
#include "app/headless/service_log.h"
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
  FUnattended = std::make_unique<TUnattended>(
      *FForm, FPlatform, Settings, Defaults,
      [](const QString& Line) { LogLine(TLogLevel::Notice, Line); },
      [](const QString& Error) { LogLine(TLogLevel::Error, Error); });
}

TBotService::~TBotService() {
  // The helpers hook the component; they go before it does.
  FUnattended.reset();
  FForm.reset();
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
