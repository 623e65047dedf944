// A PostgreSQL server that stops answering (its process stopped, the
// connection still up) under the real window: each message still gets its
// replies, with an empty answer, within the statement limit and its grace;
// the status bar says why; answers are real again once the server is back;
// and a stop request behind a frozen lookup closes the window at once.
#include <QElapsedTimer>

#include <csignal>

#include "app/process/close_signals.h"
#include "tests/app/postgres_fixture.h"
#include "tests/app/widgets/signed_in_window.h"

namespace mrimbot::test {
namespace {

constexpr int LimitMs = 300;
// A hang shows as a wait far past the limit; a working limit stays well
// below this.
constexpr qint64 HangMs = 10000;

using FrozenDatabaseWindow = TSignedInWindowTest;

TEST_F(FrozenDatabaseWindow, CostsOneEmptyAnswerPerMessageAndNeverTheStop) {
  auto Pg = TTestPostgres::Start({{"hello", "hi"}});
  if (!Pg) GTEST_SKIP() << "no test PostgreSQL server (MRIMBOT_TEST_PG_HOST)";
  WriteOperatorFiles();
  TSettings S = Settings();
  S.Database = Pg->BotSettings(LimitMs);
  SignIn(S);
  QStringList Notices;
  RecordNotices(*Window, Notices);
  const std::vector<std::string> Answered{"hi", "menu\r\n"};
  EXPECT_EQ(Exchange("user@mail.ru", "hello", 2), Answered);

  ASSERT_GT(Pg->Freeze(), 0u);
  QElapsedTimer Timer;
  Timer.start();
  EXPECT_EQ(Exchange("user@mail.ru", "hello", 2), (std::vector<std::string>{"", "menu\r\n"}));
  EXPECT_LT(Timer.elapsed(), HangMs);
  EXPECT_FALSE(Notices.filter(QStringLiteral("Ошибка базы ответов")).isEmpty())
      << Notices.join(u'\n').toStdString();
  Pg->Thaw();
  EXPECT_EQ(Exchange("user@mail.ru", "hello", 2), Answered);

  // SIGTERM arrives just before the lookup, which then waits on a frozen
  // server: the reply filter runs right before it, on the main thread.
  ASSERT_GT(Pg->Freeze(), 0u);
  bool Closed = false;
  QObject::connect(Window.get(), &TForm1Window::Closed, [&Closed] { Closed = true; });
  TCloseSignals Signals([this](int) { Window->CloseForStop(); });
  Form().SetReplyFilter([&Timer](const std::string&) {
    Timer.restart();
    std::raise(SIGTERM);
    return true;
  });
  ASSERT_TRUE(Main.Send(mtMessageIn, 100, MessageInBody(100, 0, "user@mail.ru", "hello")));
  EXPECT_TRUE(WaitUntil([&] { return Closed; }, static_cast<int>(HangMs)));
  EXPECT_LT(Timer.elapsed(), HangMs);
  Pg->Thaw();
  // Every entry is saved, the last one included.
  const std::string Log = Dir.Read("inmes.bhf");
  std::size_t Entries = 0;
  for (std::size_t At = Log.find("hello\r\n"); At != std::string::npos;
       At = Log.find("hello\r\n", At + 1))
    ++Entries;
  EXPECT_EQ(Entries, 4u) << Log;
}

}  // namespace
}  // namespace mrimbot::test
