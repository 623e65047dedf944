#pragma once
// Shared pieces of the window and end-to-end tests: a fresh working
// directory per test (the operator files live there), a real SQLite answers
// file, settings pointing at loopback, and a recorder that answers every
// message and error box at once.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTranslator>
#include <QUuid>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/bot/platform.h"
#include "app/files/cp1251.h"
#include "app/process/translations.h"
#include "app/settings/settings.h"
#include "app/widgets/main_window.h"
#include "tests/app/box_recorder.h"

namespace mrimbot::test {

// Windows-1251 bytes of a literal.
inline std::string W(const char16_t* Text) {
  return ToCp1251(QStringView(Text));
}

class TWorkDir {
 public:
  TWorkDir() : FOld(QDir::currentPath()) {
    EXPECT_TRUE(FDir.isValid());
    EXPECT_TRUE(QDir::setCurrent(FDir.path()));
  }
  ~TWorkDir() { QDir::setCurrent(FOld); }
  QString Path(const QString& Name) const { return FDir.filePath(Name); }
  void Write(const QString& Name, const std::string& Bytes) const {
    QFile F(Path(Name));
    ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
    F.write(Bytes.data(), static_cast<qint64>(Bytes.size()));
  }
  std::string Read(const QString& Name) const {
    QFile F(Path(Name));
    if (!F.open(QIODevice::ReadOnly)) return "<missing>";
    return F.readAll().toStdString();
  }
  bool Exists(const QString& Name) const { return QFile::exists(Path(Name)); }

 private:
  QTemporaryDir FDir;
  QString FOld;
};

struct TAnswerRow {
  QString Inmess;
  QString Otvet;
};

// Runs Statements (each with its bound values) on the SQLite file Path.
inline void RunSql(const QString& Path, const std::vector<std::pair<QString, QVariantList>>& Work) {
  const QString Name = QUuid::createUuid().toString();
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
    Db.setDatabaseName(Path);
    ASSERT_TRUE(Db.open()) << Db.lastError().text().toStdString();
    for (const auto& [Sql, Values] : Work) {
      QSqlQuery Q(Db);
      ASSERT_TRUE(Q.prepare(Sql)) << Q.lastError().text().toStdString();
      for (const QVariant& V : Values) Q.addBindValue(V);
      ASSERT_TRUE(Q.exec()) << Q.lastError().text().toStdString();
    }
  }
  QSqlDatabase::removeDatabase(Name);
}

inline void CreateAnswers(const QString& Path, const std::vector<TAnswerRow>& Rows,
                          const QString& Columns = QStringLiteral("inmess text, otvet text")) {
  std::vector<std::pair<QString, QVariantList>> Work{
      {QStringLiteral("create table otvets (%1)").arg(Columns), {}},
      {QStringLiteral("create index otvets_inmess on otvets (inmess)"), {}}};
  for (const TAnswerRow& R : Rows)
    Work.push_back(
        {QStringLiteral("insert into otvets (inmess, otvet) values (?, ?)"), {R.Inmess, R.Otvet}});
  RunSql(Path, Work);
}

inline TSettings BotSettings(const QString& DatabasePath, uint16_t RedirectPort = 9) {
  TSettings S;
  S.Redirect.Host = QStringLiteral("127.0.0.1");
  S.Redirect.Port = RedirectPort;
  S.Redirect.TimeoutMs = 3000;
  S.Account.Login = QStringLiteral("bot@mail.ru");
  S.Account.Password = QStringLiteral("secret");
  S.Database.Driver = QStringLiteral("QSQLITE");
  S.Database.Database = DatabasePath;
  return S;
}

template <typename T>
T* Find(QWidget* Parent, const char* Name) {
  return Parent->findChild<T*>(QString::fromLatin1(Name));
}

// Every passing notice of the window's status bar goes into Into.
inline void RecordNotices(TForm1Window& Window, QStringList& Into) {
  QObject::connect(Find<QStatusBar>(&Window, "StatusBar1"), &QStatusBar::messageChanged,
                   [&Into](const QString& Text) {
                     if (!Text.isEmpty()) Into << Text;
                   });
}

// The bot's own texts in Russian, as under a Russian locale, while it lives.
class TRussianTexts {
 public:
  TRussianTexts()
      : FTranslator(InstallCatalogue(*QCoreApplication::instance(), QLocale(QLocale::Russian),
                                     QStringLiteral("mrimbot"), {QStringLiteral(":/i18n")})) {
    EXPECT_NE(FTranslator, nullptr);
  }
  ~TRussianTexts() {
    QCoreApplication::removeTranslator(FTranslator);
    delete FTranslator;
  }
  TRussianTexts(const TRussianTexts&) = delete;
  TRussianTexts& operator=(const TRussianTexts&) = delete;

 private:
  QTranslator* FTranslator;
};

// A window started as the program starts it, in a fresh working directory.
class TBotTest : public ::testing::Test {
 protected:
  QString DbPath() const { return Dir.Path(QStringLiteral("Quillmardb.sqlite")); }

  // Creates the answers file (unless it exists) and the window.
  void Start(const std::vector<TAnswerRow>& Rows = {}, uint16_t RedirectPort = 9) {
    if (!QFile::exists(DbPath())) CreateAnswers(DbPath(), Rows);
    QString Error;
    Window = CreateMainWindow(BotSettings(DbPath(), RedirectPort), Error, &Boxes);
    ASSERT_TRUE(Window) << Error.toStdString();
  }
  // Writes all three operator files, so the start shows no box.
  void WriteOperatorFiles(const std::string& Menu = "menu\r\n") {
    Dir.Write(QStringLiteral("menu.bmf"), Menu);
    Dir.Write(QStringLiteral("inmes.bhf"), "");
    Dir.Write(QStringLiteral("mess.bhf"), "");
  }
  TForm1& Form() { return Window->Form(); }

  TWorkDir Dir;
  TBoxRecorder Boxes;
  std::unique_ptr<TForm1Window> Window;
};

}  // namespace mrimbot::test
