/*
 * Checks the three small containers in which the client remembers what is still open: addresses by
 * message number, queued contact operations, and typing slots. The first two give out the oldest
 * entry first and close the gap it leaves. The slot list keeps its positions instead, so a
 * released place is reused and the other indexes stay valid. The containers are driven directly,
 * without a connection or an event loop. Out parameters are often filled with marker values first,
 * to show that a call which finds nothing leaves them alone.
 */
#include "client/pending_lists.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TIDManager, ExtractKeepsOrderAndIgnoresBadIndexes) {
  TIDManager L;
  EXPECT_EQ(L.Add("a@mail.ru", 5), 0);
  EXPECT_EQ(L.Add("b@mail.ru", 6), 1);
  EXPECT_EQ(L.Add("c@mail.ru", 7), 2);
  EXPECT_EQ(L.IndexOf(6), 1);
  EXPECT_EQ(L.IndexOf(8), -1);

  TItemID Item;
  // Removes the entry and moves the later ones down, so number 7 goes from index 2 to 1.
  L.Extract(1, Item);
  EXPECT_EQ(Item.MsgID, 6u);
  EXPECT_EQ(Item.EMail, "b@mail.ru");
  EXPECT_EQ(L.IndexOf(5), 0);
  EXPECT_EQ(L.IndexOf(7), 1);
  EXPECT_EQ(L.IndexOf(6), -1);

  // Two entries are left at this point, so 2 is the first index past the end.
  for (int Bad : {2, -1, 100}) {
    TItemID Out{99, "kept"};
    L.Extract(Bad, Out);
    EXPECT_EQ(Out.MsgID, 99u) << Bad;
    EXPECT_EQ(Out.EMail, "kept") << Bad;
  }
  EXPECT_EQ(L.Count(), 2);
}

TEST(TIDManager, DuplicatesAreKeptAndFoundInOrder) {
  TIDManager L;
  L.Add("first@mail.ru", 3);
  L.Add("second@mail.ru", 3);
  EXPECT_EQ(L.Count(), 2);
  TItemID Item;
  // IndexOf returns the oldest match, so two entries with the same number come out in the order
  // they were added.
  L.Extract(L.IndexOf(3), Item);
  EXPECT_EQ(Item.EMail, "first@mail.ru");
  L.Extract(L.IndexOf(3), Item);
  EXPECT_EQ(Item.EMail, "second@mail.ru");
  EXPECT_EQ(L.IndexOf(3), -1);
}

TEST(TContactManager, PopsOldestFirstAndLeavesItemWhenEmpty) {
  TContactManager Q;
  TItemContact Out{7, 8, "untouched", "nick"};
  // On an empty queue Pop does nothing and reports nothing, so a caller has to ask HasItems first
  // to tell whether it got an item.
  Q.Pop(Out);
  EXPECT_EQ(Out.Flags, 7u);
  EXPECT_EQ(Out.GroupID, 8u);
  EXPECT_EQ(Out.EMail, "untouched");
  EXPECT_EQ(Out.Nick, "nick");

  Q.Push({cfGroup, 0, "Friends", ""});
  Q.Push({0, 1, "x@mail.ru", "X"});
  ASSERT_TRUE(Q.HasItems());
  Q.Pop(Out);
  EXPECT_EQ(Out.Flags, cfGroup);
  EXPECT_EQ(Out.EMail, "Friends");
  Q.Pop(Out);
  EXPECT_EQ(Out.GroupID, 1u);
  EXPECT_EQ(Out.Nick, "X");
  EXPECT_FALSE(Q.HasItems());
}

TEST(TPrintManager, ReleasedSlotIsReusedAndOthersStay) {
  TPrintManager L;
  EXPECT_FALSE(L.HasItems());
  EXPECT_EQ(L.Add("a@mail.ru", 1), 0);
  EXPECT_EQ(L.Add("b@mail.ru", 2), 1);
  EXPECT_EQ(L.Add("c@mail.ru", 3), 2);

  TPrintItem Item;
  L.Release(1, Item);
  // Release hands out the slot as it was before being freed, so Free is still false here.
  EXPECT_FALSE(Item.Free);
  EXPECT_EQ(Item.MsgID, 2u);
  EXPECT_EQ(Item.EMail, "b@mail.ru");
  EXPECT_EQ(L.IndexOf("b@mail.ru"), -1);

  // The new address takes the gap at 1 while "c" keeps index 2. Count is the number of slots, not
  // of contacts typing.
  EXPECT_EQ(L.Add("d@mail.ru", 4), 1);
  EXPECT_EQ(L.IndexOf("c@mail.ru"), 2);
  EXPECT_EQ(L.Count(), 3);
}

TEST(TPrintManager, SecondAddKeepsSlotAndMsgID) {
  TPrintManager L;
  L.Add("a@mail.ru", 1);
  // The result -1 says that this address already has a slot, whose first message number is kept.
  EXPECT_EQ(L.Add("a@mail.ru", 2), -1);
  // Letter case makes a different contact.
  EXPECT_EQ(L.Add("A@mail.ru", 3), 1);
  TPrintItem Item;
  L.Release(L.IndexOf("a@mail.ru"), Item);
  EXPECT_EQ(Item.MsgID, 1u);
}

TEST(TPrintManager, EmptyAddressMatchesReleasedSlot) {
  TPrintManager L;
  L.Add("a@mail.ru", 1);
  L.Add("b@mail.ru", 2);
  TPrintItem Item;
  L.Release(1, Item);
  L.Release(0, Item);
  // A released slot holds an empty address, so searching for "" finds the first free one. For the
  // same reason Add sees "" as already present.
  EXPECT_EQ(L.IndexOf(""), 0);
  EXPECT_EQ(L.Add("", 5), -1);
  // Every slot released: the list still has its slots.
  EXPECT_TRUE(L.HasItems());
  EXPECT_EQ(L.Count(), 2);

  // A released slot reads as free, with no contact and no message.
  L.Release(0, Item);
  EXPECT_TRUE(Item.Free);
  EXPECT_EQ(Item.MsgID, 0u);
  EXPECT_EQ(Item.EMail, "");
}

TEST(TPrintManager, ReleaseOutsideTheArrayChangesNothing) {
  TPrintManager L;
  L.Add("a@mail.ru", 1);
  // With one slot in the list, 1 is the first index past the end.
  for (int Bad : {1, -1, 50}) {
    TPrintItem Out{true, 77, "kept"};
    L.Release(Bad, Out);
    EXPECT_EQ(Out.MsgID, 77u) << Bad;
    EXPECT_EQ(Out.EMail, "kept") << Bad;
  }
  EXPECT_EQ(L.IndexOf("a@mail.ru"), 0);
  EXPECT_EQ(L.Count(), 1);
}

TEST(TIDManager, TakeFindsTheOldestWithoutAScanAndTheCapDropsTheOldest) {
  TIDManager L(3);
  L.Add("a", 1);
  L.Add("b", 2);
  L.Add("c", 1);
  TItemID Item;
  ASSERT_TRUE(L.Take(1, Item));
  EXPECT_EQ(Item.EMail, "a");
  EXPECT_EQ(L.IndexOf(1), 1);  // "c", behind "b"
  // The list is now "b", "c", "d", which is exactly the cap of three. The next Add leaves "c",
  // "d", "e", with number 5 at index 2.
  L.Add("d", 4);
  L.Add("e", 5);  // a fourth entry: "b", the oldest, goes
  EXPECT_EQ(L.Count(), 3);
  EXPECT_EQ(L.IndexOf(2), -1);
  EXPECT_EQ(L.IndexOf(5), 2);
  TItemID Untouched{9, "kept"};
  EXPECT_FALSE(L.Take(2, Untouched));
  EXPECT_EQ(Untouched.EMail, "kept");
  L.Clear();
  EXPECT_EQ(L.Count(), 0);
  EXPECT_FALSE(L.Take(4, Item));
  // Number 4 was in use before Clear. Finding "f" and not "d" shows that the lookup by number was
  // emptied along with the list.
  EXPECT_EQ(L.Add("f", 4), 0);
  ASSERT_TRUE(L.Take(4, Item));
  EXPECT_EQ(Item.EMail, "f");
}

TEST(TIDManager, StatusesOutOfOrderKeepTheListBounded) {
  // Number 0 stays at the front with the answered 1, 2 and 3 behind it, which makes four. Adding
  // number 4 then pushes it out.
  TIDManager L(4);
  L.Add("never answered", 0);
  TItemID Item;
  for (uint32_t Seq = 1; Seq < 1000; ++Seq) {
    L.Add("x", Seq);
    ASSERT_TRUE(L.Take(Seq, Item));
  }
  // Answered ones count towards the bound too: the unanswered one went.
  EXPECT_EQ(L.Count(), 0);
  EXPECT_EQ(L.IndexOf(0), -1);
}

}  // namespace
