#include "app/unattended/autosave.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "app/bot/Unit1.h"
#include "app/headless/headless_platform.h"
#include "tests/support/work_dir_test.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot {
namespace {

// A file that cannot be opened gives a marker instead of an empty string, because an empty
// mess.bhf is a valid result in these tests.
std::string ReadAll(const QString& Path) {
  QFile F(Path);
  if (!F.open(QIODevice::ReadOnly)) return "<missing>";
  return F.readAll().toStdString();
}

// A platform whose three boxes hold known bytes, in a working folder of its own.
class Autosave : public test::TWorkDirTest {
 protected:
  void SetUp() override {
    TWorkDirTest::SetUp();
    if (HasFatalFailure()) return;
    // Loaded files, which the saves may then replace.
    for (const char* Name : {"menu.bmf", "inmes.bhf", "mess.bhf"}) {
      QFile F(Path(Name));
      ASSERT_TRUE(F.open(QIODevice::WriteOnly));
    }
    FForm.FormCreate(&FForm);
    FPlatform.menu1().LoadFromFileBytes("menu\r\n\xCC\xE5\xED\xFE");
    FPlatform.inmes().AppendLine("in \xE7\xE0\xEF\xF0\xEE\xF1");
    FPlatform.mess().LoadFromFileBytes("");
  }
  QString Path(const char* Name) const { return FDir.filePath(QString::fromLatin1(Name)); }

  // Declared before FForm, which is constructed with a reference to it; members are built in this
  // order and destroyed in reverse.
  THeadlessForm FPlatform;
  TForm1 FForm{FPlatform, TSettings{}};
  std::vector<QString> FReports;
};

TEST_F(Autosave, WritesTheThreeFilesByteExact) {
  TAutosave Saver(FForm, 0, [&](const QString& E) { FReports.push_back(E); });
  EXPECT_FALSE(Saver.Active());
  ASSERT_TRUE(Saver.SaveNow());
  EXPECT_EQ(ReadAll(Path("menu.bmf")), "menu\r\n\xCC\xE5\xED\xFE");
  EXPECT_EQ(ReadAll(Path("inmes.bhf")), "in \xE7\xE0\xEF\xF0\xEE\xF1\r\n");
  EXPECT_EQ(ReadAll(Path("mess.bhf")), "");
  EXPECT_TRUE(FReports.empty());
}

TEST_F(Autosave, TheTimerSavesWhatTheBoxesHoldThen) {
  TAutosave Saver(FForm, 1, {});
  EXPECT_TRUE(Saver.Active());
  // Appended after the saver was created, so the file can match only if the timer reads the box
  // when it fires.
  FPlatform.mess().AppendLine("later");
  EXPECT_TRUE(WaitUntil([&] { return ReadAll(Path("mess.bhf")) == "later\r\n"; }, 5000));
}

// The timer's rounds write on another thread; their failures still reach
// the report, once.
TEST_F(Autosave, TheTimerReportsAFailedFile) {
  ASSERT_TRUE(QFile::remove(Path("inmes.bhf")));
  ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("inmes.bhf")));
  TAutosave Saver(FForm, 1, [&](const QString& E) { FReports.push_back(E); });
  FPlatform.mess().AppendLine("later");
  ASSERT_TRUE(WaitUntil([&] { return !FReports.empty(); }, 5000));
  EXPECT_TRUE(FReports[0].contains(QStringLiteral("inmes.bhf"))) << FReports[0].toStdString();
  EXPECT_EQ(ReadAll(Path("mess.bhf")), "later\r\n");
}

// A directory where a file should be cannot be replaced, root or not.
TEST_F(Autosave, AnUnwritableFileIsReportedOnceAndTheOthersStillSave) {
  ASSERT_TRUE(QFile::remove(Path("inmes.bhf")));
  ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("inmes.bhf")));
  TAutosave Saver(FForm, 0, [&](const QString& E) { FReports.push_back(E); });
  EXPECT_FALSE(Saver.SaveNow());
  // Changing another box between two failing rounds shows that the second round still writes
  // mess.bhf, while FReports stays at one entry.
  FPlatform.mess().AppendLine("second round");
  EXPECT_FALSE(Saver.SaveNow());
  ASSERT_EQ(FReports.size(), 1u);
  EXPECT_TRUE(FReports[0].contains(QStringLiteral("inmes.bhf"))) << FReports[0].toStdString();
  EXPECT_EQ(ReadAll(Path("menu.bmf")), "menu\r\n\xCC\xE5\xED\xFE");
  EXPECT_EQ(ReadAll(Path("mess.bhf")), "second round\r\n");

  // Once it saves again, a new failure is news again.
  ASSERT_TRUE(QDir(FDir.path()).rmdir(QStringLiteral("inmes.bhf")));
  // This success ends the run of failures, so the next failure brings the reports to 2.
  EXPECT_TRUE(Saver.SaveNow());
  ASSERT_TRUE(QFile::remove(Path("inmes.bhf")));
  ASSERT_TRUE(QDir(FDir.path()).mkdir(QStringLiteral("inmes.bhf")));
  EXPECT_FALSE(Saver.SaveNow());
  EXPECT_EQ(FReports.size(), 2u);
}

}  // namespace
}  // namespace mrimbot
