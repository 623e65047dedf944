#include "app/unattended/autosave.h"

#include <utility>

#include "app/bot/Unit1.h"

namespace mrimbot {

TAutosave::TAutosave(TForm1& Form, int Seconds, std::function<void(const QString& Error)> Report,
                     QObject* Parent)
    : QObject(Parent), FForm(Form), FReport(std::move(Report)) {
  connect(&FTimer, &QTimer::timeout, this, [this] { SaveNow(); });
  if (Seconds > 0) FTimer.start(Seconds * 1000);
}

bool TAutosave::SaveNow() {
  bool All = true;
  for (std::size_t I = 0; I < FFailing.size(); ++I) {
    QString Error;
    // Each file on its own: one that cannot be written keeps the others fresh.
    if (FForm.SaveBox(I, Error)) {
      FFailing[I] = false;
      continue;
    }
    All = false;
    if (!FFailing[I] && FReport) FReport(Error);
    FFailing[I] = true;
  }
  return All;
}

}  // namespace mrimbot
