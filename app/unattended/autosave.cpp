#include "app/unattended/autosave.h"

#include <utility>

#include "app/bot/platform.h"
#include "app/files/operator_files.h"

namespace mrimbot {

TAutosave::TAutosave(IFormPlatform& Platform, int Seconds,
                     std::function<void(const QString& Error)> Report, QObject* Parent)
    : QObject(Parent), FPlatform(Platform), FReport(std::move(Report)) {
  connect(&FTimer, &QTimer::timeout, this, [this] { SaveNow(); });
  if (Seconds > 0) FTimer.start(Seconds * 1000);
}

bool TAutosave::SaveNow() {
  bool All = true;
  for (std::size_t I = 0; I < OperatorFiles.size(); ++I) {
    QString Error;
    // Each file on its own: one that cannot be written keeps the others fresh.
    if (SaveOperatorFile(QString::fromLatin1(OperatorFiles[I].Name),
                         (FPlatform.*OperatorFiles[I].Box)().Text(), Error)) {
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
