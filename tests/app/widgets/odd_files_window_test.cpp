// Odd operator files through the real window: whatever stands where
// inmes.bhf should be, the close loses no byte of the earlier files. The
// window stops loading at the first file that fails, so the files after it
// are not replaced either: their pages' new text goes beside them.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>

#include <optional>

#include "tests/app/bot_fixture.h"
#include "tests/support/file_access_override.h"

namespace mrimbot::test {
namespace {

const std::string OldLog = "earlier entries\r\n";
const std::string OldMess = "earlier personal\r\n";

struct TOddCase {
  const char* Name;
  // Puts the odd thing in inmes.bhf's place; a non-empty result skips.
  std::function<std::string(const TWorkDir&)> Prepare;
  // Checks what stands in inmes.bhf's place after the close.
  std::function<void(const TWorkDir&)> Check;
  bool InmesLoads = false;
  // The window runs without root's override of mode bits.
  bool ModeBitsHold = false;
};

const TOddCase OddCases[] = {
    {"a folder",
     [](const TWorkDir& D) {
       QFile::remove(D.Path("inmes.bhf"));
       QDir().mkdir(D.Path("inmes.bhf"));
       D.Write("inmes.bhf/inside", OldLog);
       return std::string();
     },
     [](const TWorkDir& D) { EXPECT_EQ(D.Read("inmes.bhf/inside"), OldLog); }},
    {"a FIFO",
     [](const TWorkDir& D) {
       QFile::remove(D.Path("inmes.bhf"));
       return ::mkfifo(QFile::encodeName(D.Path("inmes.bhf")).constData(), 0600) == 0
                  ? std::string()
                  : std::string("no FIFO here");
     },
     [](const TWorkDir& D) {
       struct stat St {};
       ASSERT_EQ(::lstat(QFile::encodeName(D.Path("inmes.bhf")).constData(), &St), 0);
       EXPECT_TRUE(S_ISFIFO(St.st_mode));
     }},
    {"a symbolic link",
     [](const TWorkDir& D) {
       QFile::rename(D.Path("inmes.bhf"), D.Path("target"));
       return ::symlink("target", QFile::encodeName(D.Path("inmes.bhf")).constData()) == 0
                  ? std::string()
                  : std::string("no links here");
     },
     [](const TWorkDir& D) {
       EXPECT_TRUE(QFileInfo(D.Path("inmes.bhf")).isSymLink());
       EXPECT_EQ(D.Read("target"), OldLog);
     }},
    {"unreadable",
     [](const TWorkDir& D) {
       ::chmod(QFile::encodeName(D.Path("inmes.bhf")).constData(), 0200);
       return std::string();
     },
     [](const TWorkDir& D) {
       ::chmod(QFile::encodeName(D.Path("inmes.bhf")).constData(), 0600);
       EXPECT_EQ(D.Read("inmes.bhf"), OldLog);
     },
     false, true},
    {"holds a NUL",
     [](const TWorkDir& D) {
       D.Write("inmes.bhf", OldLog + std::string("\0tail", 5));
       return std::string();
     },
     [](const TWorkDir& D) {
       EXPECT_EQ(D.Read("inmes.bhf.nul"), OldLog + std::string("\0tail", 5));
       EXPECT_EQ(D.Read("inmes.bhf"), OldLog + "entry\r\n");
     },
     true},
    {"stale temporary file of a killed save",
     [](const TWorkDir& D) {
       const pid_t Gone = ::fork();
       if (Gone == 0) ::_exit(0);
       ::waitpid(Gone, nullptr, 0);
       D.Write(QStringLiteral("inmes.bhf.tmp-%1-0").arg(Gone), "half a save");
       return std::string();
     },
     [](const TWorkDir& D) {
       EXPECT_EQ(D.Read("inmes.bhf"), OldLog + "entry\r\n");
       const QStringList Left = QDir(D.Path("")).entryList({"*.tmp-*"}, QDir::Files);
       EXPECT_TRUE(Left.isEmpty()) << Left.join(' ').toStdString();
     },
     true},
};

TEST(OddOperatorFiles, TheWindowLosesNoEarlierByte) {
  for (const TOddCase& C : OddCases) {
    SCOPED_TRACE(C.Name);
    TWorkDir D;
    TBoxRecorder Boxes;
    D.Write("menu.bmf", "menu\r\n");
    D.Write("inmes.bhf", OldLog);
    D.Write("mess.bhf", OldMess);
    const std::string Skip = C.Prepare(D);
    if (!Skip.empty()) {
      std::printf("skipped %s: %s\n", C.Name, Skip.c_str());
      continue;
    }
    CreateAnswers(D.Path("db.sqlite"), {});
    std::optional<TWithoutFileOverride> ModeBits;
    if (C.ModeBitsHold && !ModeBits.emplace().ModeBitsHold()) {
      std::printf("skipped %s: root's override of mode bits cannot be dropped here\n", C.Name);
      continue;
    }
    QString Error;
    auto W = CreateMainWindow(BotSettings(D.Path("db.sqlite")), Error, &Boxes);
    ASSERT_TRUE(W) << Error.toStdString();
    EXPECT_EQ(Boxes.Errors().size(), C.InmesLoads ? 0u : 1u);
    W->inmes().AppendLine("entry");
    W->mess().AppendLine("personal");
    EXPECT_TRUE(W->close());
    ModeBits.reset();

    EXPECT_EQ(D.Read("menu.bmf"), "menu\r\n");
    C.Check(D);
    if (C.InmesLoads) {
      EXPECT_EQ(D.Read("mess.bhf"), OldMess + "personal\r\n");
    } else {
      // Neither inmes.bhf nor the skipped mess.bhf is replaced.
      EXPECT_EQ(D.Read("inmes.bhf.new"), "inmes\r\nentry\r\n");
      EXPECT_EQ(D.Read("mess.bhf"), OldMess);
      EXPECT_EQ(D.Read("mess.bhf.new"), "mess\r\npersonal\r\n");
    }
  }
}

}  // namespace
}  // namespace mrimbot::test
