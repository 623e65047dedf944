#pragma once
// TClientSocket: one TCP connection as its owner sees it. A TConnector thread
// creates the socket and connects; from then on everything happens on the
// main thread: the event loop watches the socket and gives a data
// notification while bytes are waiting, and the owner reads and writes the
// socket itself. The main connection's data handler is a TPacketStream.
//
// Orders of notifications: failed alone (no socket); failed then closed (the
// connect failed); connected, any number of data notifications, then closed.
// No notification starts while a data notification runs, not even from a
// nested event loop inside its handler: bytes that arrive meanwhile wait,
// and so does the close.

#include <QDeadlineTimer>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "client/connector.h"

class QSocketNotifier;

// A notification handler; Sender is the worker.
using TSocketNotify = std::function<void(QObject* Sender)>;

class TClientSocket : public QObject {
  Q_OBJECT
 public:
  // Nothing runs until start(): set the fields first.
  TClientSocket();
  // Abandons the connection and joins its connector.
  ~TClientSocket() override;

  // The socket; -1 while there is none. Written by the connector while it
  // connects, so it is atomic.
  std::atomic<int> FSock{-1};
  std::string FRemoteAddr;  // dotted IPv4; never looked up by name
  uint16_t FRemotePort = 0;
  std::string FLocalAddr;
  TSocketError FError = TSocketError::None;
  // Why the socket or the connect failed, for the log; set with FError.
  std::string FErrorText;
  TSocketNotify FOnClosed;
  TSocketNotify FOnConnected;
  TSocketNotify FOnData;
  TSocketNotify FOnFailed;
  // The socket's send and receive time limit for the owner's own blocking
  // calls (0: none). Set before the start.
  int RecvTimeoutMs = 0;

  // Starts connecting. Call once.
  void start();
  // Asks the connection to end: the socket is closed and the close
  // notification given once no handler of ours runs. It does not stop a
  // connect in progress.
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Gives a connect in progress up as timed out (failed, then closed); on a
  // connected socket it acts as Terminate.
  void GiveUp();
  // The owner is going away: no handler runs any more, and a connect in
  // progress ends at once.
  void Abandon();
  // True once the last notification has been given (or it was abandoned).
  bool Ended() const { return FEnded; }
  // Joins the connector; true when it has ended within Deadline.
  bool wait(QDeadlineTimer Deadline = QDeadlineTimer(QDeadlineTimer::Forever));
  // Gives a data notification now if bytes are waiting and none is running:
  // for an owner that must look before the event loop would tell it.
  void CheckData();

 signals:
  // After the last notification, from the event loop.
  void Finished();

 private:
  void Connected();
  void Failed(TSocketError Error, std::string Why);
  void OnReadable();
  void CloseSoon();
  void Close();
  void End();
  void Notify(const TSocketNotify& Handler);

  std::unique_ptr<TConnector> FConnector;
  QSocketNotifier* FReadable = nullptr;  // ours (a child); none until connected
  bool FTerminated = false;
  bool FAbandoned = false;
  bool FEnded = false;
  bool FInData = false;  // a data notification runs
  bool FCloseQueued = false;
  bool FClosed = false;
};
