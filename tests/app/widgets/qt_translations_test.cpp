// Qt's own texts follow the operator's language.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

#include "app/widgets/qt_translations.h"

namespace mrimbot::test {
namespace {

// Qt's Russian file keeps "OK" as it is; "Cancel" shows the difference.
QString CancelButtonText() {
  QMessageBox Box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"),
                  QMessageBox::Ok | QMessageBox::Cancel);
  // Qt may put a mnemonic marker in a button's label, so "&Cancel" and "Cancel" have to compare
  // equal here.
  return Box.button(QMessageBox::Cancel)->text().remove(u'&');
}

TEST(QtTranslationsTest, RussianLocaleTranslatesTheStandardButtons) {
  QTranslator* Translator =
      InstallQtTranslations(*QCoreApplication::instance(), QLocale(QLocale::Russian));
  ASSERT_NE(Translator, nullptr) << "Qt's translations are not installed";
  EXPECT_EQ(CancelButtonText(), QStringLiteral("Отмена"));
  // The translator sits on the application object, which outlives this test. Left installed, it
  // would keep the button Russian for the check below and for later tests in the same process. The
  // caller deletes the returned object.
  QCoreApplication::removeTranslator(Translator);
  delete Translator;
  EXPECT_EQ(CancelButtonText(), QStringLiteral("Cancel"));
}

TEST(QtTranslationsTest, NoTranslationLeavesQtEnglish) {
  // An empty directory stands in for a system without Qt's translation files, so the result
  // doesn't depend on what is installed.
  const QTemporaryDir Empty;
  EXPECT_EQ(
      InstallQtTranslations(*QCoreApplication::instance(), QLocale(QLocale::Russian), Empty.path()),
      nullptr);
  EXPECT_EQ(CancelButtonText(), QStringLiteral("Cancel"));
}

}  // namespace
}  // namespace mrimbot::test
