// Requests made while an incoming packet is dispatched go out together when
// the dispatch returns: the same bytes in the same order, and never held
// across an event loop a handler runs.
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

#include "tests/client/client_harness.h"

namespace {

// What a packet looks like on the wire.
std::string Wire(const TPacketHeader& Header, const std::string& Body) {
  uint8_t H[kHeaderSize];
  HeaderToBytes(Header, H);
  // The length is passed explicitly because header bytes can be zero, and a plain C string would
  // stop at the first one.
  return std::string(reinterpret_cast<const char*>(H), kHeaderSize) + Body;
}

// Expected builds the bytes the client should send and Received re-encodes what the server parsed,
// so one string comparison covers header and body together.
class HeldSends : public TClientHarness {
 protected:
  // Needs a client whose socket exists, since the local address in the header is read from it.
  std::string Expected(uint32_t Seq, uint32_t MsgType,
                       const std::function<void(TPacketHeader&, std::string&)>& Fields) {
    TClientSocket* S = TMailClientTestAccess::Socket(*Client);
    TPacketHeader H;
    InitHeader(H, Seq, MsgType, Server.Port(), S->FLocalAddr);
    std::string Body;
    Fields(H, Body);
    return Wire(H, Body);
  }
  std::string ExpectedText(uint32_t Seq, const std::string& Text) {
    return Expected(Seq, mtMessage, [&](TPacketHeader& H, std::string& B) {
      AppendUL(H, B, 0);
      AppendLPS(H, B, "a@b.ru");
      AppendLPS(H, B, Text);
      AppendLPS(H, B, " ");
    });
  }
  // A receipt reuses the incoming message's id as its header sequence number and repeats it in the
  // body: for message 7 both are 7. It takes nothing from the client's own counter.
  std::string ExpectedReceipt(uint32_t MsgID) {
    return Expected(MsgID, mtMessageRecv, [&](TPacketHeader& H, std::string& B) {
      AppendLPS(H, B, "a@b.ru");
      AppendUL(H, B, MsgID);
    });
  }
  std::vector<std::string> Received() {
    std::vector<std::string> Out;
    for (const TReceivedPacket& P : Server.Packets()) Out.push_back(Wire(P.Header, P.Body));
    return Out;
  }
};

TEST_F(HeldSends, ReceiptAndHandlerRepliesKeepTheirBytesAndOrder) {
  ConnectClient();
  Client->SendMessageRecvOk = true;
  // The long one is more than the component holds back at a time.
  const std::string Long(100000, 'L');
  Client->OnMessage = [&](QObject*, uint32_t, const std::string& From, const std::string&, bool) {
    Client->SendTextMessage(From, "one");
    Client->SendTextMessage(From, "");
    Client->SendTextMessage(From, Long);
    Client->SendTextMessage(From, "four");
  };
  // Read before the exchange, because each text the handler sends advances the counter: the four
  // texts carry Seq to Seq + 3, leaving it at Seq + 4.
  const uint32_t Seq = Client->Seq();
  // Drops what the server recorded while connecting, so Received holds only what the dispatch
  // caused.
  Server.Clear();
  Exchange(mtMessageIn, MessageInBody(7, 0, "a@b.ru", "hi"));
  // Waiting for the four texts covers the receipt too, as it is expected ahead of them.
  ASSERT_EQ(Server.WaitForPackets(mtMessage, 4).size(), 4u);
  EXPECT_EQ(Received(), (std::vector<std::string>{
                            ExpectedReceipt(7), ExpectedText(Seq, "one"), ExpectedText(Seq + 1, ""),
                            ExpectedText(Seq + 2, Long), ExpectedText(Seq + 3, "four")}));
  EXPECT_EQ(Client->Seq(), Seq + 4);
  // The receipt is not listed: only the four texts count as sent messages.
  EXPECT_EQ(Client->SentList().Count(), 4);
}

struct TNestedCase {
  const char* Name;
  uint32_t MsgType;  // what Act sends
  std::function<void(TMailClient&)> Act;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TNestedCase.
void PrintTo(const TNestedCase& C, std::ostream* Os) {
  *Os << C.Name;
}

class NestedLoop : public HeldSends, public ::testing::WithParamInterface<TNestedCase> {};

// A modal box inside a handler runs its own event loop: what happens there,
// and what the handler sent before it, reaches the server while it waits.
TEST_P(NestedLoop, RequestsInsideReachTheServerDuringTheWait) {
  const TNestedCase& Case = GetParam();
  ConnectClient();
  Client->SendMessageRecvOk = true;
  bool ArrivedDuringWait = false;
  Client->OnMessage = [&](QObject*, uint32_t, const std::string& From, const std::string&, bool) {
    QEventLoop Loop;
    // The zero delay makes Act run from inside Loop.exec, not directly from the handler.
    QTimer::singleShot(0, &Loop, [&] { Case.Act(*Client); });
    QTimer Poll;
    QObject::connect(&Poll, &QTimer::timeout, &Loop, [&] {
      if (Server.ReceivedCount(Case.MsgType) == 0) return;
      ArrivedDuringWait = true;
      Loop.quit();
    });
    Poll.start(1);
    // Bounds the wait: if nothing arrives in five seconds the loop still ends, with
    // ArrivedDuringWait left false.
    QTimer::singleShot(5000, &Loop, &QEventLoop::quit);
    Loop.exec();
    Client->SendTextMessage(From, "after");
  };
  Server.Clear();
  Exchange(mtMessageIn, MessageInBody(7, 0, "a@b.ru", "hi"));
  EXPECT_TRUE(ArrivedDuringWait);
  // The text "after" is always an mtMessage. When Act sends one too, two are due; in the ping case
  // only one is.
  ASSERT_EQ(Server.WaitForPackets(mtMessage, Case.MsgType == mtMessage ? 2 : 1).size(),
            Case.MsgType == mtMessage ? 2u : 1u);
  std::vector<uint32_t> Types;
  for (const TReceivedPacket& P : Server.Packets()) Types.push_back(P.Header.MsgType);
  // The receipt comes first although the handler was still running when it left, then what Act
  // sent, then "after".
  EXPECT_EQ(Types, (std::vector<uint32_t>{mtMessageRecv, Case.MsgType, mtMessage}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NestedLoop,
    ::testing::Values(TNestedCase{"ping timer", mtPing,
                                  [](TMailClient& C) {
                                    // Fires the timer directly, so the test need not wait for a
                                    // ping period.
                                    TMailClientTestAccess::FireTimer(C, PingTimerId);
                                  }},
                      TNestedCase{"request from the loop", mtMessage,
                                  [](TMailClient& C) { C.SendTextMessage("a@b.ru", "inside"); }}),
    [](const ::testing::TestParamInfo<TNestedCase>& I) {
      // GoogleTest names cannot hold the spaces in Name. A further case needs its own branch here,
      // since every index but 0 gets the second name and duplicates are rejected.
      return I.index == 0 ? std::string("PingTimer") : std::string("RequestFromTheLoop");
    });

}  // namespace
