// Start-up and close through the real window: the three operator files,
// the error boxes for missing or unwritable ones, and bytes kept exactly.
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>

#include <csignal>

#include "app/process/close_signals.h"
#include "app/widgets/text_box_widget.h"
#include "tests/app/bot_fixture.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot::test {
namespace {

using OperatorFilesTest = TBotTest;

TEST_F(OperatorFilesTest, StartLoadsFilesInOrderUntilOneCannotBeRead) {
  // A file that does not exist yet is a first start, not an error: its box
  // starts empty. One that exists but cannot be read (here a folder in its
  // place) ends the loading there with an error box.
  const struct {
    const char* Name;
    std::vector<std::pair<QString, std::string>> Files;
    const char* Unreadable;  // a folder in this file's place
    std::string Menu, Inmes, Mess;
  } Cases[] = {
      {"no files", {}, nullptr, "", "", ""},
      {"menu only", {{"menu.bmf", "M"}}, nullptr, "M", "", ""},
      {"inmes missing", {{"menu.bmf", "M"}, {"mess.bhf", "S"}}, nullptr, "M", "", "S"},
      {"menu unreadable", {{"mess.bhf", "S"}}, "menu.bmf", "menu1\r\n", "inmes\r\n", "mess\r\n"},
      {"all three",
       {{"menu.bmf", "a\nb\rc"}, {"inmes.bhf", ""}, {"mess.bhf", "x\r\ny"}},
       nullptr,
       "a\r\nb\r\nc",
       "",
       "x\r\ny"},
      {"stops at NUL",
       {{"menu.bmf", std::string("ab\0cd", 5)}, {"inmes.bhf", "i"}, {"mess.bhf", "m"}},
       nullptr,
       "ab",
       "i",
       "m"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TWorkDir Local;
    TBoxRecorder LocalBoxes;
    for (const auto& [Name, Bytes] : C.Files) Local.Write(Name, Bytes);
    if (C.Unreadable) {
      ASSERT_TRUE(QDir().mkdir(Local.Path(QString::fromLatin1(C.Unreadable))));
    }
    CreateAnswers(Local.Path("db.sqlite"), {});
    QString Error;
    auto W = CreateMainWindow(BotSettings(Local.Path("db.sqlite")), Error, &LocalBoxes);
    ASSERT_TRUE(W) << Error.toStdString();
    EXPECT_EQ(W->menu1().Text(), C.Menu);
    EXPECT_EQ(W->inmes().Text(), C.Inmes);
    EXPECT_EQ(W->mess().Text(), C.Mess);
    const auto Errors = LocalBoxes.Errors();
    if (C.Unreadable) {
      ASSERT_EQ(Errors.size(), 1u);
      const std::string Expected = "Cannot open file \"" +
                                   Local.Path(QString::fromLatin1(C.Unreadable)).toStdString() +
                                   "\".";
      EXPECT_EQ(Errors[0].substr(0, Expected.size()), Expected);
      continue;
    }
    EXPECT_TRUE(Errors.empty());
    // Whatever was missing is created at close, with what the boxes hold.
    EXPECT_TRUE(W->close());
    EXPECT_EQ(Local.Read("menu.bmf"), C.Menu);
    EXPECT_EQ(Local.Read("inmes.bhf"), C.Inmes);
    EXPECT_EQ(Local.Read("mess.bhf"), C.Mess);
  }
}

TEST_F(OperatorFilesTest, AppendAfterLoadFollowsTheLineRule) {
  const struct {
    const char* Name;
    std::string File;
    std::string After;
  } Cases[] = {
      {"unterminated", "old", "old\r\nA\r\nB\r\n\r\n"},
      {"empty", "", "A\r\n\r\nB\r\n\r\n"},
      {"terminated", "old\r\n", "old\r\nA\r\n\r\nB\r\n\r\n"},
  };
  WriteOperatorFiles();
  Start();
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Window->inmes().LoadFromFileBytes(C.File);
    Window->inmes().AppendLine("A\r\n");
    Window->inmes().AppendLine("B\r\n");
    EXPECT_EQ(Window->inmes().Text(), C.After);
    // The widget shows the same text as the model, appended piece by piece.
    auto* Box = dynamic_cast<TTextBoxWidget*>(&Window->inmes());
    ASSERT_NE(Box, nullptr);
    Box->FlushToWidget();
    EXPECT_EQ(Box->toPlainText().toStdString(),
              QString::fromStdString(C.After).replace("\r\n", "\n").toStdString());
  }
}

TEST_F(OperatorFilesTest, ReadOnlyFileAbandonsTheCloseAndKeepsTheWindow) {
  WriteOperatorFiles();
  Start();
  Window->show();
  Window->inmes().AppendLine("entry");
  Window->mess().AppendLine("personal");
  QFile::setPermissions(Dir.Path("mess.bhf"), QFile::ReadOwner);
  // With rights that ignore permissions (root), a directory in the file's
  // place is what cannot be written.
  const bool Root = QFile(Dir.Path("mess.bhf")).open(QIODevice::WriteOnly);
  if (Root) {
    ASSERT_TRUE(QFile::remove(Dir.Path("mess.bhf")));
    ASSERT_TRUE(QDir(Dir.Path("")).mkdir("mess.bhf"));
  }

  EXPECT_FALSE(Window->close());
  EXPECT_TRUE(Window->isVisible());
  EXPECT_EQ(Dir.Read("inmes.bhf"), "entry\r\n");
  if (!Root) {
    EXPECT_EQ(Dir.Read("mess.bhf"), "");
  }
  ASSERT_EQ(Boxes.Errors().size(), 1u);
  EXPECT_NE(Boxes.Errors()[0].find("Cannot create file \"" + Dir.Path("mess.bhf").toStdString()),
            std::string::npos);

  // A signal wired to the operator's close takes the same road: the save
  // fails again, the window stays. (The programs wire SIGTERM to the stop,
  // which ends them: forced_stop_window_test.)
  Boxes.Clear();
  {
    TCloseSignals Signals([this](int) { Window->close(); });
    ASSERT_TRUE(Signals.Installed());
    std::raise(SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return !Boxes.Errors().empty(); }, 5000));
  }
  EXPECT_TRUE(Window->isVisible());

  // Once the file may be written again, the next close saves all three.
  if (Root)
    ASSERT_TRUE(QDir(Dir.Path("")).rmdir("mess.bhf"));
  else
    QFile::setPermissions(Dir.Path("mess.bhf"), QFile::ReadOwner | QFile::WriteOwner);
  EXPECT_TRUE(Window->close());
  EXPECT_EQ(Dir.Read("mess.bhf"), "personal\r\n");
}

TEST_F(OperatorFilesTest, EveryByteSurvivesLoadEditAndSave) {
  std::string All;
  for (int B = 1; B < 256; ++B)
    if (B != '\r' && B != '\n') All += static_cast<char>(B);
  All += "\r\nend";
  WriteOperatorFiles(All);
  Start();
  EXPECT_EQ(Window->menu1().Text(), All);

  // An operator edit re-reads the widget: the bytes must still be exact.
  Window->TabbedNotebook1()->setCurrentIndex(0);
  Window->show();
  auto* Menu = Find<QPlainTextEdit>(Window.get(), "menu1");
  QTextCursor Cursor(Menu->document());
  Cursor.movePosition(QTextCursor::End);
  Cursor.insertText(QStringLiteral("\nЁж"));
  EXPECT_EQ(Window->menu1().Text(), All + "\r\n" + W(u"Ёж"));
  EXPECT_TRUE(Window->close());
  EXPECT_EQ(Dir.Read("menu.bmf"), All + "\r\n" + W(u"Ёж"));
}

TEST_F(OperatorFilesTest, AnswersStoreThatCannotOpenEndsTheStart) {
  const struct {
    const char* Name;
    std::function<void(const TWorkDir&)> Prepare;
  } Cases[] = {
      {"no database file", [](const TWorkDir&) {}},
      {"no table",
       [](const TWorkDir& D) {
         RunSql(D.Path("db.sqlite"), {{"create table x (a text)", {}}});
       }},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TWorkDir Local;
    C.Prepare(Local);
    TBoxRecorder LocalBoxes;
    QString Error;
    EXPECT_EQ(CreateMainWindow(BotSettings(Local.Path("db.sqlite")), Error, &LocalBoxes), nullptr);
    EXPECT_FALSE(Error.isEmpty());
    // FormCreate never ran: no box about the missing operator files.
    EXPECT_TRUE(LocalBoxes.Errors().empty());
  }
}

// The logs hold private messages: what the bot creates is owner-only,
// whatever the umask; a file the operator made keeps the mode it has.
TEST_F(OperatorFilesTest, CreatedFilesAreOwnerOnlyAndExistingOnesKeepTheirMode) {
  const mode_t OldMask = ::umask(022);
  Dir.Write("menu.bmf", "menu\r\n");
  ASSERT_EQ(::chmod(QFile::encodeName(Dir.Path("menu.bmf")).constData(), 0640), 0);
  Start();  // inmes.bhf and mess.bhf are missing
  Window->inmes().AppendLine("entry");
  EXPECT_TRUE(Window->close());
  const auto Mode = [this](const char* Name) {
    struct stat St {};
    EXPECT_EQ(::lstat(QFile::encodeName(Dir.Path(Name)).constData(), &St), 0) << Name;
    return St.st_mode & 07777;
  };
  EXPECT_EQ(Mode("menu.bmf"), 0640u);
  EXPECT_EQ(Mode("inmes.bhf"), 0600u);
  EXPECT_EQ(Mode("mess.bhf"), 0600u);
  EXPECT_EQ(Dir.Read("inmes.bhf"), "entry\r\n");
  ::umask(OldMask);
}

}  // namespace
}  // namespace mrimbot::test
