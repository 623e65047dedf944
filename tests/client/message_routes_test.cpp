// Incoming messages: receipt rule and the one route each flag set takes,
// typing slots and their timers, delivery statuses.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/client/client_harness.h"

namespace {

class IncomingMessages : public TClientHarness {};

// One row of the routing table: the flags of the incoming message, whether the client may send
// receipts, and what must come of it.
struct TRouteCase {
  uint32_t Flags;
  bool RecvOk;
  bool Receipt;
  std::string Event;  // expected line for MsgID 7 from a@b.ru with text "hi"
};

// GoogleTest finds this function by the argument's type and uses it to describe a parameter,
// instead of dumping the bytes of the struct.
void PrintTo(const TRouteCase& C, std::ostream* Os) {
  *Os << "flags 0x" << std::hex << C.Flags << (C.RecvOk ? " receipts on" : " receipts off");
}

class MessageRoutes : public TClientHarness, public ::testing::WithParamInterface<TRouteCase> {};

TEST_P(MessageRoutes, ReceiptThenExactlyOneRoute) {
  const TRouteCase& Case = GetParam();
  ConnectClient();
  Client->SendMessageRecvOk = Case.RecvOk;
  // The whole list of events is compared, so a message that took two routes would fail here.
  EXPECT_EQ(Exchange(mtMessageIn, MessageInBody(7, Case.Flags, "a@b.ru", "hi", "x")),
            TLines{Case.Event});
  // Brings everything the client has sent so far to the server. A receipt that has not arrived
  // after this was never sent, so its absence can be checked without waiting.
  FlushClient();
  const auto Receipts = Server.WaitForPackets(mtMessageRecv, 1, Case.Receipt ? 5000 : 0);
  ASSERT_EQ(Receipts.size(), Case.Receipt ? 1u : 0u);
  if (Case.Receipt) {
    const auto R = DecodeMessageRecv(Receipts[0]);
    ASSERT_TRUE(R.has_value());
    // A receipt repeats the message's own number in its header, instead of taking the next one
    // from the client's counter.
    EXPECT_EQ(R->HeaderSeq, 7u);
    EXPECT_EQ(R->From, "a@b.ru");
    EXPECT_EQ(R->MsgId, 7u);
  }
}

// The combined flags fix the precedence: 0x409 is typing although 0x1 and 0x8 are set, 0x48 is
// Authorize although 0x40 is set, and 0x41 is System although 0x1 is set. 0x4 only suppresses the
// receipt, while 0x2 and 0x80 change nothing.
INSTANTIATE_TEST_SUITE_P(Flags, MessageRoutes,
                         ::testing::Values(TRouteCase{0x0, true, true, "Message 7 a@b.ru hi"},
                                           TRouteCase{0x2, true, true, "Message 7 a@b.ru hi"},
                                           TRouteCase{0x80, true, true, "Message 7 a@b.ru hi"},
                                           TRouteCase{0x0, false, false, "Message 7 a@b.ru hi"},
                                           TRouteCase{0x4, true, false, "Message 7 a@b.ru hi"},
                                           TRouteCase{0x1, true, true, "Offline 7 a@b.ru hi"},
                                           TRouteCase{0x41, true, true, "System 7 a@b.ru hi"},
                                           TRouteCase{0x48, true, true, "Authorize 7 a@b.ru hi"},
                                           TRouteCase{0x409, true, true, "BeginPrint 7 a@b.ru hi"},
                                           TRouteCase{0x404, true, false,
                                                      "BeginPrint 7 a@b.ru hi"}));

// A host told the texts of a hand-off's ordinary messages ahead of them can
// look their answers up together; what it is told is exactly what OnMessage
// then brings, in order, however the bytes were split into hand-offs.
TEST_F(IncomingMessages, OrdinaryMessagesAreAnnouncedAheadOfThemselves) {
  ConnectClient();
  Client->OnMessagesAhead = [this](QObject*, const std::vector<std::string_view>& Texts) {
    std::string Line = "Ahead";
    for (const std::string_view T : Texts) Line += " " + std::string(T);
    Log.push_back(Line);
  };
  std::string Bytes;
  const std::pair<uint32_t, const char*> Packets[] = {
      {0, "one"},           {mfNotify | mfNoRecv, "typing"},
      {mfSystem, "system"}, {0, "two"},
      {mfOffline, "old"},   {mfNoRecv, "three"}};
  uint32_t Id = 1;
  for (const auto& [Flags, Text] : Packets) {
    Bytes += BuildPacket(mtMessageIn, Id, MessageInBody(Id, Flags, "a@b.ru", Text, "x"));
    ++Id;
  }
  std::vector<std::string> Announced, Raised;
  bool AheadOfItself = true;
  for (const std::string& L : ExchangeRaw(Bytes)) {
    if (L.rfind("Ahead ", 0) == 0) {
      std::istringstream Words(L.substr(6));
      for (std::string W; Words >> W;) Announced.push_back(W);
    } else if (L.rfind("Message ", 0) == 0) {
      Raised.push_back(L.substr(L.rfind(' ') + 1));
      AheadOfItself = AheadOfItself && Announced.size() >= Raised.size();
    }
  }
  EXPECT_EQ(Raised, (std::vector<std::string>{"one", "two", "three"}));
  EXPECT_EQ(Announced, Raised);
  EXPECT_TRUE(AheadOfItself);
}

TEST_F(IncomingMessages, EmptyMessageBodyReadsAsZeroAndEmpty) {
  ConnectClient();
  Client->SendMessageRecvOk = true;
  // Fields missing from the body read as 0 or empty. The two spaces at the end of the line stand
  // around an empty sender, before an empty text.
  EXPECT_EQ(Exchange(mtMessageIn, ""), TLines{"Message 0  "});
  // The receipt goes out even so, to an empty address and with number 0.
  const auto R = Server.WaitForPacket(mtMessageRecv);
  ASSERT_TRUE(R.has_value());
  EXPECT_EQ(DecodeMessageRecv(*R)->From, "");
  EXPECT_EQ(R->Header.Seq, 0u);
}

TEST_F(IncomingMessages, TypingSlotIsTakenOnceAndReleasedByItsTimer) {
  // Long enough that two exchanges end within it on a loaded machine.
  Client->PrintInterval = 300;
  ConnectClient();
  const std::string Typing = MessageInBody(3, mfNotify | mfNoRecv, "a@b.ru", "");
  EXPECT_EQ(Exchange(mtMessageIn, Typing), TLines{"BeginPrint 3 a@b.ru "});
  // Still typing: the timer restarts, no second event, the first MsgID stays.
  EXPECT_EQ(Exchange(mtMessageIn, MessageInBody(4, mfNotify | mfNoRecv, "a@b.ru", "")), TLines{});
  EXPECT_TRUE(TMailClientTestAccess::TimerActive(*Client, TypingTimerId(0)));
  ASSERT_TRUE(WaitUntil([&] { return Contains("EndPrint 3 a@b.ru "); }));
  EXPECT_FALSE(TMailClientTestAccess::TimerActive(*Client, TypingTimerId(0)));
  SpinFor(700);  // a released slot's timer acts once only
  EXPECT_EQ(Log, TLines{"EndPrint 3 a@b.ru "});
  // The released slot is reused by the next typist.
  EXPECT_EQ(Exchange(mtMessageIn, MessageInBody(5, mfNotify | mfNoRecv, "A@b.ru", "")),
            TLines{"BeginPrint 5 A@b.ru "});
  EXPECT_EQ(Client->PrintList().IndexOf("A@b.ru"), 0);
}

TEST_F(IncomingMessages, TypingWithoutAPositivePrintIntervalStillEnds) {
  ConnectClient();
  for (const int32_t Interval : {0, -1}) {
    SCOPED_TRACE(Interval);
    Client->PrintInterval = Interval;
    TLines Got = Exchange(mtMessageIn, MessageInBody(6, mfNotify | mfNoRecv, "a@b.ru", ""));
    // The shortest period may already have ended it by the exchange's end.
    if (Got.size() < 2) {
      ASSERT_TRUE(WaitUntil([&] { return Contains("EndPrint 6 a@b.ru "); }));
      Got.insert(Got.end(), Log.begin(), Log.end());
      Log.clear();
    }
    EXPECT_EQ(Got, (TLines{"BeginPrint 6 a@b.ru ", "EndPrint 6 a@b.ru "}));
    EXPECT_EQ(Client->PrintList().IndexOf("a@b.ru"), -1);
  }
}

TEST_F(IncomingMessages, TypingTimerOfSlotTwoReleasesOnlySlotTwo) {
  Client->PrintInterval = 60000;  // only the timer fired below ends a slot
  ConnectClient();
  // All three notices carry the number 9, so the address alone tells which slot was released.
  for (const char* From : {"a@x.ru", "b@x.ru", "c@x.ru"})
    Exchange(mtMessageIn, MessageInBody(9, mfNotify | mfNoRecv, From, ""));
  ASSERT_EQ(Client->PrintList().Count(), 3);
  TMailClientTestAccess::FireTimer(*Client, 514);
  EXPECT_EQ(Log, TLines{"EndPrint 9 c@x.ru "});
  EXPECT_EQ(Client->PrintList().IndexOf("a@x.ru"), 0);
  EXPECT_EQ(Client->PrintList().IndexOf("b@x.ru"), 1);
  // The timer has to stop along with the release, or it would later end the typing of whoever
  // takes the slot next.
  EXPECT_FALSE(TMailClientTestAccess::TimerActive(*Client, 514));
  EXPECT_TRUE(TMailClientTestAccess::TimerActive(*Client, 258));
}

TEST_F(IncomingMessages, TypingEndsAfterTheConnectionHasClosed) {
  Client->PrintInterval = 80;
  ConnectClient();
  Exchange(mtMessageIn, MessageInBody(2, mfNotify | mfNoRecv, "a@b.ru", ""));
  Server.CloseClient();
  ASSERT_TRUE(WaitUntil([&] { return Contains("Disconnect"); }));
  // Typing timers do not depend on the connection, unlike the ping timer, which stops with it.
  // Without this a contact would be shown as typing until the next session.
  ASSERT_TRUE(WaitUntil([&] { return Contains("EndPrint 2 a@b.ru "); }));
  EXPECT_EQ(Client->PrintList().IndexOf("a@b.ru"), -1);
}

TEST_F(IncomingMessages, DeliveryStatusFindsTheRecipientOnce) {
  ConnectClient();
  Client->SendTextMessage("to@b.ru", "x");
  const auto Sent = Server.WaitForPacket(mtMessage);
  ASSERT_TRUE(Sent.has_value());
  const uint32_t Seq = Sent->Header.Seq;
  // The header's number ties a status to a sent message. One that matches nothing raises no event
  // and leaves the entry in place, as the next step shows.
  EXPECT_EQ(Exchange(mtMessageStatus, MessageStatusBody(0x10), Seq + 100), TLines{});
  // The status 0x10 is logged in decimal, as 16.
  EXPECT_EQ(Exchange(mtMessageStatus, MessageStatusBody(0x10), Seq),
            TLines{"MessageSended 16 " + Str(Seq) + " to@b.ru"});
  EXPECT_EQ(Client->SentList().Count(), 0);
  // The entry left the list with the first status, so a repeated one has no recipient to report.
  EXPECT_EQ(Exchange(mtMessageStatus, MessageStatusBody(0), Seq), TLines{});
}

TEST_F(IncomingMessages, DeliveryStatusWithoutHandlerStillLeavesTheList) {
  ConnectClient();
  // Removing the entry must not depend on somebody listening, or the list would grow with each
  // message sent.
  Client->OnMessageSended = nullptr;
  Client->SendTextMessage("to@b.ru", "x");
  const auto Sent = Server.WaitForPacket(mtMessage);
  ASSERT_TRUE(Sent.has_value());
  Exchange(mtMessageStatus, MessageStatusBody(0), Sent->Header.Seq);
  EXPECT_EQ(Client->SentList().Count(), 0);
}

TEST_F(IncomingMessages, LoginRejectAndLogoutGoOffLineButKeepTheConnection) {
  Client->SetStatus(OnLine);
  ConnectClient();
  EXPECT_EQ(Exchange(mtLoginRej, LoginRejBody("bad")), TLines{"ErrorAuthorize bad"});
  EXPECT_EQ(Client->Status(), OffLine);
  // Gives the logout a status to take away, since the rejected login has already set it to
  // OffLine.
  Client->SetStatus(Away);
  EXPECT_EQ(Exchange(mtLogout, LogoutBody(0x10)), TLines{"LogOut 16"});
  EXPECT_EQ(Client->Status(), OffLine);
  EXPECT_TRUE(Client->IsConnected());
  // A successful login does not bring back the status that was lost; it stays OffLine until it is
  // set again.
  EXPECT_EQ(Exchange(mtLoginAck, ""), TLines{"SuccesAuthorize"});
  EXPECT_EQ(Client->Status(), OffLine);
}

TEST_F(IncomingMessages, StatusAndMailNotices) {
  ConnectClient();
  EXPECT_EQ(Exchange(mtUserStatus, UserStatusBody(0x80000003, "u@b.ru")),
            TLines{"StatusChange u@b.ru st3"});
  EXPECT_EQ(Exchange(mtMailboxStatus, MailboxStatusBody(12)), TLines{"MailBoxStatus 12"});
  // The event puts the last field of the body, 5, in front of the sender.
  EXPECT_EQ(Exchange(mtNewMail, NewMailBody("s@b.ru", "subj", 1000, 5)),
            TLines{"MailBoxStatusNew 5 s@b.ru subj 1000"});
}

TEST_F(IncomingMessages, PingTimerFollowsTheServersPeriod) {
  ConnectClient();
  EXPECT_EQ(Exchange(mtHelloAck, HelloAckBody(1)), TLines{"Hello"});
  // The server gives the period in seconds and the client keeps milliseconds: 1 becomes 1000.
  EXPECT_EQ(Client->PingInterval(), 1000);
  ASSERT_TRUE(WaitUntil([&] { return Contains("Ping"); }, 5000));
  EXPECT_TRUE(Server.WaitForPacket(mtPing).has_value());
  // A period of 0 stops the timer instead of firing on every loop pass.
  EXPECT_EQ(Exchange(mtConnectionParams, ConnectionParamsBody(0)), TLines{});
  EXPECT_EQ(Client->PingInterval(), 0);
  EXPECT_FALSE(TMailClientTestAccess::TimerActive(*Client, PingTimerId));
  // A positive period after a 0 starts the timer again on the same connection.
  EXPECT_EQ(Exchange(mtConnectionParams, ConnectionParamsBody(30)), TLines{});
  EXPECT_TRUE(TMailClientTestAccess::TimerActive(*Client, PingTimerId));
  Server.CloseClient();
  ASSERT_TRUE(WaitUntil([&] { return Contains("Disconnect"); }));
  EXPECT_FALSE(TMailClientTestAccess::TimerActive(*Client, PingTimerId));
}

TEST(Decoders, StatusFromWire) {
  // The high bit decides by itself: 0x80000000 and 0x80000003 are both Invisible, while a plain 3
  // is Away. The unknown value 4 falls back to OffLine.
  const std::pair<uint32_t, TStatusClient> Cases[] = {
      {0, OffLine}, {1, OnLine}, {2, Away}, {0x80000003, Invisible}, {0x80000000, Invisible},
      {3, Away},    {4, OffLine}};
  for (const auto& [Wire, Status] : Cases) EXPECT_EQ(StatusFromWire(Wire), Status) << Wire;
}

TEST(Decoders, InvisStateFromFlags) {
  // The strongest bit wins: 0x1C contains 0x10, 0x08 and 0x04 and reads as clIgnore, 0x0C as
  // clVisible, and 0x04 alone as clInvisible. 0x02 has no influence.
  const std::pair<uint32_t, TInvisStateClient> Cases[] = {
      {0x1C, clIgnore}, {0x0C, clVisible}, {0x04, clInvisible}, {0x02, clNormal}, {0, clNormal}};
  for (const auto& [Flags, State] : Cases) EXPECT_EQ(InvisStateFromFlags(Flags), State) << Flags;
}

}  // namespace
