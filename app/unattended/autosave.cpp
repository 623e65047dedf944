#include "app/unattended/autosave.h"

#include <utility>

#include "app/bot/Unit1.h"

namespace mrimbot {

TAutosave::TAutosave(TForm1& Form, int Seconds, std::function<void(const QString& Error)> Report,
                     QObject* Parent)
    : QObject(Parent), FForm(Form), FReport(std::move(Report)) {
  connect(&FTimer, &QTimer::timeout, this, [this] {
    FForm.SaveInBackground(
        [this](std::size_t I, bool Ok, const QString& Error) { Note(I, Ok, Error); });
  });
  if (Seconds > 0) FTimer.start(Seconds * 1000);
}

TAutosave::~TAutosave() {
  // A round still writing reports here, not to a gone object.
  FForm.FinishBackgroundSave();
}

void TAutosave::Note(std::size_t I, bool Ok, const QString& Error) {
  if (!Ok && !FFailing[I] && FReport) FReport(Error);
  FFailing[I] = !Ok;
}

bool TAutosave::SaveNow() {
  bool All = true;
  for (std::size_t I = 0; I < FFailing.size(); ++I) {
    QString Error;
    // Each file on its own: one that cannot be written keeps the others fresh.
    const bool Ok = FForm.SaveBox(I, Error);
    Note(I, Ok, Error);
    All = All && Ok;
  }
  return All;
}

}  // namespace mrimbot
