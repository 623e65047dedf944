// Self-test of the fake MRIM servers over real loopback sockets, driven by a
// plain blocking POSIX client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>

#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/wait_until.h"

namespace {

// Upper bound for things that should happen; waits that expect nothing pass a shorter time,
// because they run to their end on success.
constexpr int kTimeoutMs = 5000;

// A client whose reads have a deadline, so a silent server fails a test instead of hanging it.
// FClosed is set on the first end of stream or receive error and stays set, so later reads return
// at once.
class TPlainClient {
 public:
  explicit TPlainClient(uint16_t Port) {
    FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Addr{};
    Addr.sin_family = AF_INET;
    Addr.sin_port = htons(Port);
    Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(FSocket, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) != 0) {
      ::close(FSocket);
      FSocket = -1;
    }
  }
  ~TPlainClient() {
    if (FSocket >= 0) ::close(FSocket);
  }
  bool Connected() const { return FSocket >= 0; }

  bool Write(const std::string& Bytes) {
    return SendAll(FSocket, Bytes.data(), static_cast<int32_t>(Bytes.size())) ==
           static_cast<int32_t>(Bytes.size());
  }
  bool WritePacket(uint32_t MsgType, uint32_t Seq, const std::string& Body = "") {
    return Write(BuildPacket(MsgType, Seq, Body));
  }

  // Reads until Count bytes have come, the peer closed, or the time ran out.
  std::string Read(size_t Count, int TimeoutMs = kTimeoutMs) {
    std::string Got;
    // One deadline covers the whole call: if the first bytes take 1200 of 5000 ms, the next poll
    // gets 3800. Without it a server that drips bytes could hold the loop far longer.
    auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
    while (Got.size() < Count && !FClosed) {
      auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(
          Deadline - std::chrono::steady_clock::now());
      if (Left.count() <= 0) break;
      pollfd P{FSocket, POLLIN, 0};
      if (::poll(&P, 1, static_cast<int>(Left.count())) <= 0) break;
      char Chunk[4096];
      // Takes no more than is still missing, so the start of a following packet stays in the
      // socket for the next call.
      size_t Want = std::min(sizeof Chunk, Count - Got.size());
      ssize_t N = ::recv(FSocket, Chunk, Want, 0);
      // Zero is an orderly end and a negative result an error such as a reset; both count as
      // closed. What had come before is still returned.
      if (N <= 0) {
        FClosed = true;
        break;
      }
      Got.append(Chunk, static_cast<size_t>(N));
    }
    return Got;
  }
  // True when the peer closes within the time.
  bool WaitClosed(int TimeoutMs = kTimeoutMs) {
    // Reads and discards whatever is left, since the end of the stream shows only behind the data.
    // Call it after the expected bytes have been read.
    Read(SIZE_MAX, TimeoutMs);
    return FClosed;
  }

  std::optional<TReceivedPacket> ReadPacket(int TimeoutMs = kTimeoutMs) {
    std::string Head = Read(kHeaderSize, TimeoutMs);
    if (Head.size() != kHeaderSize) return std::nullopt;
    TReceivedPacket P;
    P.Header = HeaderFromBytes(reinterpret_cast<const uint8_t*>(Head.data()));
    // The body gets a time limit of its own, so a call can take twice TimeoutMs. With DataLen 0,
    // Read returns an empty string without touching the socket.
    P.Body = Read(P.Header.DataLen, TimeoutMs);
    if (P.Body.size() != P.Header.DataLen) return std::nullopt;
    return P;
  }

  int Socket() const { return FSocket; }

 private:
  int FSocket = -1;
  bool FClosed = false;
};

// Builds strings that a literal would spoil: Bytes({'x', 0, 'y'}) has three characters, while a
// std::string made from "x\0y" ends at the NUL.
std::string Bytes(std::initializer_list<int> List) {
  std::string S;
  for (int B : List) S.push_back(static_cast<char>(B));
  return S;
}

// --- Redirect server ---------------------------------------------------------

struct TRedirectCase {
  const char* Name;
  TRedirectMode Mode;
  std::string Expected;
  bool Closes;
};

void PrintTo(const TRedirectCase& C, std::ostream* Out) {
  *Out << C.Name;
}

class RedirectModes : public ::testing::TestWithParam<TRedirectCase> {};

TEST_P(RedirectModes, AnswersEachConnectionByMode) {
  const TRedirectCase& C = GetParam();
  TFakeRedirectServer Server("127.0.0.1:2041\n", C.Mode);
  ASSERT_TRUE(Server.IsListening());
  ASSERT_NE(Server.Port(), 0);
  for (int Round = 1; Round <= 2; ++Round) {
    TPlainClient Client(Server.Port());
    ASSERT_TRUE(Client.Connected());
    // Open modes: give the server a bounded chance to (wrongly) close or send more.
    const int Window = C.Closes ? kTimeoutMs : 200;
    // No count is given, so in the closing modes this returns when the server closes, and in the
    // open modes after the full 200 ms.
    std::string Got = Client.Read(SIZE_MAX, Window);
    EXPECT_EQ(Got, C.Expected);
    EXPECT_EQ(Client.WaitClosed(C.Closes ? kTimeoutMs : 50), C.Closes);
    EXPECT_TRUE(Server.WaitForConnections(Round));
  }
  EXPECT_EQ(Server.ConnectionCount(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    FakeMrim, RedirectModes,
    ::testing::Values(TRedirectCase{"Answer", TRedirectMode::Answer, "127.0.0.1:2041\n", true},
                      TRedirectCase{"CloseSilently", TRedirectMode::CloseSilently, "", true},
                      TRedirectCase{"NeverAnswer", TRedirectMode::NeverAnswer, "", false},
                      TRedirectCase{"AnswerKeepOpen", TRedirectMode::AnswerKeepOpen,
                                    "127.0.0.1:2041\n", false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(FakeRedirect, SettersApplyToLaterConnections) {
  TFakeRedirectServer Server;
  Server.PointTo(4321);
  TPlainClient First(Server.Port());
  EXPECT_EQ(First.Read(SIZE_MAX), "127.0.0.1:4321\n");
  // The NUL inside shows that the answer is sent by its length and not up to a terminator.
  Server.SetAnswer(Bytes({'x', 0, 'y'}));
  TPlainClient Second(Server.Port());
  EXPECT_EQ(Second.Read(SIZE_MAX), Bytes({'x', 0, 'y'}));
}

TEST(FakeRedirect, DestructorReleasesWaitingClient) {
  auto Server = std::make_unique<TFakeRedirectServer>("", TRedirectMode::NeverAnswer);
  TPlainClient Client(Server->Port());
  ASSERT_TRUE(Server->WaitForConnections(1));
  Server.reset();
  EXPECT_TRUE(Client.WaitClosed());
}

// --- Main server: script -------------------------------------------------------

std::string DemoList() {
  // Mask letters and values go together in order: "uss" covers number, name and the extra string
  // of a group, "uussuuu" the six fixed fields of a contact and the extra 7. The extra's C++ type
  // has to match its letter, hence the explicit std::string and the u suffix.
  TFakeContactList L;
  L.GroupMask = "uss";
  L.ContactMask = "uussuuu";
  L.Groups = {{0, "Friends", {std::string("extra")}}};
  L.Contacts = {{0x10, 0, "a@mail.ru", "A", 0, 1, {7u}}};
  return ContactListBody(L);
}

struct TLoginCase {
  const char* Name;
  std::string Mail;
  std::string PassWord;
  bool Accepted;
};

void PrintTo(const TLoginCase& C, std::ostream* Out) {
  *Out << C.Name;
}

class LoginScript : public ::testing::TestWithParam<TLoginCase> {};

TEST_P(LoginScript, AnswersHelloAndLogin) {
  const TLoginCase& C = GetParam();
  TFakeMainServer Server;
  Server.AutoHello(30);
  Server.AutoLogin("bot@mail.ru", "secret", DemoList(), "Bad password");
  std::atomic<int> Decisions{0};
  std::atomic<bool> LastAccepted{false};
  // LastAccepted is stored before Decisions is raised, so a test that sees 1 also sees the
  // matching verdict. Both are atomic since the callback need not run on the test's thread.
  Server.SetLoginCallback([&](const TLoginRequest&, bool Accepted) {
    LastAccepted = Accepted;
    ++Decisions;
  });

  TPlainClient Client(Server.Port());
  ASSERT_TRUE(Client.WritePacket(mtHello, 0));
  auto Ack = Client.ReadPacket();
  ASSERT_TRUE(Ack);
  EXPECT_EQ(Ack->Header.MsgType, mtHelloAck);
  EXPECT_EQ(Ack->Header.Seq, 0u);
  EXPECT_EQ(Ack->Body, HelloAckBody(30));

  TPacketHeader H;
  std::string Body;
  InitHeader(H, 1, mtLogin, 0, "127.0.0.1");
  // The order has to be the one DecodeLogin reads: mail, password, status, agent, then a last
  // string. H goes through the Append calls together with the body and is encoded only after the
  // last.
  AppendLPS(H, Body, C.Mail);
  AppendLPS(H, Body, C.PassWord);
  AppendUL(H, Body, 1);
  AppendLPS(H, Body, "onLine");
  AppendLPS(H, Body, "");
  ASSERT_TRUE(Client.Write(EncodePacket(H, Body)));

  auto First = Client.ReadPacket();
  ASSERT_TRUE(First);
  EXPECT_EQ(First->Header.Seq, 1u);
  if (C.Accepted) {
    EXPECT_EQ(First->Header.MsgType, mtLoginAck);
    EXPECT_EQ(First->Header.DataLen, 0u);
    auto List = Client.ReadPacket();
    ASSERT_TRUE(List);
    EXPECT_EQ(List->Header.MsgType, mtContactList);
    EXPECT_EQ(List->Body, DemoList());
  } else {
    EXPECT_EQ(First->Header.MsgType, mtLoginRej);
    EXPECT_EQ(First->Body, LoginRejBody("Bad password"));
  }
  // The reply can reach the client before the callback has run, so the count is waited for.
  ASSERT_TRUE(WaitUntil([&] { return Decisions.load() == 1; }, kTimeoutMs));
  EXPECT_EQ(LastAccepted.load(), C.Accepted);

  auto Login = Server.WaitForPacket(mtLogin);
  ASSERT_TRUE(Login);
  auto Decoded = DecodeLogin(*Login);
  ASSERT_TRUE(Decoded);
  EXPECT_EQ(Decoded->Mail, C.Mail);
  EXPECT_EQ(Decoded->PassWord, C.PassWord);
  EXPECT_EQ(Decoded->Status, 1u);
  EXPECT_EQ(Decoded->Agent, "onLine");
}

// The rejected cases differ from the right pair by a letter's case or by a missing last letter, so
// a comparison that ignores case or stops at the shorter string would let them in.
INSTANTIATE_TEST_SUITE_P(
    FakeMrim, LoginScript,
    ::testing::Values(TLoginCase{"Match", "bot@mail.ru", "secret", true},
                      TLoginCase{"WrongPassword", "bot@mail.ru", "secreT", false},
                      TLoginCase{"WrongMail", "bot@mail.r", "secret", false},
                      TLoginCase{"PasswordPrefix", "bot@mail.ru", "secre", false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(FakeMain, RecordsAndDecodesMessagesAndAnswersStatus) {
  TFakeMainServer Server;
  Server.AutoMessageStatus(true, 0x8005);
  std::mutex Mutex;
  std::vector<std::pair<std::string, std::string>> Seen;
  Server.SetMessageCallback([&](const std::string& To, const std::string& Text) {
    std::lock_guard Lock(Mutex);
    Seen.emplace_back(To, Text);
  });

  TPlainClient Client(Server.Port());
  TPacketHeader H;
  std::string Body;
  InitHeader(H, 7, mtMessage, 0, "127.0.0.1");
  AppendUL(H, Body, 0);
  AppendLPS(H, Body, "u@bk.ru");
  AppendLPS(H, Body, Bytes({0xCF, 0xF0, 0, 'x'}));  // Windows-1251 and a NUL travel as is
  AppendLPS(H, Body, " ");
  ASSERT_TRUE(Client.Write(EncodePacket(H, Body)));
  ASSERT_TRUE(Client.WritePacket(mtPing, 8));

  auto Status = Client.ReadPacket();
  ASSERT_TRUE(Status);
  EXPECT_EQ(Status->Header.MsgType, mtMessageStatus);
  EXPECT_EQ(Status->Header.Seq, 7u);
  EXPECT_EQ(Status->Body, MessageStatusBody(0x8005));

  auto Packet = Server.WaitForPacket(mtMessage);
  ASSERT_TRUE(Packet);
  auto M = DecodeMessage(*Packet);
  ASSERT_TRUE(M);
  EXPECT_EQ(M->Seq, 7u);
  EXPECT_EQ(M->To, "u@bk.ru");
  EXPECT_EQ(M->Text, Bytes({0xCF, 0xF0, 0, 'x'}));
  EXPECT_EQ(M->Tail, " ");
  EXPECT_FALSE(Server.WaitForPacket(mtMessage, 50)) << "a packet is taken only once";
  EXPECT_TRUE(Server.WaitForPacket(mtPing));
  // Taking a packet with WaitForPacket does not remove it from this list, so both the message and
  // the ping still count.
  EXPECT_EQ(Server.Packets().size(), 2u);
  EXPECT_EQ(Server.ReceivedCount(mtMessage), 1u);
  std::lock_guard Lock(Mutex);
  ASSERT_EQ(Seen.size(), 1u);
  EXPECT_EQ(Seen[0].second, Bytes({0xCF, 0xF0, 0, 'x'}));
}

TEST(FakeMain, ReadsPacketsSplitAcrossWritesAndStalls) {
  TFakeMainServer Server;
  TPlainClient Client(Server.Port());
  // The first packet is 44 + 6 = 50 bytes. The first write stops inside its header, the second
  // reaches byte 47, three bytes into the body, and the last brings the other three together with
  // a whole ping, so the server has to both join and split what it reads.
  std::string Wire = BuildPacket(mtMessageRecv, 3, "abcdef") + BuildPacket(mtPing, 4, "");
  ASSERT_TRUE(Client.Write(Wire.substr(0, 20)));
  ASSERT_TRUE(Client.Write(Wire.substr(20, 27)));
  EXPECT_FALSE(Server.WaitForPacket(mtMessageRecv, 100)) << "body not complete yet";
  ASSERT_TRUE(Client.Write(Wire.substr(47)));
  auto Packets = Server.WaitForPackets(mtMessageRecv, 1);
  ASSERT_EQ(Packets.size(), 1u);
  EXPECT_EQ(Packets[0].Body, "abcdef");
  EXPECT_TRUE(Server.WaitForPacket(mtPing));
}

TEST(FakeMain, DropsConnectionOnOversizedBody) {
  TFakeMainServer Server(1024);
  TPlainClient Client(Server.Port());
  TPacketHeader H;
  InitHeader(H, 0, mtMessage, 0, "127.0.0.1");
  // Set by hand to one above the limit of 1024, with no body following: the server has to decide
  // from the header alone.
  H.DataLen = 1025;
  uint8_t Head[kHeaderSize];
  HeaderToBytes(H, Head);
  ASSERT_TRUE(Client.Write(std::string(reinterpret_cast<char*>(Head), kHeaderSize)));
  EXPECT_TRUE(Client.WaitClosed());
  EXPECT_TRUE(Server.WaitForDisconnect());
  EXPECT_TRUE(Server.Packets().empty());
}

// --- Main server: sending and connections ---------------------------------------

TEST(FakeMain, SendAndSendRawArriveExactly) {
  TFakeMainServer Server;
  EXPECT_FALSE(Server.Send(mtPing, 0, "")) << "no client yet";
  TPlainClient Client(Server.Port());
  // A connect succeeds as soon as the kernel has queued the connection, and Send fails until the
  // server has accepted it.
  ASSERT_TRUE(Server.WaitForConnection());
  const std::string Packet = BuildPacket(mtUserStatus, 9, UserStatusBody(2, "a@b.c"));
  ASSERT_TRUE(Server.Send(mtUserStatus, 9, UserStatusBody(2, "a@b.c")));
  // Thirty bytes end inside the 44-byte header; SendRaw passes them on without completing them.
  const std::string Truncated = BuildPacket(mtLogout, 1, LogoutBody(5)).substr(0, 30);
  ASSERT_TRUE(Server.SendRaw(Truncated));
  EXPECT_TRUE(Server.WaitUntilSent());
  EXPECT_EQ(Client.Read(Packet.size() + Truncated.size()), Packet + Truncated);
  EXPECT_EQ(Client.Read(1, 100), "") << "nothing beyond what was queued";
}

TEST(FakeMain, CloseClientFlushesThenAcceptsReconnect) {
  TFakeMainServer Server;
  std::atomic<int> Ups{0}, Downs{0};
  Server.SetConnectionCallback([&](bool Up) { ++(Up ? Ups : Downs); });
  {
    TPlainClient First(Server.Port());
    // Counts connections since the start, so the reconnect below waits for 2 though the first one
    // has ended.
    ASSERT_TRUE(Server.WaitForConnection(1));
    ASSERT_TRUE(Server.Send(mtLogout, 0, LogoutBody(1)));
    // Follows Send directly, so the logout may still be queued; it has to arrive before the close.
    Server.CloseClient();
    auto Logout = First.ReadPacket();
    ASSERT_TRUE(Logout);
    EXPECT_EQ(Logout->Header.MsgType, mtLogout);
    EXPECT_TRUE(First.WaitClosed());
    EXPECT_TRUE(Server.WaitForDisconnect());
  }
  TPlainClient Second(Server.Port());
  ASSERT_TRUE(Server.WaitForConnection(2));
  ASSERT_TRUE(Second.WritePacket(mtHello, 0));
  EXPECT_TRUE(Server.WaitForPacket(mtHello));
  EXPECT_EQ(Server.ConnectionCount(), 2);
  EXPECT_TRUE(WaitUntil([&] { return Ups.load() == 2 && Downs.load() == 1; }, kTimeoutMs));
}

TEST(FakeMain, StopReadingBacksUpClientSends) {
  TFakeMainServer Server;
  TPlainClient Client(Server.Port());
  ASSERT_TRUE(Server.WaitForConnection());
  Server.StopReading();
  ::fcntl(Client.Socket(), F_SETFL, ::fcntl(Client.Socket(), F_GETFL) | O_NONBLOCK);
  const std::string Ping = BuildPacket(mtPing, 0, std::string(1000, 'p'));
  size_t Sent = 0;
  bool Blocked = false;
  // Bounded: loopback buffers hold a few MiB at most.
  for (int I = 0; I < 100000 && !Blocked; ++I) {
    ssize_t N = ::send(Client.Socket(), Ping.data(), Ping.size(), MSG_NOSIGNAL);
    if (N < 0) Blocked = (errno == EAGAIN || errno == EWOULDBLOCK);
    if (N > 0) Sent += static_cast<size_t>(N);
    // A short send leaves a cut packet at the end, and another one sent after it would be read as
    // part of it.
    if (N >= 0 && static_cast<size_t>(N) < Ping.size()) Blocked = true;
  }
  EXPECT_TRUE(Blocked);
  EXPECT_EQ(Server.ReceivedCount(mtPing), 0u);
  Server.ResumeReading();
  // Whole division drops the packet cut off at the end: 10500 bytes sent are ten packets of 1044
  // and 60 bytes over, so ten are expected.
  EXPECT_TRUE(
      WaitUntil([&] { return Server.ReceivedCount(mtPing) == Sent / Ping.size(); }, kTimeoutMs));
}

TEST(FakeMain, SendMessagesPushesAndCountsReplies) {
  TFakeMainServer Server;
  Server.SetRecording(false);
  TPlainClient Client(Server.Port());
  ASSERT_TRUE(Server.WaitForConnection());
  constexpr size_t kCount = 50;
  ASSERT_TRUE(Server.SendMessages(kCount, "x@mail.ru", "hi", 100));
  for (uint32_t I = 0; I < kCount; ++I) {
    auto P = Client.ReadPacket();
    ASSERT_TRUE(P);
    EXPECT_EQ(P->Header.MsgType, mtMessageIn);
    EXPECT_EQ(P->Header.Seq, 100 + I);
    EXPECT_EQ(P->Body, MessageInBody(100 + I, 0, "x@mail.ru", "hi"));
    TPacketHeader H;
    std::string Body;
    InitHeader(H, I, mtMessage, 0, "127.0.0.1");
    AppendUL(H, Body, 0);
    AppendLPS(H, Body, "x@mail.ru");
    AppendLPS(H, Body, "ok");
    ASSERT_TRUE(Client.Write(EncodePacket(H, Body)));
  }
  EXPECT_TRUE(Server.WaitForMessages(kCount));
  // Every reply came after its push, so the pushes are all counted by now.
  ASSERT_EQ(Server.PushedCount(), kCount);
  ASSERT_EQ(Server.MessageTimes().size(), kCount);
  EXPECT_TRUE(Server.Packets().empty()) << "recording was off";
  EXPECT_LE(Server.PushTimes().front(), Server.MessageTimes().front());
}

TEST(FakeMain, DestructorWithClientConnectedAndUnsentBacklog) {
  auto Server = std::make_unique<TFakeMainServer>();
  TPlainClient Client(Server->Port());
  ASSERT_TRUE(Server->WaitForConnection());
  // More than the socket buffers take while the client never reads.
  ASSERT_TRUE(Server->SendMessages(20000, "x@mail.ru", std::string(500, 'z')));
  // About 10 MB of text has been queued, and the destructor has to return without waiting for the
  // client to read it.
  Server.reset();
  EXPECT_TRUE(Client.WaitClosed());
}

// --- Body builders -----------------------------------------------------------------

TEST(FakeMrimBodies, ContactListWritesExtraFieldsInOrder) {
  TFakeContactList L;
  L.GroupCount = 3;  // more than given: a list that breaks off
  L.GroupMask = "usu";
  L.ContactMask = "uussuus";
  L.Groups = {{1, "G", {5u}}};
  L.Contacts = {{4, 0, "e", "n", 9, 2, {std::string("s")}}};
  // Strings go out as a four-byte length, low byte first, then their bytes with no terminator. The
  // letter behind the fixed "us" and "uussuu" of the masks describes the extra: 5 as a number, "s"
  // as a string.
  const std::string Expected =
      Bytes({0, 0, 0, 0, 3,   0,   0,   0,  // status, group count
             3, 0, 0, 0, 'u', 's', 'u', 7, 0,   0, 0, 'u', 'u', 's', 's', 'u', 'u', 's',  // masks
             1, 0, 0, 0, 1,   0,   0,   0, 'G', 5, 0, 0,   0,  // group + extra UL
             4, 0, 0, 0, 0,   0,   0,   0, 1,   0, 0, 0,   'e', 1,   0,   0,   0,   'n',  // contact
             9, 0, 0, 0, 2,   0,   0,   0, 1,   0, 0, 0,   's'});  // unused, status, extra LPS
  EXPECT_EQ(ContactListBody(L), Expected);
  TFakeContactList Failed;
  // With this status only the status itself is written, without counts or masks.
  Failed.Status = 1;
  EXPECT_EQ(ContactListBody(Failed), Bytes({1, 0, 0, 0}));
}

TEST(FakeMrimBodies, NewMailAndProfileFieldOrder) {
  EXPECT_EQ(NewMailBody("s", "t", 2, 3),
            Bytes({1, 0, 0, 0, 's', 1, 0, 0, 0, 't', 2, 0, 0, 0, 3, 0, 0, 0}));
  EXPECT_EQ(ProfileInfoBody(1, 1, 5, 6, {"N"}, {{"a", "b"}}),
            Bytes({1, 0, 0, 0, 1,   0, 0, 0, 5, 0,   0, 0, 6, 0, 0,  0,
                   1, 0, 0, 0, 'N', 1, 0, 0, 0, 'a', 1, 0, 0, 0, 'b'}));
}

TEST(FakeMrimBodies, DecodersRejectTruncatedRequests) {
  TReceivedPacket P;
  InitHeader(P.Header, 0, mtMessageRecv, 0, "127.0.0.1");
  AppendLPS(P.Header, P.Body, "a@b.c");
  EXPECT_FALSE(DecodeMessageRecv(P)) << "MsgId missing";
  // The same packet is completed step by step: refused while its id is missing, decoded once 42 is
  // appended, and at the end still refused by DecodeLogin because of its type.
  AppendUL(P.Header, P.Body, 42);
  auto R = DecodeMessageRecv(P);
  ASSERT_TRUE(R);
  EXPECT_EQ(R->MsgId, 42u);
  EXPECT_FALSE(DecodeLogin(P)) << "wrong type";
}

}  // namespace
