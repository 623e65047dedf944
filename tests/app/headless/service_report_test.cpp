// What the service reports while it runs: readiness, status line, watchdog
// pings, one line per answered message and the hourly summary.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLoggingCategory>
#include <QTemporaryFile>

#include <cstdio>

#include "app/files/cp1251.h"
#include "app/headless/service_log.h"
#include "app/headless/service_report.h"
#include "tools/fake_mrim/wait_until.h"

namespace mrimbot {
namespace {

// Standard error into a file for as long as it lives.
class TCapturedStderr {
 public:
  TCapturedStderr() {
    EXPECT_TRUE(FFile.open());
    // The redirection works on the file descriptor, beneath C stdio's buffer. Flushing first sends
    // text already buffered to the old stream; without it, earlier output would end up in the
    // captured file.
    std::fflush(stderr);
    FSaved = ::dup(STDERR_FILENO);
    ::dup2(FFile.handle(), STDERR_FILENO);
  }
  ~TCapturedStderr() {
    // Flushed while the descriptor still points at the file, so that the last captured text does
    // not spill onto the real stderr.
    std::fflush(stderr);
    ::dup2(FSaved, STDERR_FILENO);
    ::close(FSaved);
  }
  QString Text() {
    std::fflush(stderr);
    // A descriptor made by dup2 shares its file offset with FFile, so this rewinds stderr's write
    // position too. Reading to the end moves it back, and later output is appended. Each call
    // therefore returns everything since the capture began, and can be repeated in a wait loop.
    FFile.seek(0);
    return QString::fromUtf8(FFile.readAll());
  }

 private:
  QTemporaryFile FFile;
  int FSaved = -1;
};

struct TReportTest : ::testing::Test {
  // Each test starts from these options and sets only the period it is about.
  TServiceReport::TOptions Options() const {
    TServiceReport::TOptions O;
    O.StatusMs = 0;
    return O;
  }
  // Compares whole entries: a STATUS line sent together with READY=1 does not count as that STATUS
  // line alone.
  bool Sent(const QString& State) const { return States.contains(State); }
  void Make(TServiceReport::TOptions O) {
    Report = std::make_unique<TServiceReport>(O, [this](const QString& S) { States << S; });
  }
  QStringList States;
  // Declared after States, so it is destroyed first and its callback cannot reach a list that is
  // already gone.
  std::unique_ptr<TServiceReport> Report;
};

// The last two digits decide: 11 to 14 take "ответов" whatever their last digit, so 1012 does,
// while 1234 ends in 34 and takes "ответа".
TEST(AnswersTextTest, RussianPluralOfTheCount) {
  const std::pair<long long, const char*> Cases[] = {
      {0, "0 ответов"},     {1, "1 ответ"},         {2, "2 ответа"},      {4, "4 ответа"},
      {5, "5 ответов"},     {11, "11 ответов"},     {12, "12 ответов"},   {14, "14 ответов"},
      {21, "21 ответ"},     {22, "22 ответа"},      {111, "111 ответов"}, {1234, "1234 ответа"},
      {1001, "1001 ответ"}, {1012, "1012 ответов"},
  };
  for (const auto& [Count, Text] : Cases) EXPECT_EQ(AnswersText(Count), QString::fromUtf8(Text));
}

TEST_F(TReportTest, ReadyWithItsStatusOnceTheFirstSignInEnds) {
  TCapturedStderr Log;
  InstallServiceMessageHandler();  // as the service runs: debug output off
  Make(Options());
  Report->PanelChanged(QStringLiteral("Оффлайн"));
  Report->MessageReceived();
  SpinFor(20);
  EXPECT_TRUE(States.isEmpty());
  EXPECT_FALSE(Report->Ready());

  // The panel changes before the sign-in ends, so the single READY state already carries the new
  // status. The message received above adds nothing to its count, which is of answers.
  Report->PanelChanged(QStringLiteral("Онлайн"));
  Report->SignInFinished(true);
  EXPECT_EQ(States, QStringList{QStringLiteral("READY=1\nSTATUS=Онлайн, 0 ответов с запуска")});
  // Later sign-ins (a reconnect) say nothing of readiness.
  Report->SignInFinished(false);
  Report->SignInFinished(true);
  EXPECT_EQ(States.size(), 1);

  Report->MessageAnswered(ToCp1251(u"ivan@mail.ru"), ToCp1251(u"секретный вопрос"), true, false);
  ASSERT_TRUE(
      WaitUntil([&] { return Sent(QStringLiteral("STATUS=Онлайн, 1 ответ с запуска")); }, 2000));
  // A message with no answer found still raises the count, from 1 to 2.
  Report->MessageAnswered("olga@list.ru", "?", false, true);
  ASSERT_TRUE(
      WaitUntil([&] { return Sent(QStringLiteral("STATUS=Онлайн, 2 ответа с запуска")); }, 2000));

  const QString Text = Log.Text();
  EXPECT_TRUE(Text.contains(QStringLiteral("<6>message from ivan@mail.ru: answer found\n")))
      << Text.toStdString();
  EXPECT_TRUE(
      Text.contains(QStringLiteral("<6>message from olga@list.ru: no answer, filed as personal\n")))
      << Text.toStdString();
  // The text itself is for the debug level, which is off.
  EXPECT_FALSE(Text.contains(QStringLiteral("секретный"))) << Text.toStdString();
  qInstallMessageHandler(nullptr);
}

TEST_F(TReportTest, AFailedFirstSignInMakesItReadyToo) {
  TCapturedStderr Log;
  Make(Options());
  Report->PanelChanged(QStringLiteral("Оффлайн"));
  Report->SignInFinished(false);
  EXPECT_EQ(States, QStringList{QStringLiteral("READY=1\nSTATUS=Оффлайн, 0 ответов с запуска")});
}

TEST_F(TReportTest, ReadyAnywayWhenTheFirstSignInTakesTooLong) {
  TCapturedStderr Log;
  TServiceReport::TOptions O = Options();
  // SignInFinished is not called in this test, so only this 50 ms cap can make the report ready.
  O.ReadyCapMs = 50;
  Make(O);
  ASSERT_TRUE(WaitUntil([&] { return Report->Ready(); }, 2000));
  EXPECT_EQ(States.size(), 1);
  EXPECT_TRUE(States[0].startsWith(QStringLiteral("READY=1\n")));
}

TEST_F(TReportTest, WatchdogPingsAtHalfItsPeriod) {
  TServiceReport::TOptions O = Options();
  O.WatchdogUsec = 40000;  // a ping every 20 ms
  Make(O);
  ASSERT_TRUE(WaitUntil([&] { return States.count(QStringLiteral("WATCHDOG=1")) >= 3; }, 2000));
  // Without a watchdog: no pings.
  States.clear();
  // Replaces the report that pinged. The 100 ms that follow would hold about five of its 20 ms
  // periods, so a ping from a surviving timer would show up.
  Make(Options());
  SpinFor(100);
  EXPECT_FALSE(Sent(QStringLiteral("WATCHDOG=1")));
}

TEST_F(TReportTest, SummaryCountsEachPeriodOnItsOwn) {
  TCapturedStderr Log;
  TServiceReport::TOptions O = Options();
  O.SummaryMs = 150;
  Make(O);
  // All seven calls are made before the test first waits, so they fall into one period. Two of the
  // three answers were found: 66.67%, cut to 66 rather than rounded. The next period has no
  // answers and must give 0% instead of dividing by zero.
  for (int I = 0; I < 4; ++I) Report->MessageReceived();
  Report->MessageAnswered("a@mail.ru", "1", true, false);
  Report->MessageAnswered("a@mail.ru", "2", true, true);
  Report->MessageAnswered("a@mail.ru", "3", false, false);
  const QString First =
      QStringLiteral("<6>last hour: 4 received, 3 answered, 66% found, 1 personal\n");
  const QString Empty =
      QStringLiteral("<6>last hour: 0 received, 0 answered, 0% found, 0 personal\n");
  ASSERT_TRUE(WaitUntil([&] { return Log.Text().contains(First); }, 3000))
      << Log.Text().toStdString();
  ASSERT_TRUE(WaitUntil([&] { return Log.Text().contains(Empty); }, 3000))
      << Log.Text().toStdString();
}

TEST(ServiceLogTest, JournalOnlyWhenStderrIsTheStreamNamed) {
  TCapturedStderr Log;  // stderr is now a file of our own
  struct stat St {};
  ASSERT_EQ(::fstat(STDERR_FILENO, &St), 0);
  // The stream name is "device:inode" in decimal. The cases below refuse the right device with
  // another inode, an empty name, one without numbers and one with a third part.
  const QByteArray Own = QByteArray::number(static_cast<qulonglong>(St.st_dev)) + ':' +
                         QByteArray::number(static_cast<qulonglong>(St.st_ino));
  const struct {
    QByteArray Stream;
    bool Journal;
  } Cases[] = {
      {Own, true},      {QByteArray::number(static_cast<qulonglong>(St.st_dev)) + ":1", false},
      {"", false},      {"garbage", false},
      {"1:2:3", false},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(StderrIsJournalStream(C.Stream), C.Journal) << C.Stream.constData();
}

}  // namespace
}  // namespace mrimbot
