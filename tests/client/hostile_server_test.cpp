// Servers that misbehave over time: they stop reading, trickle a body, never
// answer the greeting, flood statuses or send odd ping periods. Each ends in
// a defined outcome, and the main thread stays free meanwhile.
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>

#include "tests/client/client_harness.h"
#include "tools/fake_mrim/loopback_socket.h"

namespace {

class HostileServer : public TClientHarness {
 protected:
  // Counts the main thread's timer ticks: they stop while it is held.
  int Ticks = 0;
  QTimer Ticker;
  void StartTicker() {
    QObject::connect(&Ticker, &QTimer::timeout, [this] { ++Ticks; });
    Ticker.start(10);
  }
};

TEST_F(HostileServer, ServerThatStopsReadingBreaksTheConnectionAndNoPacketIsCut) {
  Client->RecvTimeoutMs = 300;
  ConnectClient();
  Server.StopReading();
  // Far more than the socket buffers hold; every call returns at once.
  const std::string Text(60000, 'x');
  constexpr uint32_t kSent = 200;
  for (uint32_t I = 0; I < kSent; ++I)
    Client->SendTextMessage("to@b.ru", std::to_string(I) + ":" + Text);
  ASSERT_TRUE(WaitUntil([&] { return Contains("Disconnect"); }, 10000));
  EXPECT_EQ(Log, (TLines{"Error 4", "Disconnect"}));
  EXPECT_EQ(Client->LastErrorKind(), TClientError::StreamBroken);
  EXPECT_NE(Client->LastErrorReason().find("took no bytes"), std::string::npos)
      << Client->LastErrorReason();
  // What reaches the server once it reads again is whole packets, in order,
  // with no gap: nothing after a cut packet ever went out.
  Server.ResumeReading();
  ASSERT_TRUE(Server.WaitForDisconnect());
  const auto Messages = Server.WaitForPackets(mtMessage, kSent, 500);
  ASSERT_LT(Messages.size(), kSent);
  for (size_t I = 0; I < Messages.size(); ++I) {
    const auto M = DecodeMessage(Messages[I]);
    ASSERT_TRUE(M.has_value());
    EXPECT_EQ(M->Text, std::to_string(I) + ":" + Text);
  }
}

TEST_F(HostileServer, SendQueueOverItsBoundBreaksTheConnectionAtOnce) {
  Client->RecvTimeoutMs = 60000;  // the bound, not the time limit, decides
  ConnectClient();
  Server.StopReading();
  const std::string Text(1 << 20, 'y');
  // Up to 100 MiB: loopback's socket buffers may take well over 16 MiB
  // (they grow up to tcp_rmem's maximum) before the queue fills.
  for (int I = 0; I < 100 && !Contains("Disconnect"); ++I) {
    Client->SendTextMessage("to@b.ru", Text);
    SpinFor(1);
  }
  ASSERT_TRUE(WaitUntil([&] { return Contains("Disconnect"); }));
  EXPECT_EQ(Log, (TLines{"Error 4", "Disconnect"}));
  EXPECT_NE(Client->LastErrorReason().find("waiting to be sent"), std::string::npos)
      << Client->LastErrorReason();
}

TEST_F(HostileServer, TrickledBodyBreaksTheConnectionWhileTheMainThreadRuns) {
  Client->RecvTimeoutMs = 400;
  ConnectClient();
  StartTicker();
  std::string Packet = BuildPacket(mtMessageIn, 1, MessageInBody(1, 0, "a@b.ru", "slow"));
  ASSERT_TRUE(Server.SendRaw(Packet.substr(0, kHeaderSize)));
  // A byte every 50 ms: bytes keep coming, the packet is never whole in time.
  for (size_t I = kHeaderSize; I < Packet.size() && !Contains("Disconnect"); ++I) {
    Server.SendRaw(Packet.substr(I, 1));
    SpinFor(50);
  }
  ASSERT_TRUE(WaitUntil([&] { return Contains("Disconnect"); }));
  EXPECT_EQ(Log, (TLines{"Error 4", "Disconnect"}));
  EXPECT_NE(Client->LastErrorReason().find("not whole"), std::string::npos)
      << Client->LastErrorReason();
  EXPECT_GT(Ticks, 10);
}

TEST_F(HostileServer, DisconnectDuringAStalledPacketIsPrompt) {
  Client->RecvTimeoutMs = 60000;
  ConnectClient();
  ASSERT_TRUE(Server.SendRaw(BuildPacket(mtMessageIn, 1, std::string(100, 'z')).substr(0, 60)));
  SpinFor(50);
  Client->Disconnect();
  ASSERT_TRUE(WaitUntil([&] { return Contains("Disconnect"); }, 2000));
  EXPECT_EQ(Log, TLines{"Disconnect"});
}

TEST_F(HostileServer, SilentGreetingEndsTheSignInAtItsDeadline) {
  Client->SignInTimeoutMs = 300;
  Client->OnConnect = [&](QObject*) {
    Log.push_back("Connect");
    Client->SendHello();
  };
  ConnectClient();
  ASSERT_TRUE(Server.WaitForPacket(mtHello).has_value());
  ASSERT_TRUE(WaitUntil([&] { return Contains("Disconnect"); }));
  EXPECT_EQ(Log, (TLines{"Error 5", "Disconnect"}));
  EXPECT_EQ(Client->LastErrorKind(), TClientError::SignInTimeout);
  EXPECT_NE(Client->LastErrorReason().find(Server.Address()), std::string::npos)
      << Client->LastErrorReason();
}

// A connect that is never answered ends at the sign-in deadline, or at once
// when the host gives it up; a plain Disconnect does not stop it.
TEST_F(HostileServer, ConnectNeverAnsweredEndsAtTheDeadlineOrWhenGivenUp) {
  TUnansweredPort Unanswered;
  ASSERT_NE(Unanswered.Port(), 0);
  const struct {
    const char* Name;
    int32_t DeadlineMs;
    bool GiveUp;
  } Cases[] = {
      {"deadline", 300, false},
      {"given up", 0, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Log.clear();
    Client->SignInTimeoutMs = C.DeadlineMs;
    Client->Host = "127.0.0.1";
    Client->Port = Unanswered.Port();
    Client->Connect();
    Client->Disconnect();
    SpinFor(100);
    EXPECT_EQ(Log, TLines{"Connection"});
    EXPECT_TRUE(Client->IsConnected());
    if (C.GiveUp) Client->GiveUp();
    ASSERT_TRUE(WaitUntil([&] { return Contains("Disconnect"); }, 2000));
    EXPECT_EQ(Log, (TLines{"Connection", "Error 2", "Disconnect"}));
    EXPECT_FALSE(Client->IsConnected());
  }
}

TEST_F(HostileServer, SignInDeadlineEndsWithTheContactList) {
  Client->SignInTimeoutMs = 300;
  ConnectClient();
  TFakeContactList List;
  EXPECT_EQ(Exchange(mtContactList, ContactListBody(List)),
            (TLines{"StartContactList", "EndContactList"}));
  SpinFor(500);
  EXPECT_EQ(Log, TLines{});
  EXPECT_TRUE(Client->IsConnected());
}

TEST_F(HostileServer, PingPeriodIsClampedAndWhatWrappedMeansNone) {
  const struct {
    uint32_t Seconds;
    int32_t PeriodMs;
  } Cases[] = {
      {0, 0},
      {1, 1000},
      {30, 30000},
      {86400, 86400000},
      {115964117, 86400000},  // wrapped to 8 ms in 32 bits
      {0x7FFFFFFF, 0},        // wrapped to -1000
      {0xFFFFFFFF, 0},        // wrapped to -1000
  };
  ConnectClient();
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Seconds);
    EXPECT_EQ(Exchange(mtHelloAck, HelloAckBody(Case.Seconds)), TLines{"Hello"});
    EXPECT_EQ(Client->PingInterval(), Case.PeriodMs);
    EXPECT_EQ(TMailClientTestAccess::TimerActive(*Client, PingTimerId), Case.PeriodMs != 0);
  }
}

TEST_F(HostileServer, StatusFloodWithUnknownSeqsLeavesTheSentListAlone) {
  ConnectClient();
  Client->SendTextMessage("to@b.ru", "hi");
  const auto Sent = Server.WaitForPacket(mtMessage);
  ASSERT_TRUE(Sent.has_value());
  const uint32_t Seq = Sent->Header.Seq;
  std::string Flood;
  for (uint32_t I = 1; I <= 5000; ++I)
    Flood += BuildPacket(mtMessageStatus, Seq + I, MessageStatusBody(0x1000));
  EXPECT_EQ(ExchangeRaw(Flood), TLines{});
  EXPECT_EQ(Exchange(mtMessageStatus, MessageStatusBody(0), Seq),
            TLines{"MessageSended 0 " + Str(Seq) + " to@b.ru"});
  EXPECT_EQ(Exchange(mtMessageStatus, MessageStatusBody(0), Seq), TLines{});
}

TEST_F(HostileServer, SentListEndsWithItsConnection) {
  ConnectClient();
  Client->SendTextMessage("to@b.ru", "hi");
  const auto Sent = Server.WaitForPacket(mtMessage);
  ASSERT_TRUE(Sent.has_value());
  Server.CloseClient();
  ASSERT_TRUE(WaitUntil([&] { return Contains("Disconnect"); }));
  ASSERT_TRUE(Server.WaitForDisconnect());
  ConnectClient();
  // The old connection's Seq is unknown on the new one.
  EXPECT_EQ(Exchange(mtMessageStatus, MessageStatusBody(0), Sent->Header.Seq), TLines{});
}

// A box inside a handler runs its own event loop: nothing more is read or
// dispatched until the handler returns, and the time the box stays up does
// not count against a packet the server had begun.
TEST_F(HostileServer, BoxInsideAHandlerHoldsTheStreamAndNotThePacketsClock) {
  Client->RecvTimeoutMs = 200;
  ConnectClient();
  const std::string Box = BuildPacket(mtMessageIn, 1, MessageInBody(1, 0, "a@b.ru", "box"));
  const std::string Second = BuildPacket(mtMessageIn, 2, MessageInBody(2, 0, "a@b.ru", "second"));
  const struct {
    const char* Name;
    size_t BeforeBox;  // bytes of Second sent with Box; the rest after the box
  } Cases[] = {
      {"sent while the box is up", 0},
      {"begun before the box, ended after it", Second.size() / 2},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Client->OnMessage = [&](QObject*, uint32_t, const std::string&, const std::string& Text, bool) {
      Log.push_back("Message " + Text);
      if (Text != "box") return;
      if (Case.BeforeBox == 0) {
        EXPECT_TRUE(Server.SendRaw(Second));
      }
      QEventLoop Loop;
      QTimer::singleShot(3 * Client->RecvTimeoutMs, &Loop, &QEventLoop::quit);
      Log.push_back("box open");
      Loop.exec();
      Log.push_back("box closed");
      // Well within the limit from the box's end, long past it from the
      // packet's first byte.
      if (Case.BeforeBox != 0)
        QTimer::singleShot(Client->RecvTimeoutMs / 2, Client.get(),
                           [&] { EXPECT_TRUE(Server.SendRaw(Second.substr(Case.BeforeBox))); });
    };
    Log.clear();
    ASSERT_TRUE(Server.SendRaw(Box + Second.substr(0, Case.BeforeBox)));
    ASSERT_TRUE(WaitUntil([&] { return Contains("Message second") || Contains("Disconnect"); }));
    EXPECT_EQ(AwaitSentinel(), (TLines{"Message box", "box open", "box closed", "Message second"}));
  }
}

}  // namespace
