#include "client/mail_client.h"

#include <QCoreApplication>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <utility>

#include "client/client_socket.h"
#include "client/log.h"
#include "client/packet_stream.h"
#include "client/timer_facility.h"
#include "proto/address.h"

namespace {

// Runs on every way out of a handler, also when an event handler throws.
template <typename F>
struct TOnExit {
  F Fn;
  ~TOnExit() { Fn(); }
};
// Lets TOnExit Name{lambda} take F from the lambda, whose type cannot be written out.
template <typename F>
TOnExit(F) -> TOnExit<F>;

// A host from the settings or the redirect answer (up to 4,096 bytes) as log
// lines and error texts show it: a few hundred bytes at most, and no control
// byte that could break the line. ASCII only, as the text may end up read as
// Windows-1251 or as UTF-8.
std::string ShownHost(const std::string& Host) {
  constexpr size_t Max = 200;
  std::string Shown = Host.substr(0, Max);
  for (char& C : Shown)
    if (static_cast<unsigned char>(C) < 0x20 || C == 0x7F) C = '?';
  if (Host.size() > Max) Shown += "... (" + std::to_string(Host.size()) + " bytes)";
  return Shown;
}

}  // namespace

uint8_t ErrorCode(TClientError Error) {
  return Error == TClientError::StreamBroken ? uint8_t{4} : static_cast<uint8_t>(Error);
}

TMailClient::TMailClient(QObject* Owner)
    : QObject(Owner),
      FWindow(std::make_unique<TTimerFacility>([this](uint32_t TimerId) { WndProc(TimerId); })) {
  FSignInTimer.setSingleShot(true);
  connect(&FSignInTimer, &QTimer::timeout, this, [this] { SignInExpired(); });
}

std::string TMailClient::ServerText() const {
  return (Host.empty() ? std::string("(no host)") : ShownHost(Host)) + ":" + std::to_string(Port);
}

void TMailClient::Fail(TClientError Error, std::string Reason) {
  FLastError = Error;
  FLastErrorReason = std::move(Reason);
  Raise(OnError, &TMailClient::AfterError, this);
}

TMailClient::~TMailClient() {
  FlushSends();
  Disconnect();
  // No worker may outlive us or run one of our handlers: cancel every pending
  // hand-off and wake every wait first, then join them all.
  if (FSocket) FSocket->Abandon();
  for (const auto& W : FWorkers) W->Abandon();
  for (const auto& W : FWorkers) W->wait();
  if (FSocket) FSocket->wait();
  FWorkers.clear();
  FSocket.reset();
  FStream.reset();
  FOutStream.reset();
  FWindow.reset();
}

void TMailClient::SetStatus(TStatusClient Value) {
  // An unchanged value sends nothing and, for OffLine, does not reach Disconnect.
  if (Value == FStatus) return;
  FStatus = Value;
  if (Value == OffLine) {
    Disconnect();
    return;
  }
  if (IsConnected()) SendStatusChange();
}

bool TMailClient::IsConnected() const {
  // An open descriptor is the whole test; whether the sign-in has finished plays no part.
  return FSocket && FSocket->FSock.load() != -1;
}

void TMailClient::StartWorker(const std::shared_ptr<TClientSocket>& Worker) {
  // Reaped later from the event loop, never inside the worker's own notification.
  connect(
      Worker.get(), &TClientSocket::Finished, this, [this] { ReapWorkers(); },
      Qt::QueuedConnection);
  Worker->start();
}

void TMailClient::ReapWorkers() {
  for (auto It = FWorkers.begin(); It != FWorkers.end();) {
    if ((*It)->Ended()) {
      (*It)->wait();  // its connector has handed over and is ending
      It = FWorkers.erase(It);
    } else {
      ++It;
    }
  }
}

void TMailClient::RequestHost() {
  auto Worker = std::make_shared<TClientSocket>();
  Worker->FRemoteAddr = ResolveHost(MRIMHost);
  Worker->FRemotePort = MRIMPort;
  // The answer is read with a blocking call; the limit bounds it.
  Worker->RecvTimeoutMs = RecvTimeoutMs;
  Worker->FOnData = [this](QObject* Sender) {
    ReadHostAnswer(static_cast<TClientSocket*>(Sender));
  };
  Worker->FOnFailed = [this](QObject* Sender) {
    HostRequestFailed(static_cast<TClientSocket*>(Sender));
  };
  FWorkers.push_back(Worker);
  qCDebug(lcClient) << "asking the redirect server" << ShownHost(MRIMHost).c_str() << MRIMPort;
  Raise(OnRequestHost, &TMailClient::AfterRequestHost, this);
  StartWorker(Worker);
}

void TMailClient::ReadHostAnswer(TClientSocket* Sender) {
  // Only the bytes waiting now are read; the worker is stopped in every case.
  TOnExit Stop{[Sender] { Sender->Terminate(); }};
  const int Sock = Sender->FSock.load();
  int Waiting = 0;
  if (ioctl(Sock, FIONREAD, &Waiting) != 0) Waiting = 0;
  const std::string Server = MRIMHost + ":" + std::to_string(MRIMPort);
  if (Waiting <= 0) {
    Fail(TClientError::RedirectEmpty, Server + ": the redirect server sent nothing");
    return;
  }
  std::string Text(static_cast<size_t>(Waiting), '\0');
  const ssize_t Got = recv(Sock, Text.data(), Text.size(), 0);
  if (Got != Waiting) {
    Fail(TClientError::RedirectShortRead, Server + ": the redirect answer could not be read");
    return;
  }
  FHostReceived = SplitHostPort(Text, Host, Port);
  qCDebug(lcClient) << "redirect answer" << (FHostReceived ? "accepted" : "rejected");
  if (FHostReceived) Raise(OnRecievedHost, &TMailClient::AfterRecievedHost, this);
}

void TMailClient::HostRequestFailed(TClientSocket* Sender) {
  FLastError = static_cast<TClientError>(Sender->FError);
  FLastErrorReason = MRIMHost + ":" + std::to_string(MRIMPort) + ": " + Sender->FErrorText;
  qCDebug(lcClient) << "redirect request failed:" << FLastErrorReason.c_str();
  Raise(OnErrorRequestHost, &TMailClient::AfterErrorRequestHost, this);
}

void TMailClient::Connect() {
  if (IsConnected()) return;
  Raise(OnConnection, &TMailClient::AfterConnection, this);
  auto Worker = std::make_shared<TClientSocket>();
  TPacketStream::TOptions Options;
  Options.MaxBodyLen = MaxBodyLen;
  Options.RecvTimeoutMs = RecvTimeoutMs;
  auto Stream = std::make_shared<TPacketStream>(*Worker, Options);
  FSocket = Worker;
  FStream = Stream;
  FWorkers.push_back(Worker);
  Worker->FRemoteAddr = Host;
  Worker->FRemotePort = Port;
  TClientSocket* W = Worker.get();
  Stream->FOnPackets = [this, W](std::string_view Packets) { ProcessPackets(W, Packets); };
  Stream->FOnBroken = [this, S = Stream.get()] { ConnectionBroken(S->BreakReason()); };
  // The worker's handlers keep its stream for as long as it has them.
  Worker->FOnData = [Stream](QObject*) { Stream->Read(); };
  Worker->FOnClosed = [this, Stream](QObject* Sender) {
    Stream->Closed();
    ConnectionClosed(static_cast<TClientSocket*>(Sender));
  };
  Worker->FOnFailed = [this](QObject* Sender) {
    ConnectionFailed(static_cast<TClientSocket*>(Sender));
  };
  // The host's handler as assigned now; it gets the worker as Sender.
  FConnectedNow = false;
  Worker->FOnConnected = [this, Stream, Handler = OnConnect](QObject* Sender) {
    FConnectedNow = true;
    Stream->Start();
    Raise(Handler, &TMailClient::AfterConnect, Sender);
  };
  qCDebug(lcClient) << "connecting to" << ServerText().c_str();
  if (SignInTimeoutMs > 0)
    FSignInTimer.start(SignInTimeoutMs);
  else
    FSignInTimer.stop();
  StartWorker(Worker);
}

void TMailClient::Disconnect() {
  if (FSocket) FSocket->Terminate();
}

void TMailClient::GiveUp() {
  if (FSocket) FSocket->GiveUp();
}

void TMailClient::SignInExpired() {
  if (!FSocket || FSocket->Ended()) return;
  const std::string Why = QCoreApplication::translate("Client", "sign-in not complete within %1 ms")
                              .arg(SignInTimeoutMs)
                              .toStdString();
  qCWarning(lcClient).noquote() << QCoreApplication::translate("Client",
                                                               "%1: %2; closing the connection")
                                       .arg(QString::fromStdString(ServerText()),
                                            QString::fromStdString(Why));
  // Still connecting: the attempt fails as timed out (error 2).
  if (!FConnectedNow) {
    FSocket->GiveUp();
    return;
  }
  Disconnect();
  Fail(TClientError::SignInTimeout, ServerText() + ": " + Why);
}

void TMailClient::ConnectionBroken(const std::string& Why) {
  qCWarning(lcClient).noquote() << QCoreApplication::translate("Client",
                                                               "connection to %1 broken: %2")
                                       .arg(QString::fromStdString(ServerText()),
                                            QString::fromStdString(Why));
  Fail(TClientError::StreamBroken, ServerText() + ": " + Why);
}

void TMailClient::ConnectionClosed(TClientSocket* Sender) {
  FWindow->KillTimer(PingTimerId);
  if (Sender == FSocket.get()) FSignInTimer.stop();
  // Statuses for this connection's messages can no longer come.
  FSentList.Clear();
  FStatus = OffLine;
  qCDebug(lcClient) << "main connection closed";
  Raise(OnDisconnect, &TMailClient::AfterDisconnect, this);
}

void TMailClient::ConnectionFailed(TClientSocket* Sender) {
  FStatus = OffLine;
  if (Sender == FSocket.get()) FSignInTimer.stop();
  const std::string Why = ServerText() + ": " + Sender->FErrorText;
  qCDebug(lcClient) << "main connection failed:" << Why.c_str();
  Fail(static_cast<TClientError>(Sender->FError), Why);
}

void TMailClient::WndProc(uint32_t TimerId) {
  // What a dispatch still holds was made before this timer fired; the timer's
  // own requests go out at once, even when it fires inside a handler.
  FlushSends();
  const int Held = std::exchange(FHoldLoopLevel, -1);
  TOnExit Restore{[this, Held] { FHoldLoopLevel = Held; }};
  switch (TimerId & 0xFF) {
    case PingTimerId:
      SendPing();
      break;
    case 2: {
      if (!FPrintList.HasItems()) break;
      TPrintItem Item;
      FPrintList.Release(static_cast<int>(TimerId / 256), Item);
      FWindow->KillTimer(TimerId);
      Raise(OnContactEndPrint, &TMailClient::AfterContactEndPrint, this, Item.MsgID, Item.EMail,
            std::string());
      break;
    }
    default:
      break;
  }
}
