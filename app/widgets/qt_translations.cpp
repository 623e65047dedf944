#include "app/widgets/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace mrimbot {

QTranslator* InstallQtTranslations(QCoreApplication& App, const QLocale& Locale,
                                   const QString& Folder) {
  const QString From =
      Folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : Folder;
  // Owned by the application, so it lives as long as the texts it serves.
  auto* Translator = new QTranslator(&App);
  if (!Translator->load(Locale, QStringLiteral("qtbase"), QStringLiteral("_"), From)) {
    delete Translator;
    return nullptr;
  }
  QCoreApplication::installTranslator(Translator);
  return Translator;
}

}  // namespace mrimbot
