#include "app/answers/answer_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace mrimbot {
namespace {

std::string Kept(TAnswerCache& C, const std::string& Inmess) {
  const TAnswerCache::TAnswer* A = C.Find(Inmess);
  return A == nullptr ? "-" : A->OtvetCp1251 + (A->Found ? "" : "?");
}

// The least recently asked goes first, whichever bound is met; a question
// asked again is kept longer, and storing it again replaces its answer.
TEST(AnswerCache, KeepsTheMostRecentWithinItsBounds) {
  TAnswerCache ByCount(2, 1 << 20);
  ByCount.Store("a", {"1", true});
  ByCount.Store("b", {"", false});
  EXPECT_EQ(Kept(ByCount, "a"), "1");  // now the most recent
  ByCount.Store("c", {"3", true});
  EXPECT_EQ(Kept(ByCount, "b"), "-");
  EXPECT_EQ(Kept(ByCount, "a"), "1");
  EXPECT_EQ(Kept(ByCount, "c"), "3");
  ByCount.Store("c", {"", true});
  EXPECT_EQ(Kept(ByCount, "c"), "");
  EXPECT_EQ(ByCount.Size(), 2u);

  // Each entry costs its strings and 128 bytes: eight of these fit in 2 KiB.
  TAnswerCache ByBytes(100, 2048);
  const std::string Long(100, 'x');
  for (int I = 0; I < 10; ++I) ByBytes.Store("q" + std::to_string(I), {Long, true});
  EXPECT_EQ(Kept(ByBytes, "q1"), "-");
  EXPECT_EQ(Kept(ByBytes, "q2"), Long);
  EXPECT_EQ(Kept(ByBytes, "q9"), Long);
  EXPECT_EQ(ByBytes.Size(), 8u);
  ByBytes.Store("huge", {std::string(200, 'y'), true});  // past an eighth: not kept
  EXPECT_EQ(Kept(ByBytes, "huge"), "-");
  EXPECT_EQ(Kept(ByBytes, "q9"), Long);

  ByBytes.Clear();
  EXPECT_EQ(Kept(ByBytes, "q9"), "-");
  EXPECT_EQ(ByBytes.Size(), 0u);
}

// Keys are the message's bytes: texts that differ in any byte, an empty one
// and one with a zero byte among them, are different questions.
TEST(AnswerCache, KeysAreExactBytes) {
  TAnswerCache C;
  const std::string Zero("a\0b", 3);
  C.Store("", {"empty", true});
  C.Store(Zero, {"zero", true});
  C.Store("A", {"upper", true});
  EXPECT_EQ(Kept(C, ""), "empty");
  EXPECT_EQ(Kept(C, Zero), "zero");
  EXPECT_EQ(Kept(C, "a"), "-");
  EXPECT_EQ(Kept(C, std::string("a\0c", 3)), "-");
}

}  // namespace
}  // namespace mrimbot
