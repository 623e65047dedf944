// The redirect stand-in: one thread accepts and answers each connection.
#include <chrono>
#include <mutex>
#include <thread>

#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/loopback_socket.h"
#include "tools/fake_mrim/wait_until.h"

namespace {
// How long a blocked call may go without looking at the stop flag.
constexpr int kPollSliceMs = 20;
}  // namespace

struct TFakeRedirectServer::TImpl {
  int FListen = -1;
  uint16_t FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FConnections{0};
  mutable std::mutex FMutex;
  std::string FAnswer;
  TRedirectMode FMode = TRedirectMode::Answer;
  int FDelayMs = 0;
  std::vector<int> FKeptOpen;  // only the server thread touches it
  std::thread FThread;

  void Serve() {
    while (!FStop.load()) {
      int Client = AcceptWithin(FListen, kPollSliceMs);
      if (Client < 0) continue;
      std::string Answer;
      TRedirectMode Mode;
      int DelayMs = 0;
      {
        std::lock_guard Lock(FMutex);
        Answer = FAnswer;
        Mode = FMode;
        DelayMs = FDelayMs;
      }
      FConnections.fetch_add(1);
      for (int Waited = 0; Waited < DelayMs && !FStop.load(); Waited += kPollSliceMs)
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollSliceMs));
      if (Mode == TRedirectMode::Answer || Mode == TRedirectMode::AnswerKeepOpen)
        Write(Client, Answer);
      if (Mode == TRedirectMode::Answer || Mode == TRedirectMode::CloseSilently)
        CloseSocket(Client);
      else
        FKeptOpen.push_back(Client);
    }
    for (int& Socket : FKeptOpen) CloseSocket(Socket);
  }

  // The answer is short; a client that takes nothing for long just loses it.
  void Write(int Client, std::string_view Bytes) {
    while (!Bytes.empty() && !FStop.load()) {
      long N = SendSome(Client, Bytes);
      if (N < 0) return;
      if (N == 0) {
        PollWritable(Client, kPollSliceMs);
        continue;
      }
      Bytes.remove_prefix(static_cast<size_t>(N));
    }
  }
};

TFakeRedirectServer::TFakeRedirectServer(std::string Answer, TRedirectMode Mode,
                                         uint16_t ListenPort)
    : FImpl(std::make_unique<TImpl>()) {
  FImpl->FPort = ListenPort;
  FImpl->FAnswer = std::move(Answer);
  FImpl->FMode = Mode;
  FImpl->FListen = ListenLoopback(FImpl->FPort);
  if (FImpl->FListen >= 0) FImpl->FThread = std::thread([this] { FImpl->Serve(); });
}

TFakeRedirectServer::~TFakeRedirectServer() {
  FImpl->FStop.store(true);
  if (FImpl->FThread.joinable()) FImpl->FThread.join();
  CloseSocket(FImpl->FListen);
}

bool TFakeRedirectServer::IsListening() const {
  return FImpl->FListen >= 0;
}
uint16_t TFakeRedirectServer::Port() const {
  return FImpl->FPort;
}

void TFakeRedirectServer::SetAnswer(std::string Bytes) {
  std::lock_guard Lock(FImpl->FMutex);
  FImpl->FAnswer = std::move(Bytes);
}

void TFakeRedirectServer::SetDelayMs(int DelayMs) {
  std::lock_guard Lock(FImpl->FMutex);
  FImpl->FDelayMs = DelayMs;
}

void TFakeRedirectServer::SetMode(TRedirectMode Mode) {
  std::lock_guard Lock(FImpl->FMutex);
  FImpl->FMode = Mode;
}

void TFakeRedirectServer::PointTo(uint16_t MainPort) {
  SetAnswer("127.0.0.1:" + std::to_string(MainPort) + "\n");
}

int TFakeRedirectServer::ConnectionCount() const {
  return FImpl->FConnections.load();
}

bool TFakeRedirectServer::WaitForConnections(int Count, int TimeoutMs) const {
  return WaitUntil([&] { return ConnectionCount() >= Count; }, TimeoutMs);
}
