#pragma once

// Qt's own texts (standard buttons, the edits' context menus) in the
// operator's language; the bot's own texts are Russian already.

#include <QLocale>
#include <QString>

class QCoreApplication;
class QTranslator;

namespace mrimbot {

// Installs Qt's translation for Locale on App from Folder (Qt's translations
// folder when empty) and returns it (App owns it). nullptr when there is
// none for that language (the translations package not installed): Qt then
// stays English.
QTranslator* InstallQtTranslations(QCoreApplication& App, const QLocale& Locale,
                                   const QString& Folder = {});

}  // namespace mrimbot
