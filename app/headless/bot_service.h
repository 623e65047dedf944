#pragma once

// The bot without a window: TForm1's handlers over the headless platform,
// with reconnecting and periodic saves on unless the settings turn them off.

#include <QString>

#include <memory>

#include "app/bot/Unit1.h"
#include "app/headless/headless_platform.h"
#include "app/headless/service_report.h"
#include "app/settings/settings.h"
#include "app/unattended/unattended.h"

namespace mrimbot {

class TBotService {
 public:
  // Builds the bot and checks that the answers table can be read (no page
  // query: nothing shows it); nullptr with the reason in Error when not. No
  // operator file is read yet.
  static std::unique_ptr<TBotService> Create(const TSettings& Settings, QString& Error);
  ~TBotService();

  // Loads the operator files, then signs in as the sign-in button does.
  void Start();
  // Saves the operator files for the stop; a file that cannot be written
  // has its text put in a recovery file. False when one of them could not
  // be written in place (the reason and the recovery file are logged).
  bool Stop();

  TForm1& Form() { return *FForm; }
  THeadlessForm& Platform() { return FPlatform; }
  TUnattended& Unattended() { return *FUnattended; }
  TServiceReport& Report() { return *FReport; }

 private:
  explicit TBotService(const TSettings& Settings);
  void WireReport();

  THeadlessForm FPlatform;
  std::unique_ptr<TForm1> FForm;
  std::unique_ptr<TUnattended> FUnattended;
  std::unique_ptr<TServiceReport> FReport;
};

}  // namespace mrimbot
