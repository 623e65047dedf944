#pragma once

// The programs' texts in the operator's language: Qt's own (standard
// buttons, the edits' context menus, its error strings) and the bot's. The
// source texts are English; Russian comes from the bot's catalogue, which is
// installed beside the programs and built into them as well.

#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;
class QTranslator;

namespace mrimbot {

// Where the bot's catalogues are looked for, in this order: the installed
// folder next to the program's, then the copy built into the program.
QStringList TranslationFolders();

// Installs on App the catalogue Name for Locale from the first of Folders
// that has one and returns it (App owns it); nullptr when none has one (an
// English locale, or Qt's translations package not installed): those texts
// then stay English.
QTranslator* InstallCatalogue(QCoreApplication& App, const QLocale& Locale, const QString& Name,
                              const QStringList& Folders);

// Qt's catalogue from Qt's own folder (QtFolder when given) and the bot's.
void InstallTranslations(QCoreApplication& App, const QLocale& Locale,
                         const QString& QtFolder = {});

}  // namespace mrimbot
