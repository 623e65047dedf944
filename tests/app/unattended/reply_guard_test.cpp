#include "app/unattended/reply_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/client.h"

namespace mrimbot {
namespace {

class TNotices final : public IStatusBar {
 public:
  std::string PanelText() const override { return {}; }
  void SetPanelText(std::string_view) override {}
  void ShowTemporaryMessage(std::string_view) override {}
  void ShowNotice(TNoticeLevel, std::string_view, std::string_view LogText) override {
    Lines.emplace_back(LogText);
  }
  std::vector<std::string> Lines;
};

class ReplyGuard : public ::testing::Test {
 protected:
  ReplyGuard() { FClient.Mail = "Bot@Mail.ru"; }

  TReplyGuard Make(int Replies, int Seconds) {
    TReplyGuard Guard(FClient, FNotices, {Replies, Seconds});
    Guard.SetClock([this] { return FNow; });
    return Guard;
  }

  TMailClient FClient;
  TNotices FNotices;
  int64_t FNow = 1000000;
};

// Messages from one sender at given times: which are answered.
TEST_F(ReplyGuard, AnswersAtMostRepliesPerSenderWithinSeconds) {
  struct TCase {
    const char* Name;
    std::vector<int64_t> AtMs;
    std::vector<bool> Answered;
  } const Cases[] = {
      {"a burst stops at the budget", {0, 1, 2, 3, 4}, {true, true, true, false, false}},
      {"the window slides", {0, 400, 800, 1000, 1399, 1400}, {true, true, true, true, false, true}},
      {"a steady pace under the budget",
       {0, 350, 700, 1050, 1400, 1750, 2100},
       {true, true, true, true, true, true, true}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TReplyGuard Guard = Make(3, 1);
    const int64_t Start = FNow;
    for (std::size_t I = 0; I < C.AtMs.size(); ++I) {
      FNow = Start + C.AtMs[I];
      EXPECT_EQ(Guard.Allow("user@mail.ru"), C.Answered[I]) << "message " << I;
    }
  }
}

TEST_F(ReplyGuard, EachSenderHasItsOwnBudgetAndIsToldOncePerPeriod) {
  TReplyGuard Guard = Make(2, 10);
  for (int I = 0; I < 5; ++I) Guard.Allow("a@mail.ru");
  EXPECT_TRUE(Guard.Allow("b@mail.ru"));
  // Addresses are compared without case.
  EXPECT_FALSE(Guard.Allow("A@MAIL.RU"));
  ASSERT_EQ(FNotices.Lines.size(), 1u);
  EXPECT_NE(FNotices.Lines[0].find("[guard] a@mail.ru sent more than 2 messages in 10 s"),
            std::string::npos)
      << FNotices.Lines[0];
  FNow += 10000;  // the next period: answered again, and told again when over
  EXPECT_TRUE(Guard.Allow("a@mail.ru"));
  for (int I = 0; I < 3; ++I) Guard.Allow("a@mail.ru");
  EXPECT_EQ(FNotices.Lines.size(), 2u);
}

TEST_F(ReplyGuard, OwnAddressIsNeverAnsweredEvenWithoutALimit) {
  TReplyGuard Guard = Make(0, 60);
  EXPECT_FALSE(Guard.Allow("bot@mail.ru"));
  EXPECT_FALSE(Guard.Allow(" BOT@mail.ru"));
  for (int I = 0; I < 100; ++I) EXPECT_TRUE(Guard.Allow("user@mail.ru"));
  ASSERT_EQ(FNotices.Lines.size(), 1u);
  EXPECT_NE(FNotices.Lines[0].find("own address"), std::string::npos);
  // Not signed in yet: an empty own address matches no sender.
  FClient.Mail.clear();
  EXPECT_TRUE(Guard.Allow(""));
}

// A flood from ever new addresses: senders whose period is over are dropped,
// while one still over its budget stays refused.
TEST_F(ReplyGuard, ManySendersDoNotResetAnActiveOne) {
  TReplyGuard Guard = Make(1, 60);
  EXPECT_TRUE(Guard.Allow("loop@mail.ru"));
  for (int I = 0; I < 5000; ++I) {
    FNow += 1;
    Guard.Allow("s" + std::to_string(I) + "@mail.ru");
  }
  EXPECT_FALSE(Guard.Allow("loop@mail.ru"));
  FNow += 60000;
  for (int I = 0; I < 5000; ++I) Guard.Allow("t" + std::to_string(I) + "@mail.ru");
  EXPECT_TRUE(Guard.Allow("loop@mail.ru"));
}

// The table holds a fixed number of senders whatever the flood: the least
// recently seen goes first, so one still writing keeps its count.
TEST_F(ReplyGuard, TableStaysWithinItsSize) {
  TReplyGuard Guard(FClient, FNotices, {1, 60, 100});
  Guard.SetClock([this] { return FNow; });
  EXPECT_TRUE(Guard.Allow("loop@mail.ru"));
  EXPECT_TRUE(Guard.Allow("quiet@mail.ru"));
  for (int I = 0; I < 10000; ++I) {
    Guard.Allow("s" + std::to_string(I) + "@mail.ru");
    // Seen again and again: never the least recently seen.
    if (I % 50 == 0) {
      EXPECT_FALSE(Guard.Allow("loop@mail.ru")) << I;
    }
    ASSERT_LE(Guard.SenderCount(), 100u);
  }
  EXPECT_EQ(Guard.SenderCount(), 100u);
  // Forgotten long ago: a fresh budget.
  EXPECT_TRUE(Guard.Allow("quiet@mail.ru"));
}

// What goes into a log line or the status bar cannot be forged by the sender.
TEST_F(ReplyGuard, HostileAddressIsShownSafely) {
  TReplyGuard Guard = Make(1, 60);
  const std::string Evil = "x\n<3>forged\r" + std::string(5000, 'a');
  Guard.Allow(Evil);
  Guard.Allow(Evil);
  ASSERT_EQ(FNotices.Lines.size(), 1u);
  EXPECT_EQ(FNotices.Lines[0].find('\n'), std::string::npos);
  EXPECT_EQ(FNotices.Lines[0].find('\r'), std::string::npos);
  EXPECT_LT(FNotices.Lines[0].size(), 400u);
}

}  // namespace
}  // namespace mrimbot
