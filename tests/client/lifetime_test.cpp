// Redirect queries and the component's lifetime: no worker outlives it,
// whatever state it is in, and no handler runs after it is gone.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "client/main_thread_call.h"
#include "tests/client/client_harness.h"
#include "tools/fake_mrim/loopback_socket.h"

namespace {

// Drives redirect queries against a server on loopback: Ask starts a query, the server's mode
// decides how it ends, and Finished tells when no worker is left. What was raised meanwhile is
// compared as a whole log.
class Redirect : public ::testing::Test {
 protected:
  TMailClient Client;
  TLines Log;
  void SetUp() override { RecordEvents(Client, Log); }
  void Ask(const TFakeRedirectServer& Server) {
    ASSERT_TRUE(Server.IsListening());
    // A name and not an address, so each query made through Ask also has to resolve it.
    Client.MRIMHost = "localhost";
    Client.MRIMPort = Server.Port();
    Client.RequestHost();
  }
  bool Finished() {
    // The count falls to zero only when the worker has ended and been removed, so no event of that
    // query can follow.
    return WaitUntil([&] { return TMailClientTestAccess::WorkerCount(Client) == 0; });
  }
};

TEST_F(Redirect, AnswersAcceptedOrRejected) {
  // In the second case the address is complete but the newline is missing: host and port are still
  // stored, yet the answer does not count as received and no event is raised.
  const struct {
    const char* Answer;
    std::string Host;
    uint16_t Port;
    bool Accepted;
  } Cases[] = {
      {"127.0.0.1:2041\n", "127.0.0.1", 2041, true},
      {"127.0.0.1:2041", "127.0.0.1", 2041, false},  // nothing after the digits
      {"no colon here\n", "", 0, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Answer);
    TFakeRedirectServer Server(Case.Answer);
    Log.clear();
    // A marker that no answer contains. Even the answer without a colon replaces it, with an empty
    // string, so a change shows that the answer was handled.
    Client.Host = "stale";
    Ask(Server);
    ASSERT_TRUE(WaitUntil([&] { return Client.Host != "stale"; }));
    // The host can change before the event is raised, so the log is compared only once the worker
    // is gone.
    ASSERT_TRUE(Finished());
    EXPECT_EQ(Client.Host, Case.Host);
    EXPECT_EQ(Client.Port, Case.Port);
    EXPECT_EQ(Client.HostReceived(), Case.Accepted);
    EXPECT_EQ(Log, Case.Accepted ? (TLines{"RequestHost", "RecievedHost"}) : TLines{"RequestHost"});
  }
}

TEST_F(Redirect, SilentCloseRaisesNothing) {
  TFakeRedirectServer Server("", TRedirectMode::CloseSilently);
  Ask(Server);
  // Shows that the server was reached, so the short log comes from the close and not from a failed
  // connection.
  ASSERT_TRUE(Server.WaitForConnections(1));
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Log, TLines{"RequestHost"});
  EXPECT_FALSE(Client.HostReceived());
}

TEST_F(Redirect, AnswerKeptOpenIsReadOnceAndTheWorkerStops) {
  TFakeRedirectServer Server("127.0.0.1:2042\r\n", TRedirectMode::AnswerKeepOpen);
  Ask(Server);
  ASSERT_TRUE(WaitUntil([&] { return Client.HostReceived(); }));
  // The server holds the connection open, so the worker has to end by itself after the first
  // answer. Waiting for a close would keep the count at one.
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Log, (TLines{"RequestHost", "RecievedHost"}));
  EXPECT_EQ(Client.Port, 2042);
}

TEST_F(Redirect, RefusedConnectionRaisesErrorRequestHost) {
  uint16_t Port = 0;
  {
    // Listens just long enough to obtain a port number. Once it is destroyed nothing listens
    // there, and a connection to that port is refused.
    TFakeRedirectServer Gone;
    Port = Gone.Port();
  }
  Client.MRIMHost = "127.0.0.1";
  Client.MRIMPort = Port;
  Client.RequestHost();
  ASSERT_TRUE(Finished());
  EXPECT_EQ(Log, (TLines{"RequestHost", "ErrorRequestHost 2"}));
}

TEST_F(Redirect, TwoRequestsRunTwoWorkers) {
  TFakeRedirectServer First("127.0.0.1:1\n", TRedirectMode::NeverAnswer);
  TFakeRedirectServer Second("127.0.0.1:2\n");
  Ask(First);
  // Overwrites the host and port in the client while the first query may still be starting. The
  // check on First below shows that the earlier worker kept its own target.
  Ask(Second);
  ASSERT_TRUE(WaitUntil([&] { return Client.HostReceived(); }));
  // The two answers differ only in their port, so 2 shows that the second server's answer was the
  // one stored.
  EXPECT_EQ(Client.Port, 2);
  ASSERT_TRUE(First.WaitForConnections(1));
  // The silent one waits on; the destructor must still be able to end it.
  ASSERT_TRUE(WaitUntil([&] { return TMailClientTestAccess::WorkerCount(Client) == 1; }));
}

// Connects Count sockets without accepting them, so that the listener's queue is full.
std::vector<int> FillBacklog(uint16_t Port, int Count) {
  std::vector<int> Out;
  for (int I = 0; I < Count; ++I) {
    // Non-blocking, because a connect that finds the queue full would otherwise hold up the test
    // itself. The result is ignored: attempts left pending are what is wanted.
    const int S = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in A{};
    A.sin_family = AF_INET;
    A.sin_port = htons(Port);
    A.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(S, reinterpret_cast<sockaddr*>(&A), sizeof A);
    // The caller owns the descriptors and keeps them open until all cases have run, so that the
    // queue stays full.
    Out.push_back(S);
  }
  return Out;
}

// Each case leaves a worker in a different state when the component dies.
TEST(Lifetime, DestructionJoinsEveryWorkerAndRunsNoHandlerLater) {
  TFakeMainServer Main;
  TFakeRedirectServer Silent("", TRedirectMode::NeverAnswer);
  uint16_t FullPort = 0;
  const int Full = ListenLoopback(FullPort);
  ASSERT_GE(Full, 0);
  // On a socket that already listens, this only changes the backlog. With 0 there is hardly any
  // room, so eight fillers are enough to leave a later connect waiting.
  ASSERT_EQ(listen(Full, 0), 0);
  const std::vector<int> Fillers = FillBacklog(FullPort, 8);
  // Shared by the OnConnect handler and two of the Ready functions, and reset before each case.
  bool Connected = false;
  const struct {
    const char* Name;
    // Start begins the work and Ready waits until the worker is in the named state. Destroying the
    // client earlier would test some other state.
    std::function<void(TMailClient&)> Start;
    std::function<bool(TMailClient&)> Ready;
  } Cases[] = {
      {"main connected",
       [&](TMailClient& C) {
         C.Host = "127.0.0.1";
         C.Port = Main.Port();
         C.Connect();
       },
       [&](TMailClient&) {
         // The server's accept alone is not enough: OnConnect must have run too, so that the
         // client also has passed the connecting stage.
         return Main.WaitForConnection() && WaitUntil([&] { return Connected; });
       }},
      {"redirect never answers",
       [&](TMailClient& C) {
         C.MRIMHost = "127.0.0.1";
         C.MRIMPort = Silent.Port();
         C.RequestHost();
       },
       [&](TMailClient&) { return Silent.WaitForConnections(1); }},
      {"still connecting",
       [&](TMailClient& C) {
         C.Host = "127.0.0.1";
         C.Port = FullPort;
         C.Connect();
       },
       [&](TMailClient& C) {
         SpinFor(100);  // long enough to see a connect that was not held up
         // IsConnected is already true while the attempt is under way, so only the missing
         // OnConnect tells this state from an established connection.
         return C.IsConnected() && !Connected;
       }},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    Connected = false;
    // Declared before the client, so it is still there to count a handler that runs too late.
    int Raised = 0;
    auto Client = std::make_unique<TMailClient>();
    auto Count = [&Raised](QObject*) { ++Raised; };
    Client->OnDisconnect = Count;
    Client->OnError = Count;
    Client->OnErrorRequestHost = Count;
    Client->OnConnect = [&Connected](QObject*) { Connected = true; };
    Case.Start(*Client);
    ASSERT_TRUE(Case.Ready(*Client));
    Client.reset();  // must return: every worker is woken and joined
    // Runs the event loop after the destruction, so that a call queued by a worker before it ended
    // would get its chance to show up in Raised.
    SpinFor(50);
    EXPECT_EQ(Raised, 0);
  }
  for (int S : Fillers) ::close(S);
  ::close(Full);
  // The first case had a live connection to this server, and destroying its client must have
  // closed it.
  EXPECT_TRUE(Main.WaitForDisconnect());
}

TEST(Lifetime, ClosedWorkerIsReapedAndReadsAsNotConnected) {
  TFakeMainServer Main;
  TMailClient Client;
  bool Down = false;
  Client.OnDisconnect = [&](QObject*) { Down = true; };
  Client.Host = "127.0.0.1";
  Client.Port = Main.Port();
  Client.Connect();
  ASSERT_TRUE(Main.WaitForConnection());
  Main.CloseClient();
  ASSERT_TRUE(WaitUntil([&] { return Down; }));
  // Already false once OnDisconnect has run, without waiting for the worker to be removed.
  EXPECT_FALSE(Client.IsConnected());
  ASSERT_TRUE(WaitUntil([&] { return TMailClientTestAccess::WorkerCount(Client) == 0; }));
  // The ended worker can still be reached after the count is zero, with -1 in place of its
  // descriptor.
  EXPECT_EQ(TMailClientTestAccess::Socket(Client)->FSock.load(), -1);
  Client.SendHello();  // on an ended worker: dropped
  // A dropped request uses up no sequence number.
  EXPECT_EQ(Client.Seq(), 0u);
}

TEST(MainThreadCall, CancelReleasesABlockedWorkerAndTheCallNeverRuns) {
  TMainThreadCall Call;
  // Stays -1 while Run is blocked, then becomes 1 if the call ran or 0 if it was cancelled.
  std::atomic<int> Result{-1};
  bool Ran = false;
  std::thread Worker([&] { Result = Call.Run([&] { Ran = true; }) ? 1 : 0; });
  // The main thread does not spin its loop here, so the call stays queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  Call.Cancel();
  // The main loop is not running here, so only Cancel can have released the worker. Otherwise this
  // join would hang.
  Worker.join();
  EXPECT_EQ(Result.load(), 0);
  SpinFor(20);
  EXPECT_FALSE(Ran);
  // Cancelling is final: a later Run returns false at once, even from the main thread.
  EXPECT_FALSE(Call.Run([&] { Ran = true; }));
}

TEST(MainThreadCall, ExceptionGoesToTheHookAndTheCallCountsAsRun) {
  int Seen = 0;
  // The hook is shared by the whole process and refers to a local variable, so it is removed again
  // before the test ends.
  SetHandlerExceptionHook([&](std::exception_ptr) { ++Seen; });
  TMainThreadCall Call;
  std::atomic<int> Result{-1};
  std::thread Worker([&] { Result = Call.Run([] { throw 42; }) ? 1 : 0; });
  // The wait keeps the main loop running, which the queued call needs. Joining first would block
  // both threads.
  ASSERT_TRUE(WaitUntil([&] { return Result.load() != -1; }));
  Worker.join();
  SetHandlerExceptionHook(nullptr);
  EXPECT_EQ(Result.load(), 1);
  EXPECT_EQ(Seen, 1);
}

TEST(TimerFacility, PeriodicReplaceableAndZeroMeansNone) {
  std::vector<uint32_t> Fired;
  // The callback needs the object that is still being constructed, so it goes through this
  // pointer, which is set before the first timer starts.
  TTimerFacility* Self = nullptr;
  TTimerFacility Timers([&](uint32_t Id) {
    Fired.push_back(Id);
    if (Id == 7) Self->KillTimer(7);  // killed from inside its own expiry
  });
  Self = &Timers;
  Timers.SetTimer(3, 0);
  Timers.SetTimer(4, -5);
  EXPECT_FALSE(Timers.IsActive(3));
  EXPECT_FALSE(Timers.IsActive(4));
  Timers.SetTimer(5, 60000);
  Timers.SetTimer(5, 10);  // replaces the long one
  Timers.SetTimer(7, 10);
  // Three expiries show that the timer repeats. Timer 7 has the same interval, so its single
  // expiry below shows that the kill from inside the callback took effect.
  ASSERT_TRUE(WaitUntil([&] { return std::count(Fired.begin(), Fired.end(), 5u) >= 3; }));
  Timers.KillTimer(5);
  EXPECT_EQ(std::count(Fired.begin(), Fired.end(), 7u), 1);
  EXPECT_EQ(std::count(Fired.begin(), Fired.end(), 3u), 0);
  EXPECT_FALSE(Timers.IsActive(5));
}

}  // namespace
