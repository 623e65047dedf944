#include "client/client_socket.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <utility>

#include "client/main_thread_call.h"
#include "proto/address.h"

TClientSocket::TClientSocket() : FLocalAddr(GetLocalAddress()) {}

TClientSocket::~TClientSocket() {
  Abandon();
  FConnector.reset();  // joined: nobody else touches the socket now
  const int Fd = FSock.exchange(-1);
  if (Fd != -1) ::close(Fd);
}

void TClientSocket::start() {
  FConnector = std::make_unique<TConnector>(
      FSock, FRemoteAddr, FRemotePort, RecvTimeoutMs, [this] { Connected(); },
      [this](TSocketError Error, std::string Why) { Failed(Error, std::move(Why)); });
  FConnector->start();
}

bool TClientSocket::wait(QDeadlineTimer Deadline) {
  return !FConnector || FConnector->wait(Deadline);
}

void TClientSocket::Terminate() {
  FTerminated = true;
  // Still connecting: the close follows the connected notification.
  if (FReadable) CloseSoon();
}

void TClientSocket::GiveUp() {
  if (FConnector) FConnector->GiveUp();
  Terminate();
}

void TClientSocket::Abandon() {
  FAbandoned = true;
  FEnded = true;
  FOnClosed = nullptr;
  FOnConnected = nullptr;
  FOnData = nullptr;
  FOnFailed = nullptr;
  if (FConnector) FConnector->Abandon();
  if (FReadable) FReadable->setEnabled(false);
}

// Every handler runs to its end before anything else of this connection
// starts; what escapes one is reported, never thrown into the event loop.
void TClientSocket::Notify(const TSocketNotify& Handler) {
  if (!Handler || FAbandoned) return;
  const bool Outer = !FInData;
  FInData = true;
  try {
    Handler(this);
  } catch (...) {
    ReportHandlerException(std::current_exception());
  }
  if (Outer) FInData = false;
}

void TClientSocket::Connected() {
  if (FAbandoned) return;
  FReadable = new QSocketNotifier(FSock.load(), QSocketNotifier::Read, this);
  connect(FReadable, &QSocketNotifier::activated, this, [this] { OnReadable(); });
  Notify(FOnConnected);
  if (FTerminated) CloseSoon();
}

void TClientSocket::Failed(TSocketError Error, std::string Why) {
  if (FAbandoned) return;
  FError = Error;
  FErrorText = std::move(Why);
  if (Error == TSocketError::ConnectFailed) {
    // Closed before the failure is told, as every close, on this thread.
    const int Fd = FSock.exchange(-1);
    if (Fd != -1) ::close(Fd);
    FClosed = true;
    Notify(FOnFailed);
    Notify(FOnClosed);
  } else {
    Notify(FOnFailed);
  }
  End();
}

void TClientSocket::OnReadable() {
  if (FClosed || FAbandoned) return;
  // Inside a handler (its nested event loop) nothing is read; the peer is
  // held back through TCP until the handler returns.
  if (FInData) {
    FReadable->setEnabled(false);
    return;
  }
  if (FTerminated) {
    Close();
    return;
  }
  int Waiting = 0;
  // Readable with nothing to read: the peer closed or the connection broke.
  if (ioctl(FSock.load(), FIONREAD, &Waiting) != 0 || Waiting <= 0) {
    Close();
    return;
  }
  Notify(FOnData);
  if (FClosed || FAbandoned) return;
  if (FTerminated || FSock.load() == -1)
    CloseSoon();
  else if (!FReadable->isEnabled())
    FReadable->setEnabled(true);  // it was readable inside the handler
}

void TClientSocket::CheckData() {
  if (FInData || FClosed || FAbandoned || FTerminated || !FReadable) return;
  int Waiting = 0;
  if (ioctl(FSock.load(), FIONREAD, &Waiting) != 0 || Waiting <= 0) return;
  OnReadable();
}

void TClientSocket::CloseSoon() {
  if (FCloseQueued || FClosed) return;
  FCloseQueued = true;
  QMetaObject::invokeMethod(
      this, [this] { Close(); }, Qt::QueuedConnection);
}

void TClientSocket::Close() {
  FCloseQueued = false;
  if (FClosed || FAbandoned) return;
  // Not while a handler runs: it closes when that returns.
  if (FInData) return;
  FClosed = true;
  // Out of the event loop before the handle goes; deleted later, since this
  // may run inside the notifier's own signal.
  FReadable->setEnabled(false);
  std::exchange(FReadable, nullptr)->deleteLater();
  const int Fd = FSock.exchange(-1);
  if (Fd != -1) ::close(Fd);
  Notify(FOnClosed);
  End();
}

void TClientSocket::End() {
  FEnded = true;
  emit Finished();
}
