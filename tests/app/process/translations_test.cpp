// Qt's texts and the bot's own follow the operator's language; English is
// the source and what any other locale sees.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include "app/process/instance_lock.h"
#include "app/process/translations.h"

namespace mrimbot::test {
namespace {

// Qt's Russian file keeps "OK" as it is; "Cancel" shows the difference.
QString CancelButtonText() {
  QMessageBox Box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"),
                  QMessageBox::Ok | QMessageBox::Cancel);
  return Box.button(QMessageBox::Cancel)->text().remove(u'&');
}

// A text of the bot's own, as the second-instance refusal says it.
QString LockRefusal() {
  return QCoreApplication::translate("mrimbot", "Cannot create the lock file %1: %2")
      .arg(QStringLiteral("/x"), QStringLiteral("?"));
}

class TranslationsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (QTranslator* T : App().findChildren<QTranslator*>(Qt::FindDirectChildrenOnly)) {
      QCoreApplication::removeTranslator(T);
      delete T;
    }
  }
  static QCoreApplication& App() { return *QCoreApplication::instance(); }
};

TEST_F(TranslationsTest, RussianLocaleTranslatesQtAndTheBot) {
  InstallTranslations(App(), QLocale(QLocale::Russian));
  EXPECT_EQ(CancelButtonText(), QStringLiteral("Отмена")) << "Qt's translations are not installed";
  EXPECT_EQ(LockRefusal(), QStringLiteral("Не удаётся создать файл блокировки /x: ?"));
  EXPECT_EQ(QCoreApplication::translate("Window", "MRIM bot"), QStringLiteral("MRIM-бот"));
}

TEST_F(TranslationsTest, OtherLocalesKeepTheBotEnglish) {
  const struct {
    QLocale Locale;
    QString Cancel;  // Qt has its own catalogues for more languages than the bot
  } Cases[] = {{QLocale::c(), QStringLiteral("Cancel")},
               {QLocale(QLocale::English, QLocale::UnitedStates), QStringLiteral("Cancel")},
               {QLocale(QLocale::German), QStringLiteral("Abbrechen")}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Locale.name().toStdString());
    InstallTranslations(App(), C.Locale);
    EXPECT_EQ(CancelButtonText(), C.Cancel);
    EXPECT_EQ(LockRefusal(), QStringLiteral("Cannot create the lock file /x: ?"));
    TearDown();
  }
}

TEST_F(TranslationsTest, TheBuiltInCatalogueServesWhenNoneIsInstalled) {
  const QTemporaryDir Empty;
  ASSERT_NE(InstallCatalogue(App(), QLocale(QLocale::Russian), QStringLiteral("mrimbot"),
                             {Empty.path(), QStringLiteral(":/i18n")}),
            nullptr);
  EXPECT_EQ(LockRefusal(), QStringLiteral("Не удаётся создать файл блокировки /x: ?"));
  TearDown();
  EXPECT_EQ(
      InstallCatalogue(App(), QLocale(QLocale::Russian), QStringLiteral("qtbase"), {Empty.path()}),
      nullptr);
  EXPECT_EQ(CancelButtonText(), QStringLiteral("Cancel"));
}

}  // namespace
}  // namespace mrimbot::test
