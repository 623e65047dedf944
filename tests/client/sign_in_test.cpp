// Connecting, the sign-in exchange, own status, and the requests' encoding
// and sequence numbers.
#include <gtest/gtest.h>

#include "tests/client/client_harness.h"

namespace {

class SignIn : public TClientHarness {};

TEST_F(SignIn, SignInExchangeCarriesSeqZeroAndOne) {
  Server.AutoHello(30);
  TFakeContactList List;
  List.Groups = {{0, "Friends", {}}};
  List.Contacts = {{0, 0, "f@b.ru", "Fred", 0, 1, {}}};
  Server.AutoLogin("me@b.ru", "secret", ContactListBody(List));
  Client->Mail = "me@b.ru";
  Client->PassWord = "secret";
  Client->Caption = "";
  Client->SetStatus(Invisible);  // stored only: not connected yet
  // Hello and login are chained through the events: each request is sent only once the previous
  // step has been confirmed.
  Client->OnConnect = [&](QObject*) { Client->SendHello(); };
  Client->OnHello = [&](QObject*) {
    // This handler replaces the recording one, so it has to write the log line itself.
    Log.push_back("Hello");
    Client->SendLogin();
  };
  Client->Host = "127.0.0.1";
  Client->Port = Server.Port();
  Client->Connect();
  ASSERT_TRUE(WaitUntil([&] { return Contains("EndContactList"); }));
  EXPECT_EQ(Log, (TLines{"Connection", "Hello", "SuccesAuthorize", "StartContactList",
                         "Group 0 Friends", "Contact 0 f@b.ru Fred st1 iv0", "EndContactList"}));
  const auto Hello = Server.WaitForPacket(mtHello);
  ASSERT_TRUE(Hello.has_value());
  EXPECT_EQ(Hello->Header.Seq, 0u);
  EXPECT_EQ(Hello->Header.DataLen, 0u);
  // The header names the port the client connected to, not its own local one.
  EXPECT_EQ(Hello->Header.FromPort, Server.Port());
  const auto Login = Server.WaitForPacket(mtLogin);
  ASSERT_TRUE(Login.has_value());
  EXPECT_EQ(Login->Header.Seq, 1u);
  const auto L = DecodeLogin(*Login);
  ASSERT_TRUE(L.has_value());
  EXPECT_EQ(L->Mail, "me@b.ru");
  EXPECT_EQ(L->PassWord, "secret");
  // The status set before connecting was only stored, and reaches the server as part of the login.
  EXPECT_EQ(L->Status, 0x80000003u);
  EXPECT_EQ(L->Agent, "onLine");
  EXPECT_EQ(L->Caption, "");
  EXPECT_EQ(Client->PingInterval(), 30000);
  // Hello and login took numbers 0 and 1, so the next request will carry 2.
  EXPECT_EQ(Client->Seq(), 2u);
}

TEST_F(SignIn, OnConnectGetsTheWorkerAsAssignedAtConnect) {
  QObject* Sender = nullptr;
  Client->OnConnect = [&](QObject* S) { Sender = S; };
  Client->Host = "127.0.0.1";
  Client->Port = Server.Port();
  Client->Connect();
  // Set after Connect, so it must not take effect for this connection: the worker keeps the
  // handler that was assigned when it started.
  Client->OnConnect = [&](QObject*) { Log.push_back("late handler"); };
  ASSERT_TRUE(WaitUntil([&] { return Sender != nullptr; }));
  // The handler is given the worker object, not the client.
  EXPECT_EQ(Sender, TMailClientTestAccess::Socket(*Client));
  EXPECT_NE(Sender, Client.get());
  EXPECT_FALSE(Contains("late handler"));
  Client->Connect();  // already connected: nothing at all
  EXPECT_EQ(Log, TLines{"Connection"});
}

TEST_F(SignIn, HostNameIsNotResolvedForTheMainConnection) {
  // The main connection accepts only a numeric address. The name fails with the same error 2 as a
  // refused connection, although the server is listening, while redirect queries do resolve names.
  Client->Host = "localhost";
  Client->Port = Server.Port();
  Client->SetStatus(OnLine);
  Client->Connect();
  ASSERT_TRUE(WaitUntil([&] { return Contains("Disconnect"); }));
  // "Connection" is logged although nothing was established, so it marks the start of an attempt
  // and not its success.
  EXPECT_EQ(Log, (TLines{"Connection", "Error 2", "Disconnect"}));
  EXPECT_EQ(Client->Status(), OffLine);
  EXPECT_FALSE(Client->IsConnected());
}

TEST_F(SignIn, RefusedConnectionReportsErrorTwoThenDisconnect) {
  uint16_t Port = 0;
  {
    TFakeMainServer Gone;
    Port = Gone.Port();
  }
  Client->Host = "127.0.0.1";
  Client->Port = Port;
  Client->Connect();
  ASSERT_TRUE(WaitUntil([&] { return Contains("Disconnect"); }));
  EXPECT_EQ(Log, (TLines{"Connection", "Error 2", "Disconnect"}));
}

TEST_F(SignIn, RequestsWhileNotConnectedAreDropped) {
  Client->SendHello();
  Client->SendLogin();
  Client->SendPing();
  Client->SendTextMessage("a@b.ru", "x");
  Client->SendMessageRecv("a@b.ru", 5);
  Client->SearchUser("a@b.ru", false);
  // Without a connection the status is stored but not sent, which is why it still reads as Away
  // below.
  Client->SetStatus(Away);
  EXPECT_EQ(Client->Seq(), 0u);
  EXPECT_EQ(Client->SentList().Count(), 0);
  EXPECT_TRUE(Log.empty());  // no OnPing either
  EXPECT_EQ(Client->Status(), Away);
}

TEST_F(SignIn, SetStatusSendsOnlyRealChangesAndOffLineDisconnects) {
  ConnectClient();
  Client->SetStatus(Invisible);
  Client->SetStatus(Invisible);
  FlushClient();
  // Asks for two packets without waiting. After the flush everything sent has arrived, so getting
  // one shows that the repeated status was not sent.
  const auto Changes = Server.WaitForPackets(mtChangeStatus, 2, 0);
  ASSERT_EQ(Changes.size(), 1u);
  EXPECT_EQ(TBodyReader(Changes[0]).UL(), 0x80000003u);
  // Going off line closes the connection instead of sending a status change, so the count below
  // stays at 1.
  Client->SetStatus(OffLine);
  EXPECT_EQ(Client->Status(), OffLine);
  ASSERT_TRUE(WaitUntil([&] { return Contains("Disconnect"); }));
  EXPECT_FALSE(Client->IsConnected());
  EXPECT_EQ(Server.ReceivedCount(mtChangeStatus), 1u);
}

TEST_F(SignIn, SeqContinuesAcrossReconnectionsAndSkipsReceipts) {
  ConnectClient();
  Client->SendTextMessage("a@b.ru", "one");
  // A receipt uses the number of the message it answers, 900, and does not advance the counter:
  // the texts take 0 and 1, and the ping takes 2.
  Client->SendMessageRecv("z@b.ru", 900);
  Client->SendTextMessage("a@b.ru", "two");
  Client->SendPing();
  const auto Texts = Server.WaitForPackets(mtMessage, 2);
  ASSERT_EQ(Texts.size(), 2u);
  EXPECT_EQ(Texts[0].Header.Seq, 0u);
  EXPECT_EQ(Texts[1].Header.Seq, 1u);
  const auto Receipt = Server.WaitForPacket(mtMessageRecv);
  ASSERT_TRUE(Receipt.has_value());
  EXPECT_EQ(Receipt->Header.Seq, 900u);
  ASSERT_TRUE(Server.WaitForPacket(mtPing).has_value());
  EXPECT_TRUE(Contains("Ping"));
  // Only text messages wait for a delivery status, so the receipt and the ping are not in the
  // list.
  EXPECT_EQ(Client->SentList().Count(), 2);

  Client->Disconnect();
  ASSERT_TRUE(WaitUntil([&] { return Contains("Disconnect"); }));
  // The server must have seen the end of the old connection before the client opens a new one.
  ASSERT_TRUE(Server.WaitForDisconnect());
  ConnectClient();
  Client->SendHello();
  const auto Hello = Server.WaitForPacket(mtHello);
  ASSERT_TRUE(Hello.has_value());
  // The counter belongs to the client and not to the connection, so it goes on from 3 after the
  // reconnection.
  EXPECT_EQ(Hello->Header.Seq, 3u);
}

struct TBodyCase {
  const char* Name;
  std::function<void(TMailClient&)> Request;
  uint32_t MsgType;
  uint32_t DataLen;  // 0xFFFFFFFF: nothing may be sent
};

TEST_F(SignIn, RequestBodies) {
  // A text holds flags (4), address (4+9), text (4+5) and a one-space tail (4+1), which makes 31,
  // or 26 without the text. A search holds two numbers (8), "ab" (4+2) and "cd.ef" (4+5), which
  // makes 23, and the extra key adds 4.
  const TBodyCase Cases[] = {
      {"text 9+5", [](TMailClient& C) { C.SendTextMessage("abc@de.fg", "hello"); }, mtMessage, 31},
      {"empty text", [](TMailClient& C) { C.SendTextMessage("abc@de.fg", ""); }, mtMessage, 26},
      {"search", [](TMailClient& C) { C.SearchUser("ab@cd.ef", false); }, mtProfileSearch, 23},
      {"search key9", [](TMailClient& C) { C.SearchUser("ab@cd.ef", true); }, mtProfileSearch, 27},
      {"search no at", [](TMailClient& C) { C.SearchUser("abcd.ef", false); }, mtProfileSearch,
       0xFFFFFFFF},
      {"search empty user", [](TMailClient& C) { C.SearchUser("@cd.ef", false); }, mtProfileSearch,
       0xFFFFFFFF},
  };
  ConnectClient();
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const uint32_t SeqBefore = Client->Seq();
    Case.Request(*Client);
    FlushClient();
    // Each wait hands over only packets not fetched before, so the second text case gets its own
    // packet and not the first one again.
    const auto Got = Server.WaitForPackets(Case.MsgType, 1, 0);
    if (Case.DataLen == 0xFFFFFFFF) {
      EXPECT_TRUE(Got.empty());
      // An address without an @ or without a user part is dropped before it takes a number.
      EXPECT_EQ(Client->Seq(), SeqBefore + 1);  // the flush hello only
      continue;
    }
    ASSERT_EQ(Got.size(), 1u);
    EXPECT_EQ(Got[0].Header.DataLen, Case.DataLen);
    EXPECT_EQ(Got[0].Header.Seq, SeqBefore);
  }
  const auto Texts = Server.Packets();
  for (const auto& P : Texts) {
    if (P.Header.MsgType != mtMessage) continue;
    const auto M = DecodeMessage(P);
    ASSERT_TRUE(M.has_value());
    EXPECT_EQ(M->Flags, 0u);
    EXPECT_EQ(M->Tail, " ");
  }
  EXPECT_EQ(Client->SentList().Count(), 2);  // the empty text is recorded too
}

}  // namespace
