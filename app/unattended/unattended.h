#pragma once

// The opt-in helpers for a bot that runs without anyone watching: signing
// in again after a lost connection and saving the operator files every few
// seconds. Each is created only when its setting (or the program's default
// for it) turns it on, so with both off nothing of the bot changes.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "app/settings/settings.h"

namespace mrimbot {

class IFormPlatform;
class TAutosave;
class TForm1;
class TReconnector;

// What a program does when the settings file leaves a key out.
struct TUnattendedDefaults {
  bool Reconnect = false;
  int AutosaveSeconds = 0;
};

class TUnattended final : public QObject {
 public:
  // Log gets the reconnect decisions; ReportSaveFailure a failed periodic
  // save (once per file). Neither ever sees a secret.
  TUnattended(TForm1& Form, IFormPlatform& Platform, const TSettings& Settings,
              TUnattendedDefaults Defaults, std::function<void(const QString&)> Log,
              std::function<void(const QString&)> ReportSaveFailure, QObject* Parent = nullptr);
  ~TUnattended() override;

  TReconnector* Reconnector() const { return FReconnector.get(); }
  TAutosave* Autosave() const { return FAutosave.get(); }

 private:
  std::unique_ptr<TReconnector> FReconnector;
  std::unique_ptr<TAutosave> FAutosave;
};

}  // namespace mrimbot
