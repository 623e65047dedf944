#pragma once
// TMailClient: the MRIM client as one reusable component. It finds the main
// server through the redirect server, owns the main connection's worker,
// keeps the sequence counter and pending lists, runs the ping and typing
// timers, and reports everything through events. Everything runs on the
// thread that owns it (the main thread); it never throws.

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "client/pending_lists.h"

class TClientSocket;
class TTimerFacility;
struct TPacketHeader;

enum class TStatusClient : uint8_t { OffLine, OnLine, Away, Invisible };
enum class TInvisStateClient : uint8_t { clNormal, clInvisible, clVisible, clIgnore };
using enum TStatusClient;
using enum TInvisStateClient;

// Message flags of mtMessageIn.
inline constexpr uint32_t mfOffline = 0x1;
inline constexpr uint32_t mfNoRecv = 0x4;
inline constexpr uint32_t mfAuthorize = 0x8;
inline constexpr uint32_t mfSystem = 0x40;
inline constexpr uint32_t mfNotify = 0x400;

// Contact flags of mtContactList entries (cfGroup is in pending_lists.h).
inline constexpr uint32_t cfInvisible = 0x4;
inline constexpr uint32_t cfVisible = 0x8;
inline constexpr uint32_t cfIgnore = 0x10;

inline constexpr uint32_t PingTimerId = 1;

// LastError codes beyond the worker's 1 (no socket) and 2 (connect failed)
// and the redirect answer's 3 and 4: 4 also stands for a broken main stream,
// 5 for a sign-in that did not finish in time.
inline constexpr uint8_t kErrorStreamBroken = 4;
inline constexpr uint8_t kErrorSignInTimeout = 5;

// The ping period a server's number of seconds gives, in milliseconds: 0
// means no ping (0, and what wraps to 0 or below in 32 bits), anything else
// is kept within [1 s, 24 h].
int32_t PingPeriodMs(uint32_t Seconds);
inline constexpr uint32_t TypingTimerId(int Slot) {
  return static_cast<uint32_t>(Slot) * 256 + 2;
}

// Events: bound callables that may be left empty; Sender comes first.
using TNotifyEvent = std::function<void(QObject* Sender)>;
using TOnReasonLPSEvent = std::function<void(QObject* Sender, const std::string& Reason)>;
using TOnReasonULEvent = std::function<void(QObject* Sender, uint32_t Reason)>;
using TOnReasonULIDEvent =
    std::function<void(QObject* Sender, uint32_t Reason, uint32_t MsgID, const std::string& EMail)>;
using TOnMessageEvent = std::function<void(QObject* Sender, uint32_t MsgID, const std::string& From,
                                           const std::string& Text)>;
using TOnRTFMessageEvent = std::function<void(
    QObject* Sender, uint32_t MsgID, const std::string& From, const std::string& Text, bool IsRTF)>;
using TOnContactGroup =
    std::function<void(QObject* Sender, uint32_t GroupID, const std::string& Text)>;
using TOnContact = std::function<void(QObject* Sender, uint32_t GroupID, const std::string& EMail,
                                      const std::string& Nick, TStatusClient Status,
                                      TInvisStateClient InvisState)>;
using TOnAddContact = std::function<void(QObject* Sender, uint32_t GroupID, uint32_t UserID,
                                         const std::string& EMail, const std::string& Nick)>;
using TOnAddContactError =
    std::function<void(QObject* Sender, uint32_t GroupID, uint32_t UserID, const std::string& EMail,
                       const std::string& Nick, uint32_t Reason)>;
using TOnAddContactGroup =
    std::function<void(QObject* Sender, uint32_t GroupID, const std::string& Text)>;
using TOnAddContactGroupError = std::function<void(QObject* Sender, uint32_t GroupID,
                                                   const std::string& Text, uint32_t Reason)>;
using TOnStatusChange =
    std::function<void(QObject* Sender, const std::string& EMail, TStatusClient Status)>;
using TOnKeyRead =
    std::function<void(QObject* Sender, const std::string& Key, const std::string& Value)>;
using TOnMailBoxStatusNew =
    std::function<void(QObject* Sender, uint32_t MsgNum, const std::string& MailSender,
                       const std::string& Subject, uint32_t TimeStamp)>;

// One profile row of a search result (the fifteen strings in wire order).
struct TUserFoundInfo {
  uint32_t Status = 0, FieldNum = 0, MaxRows = 0, ServerTime = 0;
  std::string User, Domain, Nickname, FistName, LastName, Sex, Birth_Day, IDCity, Location, Zodiac,
      BirthMonth, BirthDay, IDCountry, Phone, mrim_Status;
};
using TOnUserFound = std::function<void(QObject* Sender, const TUserFoundInfo& Info)>;

TStatusClient StatusFromWire(uint32_t Value);
TInvisStateClient InvisStateFromFlags(uint32_t Flags);

class TMailClient : public QObject {
  Q_OBJECT
 public:
  explicit TMailClient(QObject* Owner = nullptr);
  ~TMailClient() override;

  // Published properties.
  std::string Host;
  uint16_t Port = 0;
  std::string MRIMHost;
  uint16_t MRIMPort = 0;
  std::string Caption;
  std::string Mail;
  std::string PassWord;
  int32_t PrintInterval = 10000;
  bool SendMessageRecvOk = false;

  // Installation limits for what a peer may do to us.
  uint32_t MaxBodyLen = 1024 * 1024;  // larger DataLen: the connection counts as broken
  int32_t RecvTimeoutMs = 30000;      // a stalled packet or send: the connection is broken
  // From Connect to the end of the contact list; past it the attempt is
  // closed (error 2 while connecting, else 5, then OnDisconnect). 0: none.
  int32_t SignInTimeoutMs = 30000;

  bool HostReceived() const { return FHostReceived; }
  uint8_t LastError() const { return FLastError; }
  // What went wrong with the last failure, for the log, naming the server
  // ("host:port: connection refused"); never a secret.
  const std::string& LastErrorReason() const { return FLastErrorReason; }
  TStatusClient Status() const { return FStatus; }
  int32_t PingInterval() const { return FPingInterval; }
  uint32_t Seq() const { return FSeq; }

  void SetStatus(TStatusClient Value);
  bool IsConnected() const;
  void RequestHost();
  void Connect();
  void Disconnect();
  // Disconnect that also ends a connect still under way (a server that
  // never answers it): that attempt fails with code 2, then OnDisconnect.
  void GiveUp();

  // Requests; each is dropped silently when not connected.
  void SendHello();
  void SendLogin();
  void SendPing();
  void SendTextMessage(const std::string& EMail, const std::string& Text);
  void SendMessageRecv(const std::string& From, uint32_t MsgID);
  void SearchUser(const std::string& EMail, bool Key9);

  // While a packet is dispatched, the requests it causes are held back and
  // written together when the dispatch returns. Writes them now; the host
  // calls it before anything that runs a nested event loop (a modal box), so
  // no request waits across one.
  void FlushSends();

  // Pending lists, exposed read-only for hosts and tests.
  const TIDManager& SentList() const { return FSentList; }
  const TPrintManager& PrintList() const { return FPrintList; }
  // Queues a contact operation for a later acknowledgement.
  void QueueAddContact(const TItemContact& Item) { FAddQueue.Push(Item); }
  void QueueModifyContact(const TItemContact& Item) { FModifyQueue.Push(Item); }

  // Events.
  TNotifyEvent OnError, OnConnect, OnDisconnect, OnHello, OnRequestHost, OnErrorRequestHost,
      OnRecievedHost, OnSuccesAuthorize;
  TOnReasonLPSEvent OnErrorAuthorize;
  TOnReasonULIDEvent OnMessageSended;
  TOnReasonULEvent OnLogOut;
  TNotifyEvent OnPing;
  TOnReasonULEvent OnMailBoxStatus;
  TOnRTFMessageEvent OnMessage;
  TOnMessageEvent OnContactBeginPrint, OnContactEndPrint, OnContactAuthorize, OnSystemMessage,
      OnOfflineMessage;
  TNotifyEvent OnConnection;
  TOnContactGroup OnContactGroup;
  TOnContact OnContact;
  TOnAddContact OnAddContact;
  TOnAddContactError OnAddContactError;
  TOnAddContactGroup OnAddContactGroup;
  TOnAddContactGroupError OnAddContactGroupError;
  TOnAddContact OnModifyContact;
  TOnAddContactError OnModifyContactError;
  TOnAddContactGroup OnModifyContactGroup;
  TOnAddContactGroupError OnModifyContactGroupError;
  TOnStatusChange OnStatusChange;
  TNotifyEvent OnStartRequestContactList, OnEndRequestContactList;
  TOnKeyRead OnKeyRead;
  TOnMailBoxStatusNew OnMailBoxStatusNew;
  TOnUserFound OnUserFound;

 private:
  friend struct TMailClientTestAccess;  // tests and the fuzzer drive ProcessPackets

  void ReadHostAnswer(TClientSocket* Sender);
  void HostRequestFailed(TClientSocket* Sender);
  // Dispatches a run of whole packets, one at a time, in order.
  void ProcessPackets(TClientSocket* Sender, std::string_view Packets);
  void ConnectionBroken(TClientSocket* Sender);
  void ConnectionClosed(TClientSocket* Sender);
  void ConnectionFailed(TClientSocket* Sender);
  void WndProc(uint32_t TimerId);
  void SendStatusChange();

  // Decodes one whole packet of a ProcessPackets run.
  void DispatchPacket(const TPacketHeader& Header, std::string_view Body);
  void HandleMessageIn(const TPacketHeader& Header, std::string_view Body);
  void HandleContactList(const TPacketHeader& Header, std::string_view Body);
  void HandleProfileInfo(const TPacketHeader& Header, std::string_view Body);
  void HandleUserInfo(const TPacketHeader& Header, std::string_view Body);
  void HandleContactAck(const TPacketHeader& Header, std::string_view Body, bool Modify);
  void RestartPingTimer(uint32_t Seconds);
  void SignInExpired();
  void Fail(uint8_t Code, std::string Reason);
  std::string ServerText() const;  // "Host:Port"
  // False (and Header untouched) when not connected.
  bool BeginRequest(TPacketHeader& Header, uint32_t Seq, uint32_t MsgType) const;
  void WriteRequest(const TPacketHeader& Header, const std::string& Body);
  void StartWorker(const std::shared_ptr<TClientSocket>& Worker);
  void ReapWorkers();

  std::unique_ptr<TTimerFacility> FWindow;
  bool FHostReceived = false;
  uint8_t FLastError = 0;
  std::string FLastErrorReason;
  uint32_t FSeq = 0;
  TContactManager FAddQueue;
  TContactManager FModifyQueue;
  TPrintManager FPrintList;
  TIDManager FSentList;
  TStatusClient FStatus = OffLine;
  int32_t FPingInterval = 0;
  std::shared_ptr<TClientSocket> FSocket;
  // Every worker this component started and has not yet reaped; all are
  // stopped and joined in the destructor, so none outlives the component.
  std::vector<std::shared_ptr<TClientSocket>> FWorkers;
  QTimer FSignInTimer;
  bool FConnectedNow = false;  // the current worker gave its connected notification
  // Encoded requests held back during a dispatch, for the worker FOutSocket;
  // they are held only while the event loop is still at FHoldLoopLevel, the
  // level the dispatch began at (-1: none), so a nested loop never waits on them.
  std::string FOutBuf;
  std::shared_ptr<TClientSocket> FOutSocket;
  int FHoldLoopLevel = -1;
  bool HoldingSends() const;
};
