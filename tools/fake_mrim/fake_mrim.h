#pragma once
// Scripted stand-ins for the MRIM redirect and main servers, over real
// loopback TCP sockets. Each server listens on 127.0.0.1 at an ephemeral port
// and runs its own threads; nothing here uses the Qt event loop, so a test's
// main thread stays free to spin it. Every "wait" method spins the Qt event
// loop (WaitUntil) while it waits, so client notifications keep flowing.
//
// Bodies and packets are std::string: any byte, NUL included, travels as is.
// Texts are passed as raw Windows-1251 bytes; no conversion happens here.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "proto/packet.h"

using TFakeClock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// Body builders: each returns the body of one server-to-client packet.

// Header (Magic, ProtoVersion, Seq, MsgType, DataLen = Body size) + Body.
std::string BuildPacket(uint32_t MsgType, uint32_t Seq, const std::string& Body);

std::string HelloAckBody(uint32_t PingSeconds);
std::string LoginRejBody(std::string_view Reason);
std::string LogoutBody(uint32_t Reason);
std::string MessageInBody(uint32_t MsgId, uint32_t Flags, std::string_view From,
                          std::string_view Text, std::string_view Third = "");
std::string MessageStatusBody(uint32_t Status);
std::string UserStatusBody(uint32_t Status, std::string_view EMail);
std::string MailboxStatusBody(uint32_t Count);
std::string NewMailBody(std::string_view Sender, std::string_view Subject, uint32_t TimeStamp,
                        uint32_t MsgNum);
std::string ConnectionParamsBody(uint32_t PingSeconds);
std::string AddContactAckBody(uint32_t Status, uint32_t ContactId);
std::string ModifyContactAckBody(uint32_t Status);
// Pairs of LPS key, LPS value.
std::string UserInfoBody(const std::vector<std::pair<std::string, std::string>>& Pairs);
// Four ULs, then every name as an LPS, then every row's strings as LPSs (rows
// are written as given, whatever their length, so odd rows can be built).
std::string ProfileInfoBody(uint32_t Status, uint32_t FieldNum, uint32_t MaxRows,
                            uint32_t ServerTime, const std::vector<std::string>& Names,
                            const std::vector<std::vector<std::string>>& Rows);

// An extra entry field after the fixed ones: a UL (uint32_t) or an LPS (string).
// Pair them with matching mask letters ("u" / "s") to exercise skipping.
using TFakeField = std::variant<uint32_t, std::string>;

struct TFakeGroup {
  uint32_t Flags = 0;
  std::string Name;
  std::vector<TFakeField> Extra;  // written after Name
};

struct TFakeContact {
  uint32_t Flags = 0;  // contact flags (0x4 invisible, 0x8 visible, 0x10 ignore)
  uint32_t GroupId = 0;
  std::string EMail;
  std::string Nick;
  uint32_t Unused = 0;            // the fifth field, which clients skip
  uint32_t Status = 1;            // status wire value
  std::vector<TFakeField> Extra;  // written after Status
};

struct TFakeContactList {
  uint32_t Status = 0;  // 0: a list follows
  // GroupCount as written; unset means Groups.size(). Set it larger than the
  // groups given to build a list that breaks off inside the groups.
  std::optional<uint32_t> GroupCount;
  std::string GroupMask = "us";
  std::string ContactMask = "uussuu";
  std::vector<TFakeGroup> Groups;
  std::vector<TFakeContact> Contacts;
};

std::string ContactListBody(const TFakeContactList& List);
std::string ContactListBody(uint32_t Status, const std::vector<TFakeGroup>& Groups,
                            std::string_view GroupMask, std::string_view ContactMask,
                            const std::vector<TFakeContact>& Contacts);

// ---------------------------------------------------------------------------
// Packets the client sent, and small decoders for them.

struct TReceivedPacket {
  TPacketHeader Header;
  std::string Body;  // exactly Header.DataLen bytes
  TFakeClock::time_point ReceivedAt;
};

// Reads a received body field by field, in order, bounded by DataLen.
class TBodyReader {
 public:
  explicit TBodyReader(const TReceivedPacket& Packet);
  uint32_t UL();                   // 0 when no whole UL is left (then Ok() turns false)
  std::string LPS();               // "" when no whole LPS is left (then Ok() turns false)
  bool Ok() const { return FOk; }  // every field so far was read whole
  bool AtEnd() const;              // the cursor stands at DataLen

 private:
  TPacketHeader FHeader;
  std::string_view FBody;
  uint32_t FCursor = 0;
  bool FOk = true;
};

// mtLogin: LPS Mail, LPS PassWord, UL Status, LPS Agent ("onLine"), LPS Caption.
struct TLoginRequest {
  std::string Mail;
  std::string PassWord;
  uint32_t Status = 0;
  std::string Agent;
  std::string Caption;
};
// mtMessage: UL Flags, LPS To, LPS Text, LPS Tail (one space); Seq from the header.
struct TTextMessage {
  uint32_t Seq = 0;
  uint32_t Flags = 0;
  std::string To;
  std::string Text;
  std::string Tail;
};
// mtMessageRecv: LPS From, UL MsgId; HeaderSeq is the header's Seq.
struct TMessageReceipt {
  uint32_t HeaderSeq = 0;
  std::string From;
  uint32_t MsgId = 0;
};

// Each gives nullopt when the packet is of another type or a field is missing.
std::optional<TLoginRequest> DecodeLogin(const TReceivedPacket& Packet);
std::optional<TTextMessage> DecodeMessage(const TReceivedPacket& Packet);
std::optional<TMessageReceipt> DecodeMessageRecv(const TReceivedPacket& Packet);

// ---------------------------------------------------------------------------
// Redirect server: answers each connection according to its mode.

enum class TRedirectMode {
  Answer,          // send the answer, then close
  CloseSilently,   // close without sending anything
  NeverAnswer,     // keep the connection open, silent, until the server dies
  AnswerKeepOpen,  // send the answer, keep the connection open
};

class TFakeRedirectServer {
 public:
  // ListenPort 0 (what tests must use) picks an ephemeral port.
  explicit TFakeRedirectServer(std::string Answer = "", TRedirectMode Mode = TRedirectMode::Answer,
                               uint16_t ListenPort = 0);
  ~TFakeRedirectServer();  // closes every connection and joins promptly
  TFakeRedirectServer(const TFakeRedirectServer&) = delete;
  TFakeRedirectServer& operator=(const TFakeRedirectServer&) = delete;

  bool IsListening() const;  // false when the socket could not be bound
  uint16_t Port() const;

  // Thread-safe; they apply to connections accepted afterwards.
  void SetAnswer(std::string Bytes);
  void SetMode(TRedirectMode Mode);
  // Waits this long after accepting before it answers (or closes).
  void SetDelayMs(int DelayMs);
  // Answer "127.0.0.1:<MainPort>\n".
  void PointTo(uint16_t MainPort);

  int ConnectionCount() const;
  bool WaitForConnections(int Count, int TimeoutMs = 5000) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};

// ---------------------------------------------------------------------------
// Main server: serves one client connection at a time, sequentially, so a
// client may close and reconnect. Records every packet it receives and runs
// an optional script of automatic answers. Outgoing bytes go through a queue
// drained by a writer thread, so Send* never blocks the caller even when the
// client does not read.

struct TLoginScript {
  bool AcceptAny = false;  // accept every login, whatever Mail and PassWord
  std::string Mail;
  std::string PassWord;
  // Body of the mtContactList sent right after mtLoginAck; none when unset.
  std::optional<std::string> ContactList;
  std::string RejectReason = "Invalid login";  // LPS of mtLoginRej
};

class TFakeMainServer {
 public:
  // Bodies above MaxBodyLen make the server drop that connection.
  // ListenPort 0 (what tests must use) picks an ephemeral port.
  explicit TFakeMainServer(uint32_t MaxBodyLen = 4 * 1024 * 1024, uint16_t ListenPort = 0);
  ~TFakeMainServer();  // closes the client and joins all threads promptly
  TFakeMainServer(const TFakeMainServer&) = delete;
  TFakeMainServer& operator=(const TFakeMainServer&) = delete;

  bool IsListening() const;
  uint16_t Port() const;
  std::string Address() const;  // "127.0.0.1:<port>"

  // --- Script (thread-safe; applies to packets received afterwards). Answers
  // carry the Seq of the request they answer.
  // mtHello -> mtHelloAck(PingSeconds).
  void AutoHello(uint32_t PingSeconds);
  // mtLogin -> mtLoginAck then Script.ContactList (if any) on a match, else
  // mtLoginRej(Script.RejectReason).
  void AutoLogin(TLoginScript Script);
  void AutoLogin(std::string Mail, std::string PassWord,
                 std::optional<std::string> ContactList = std::nullopt,
                 std::string RejectReason = "Invalid login");
  // mtMessage -> mtMessageStatus(Status) with the message's Seq, when On.
  void AutoMessageStatus(bool On, uint32_t Status = 0);
  // Stops all automatic answers.
  void ClearScript();

  // --- Hooks, called on a server thread; keep them cheap and thread-safe.
  // For each mtMessage received, with its decoded recipient and text.
  void SetMessageCallback(std::function<void(const std::string& To, const std::string& Text)> F);
  // For every packet received (after it has been recorded).
  void SetPacketCallback(std::function<void(const TReceivedPacket&)> F);
  // On every client connect (true) and disconnect (false).
  void SetConnectionCallback(std::function<void(bool Connected)> F);
  // For each mtLogin the login script answered, with the decision.
  void SetLoginCallback(std::function<void(const TLoginRequest&, bool Accepted)> F);

  // --- What the client sent. Received packets are recorded in arrival order.
  // Returns the next not-yet-taken packet of that type and marks it taken.
  std::optional<TReceivedPacket> WaitForPacket(uint32_t MsgType, int TimeoutMs = 5000);
  // Takes up to Count packets of that type; fewer when the time runs out.
  std::vector<TReceivedPacket> WaitForPackets(uint32_t MsgType, size_t Count, int TimeoutMs = 5000);
  std::vector<TReceivedPacket> Packets() const;  // snapshot, taken ones included
  size_t ReceivedCount(uint32_t MsgType) const;  // counts even when not recording
  void Clear();                                  // forgets recorded packets and counts
  // Off: packets are counted (and hooks called) but not stored, for long runs.
  void SetRecording(bool On);

  int ConnectionCount() const;  // connections accepted so far
  bool IsClientConnected() const;
  // Waits until ConnectionCount() >= Count and a client is connected.
  bool WaitForConnection(int Count = 1, int TimeoutMs = 5000) const;
  // Waits until no client is connected.
  bool WaitForDisconnect(int TimeoutMs = 5000) const;

  // --- Sending to the current client. False when no client is connected.
  bool Send(uint32_t MsgType, uint32_t Seq, const std::string& Body);
  bool SendRaw(std::string Bytes);  // arbitrary bytes: truncated or hostile input
  // Waits until everything queued so far has been written to the socket.
  bool WaitUntilSent(int TimeoutMs = 5000) const;
  // Closes the current connection after the bytes queued before it are written.
  void CloseClient();
  // Stops (or resumes) reading from the client, so that its sends back up.
  void StopReading();
  void ResumeReading();

  // --- Push and measure. Queues Count mtMessageIn packets (MsgIds FirstMsgId,
  // FirstMsgId+1, ..., Seq = MsgId) written as fast as the socket takes them.
  // Returns false when no client is connected.
  bool SendMessages(size_t Count, std::string_view From, std::string_view Text,
                    uint32_t FirstMsgId = 1, uint32_t Flags = 0);
  size_t PushedCount() const;  // pushed messages written to the socket so far
  // Time each pushed message was written, in push order (cleared by Clear()).
  std::vector<TFakeClock::time_point> PushTimes() const;
  // Time each mtMessage from the client was received, in order (cleared by Clear()).
  std::vector<TFakeClock::time_point> MessageTimes() const;
  // Waits until ReceivedCount(mtMessage) >= Count.
  bool WaitForMessages(size_t Count, int TimeoutMs = 5000) const;

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
};
