// mrimbot-screenshot OUTDIR: writes OUTDIR/page<N>.png for each page of the
// main window, with a sample answers table in a temporary directory.
#include <QApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include "app/files/cp1251.h"
#include "app/files/operator_files.h"
#include "app/process/command_line.h"
#include "app/process/translations.h"
#include "app/settings/settings.h"
#include "app/widgets/main_window.h"

using namespace mrimbot;

namespace {

// Builds the table the window will read, at Path. Returns false if the file does not open, the
// table cannot be created or any row fails.
bool CreateSampleAnswers(const QString& Path) {
  const QString Name = QStringLiteral("sample");
  bool Ok = false;
  {
    // Db and the query live in an inner block because removeDatabase below needs them destroyed
    // first; Qt warns about a connection still in use otherwise.
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
    Db.setDatabaseName(Path);
    if (Db.open()) {
      QSqlQuery Q(Db);
      Ok = Q.exec(QStringLiteral("create table otvets (inmess text, otvet text)"));
      const char16_t* Rows[][2] = {
          {u"1", u"Цены: консультация — 500 руб."},
          {u"2", u"Мы находимся по адресу: ул. Ленина, 1."},
          {u"3", u"Работаем с 9:00 до 18:00."},
          {u"привет", u"Здравствуйте! Напишите цифру из меню."},
      };
      for (const auto& Row : Rows) {
        Q.prepare(QStringLiteral("insert into otvets values (?, ?)"));
        Q.addBindValue(QString::fromUtf16(Row[0]));
        Q.addBindValue(QString::fromUtf16(Row[1]));
        // exec() stands first so that each row is tried even after a failure, while Ok, once
        // false, stays false.
        Ok = Q.exec() && Ok;
      }
    }
  }
  QSqlDatabase::removeDatabase(Name);
  return Ok;
}

}  // namespace

int main(int argc, char** argv) {
  // Read before the window's application object exists, as the other
  // programs do: --help and a wrong option start no platform. A core one
  // serves the texts in the operator's language.
  QTextStream Out(stdout), Err(stderr);
  QCommandLineParser Parser;
  {
    QCoreApplication Probe(argc, argv);
    InstallTranslations(Probe, QLocale::system());
    Parser.addPositionalArgument(
        QStringLiteral("outdir"),
        QCoreApplication::translate("mrimbot-screenshot", "Folder for page0.png … page6.png."));
    const TCommandLine Line{
        QStringLiteral("mrimbot-screenshot"),
        QCoreApplication::translate("mrimbot-screenshot",
                                    "Renders each page of the main window, with a "
                                    "small sample answers table, to "
                                    "OUTDIR/page<N>.png."),
        1, 1, true};
    if (const auto Code = ParseCommandLine(Parser, Line, ArgumentList(argc, argv), Out, Err))
      return *Code;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The offscreen platform says for every window that it cannot resize it
  // to its hints; nothing of the pictures depends on that.
  static const QtMessageHandler Default = qInstallMessageHandler(
      [](QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
        if (Message == QLatin1String("This plugin does not support propagateSizeHints()")) return;
        Default(Type, Context, Message);
      });
  QApplication App(argc, argv);
  // The pictures show the window as the operator's locale has it.
  InstallTranslations(App, QLocale::system());
  const QString OutDir = QDir(Parser.positionalArguments().first()).absolutePath();
  if (!QDir().mkpath(OutDir)) {
    Err << QCoreApplication::translate("mrimbot-screenshot", "cannot make the folder %1")
               .arg(OutDir)
        << "\n";
    return 1;
  }
  QTemporaryDir Work;
  if (!Work.isValid() || !QDir::setCurrent(Work.path()) ||
      !CreateSampleAnswers(Work.filePath(QStringLiteral("Quillmardb.sqlite")))) {
    Err << QCoreApplication::translate("mrimbot-screenshot",
                                       "cannot prepare the sample answers table")
        << "\n";
    return 1;
  }
  // The operator files of a bot that has run a while: every page shows text.
  const std::pair<const char*, const char16_t*> Files[] = {
      {"menu.bmf", u"1 - цены\r\n2 - адрес\r\n3 - часы работы\r\n"},
      {"inmes.bhf", u"Запрос от demo@mail.ru 03.01.2027 10:00:00\r\nпривет\r\n\r\n"},
      {"mess.bhf", u""},
  };
  for (const auto& [Name, Text] : Files) {
    QString SaveError;
    if (!SaveOperatorFile(QString::fromLatin1(Name), ToCp1251(QString::fromUtf16(Text)),
                          SaveError)) {
      Err << SaveError << "\n";
      return 1;
    }
  }
  // Nothing is printed on success; a box would be a fault, and is printed.
  TFunctionDialogs Printed(
      [&Err](bool, std::string_view Text) { Err << FromCp1251(Text) << "\n"; });
  TSettings Settings;
  Settings.Database.Database = Work.filePath(QStringLiteral("Quillmardb.sqlite"));
  Settings.Account.Login = QStringLiteral("bot@example.org");
  Settings.Account.Password = QStringLiteral("sample");
  QString Error;
  const auto Window = CreateMainWindow(Settings, Error, &Printed);
  if (!Window) {
    Err << Error << "\n";
    return 1;
  }
  Window->show();
  QApplication::processEvents();
  for (int Page = 0; Page < Window->TabbedNotebook1()->count(); ++Page) {
    Window->TabbedNotebook1()->setCurrentIndex(Page);
    QApplication::processEvents();
    const QString File = QStringLiteral("%1/page%2.png").arg(OutDir).arg(Page);
    if (!Window->grab().save(File)) {
      Err << QCoreApplication::translate("mrimbot-screenshot", "cannot write %1").arg(File) << "\n";
      return 1;
    }
  }
  return 0;
}
