// Bad input from the server: unknown types, truncated fields, oversized or
// stalled bodies, a close inside a header, and handlers that throw.
#include <gtest/gtest.h>

#include <stdexcept>

#include "client/main_thread_call.h"
#include "tests/client/client_harness.h"

namespace {

class HostileInput : public TClientHarness {};

// DataLen is set by hand while the encoded body is empty, so the header can announce bytes that
// never follow.
std::string HeaderOnly(uint32_t MsgType, uint32_t DataLen) {
  TPacketHeader H;
  InitHeader(H, 0, MsgType, 0, "127.0.0.1");
  H.DataLen = DataLen;
  return EncodePacket(H, "");
}

TEST_F(HostileInput, UnknownTypeIsReadWholeAndDropped) {
  ConnectClient();
  const std::string Junk(300, '\xEF');  // looks like header magic if misread
  EXPECT_EQ(Exchange(0x7777, Junk), TLines{});
  // This message is understood only if exactly the 300 junk bytes were consumed; a miscount would
  // leave the reader out of step.
  EXPECT_EQ(Exchange(mtMessageIn, MessageInBody(1, 0, "a@b.ru", "ok")),
            TLines{"Message 1 a@b.ru ok"});
  // Dropping an unknown type does not count as an error.
  EXPECT_EQ(Client->LastError(), 0);
}

// The cases share one connection, so each cut body must also leave the stream fit for the next. In
// the status case the first four bytes give 2, and the following length 0xFFFFFFFF has nothing
// behind it, so the address reads as empty.
TEST_F(HostileInput, TruncatedFieldsReadAsZeroAndEmpty) {
  ConnectClient();
  const std::string Msg = MessageInBody(5, 0, "a@b.ru", "text");
  const struct {
    const char* Name;
    uint32_t MsgType;
    std::string Body;
    TLines Events;
  } Cases[] = {
      {"message id only", mtMessageIn, Msg.substr(0, 6), {"Message 5  "}},
      {"text length past end", mtMessageIn, Msg.substr(0, Msg.size() - 5), {"Message 5 a@b.ru "}},
      {"status without address",
       mtUserStatus,
       std::string("\x02\0\0\0\xFF\xFF\xFF\xFF", 8),
       {"StatusChange  st2"}},
      {"hello ack of 3 bytes", mtHelloAck, std::string("\x05\0\0", 3), {"Hello"}},
      {"new mail, no numbers",
       mtNewMail,
       NewMailBody("s", "t", 1, 2).substr(0, 10),
       {"MailBoxStatusNew 0 s t 0"}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(Exchange(Case.MsgType, Case.Body), Case.Events);
  }
  // The three-byte hello ack began with 5, but a number cut short reads as zero as a whole, so no
  // ping period is set.
  EXPECT_EQ(Client->PingInterval(), 0);
  EXPECT_TRUE(Client->IsConnected());
}

struct TBrokenCase {
  const char* Name;
  // A body of exactly this length is allowed. The 1025 against 1024 case must fail on the header
  // alone, as no body byte is sent.
  uint32_t MaxBodyLen;
  // The stall cases use 200 so that this limit runs out. The others use 30000, longer than the
  // test's ten-second wait, so a timeout cannot be what ends them.
  int32_t RecvTimeoutMs;
  std::string Bytes;
  bool CloseAfter;  // the server closes its side after the bytes
};

class BrokenStream : public TClientHarness, public ::testing::WithParamInterface<TBrokenCase> {};

void PrintTo(const TBrokenCase& C, std::ostream* Os) {
  *Os << C.Name;
}

// Each of these leaves the stream out of step: error 4, then the normal close.
TEST_P(BrokenStream, ReportsErrorFourThenDisconnects) {
  const TBrokenCase& Case = GetParam();
  Client->MaxBodyLen = Case.MaxBodyLen;
  Client->RecvTimeoutMs = Case.RecvTimeoutMs;
  ConnectClient();
  ASSERT_TRUE(Server.SendRaw(Case.Bytes));
  if (Case.CloseAfter) Server.CloseClient();
  ASSERT_TRUE(WaitUntil([&] { return Contains("Disconnect"); }, 10000));
  // The whole log is compared, so a second error, a repeated disconnect or a message event from
  // the partial packet would fail too.
  EXPECT_EQ(Log, (TLines{"Error 4", "Disconnect"}));
  EXPECT_FALSE(Client->IsConnected());
  EXPECT_EQ(Client->Status(), OffLine);
}

INSTANTIATE_TEST_SUITE_P(
    Hostile, BrokenStream,
    ::testing::Values(
        TBrokenCase{"huge DataLen", 1024, 30000, HeaderOnly(mtMessageIn, 0xFFFFFFFF), false},
        TBrokenCase{"DataLen one past the bound", 1024, 30000, HeaderOnly(mtUserInfo, 1025), false},
        TBrokenCase{"stall inside the body", 1 << 20, 200,
                    HeaderOnly(mtMessageIn, 100) + std::string(10, 'x'), false},
        TBrokenCase{"stall inside the header", 1 << 20, 200,
                    HeaderOnly(mtMessageIn, 0).substr(0, 30), false},
        TBrokenCase{"close inside the header", 1 << 20, 30000,
                    HeaderOnly(mtMessageIn, 0).substr(0, 20), true},
        TBrokenCase{"close inside the body", 1 << 20, 30000,
                    HeaderOnly(mtMessageIn, 50) + std::string(8, 'x'), true}));

TEST_F(HostileInput, ThrowingHandlerGoesToTheHookAndTheConnectionStaysUsable) {
  std::vector<std::string> Caught;
  // The exception arrives as a pointer and has to be rethrown to reach its text.
  SetHandlerExceptionHook([&](std::exception_ptr E) {
    try {
      std::rethrow_exception(E);
    } catch (const std::exception& Ex) {
      Caught.push_back(Ex.what());
    }
  });
  ConnectClient();
  Client->SendMessageRecvOk = true;
  Client->OnMessage = [&](QObject*, uint32_t Id, const std::string&, const std::string&, bool) {
    // Throws before the log line, which is why the first exchange yields no events.
    if (Id == 1) throw std::runtime_error("handler failed");
    Log.push_back("Message " + Str(Id));
  };
  EXPECT_EQ(Exchange(mtMessageIn, MessageInBody(1, 0, "a@b.ru", "x")), TLines{});
  EXPECT_EQ(Caught, std::vector<std::string>{"handler failed"});
  EXPECT_EQ(Exchange(mtMessageIn, MessageInBody(2, 0, "a@b.ru", "y")), TLines{"Message 2"});
  // The receipt does not depend on the handler's success: message 1 gets one although its handler
  // threw.
  EXPECT_EQ(Server.WaitForPackets(mtMessageRecv, 2).size(), 2u);  // both receipts went out
  EXPECT_TRUE(Client->IsConnected());
  // The hook is set through a free function and not on the client, so it could outlive this test
  // while still referring to the local Caught.
  SetHandlerExceptionHook(nullptr);
}

}  // namespace
