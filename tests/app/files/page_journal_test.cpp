#include "app/files/page_journal.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>

#include "tests/support/work_dir_test.h"

namespace mrimbot {
namespace {

// Journals written through the class itself, in a working folder of their
// own, then read back as the next start would.
class PageJournal : public test::TWorkDirTest {
 protected:
  static void Write(const char* Name, const std::string& Bytes) {
    QString Error;
    ASSERT_TRUE(SaveOperatorFile(QString::fromLatin1(Name), Bytes, Error)) << Error.toStdString();
  }
  static std::string Read(const QString& Name) {
    QFile F(Name);
    return F.open(QIODevice::ReadOnly) ? F.readAll().toStdString() : "<missing>";
  }
  static TFileIdentity Identity(const char* Name) {
    TFileIdentity I;
    EXPECT_TRUE(OperatorFileIdentity(QString::fromLatin1(Name), I));
    return I;
  }
  // A run that saved "old\r\n" and then logged three entries.
  static void Run(TPageJournal& J) {
    Write("inmes.bhf", "old\r\n");
    const TFileIdentity File = Identity("inmes.bhf");
    QString Error;
    ASSERT_TRUE(J.Restart(&File, 5, {}, false, 7, Error)) << Error.toStdString();
    J.Note(7, 5, "a\r\n");
    J.Note(7, 8, "b\r\n");
    ASSERT_TRUE(J.Flush(Error));
    J.Note(7, 11, "c\r\n");
    ASSERT_TRUE(J.Flush(Error));
  }
};

TEST_F(PageJournal, FoldsWhatTheFileLacks) {
  struct TCase {
    const char* Name;
    std::function<void(TPageJournal&)> After;  // what happened before the crash
    std::string Folded;
    int Entries;
    bool Torn;
  } Cases[] = {
      {"file as the journal began", [](TPageJournal&) {}, "a\r\nb\r\nc\r\n", 3, false},
      // The save of the first two entries renamed its file into place, then
      // the crash came before the journal started afresh.
      {"saved since", [](TPageJournal&) { Write("inmes.bhf", "old\r\na\r\nb\r\n"); }, "c\r\n", 1,
       false},
      {"record cut short",
       [](TPageJournal& J) {
         const std::string Bytes = Read(J.JournalName());
         QFile F(J.JournalName());
         ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
         F.write(Bytes.data(), static_cast<qint64>(Bytes.size() - 2));
       },
       "a\r\nb\r\n", 2, true},
      {"record overwritten",
       [](TPageJournal& J) {
         std::string Bytes = Read(J.JournalName());
         Bytes[Bytes.rfind("c\r\n")] = 'x';
         QFile F(J.JournalName());
         ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
         F.write(Bytes.data(), static_cast<qint64>(Bytes.size()));
       },
       "a\r\nb\r\n", 2, true},
      {"not a journal",
       [](TPageJournal& J) {
         QFile F(J.JournalName());
         ASSERT_TRUE(F.open(QIODevice::WriteOnly | QIODevice::Truncate));
         F.write("+ 0 3 1\nabc\n");
       },
       "", 0, true},
      // The operator edited the page: entries after it count whole, even
      // where their offsets fall inside what the file holds.
      {"edited page",
       [](TPageJournal& J) {
         J.Note(8, 2, "d\r\n");
         QString Error;
         ASSERT_TRUE(J.Flush(Error));
         Write("inmes.bhf", "old\r\na\r\nb\r\nc\r\n");
       },
       "d\r\n", 1, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TPageJournal J(QStringLiteral("inmes.bhf"));
    Run(J);
    C.After(J);
    const std::string File = Read(QStringLiteral("inmes.bhf"));
    const TFileIdentity Now = Identity("inmes.bhf");
    const TPageJournal::TFold Fold = TPageJournal(J.FileName()).Fold(File.size(), &Now);
    EXPECT_TRUE(Fold.Found);
    EXPECT_EQ(Fold.Bytes, C.Folded);
    EXPECT_EQ(Fold.Entries, C.Entries);
    EXPECT_EQ(Fold.Torn, C.Torn);
  }
}

TEST_F(PageJournal, StartsAfreshAndGoesAtTheStop) {
  TPageJournal J(QStringLiteral("inmes.bhf"));
  EXPECT_FALSE(J.Fold(0, nullptr).Found);
  // No file yet: the entries follow an empty page.
  QString Error;
  ASSERT_TRUE(J.Restart(nullptr, 0, {}, false, 1, Error));
  J.Note(1, 0, "a\r\n");
  ASSERT_TRUE(J.Flush(Error));
  EXPECT_EQ(J.Fold(0, nullptr).Bytes, "a\r\n");
  // A save of "a" while "b" came: the new journal holds only "b".
  J.Note(1, 3, "b\r\n");
  Write("inmes.bhf", "a\r\n");
  const TFileIdentity File = Identity("inmes.bhf");
  ASSERT_TRUE(J.Restart(&File, 3, "b\r\n", false, 1, Error));
  EXPECT_EQ(J.Fold(3, &File).Bytes, "b\r\n");
  EXPECT_EQ(QDir().entryList(QDir::Files), (QStringList{"inmes.bhf", "inmes.bhf.journal"}));
  J.Remove();
  EXPECT_FALSE(QFile::exists(J.JournalName()));
  EXPECT_FALSE(J.Active());
}

}  // namespace
}  // namespace mrimbot

namespace mrimbot {
namespace {

// Numbers that would wrap around, or lengths past the end, end the journal
// instead of reaching outside it.
TEST(PageJournalBytes, HostileRecordsEndIt) {
  const std::string Heading = "mrimbot page journal 1\n";
  const std::string Cases[] = {
      "+ 18446744073709551615 3 0\nabc\n",
      "+ 1 18446744073709551615 0\nabc\n",
      "+ 0 99 0\nabc\n",
      "= 1 2\n",
      "+ -1 3 0\nabc\n",
      "+ 0 3 0 junk\nabc\n",
  };
  for (const std::string& C : Cases) {
    SCOPED_TRACE(C);
    const TPageJournal::TFold Fold = TPageJournal::FoldBytes(Heading + C, 10, nullptr);
    EXPECT_TRUE(Fold.Torn);
    EXPECT_EQ(Fold.Entries, 0);
    EXPECT_TRUE(Fold.Bytes.empty());
  }
}

}  // namespace
}  // namespace mrimbot
