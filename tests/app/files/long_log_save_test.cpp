// Saves that write only what a log gained since the last save: the file is
// always the box's whole text, whatever happened to it or the box between
// two saves, and a kill at any moment leaves the previous version or the new
// one, never a mix.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "app/files/operator_file_keeper.h"
#include "app/files/operator_files.h"
#include "app/files/text_box_model.h"
#include "tests/support/work_dir_test.h"

namespace mrimbot {
namespace {

std::string ReadAll(const QString& Name) {
  QFile F(Name);
  if (!F.open(QIODevice::ReadOnly)) return "<missing>";
  return F.readAll().toStdString();
}

void WriteAll(const QString& Name, const std::string& Bytes) {
  QFile F(Name);
  ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(F.write(Bytes.data(), static_cast<qint64>(Bytes.size())),
            static_cast<qint64>(Bytes.size()));
}

TBoxText BoxText(const TTextBoxModel& Box) {
  return {Box.Generation(), Box.Text().size(),
          [&Box](std::size_t From) { return Box.Text().substr(From); }};
}

class LongLogSave : public test::TWorkDirTest {
 protected:
  // Loads inmes.bhf (holding FileBytes) into a box as a start does.
  void Load(const std::string& FileBytes) {
    WriteAll(QStringLiteral("inmes.bhf"), FileBytes);
    std::string Bytes;
    QString Error, Notice;
    ASSERT_TRUE(FKeeper.Load(Bytes, Error, Notice)) << Error.toStdString();
    FBox.LoadFromFileBytes(Bytes);
    FKeeper.NoteLoadedInto(FBox.Generation());
  }
  void Save() {
    QString Error, Notice;
    ASSERT_TRUE(FKeeper.Save(BoxText(FBox), Error, Notice)) << Error.toStdString();
  }

  TOperatorFileKeeper FKeeper{InmesFileName, TTextBoxModel::InitialInmesText};
  TTextBoxModel FBox;
};

TEST_F(LongLogSave, FileIsAlwaysTheWholeText) {
  const struct TCase {
    const char* Name;
    std::string File;
    // What happens between the first save and the second.
    std::function<void(TTextBoxModel& Box)> Between;
  } Cases[] = {
      {"appends only", "old\r\n", [](TTextBoxModel& Box) { Box.AppendLine("more"); }},
      // The box shows other bytes than the file holds: nothing of the file
      // may be kept as it is.
      {"lone line feeds", "a\nb\n", [](TTextBoxModel& Box) { Box.AppendLine("more"); }},
      {"a NUL", std::string("a\0b", 3), [](TTextBoxModel& Box) { Box.AppendLine("more"); }},
      {"the operator edits", "old\r\n",
       [](TTextBoxModel& Box) {
         Box.SetText("new\r\n");
         Box.AppendLine("more");
       }},
      {"someone else rewrites the file", "old\r\n",
       [](TTextBoxModel& Box) {
         Box.AppendLine("more");
         // Same size, other bytes, a later time.
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
         WriteAll(QStringLiteral("inmes.bhf"), std::string(Box.Text().size() - 6, 'x'));
       }},
      {"the file goes away", "old\r\n",
       [](TTextBoxModel& Box) {
         Box.AppendLine("more");
         QFile::remove(QStringLiteral("inmes.bhf"));
       }},
      {"nothing changes", "old\r\n", [](TTextBoxModel&) {}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    FKeeper = TOperatorFileKeeper(InmesFileName, TTextBoxModel::InitialInmesText);
    Load(C.File);
    FBox.AppendLine("first");
    Save();
    EXPECT_EQ(ReadAll(QStringLiteral("inmes.bhf")), FBox.Text());
    C.Between(FBox);
    Save();
    EXPECT_EQ(ReadAll(QStringLiteral("inmes.bhf")), FBox.Text());
  }
}

TEST_F(LongLogSave, KeepsTheFilesModeAndMakesNoCopyWhenNothingChanged) {
  Load("old\r\n");
  ::chmod("inmes.bhf", 0640);
  FBox.AppendLine("more");
  Save();
  struct stat Before {};
  ASSERT_EQ(::stat("inmes.bhf", &Before), 0);
  EXPECT_EQ(Before.st_mode & 07777, 0640u);
  Save();
  struct stat After {};
  ASSERT_EQ(::stat("inmes.bhf", &After), 0);
  EXPECT_EQ(After.st_ino, Before.st_ino);  // not replaced
}

// A child appends and saves as fast as it can; it is killed at random
// moments. Each time the file must be one version the child saved: the
// old text and entries 0 … k, whole.
TEST_F(LongLogSave, KillAtAnyMomentLeavesAWholeVersion) {
  const std::string Old(256 * 1024, 'o');
  std::mt19937 Random(12345);
  for (int Round = 0; Round < 20; ++Round) {
    SCOPED_TRACE(Round);
    WriteAll(QStringLiteral("inmes.bhf"), Old);
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0) {
      TOperatorFileKeeper Keeper(InmesFileName, TTextBoxModel::InitialInmesText);
      TTextBoxModel Box;
      std::string Bytes;
      QString Error, Notice;
      if (!Keeper.Load(Bytes, Error, Notice)) ::_exit(2);
      Box.LoadFromFileBytes(Bytes);
      Keeper.NoteLoadedInto(Box.Generation());
      for (int Entry = 0; Entry < 100000; ++Entry) {
        Box.AppendLine("entry " + std::to_string(Entry));
        if (!Keeper.Save(BoxText(Box), Error, Notice)) ::_exit(3);
      }
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(Random() % 30000));
    ::kill(Child, SIGKILL);
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    ASSERT_TRUE(WIFSIGNALED(Status)) << "child ended on its own with " << WEXITSTATUS(Status);

    const std::string File = ReadAll(QStringLiteral("inmes.bhf"));
    ASSERT_EQ(File.compare(0, Old.size(), Old), 0) << "the old text is cut";
    std::string Expected = Old;
    // The old text ends without a line break: each entry is CR LF and its line.
    for (int Entry = 0; Expected.size() < File.size(); ++Entry)
      Expected += "\r\nentry " + std::to_string(Entry);
    EXPECT_EQ(File, Expected);
  }
}

}  // namespace
}  // namespace mrimbot
