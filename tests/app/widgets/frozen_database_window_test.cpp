// A PostgreSQL server that stops answering (its process stopped, the
// connection still up) under the real window: each message still gets its
// replies, with an empty answer, within the statement limit and its grace;
// the status bar says why; answers are real again once the server is back;
// and SIGTERM during a frozen lookup closes the window at once.
#include <QElapsedTimer>

#include <signal.h>
#include <unistd.h>

#include <thread>

#include "app/answers/statement_deadline.h"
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
  // The bot finds the server again by itself, within moments.
  bool Back = false;
  std::size_t Sent = 2;
  for (int I = 0; I < 50 && !Back; ++I, ++Sent) {
    Back = Exchange("user@mail.ru", "hello", 2) == Answered;
    if (!Back) WaitUntil([] { return false; }, 100);
  }
  EXPECT_TRUE(Back);

  EXPECT_TRUE(Window->close());

  // A stop while a lookup waits on a frozen server does not wait for the
  // limit, here far longer than the test waits.
  S.Database = Pg->BotSettings(60000);
  SignIn(S);
  Notices.clear();
  RecordNotices(*Window, Notices);
  ASSERT_GT(Pg->Freeze(), 0u);
  bool Closed = false;
  QObject::connect(Window.get(), &TForm1Window::Closed, [&Closed] { Closed = true; });
  TCloseSignals Signals([this](int) { Window->CloseForStop(); }, &TStatementDeadline::CutForStop);
  std::thread Stopper([&Pg] {
    for (int I = 0; I < 1000 && !Pg->StatementWaiting(); ++I) ::usleep(10000);
    ::kill(::getpid(), SIGTERM);
  });
  ASSERT_TRUE(Main.Send(mtMessageIn, 100, MessageInBody(100, 0, "user@mail.ru", "hello")));
  EXPECT_TRUE(WaitUntil([&] { return Closed; }, static_cast<int>(HangMs)));
  Stopper.join();
  EXPECT_FALSE(Notices.filter(QStringLiteral("Бот останавливается")).isEmpty())
      << Notices.join(u'\n').toStdString();
  Pg->Thaw();
  // Every entry is saved, the last one included.
  const std::string Log = Dir.Read("inmes.bhf");
  std::size_t Entries = 0;
  for (std::size_t At = Log.find("hello\r\n"); At != std::string::npos;
       At = Log.find("hello\r\n", At + 1))
    ++Entries;
  EXPECT_EQ(Entries, Sent + 1) << Log;
}

}  // namespace
}  // namespace mrimbot::test
