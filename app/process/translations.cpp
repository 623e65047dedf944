/*
 * Finds message catalogues by trying folders in order, and gives the application Qt's texts and
 * then the bot's own.
 */
#include "app/process/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace mrimbot {

QStringList TranslationFolders() {
  return {QCoreApplication::applicationDirPath() + QStringLiteral("/../share/mrimbot/translations"),
          QStringLiteral(":/i18n")};
}

QTranslator* InstallCatalogue(QCoreApplication& App, const QLocale& Locale, const QString& Name,
                              const QStringList& Folders) {
  for (const QString& Folder : Folders) {
    // Owned by the application, so it lives as long as the texts it serves.
    auto* Translator = new QTranslator(&App);
    if (Translator->load(Locale, Name, QStringLiteral("_"), Folder)) {
      QCoreApplication::installTranslator(Translator);
      return Translator;
    }
    // A translator that loaded nothing would otherwise stay a child of App until App is destroyed.
    delete Translator;
  }
  return nullptr;
}

void InstallTranslations(QCoreApplication& App, const QLocale& Locale, const QString& QtFolder) {
  InstallCatalogue(
      App, Locale, QStringLiteral("qtbase"),
      {QtFolder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : QtFolder});
  // Qt searches the translator installed last first, so the bot's text wins where both catalogues
  // translate the same source text.
  InstallCatalogue(App, Locale, QStringLiteral("mrimbot"), TranslationFolders());
}

}  // namespace mrimbot
