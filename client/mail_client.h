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
class TPacketStream;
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

// What the last failure was, one meaning per value. The numbers are the
// codes LastError() reports, except StreamBroken, which reports 4 as a cut
// header always has.
enum class TClientError : uint8_t {
  None = 0,
  NoSocket = 1,           // a worker could not create its socket
  ConnectFailed = 2,      // a worker's connection attempt failed (refused, timed out, ...)
  RedirectEmpty = 3,      // the redirect answer: no byte was waiting
  RedirectShortRead = 4,  // the redirect answer: the read returned another count
  SignInTimeout = 5,      // the sign-in was not complete in time
  StreamBroken = 6,       // the main stream: a packet over the bound, cut, or stalled
};
// The one-byte code LastError() gives for Error.
uint8_t ErrorCode(TClientError Error);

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
// The texts of the ordinary messages one hand-off holds, before the first of
// them raises OnMessage: a host may look their answers up together.
using TOnMessagesAheadEvent =
    std::function<void(QObject* Sender, const std::vector<std::string_view>& Texts)>;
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
  uint8_t LastError() const { return ErrorCode(FLastError); }
  TClientError LastErrorKind() const { return FLastError; }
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
  // Runs just before held requests are written (the end of a hand-off, a box
  // about to open), so the host can keep what the peer is about to hear of
  // (the log entries of the messages they answer) first. It must send nothing.
  TNotifyEvent OnBeforeSend;

  // Pending lists, exposed read-only for hosts and tests.
  const TIDManager& SentList() const { return FSentList; }
  const TPrintManager& PrintList() const { return FPrintList; }
  // Queues a contact operation for a later acknowledgement.
  void QueueAddContact(const TItemContact& Item) { FAddQueue.Push(Item); }
  void QueueModifyContact(const TItemContact& Item) { FModifyQueue.Push(Item); }

  // Events: the host's own slots. Each is followed by the signal of the same
  // name with After in place of On, with the same arguments (also when the
  // slot throws), for any other part that needs the event.
  TNotifyEvent OnError, OnConnect, OnDisconnect, OnHello, OnRequestHost, OnErrorRequestHost,
      OnRecievedHost, OnSuccesAuthorize;
  TOnReasonLPSEvent OnErrorAuthorize;
  TOnReasonULIDEvent OnMessageSended;
  TOnReasonULEvent OnLogOut;
  TNotifyEvent OnPing;
  TOnReasonULEvent OnMailBoxStatus;
  TOnRTFMessageEvent OnMessage;
  TOnMessagesAheadEvent OnMessagesAhead;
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

 signals:
  void AfterError(QObject* Sender);
  void AfterConnect(QObject* Sender);
  void AfterDisconnect(QObject* Sender);
  void AfterHello(QObject* Sender);
  void AfterRequestHost(QObject* Sender);
  void AfterErrorRequestHost(QObject* Sender);
  void AfterRecievedHost(QObject* Sender);
  void AfterSuccesAuthorize(QObject* Sender);
  void AfterErrorAuthorize(QObject* Sender, const std::string& Reason);
  void AfterMessageSended(QObject* Sender, uint32_t Reason, uint32_t MsgID,
                          const std::string& EMail);
  void AfterLogOut(QObject* Sender, uint32_t Reason);
  void AfterPing(QObject* Sender);
  void AfterMailBoxStatus(QObject* Sender, uint32_t Reason);
  void AfterMessage(QObject* Sender, uint32_t MsgID, const std::string& From,
                    const std::string& Text, bool IsRTF);
  void AfterMessagesAhead(QObject* Sender, const std::vector<std::string_view>& Texts);
  void AfterContactBeginPrint(QObject* Sender, uint32_t MsgID, const std::string& From,
                              const std::string& Text);
  void AfterContactEndPrint(QObject* Sender, uint32_t MsgID, const std::string& From,
                            const std::string& Text);
  void AfterContactAuthorize(QObject* Sender, uint32_t MsgID, const std::string& From,
                             const std::string& Text);
  void AfterSystemMessage(QObject* Sender, uint32_t MsgID, const std::string& From,
                          const std::string& Text);
  void AfterOfflineMessage(QObject* Sender, uint32_t MsgID, const std::string& From,
                           const std::string& Text);
  void AfterConnection(QObject* Sender);
  void AfterContactGroup(QObject* Sender, uint32_t GroupID, const std::string& Text);
  void AfterContact(QObject* Sender, uint32_t GroupID, const std::string& EMail,
                    const std::string& Nick, TStatusClient Status, TInvisStateClient InvisState);
  void AfterAddContact(QObject* Sender, uint32_t GroupID, uint32_t UserID, const std::string& EMail,
                       const std::string& Nick);
  void AfterAddContactError(QObject* Sender, uint32_t GroupID, uint32_t UserID,
                            const std::string& EMail, const std::string& Nick, uint32_t Reason);
  void AfterAddContactGroup(QObject* Sender, uint32_t GroupID, const std::string& Text);
  void AfterAddContactGroupError(QObject* Sender, uint32_t GroupID, const std::string& Text,
                                 uint32_t Reason);
  void AfterModifyContact(QObject* Sender, uint32_t GroupID, uint32_t UserID,
                          const std::string& EMail, const std::string& Nick);
  void AfterModifyContactError(QObject* Sender, uint32_t GroupID, uint32_t UserID,
                               const std::string& EMail, const std::string& Nick, uint32_t Reason);
  void AfterModifyContactGroup(QObject* Sender, uint32_t GroupID, const std::string& Text);
  void AfterModifyContactGroupError(QObject* Sender, uint32_t GroupID, const std::string& Text,
                                    uint32_t Reason);
  void AfterStatusChange(QObject* Sender, const std::string& EMail, TStatusClient Status);
  void AfterStartRequestContactList(QObject* Sender);
  void AfterEndRequestContactList(QObject* Sender);
  void AfterKeyRead(QObject* Sender, const std::string& Key, const std::string& Value);
  void AfterMailBoxStatusNew(QObject* Sender, uint32_t MsgNum, const std::string& MailSender,
                             const std::string& Subject, uint32_t TimeStamp);
  void AfterUserFound(QObject* Sender, const TUserFoundInfo& Info);
  // After a search result is read, whether or not it held a profile: Status
  // as the server sent it (1: found), Profiles how many OnUserFound told.
  void AfterSearchEnded(QObject* Sender, uint32_t Status, int Profiles);

 private:
  friend struct TMailClientTestAccess;  // tests and the fuzzer drive ProcessPackets

  // Runs the host's Slot, then emits Signal with the same arguments: after
  // the slot has returned, or thrown (the exception then goes on).
  template <typename TSlot, typename... TParams, typename... TArgs>
  void Raise(const TSlot& Slot, void (TMailClient::*Signal)(TParams...), const TArgs&... Args) {
    try {
      if (Slot) Slot(Args...);
    } catch (...) {
      (this->*Signal)(Args...);
      throw;
    }
    (this->*Signal)(Args...);
  }

  void ReadHostAnswer(TClientSocket* Sender);
  void HostRequestFailed(TClientSocket* Sender);
  // Dispatches a run of whole packets, one at a time, in order.
  void ProcessPackets(TClientSocket* Sender, std::string_view Packets);
  void ConnectionBroken(const std::string& Why);
  void ConnectionClosed(TClientSocket* Sender);
  void ConnectionFailed(TClientSocket* Sender);
  void WndProc(uint32_t TimerId);
  void SendStatusChange();

  // Decodes one whole packet of a ProcessPackets run.
  void DispatchPacket(const TPacketHeader& Header, std::string_view Body);
  void HandleMessageIn(const TPacketHeader& Header, std::string_view Body);
  void AnnounceMessagesAhead(std::string_view Packets);
  void HandleContactList(const TPacketHeader& Header, std::string_view Body);
  void HandleProfileInfo(const TPacketHeader& Header, std::string_view Body);
  void HandleUserInfo(const TPacketHeader& Header, std::string_view Body);
  void HandleContactAck(const TPacketHeader& Header, std::string_view Body, bool Modify);
  void RestartPingTimer(uint32_t Seconds);
  void SignInExpired();
  void Fail(TClientError Error, std::string Reason);
  std::string ServerText() const;  // "Host:Port" as shown: a long host cut
  // False (and Header untouched) when not connected.
  bool BeginRequest(TPacketHeader& Header, uint32_t Seq, uint32_t MsgType) const;
  void WriteRequest(const TPacketHeader& Header, const std::string& Body);
  void StartWorker(const std::shared_ptr<TClientSocket>& Worker);
  void ReapWorkers();

  std::unique_ptr<TTimerFacility> FWindow;
  bool FHostReceived = false;
  TClientError FLastError = TClientError::None;
  std::string FLastErrorReason;
  uint32_t FSeq = 0;
  TContactManager FAddQueue;
  TContactManager FModifyQueue;
  TPrintManager FPrintList;
  TIDManager FSentList;
  TStatusClient FStatus = OffLine;
  int32_t FPingInterval = 0;
  std::shared_ptr<TClientSocket> FSocket;
  std::shared_ptr<TPacketStream> FStream;  // FSocket's packets
  // Every worker this component started and has not yet reaped; all are
  // stopped and joined in the destructor, so none outlives the component.
  std::vector<std::shared_ptr<TClientSocket>> FWorkers;
  QTimer FSignInTimer;
  bool FConnectedNow = false;  // the current worker gave its connected notification
  // Encoded requests held back during a dispatch, for the stream FOutStream;
  // they are held only while the event loop is still at FHoldLoopLevel, the
  // level the dispatch began at (-1: none), so a nested loop never waits on them.
  std::string FOutBuf;
  std::shared_ptr<TPacketStream> FOutStream;
  int FHoldLoopLevel = -1;
  bool HoldingSends() const;
};
