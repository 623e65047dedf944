#pragma once

// Saves the three operator files every few seconds with the same atomic
// write as at close (on another thread, and only what was appended where
// it can), so a crash or a power loss costs at most one period of
// the logs. A failed save is reported once per file (until that file saves
// again) and never stops the bot.

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <functional>

namespace mrimbot {

class TForm1;

class TAutosave final : public QObject {
 public:
  // Seconds <= 0 leaves it idle. Report gets the error text (it names the
  // file and the reason).
  TAutosave(TForm1& Form, int Seconds, std::function<void(const QString& Error)> Report,
            QObject* Parent = nullptr);
  ~TAutosave() override;
  TAutosave(const TAutosave&) = delete;
  TAutosave& operator=(const TAutosave&) = delete;

  bool Active() const { return FTimer.isActive(); }
  // One round of saves now, on this thread; true when all three were
  // written. The timer's rounds run on another thread instead.
  bool SaveNow();

 private:
  void Note(std::size_t I, bool Ok, const QString& Error);

  TForm1& FForm;
  std::function<void(const QString&)> FReport;
  QTimer FTimer;
  std::array<bool, 3> FFailing{};
};

}  // namespace mrimbot
