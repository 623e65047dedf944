#pragma once

// The helpers for a bot that runs without anyone watching: signing in again
// after a lost connection, saving the operator files every few seconds, and
// the reply guard. The first two are created only when their setting (or the
// program's default for it) turns them on; the guard always refuses the
// bot's own address, and limits answers per sender when turned on.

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
class TReplyGuard;

// What a program does when the settings file leaves a key out.
struct TUnattendedDefaults {
  bool Reconnect = false;
  int AutosaveSeconds = 0;
  int GuardReplies = 0;  // answered messages per sender and period; 0: no limit
  int GuardSeconds = 60;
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
  TReplyGuard& ReplyGuard() const { return *FReplyGuard; }

 private:
  std::unique_ptr<TReconnector> FReconnector;
  std::unique_ptr<TAutosave> FAutosave;
  std::unique_ptr<TReplyGuard> FReplyGuard;
  TForm1& FForm;
};

}  // namespace mrimbot
