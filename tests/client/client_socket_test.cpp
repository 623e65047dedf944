// The connection worker on its own: the three notification orders, reads
// that take less than is waiting, termination, unassigned handlers.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "client/client_socket.h"
#include "proto/packet.h"
#include "tools/fake_mrim/loopback_socket.h"
#include "tools/fake_mrim/wait_until.h"

namespace {

// A listening loopback socket and the one peer it accepts.
class TPeer {
 public:
  TPeer() { FListen = ListenLoopback(FPort); }
  ~TPeer() {
    CloseSocket(FConn);
    CloseSocket(FListen);
  }
  uint16_t Port() const { return FPort; }
  bool Accept() {
    FConn = AcceptWithin(FListen, 5000);
    return FConn >= 0;
  }
  bool Send(const std::string& Bytes) {
    return ::send(FConn, Bytes.data(), Bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(Bytes.size());
  }
  void Close() { CloseSocket(FConn); }

 private:
  int FListen = -1;
  int FConn = -1;
  uint16_t FPort = 0;
};

// A worker whose four handlers append to a log, with the sender checked.
struct TWorker {
  // The handlers capture this, so a TWorker has to stay where it was built.
  std::unique_ptr<TClientSocket> W = std::make_unique<TClientSocket>();
  std::vector<std::string> Log;
  std::function<void(TClientSocket&)> OnData;  // reads, or not, as the test wants

  TWorker(const std::string& Addr, uint16_t Port) {
    W->FRemoteAddr = Addr;
    W->FRemotePort = Port;
    auto Rec = [this](const char* Name) {
      return [this, Name](QObject* Sender) {
        Log.push_back(Sender == W.get() ? Name : "wrong sender");
      };
    };
    W->FOnConnected = Rec("connected");
    W->FOnClosed = Rec("closed");
    W->FOnFailed = [this](QObject*) {
      Log.push_back("failed " + std::to_string(static_cast<int>(W->FError)));
    };
    W->FOnData = [this](QObject*) {
      Log.push_back("data");
      if (OnData) OnData(*W);
    };
  }
  bool WaitEnded() {
    return WaitUntil([&] { return W->Ended(); }) && W->wait(QDeadlineTimer(5000));
  }
};

// Reads what is waiting, up to Max bytes.
void ReadWaiting(TClientSocket& W, size_t Max = 1 << 16) {
  int N = 0;
  // FIONREAD tells how many bytes are waiting; asking RecvAll for no more than that keeps it from
  // blocking in the handler.
  ioctl(W.FSock.load(), FIONREAD, &N);
  std::string Buf(std::min(Max, static_cast<size_t>(N)), '\0');
  RecvAll(W.FSock.load(), Buf.data(), static_cast<int32_t>(Buf.size()));
}

TEST(ClientSocket, AcceptThenCloseGivesConnectedThenClosed) {
  TPeer Peer;
  TWorker T("127.0.0.1", Peer.Port());
  T.W->start();
  ASSERT_TRUE(Peer.Accept());
  ASSERT_TRUE(WaitUntil([&] { return !T.Log.empty(); }));
  Peer.Close();
  ASSERT_TRUE(T.WaitEnded());
  EXPECT_EQ(T.Log, (std::vector<std::string>{"connected", "closed"}));
  EXPECT_EQ(T.W->FSock.load(), -1);
  EXPECT_EQ(T.W->FError, TSocketError::None);
}

TEST(ClientSocket, OnePacketThenCloseGivesOneDataNotification) {
  TPeer Peer;
  TWorker T("127.0.0.1", Peer.Port());
  T.OnData = [](TClientSocket& W) {
    TPacketHeader H;
    // The packet has no body, so these 44 bytes are the whole of it and nothing is left for a
    // second notification.
    EXPECT_EQ(RecvHeader(W.FSock.load(), H), 44);
  };
  T.W->start();
  ASSERT_TRUE(Peer.Accept());
  TPacketHeader H;
  InitHeader(H, 1, mtLoginAck, 0, "127.0.0.1");
  ASSERT_TRUE(Peer.Send(EncodePacket(H, "")));
  Peer.Close();
  ASSERT_TRUE(T.WaitEnded());
  EXPECT_EQ(T.Log, (std::vector<std::string>{"connected", "data", "closed"}));
}

TEST(ClientSocket, HandlerReadingLessGetsAnotherNotificationAtOnce) {
  TPeer Peer;
  TWorker T("127.0.0.1", Peer.Port());
  T.OnData = [](TClientSocket& W) { ReadWaiting(W, 1); };
  T.W->start();
  ASSERT_TRUE(Peer.Accept());
  ASSERT_TRUE(Peer.Send("abcde"));
  // One entry for the connection and one per byte: five bytes read singly give five notifications.
  ASSERT_TRUE(WaitUntil([&] { return T.Log.size() == 6; }));
  Peer.Close();
  ASSERT_TRUE(T.WaitEnded());
  EXPECT_EQ(T.Log, (std::vector<std::string>{"connected", "data", "data", "data", "data", "data",
                                             "closed"}));
}

TEST(ClientSocket, ConnectFailuresGiveFailedThenClosed) {
  // Held closed: a port freed at once could be taken by a test running beside.
  const uint16_t ClosedPort = ClosedLoopbackPort();
  ASSERT_NE(ClosedPort, 0);
  // The address an unresolvable name turns into; the kernel would take it
  // for this machine and reach whatever listens on the port.
  TPeer Listening;
  const struct {
    const char* Addr;
    uint16_t Port;
  } Cases[] = {{"127.0.0.1", ClosedPort},
               {"localhost", ClosedPort},
               {"", ClosedPort},
               {"0.0.0.0", Listening.Port()}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Addr);
    TWorker T(Case.Addr, Case.Port);
    T.W->start();
    ASSERT_TRUE(T.WaitEnded());
    EXPECT_EQ(T.Log, (std::vector<std::string>{"failed 2", "closed"}));
    EXPECT_EQ(T.W->FSock.load(), -1);
  }
}

TEST(ClientSocket, TerminateFromDataHandlerEndsBeforeTheNextNotification) {
  TPeer Peer;
  TWorker T("127.0.0.1", Peer.Port());
  // The 12 bytes stay in the socket and would bring another notification if the worker looked
  // again before noticing Terminate.
  T.OnData = [](TClientSocket& W) { W.Terminate(); };  // reads nothing
  T.W->start();
  ASSERT_TRUE(Peer.Accept());
  ASSERT_TRUE(Peer.Send("unread bytes"));
  ASSERT_TRUE(T.WaitEnded());
  EXPECT_EQ(T.Log, (std::vector<std::string>{"connected", "data", "closed"}));
}

TEST(ClientSocket, TerminateWhileIdleClosesPromptly) {
  TPeer Peer;
  TWorker T("127.0.0.1", Peer.Port());
  T.W->start();
  ASSERT_TRUE(Peer.Accept());
  ASSERT_TRUE(WaitUntil([&] { return !T.Log.empty(); }));
  // The peer stays open and silent, so Terminate alone can bring the end.
  T.W->Terminate();
  ASSERT_TRUE(T.WaitEnded());
  EXPECT_EQ(T.Log, (std::vector<std::string>{"connected", "closed"}));
  EXPECT_EQ(T.W->FSock.load(), -1);
}

TEST(ClientSocket, UnassignedHandlersAreSkipped) {
  TPeer Peer;
  // None of the four handlers is assigned, yet connecting, data and the end have to pass without a
  // call.
  TClientSocket W;
  W.FRemoteAddr = "127.0.0.1";
  W.FRemotePort = Peer.Port();
  W.start();
  ASSERT_TRUE(Peer.Accept());
  ASSERT_TRUE(Peer.Send("x"));
  // Nobody reads the byte: the worker keeps being told, so end it.
  ASSERT_TRUE(WaitUntil([&] { return W.FSock.load() != -1; }));
  Peer.Close();
  W.Terminate();
  ASSERT_TRUE(WaitUntil([&] { return W.Ended(); }));
  EXPECT_EQ(W.FSock.load(), -1);
}

TEST(ClientSocket, SocketHasNoDelayAndTimeLimits) {
  TPeer Peer;
  TWorker T("127.0.0.1", Peer.Port());
  T.W->RecvTimeoutMs = 1500;
  int NoDelay = 0;
  timeval Rcv{}, Snd{};
  // Replaces the recording handler, and has to be set before start. The options are read here
  // because the socket is closed by the time WaitEnded returns.
  T.W->FOnConnected = [&](QObject*) {
    socklen_t L = sizeof NoDelay;
    getsockopt(T.W->FSock.load(), IPPROTO_TCP, 1 /* TCP_NODELAY */, &NoDelay, &L);
    L = sizeof Rcv;
    getsockopt(T.W->FSock.load(), SOL_SOCKET, SO_RCVTIMEO, &Rcv, &L);
    L = sizeof Snd;
    getsockopt(T.W->FSock.load(), SOL_SOCKET, SO_SNDTIMEO, &Snd, &L);
    T.W->Terminate();
  };
  T.W->start();
  ASSERT_TRUE(Peer.Accept());
  ASSERT_TRUE(T.WaitEnded());
  EXPECT_NE(NoDelay, 0);
  // 1500 ms is split into 1 s and 500000 microseconds. The send limit checked below is one the
  // test did not set.
  EXPECT_EQ(Rcv.tv_sec, 1);
  EXPECT_EQ(Rcv.tv_usec, 500000);
  EXPECT_EQ(Snd.tv_sec, 1);
}

}  // namespace
