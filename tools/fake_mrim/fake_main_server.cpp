// The main-server stand-in. One thread accepts and reads connections one after
// another; each connection gets a writer thread that drains the outgoing
// queue, so neither a slow client nor a test that sends can block the other.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "tools/fake_mrim/fake_mrim.h"
#include "tools/fake_mrim/loopback_socket.h"
#include "tools/fake_mrim/wait_until.h"

namespace {

// How long a blocked call may go without looking at the stop flags.
constexpr int kPollSliceMs = 20;
// Consecutive queued packets are written in one call up to this size.
constexpr size_t kWriteBatch = size_t{64} * 1024;

// Bytes of a Close item are not written. {Bytes} alone makes an ordinary reply, {Bytes, false,
// true} a timed push.
struct TOutItem {
  std::string Bytes;
  bool Close = false;   // close the connection once this item is reached
  bool Pushed = false;  // one of SendMessages' packets: its write time is kept
};

}  // namespace

// FScriptMutex guards the answers and hooks, FMutex the records, FOutMutex the outgoing queue. No
// method here holds two of these locks at once, which rules out a lock-order deadlock; keep it so.
// A received packet goes from ReadLoop to Handle, whose replies pass through Enqueue to WriteLoop.
struct TFakeMainServer::TImpl {
  int FListen = -1;
  uint16_t FPort = 0;
  uint32_t FMaxBodyLen = 0;
  std::atomic<bool> FStop{false};
  std::atomic<bool> FReadingStopped{false};
  std::mutex FReadMutex;
  std::atomic<bool> FConnected{false};
  std::atomic<int> FConnections{0};
  std::thread FServeThread;

  // Script and hooks.
  mutable std::mutex FScriptMutex;
  // An unset answer means that packets of that kind are recorded but get no automatic reply.
  std::optional<uint32_t> FHelloPing;
  std::optional<TLoginScript> FLogin;
  std::optional<uint32_t> FMessageStatus;
  // The hooks run on the serving thread without a lock held, so they may send or change the
  // script; while one blocks, nothing more is read.
  std::function<void(const std::string&, const std::string&)> FOnMessage;
  std::function<void(const TReceivedPacket&)> FOnPacket;
  std::function<void(bool)> FOnConnection;
  std::function<void(const TLoginRequest&, bool)> FOnLogin;

  // What was received and pushed.
  mutable std::mutex FMutex;
  bool FRecording = true;
  std::vector<TReceivedPacket> FPackets;
  // Parallel to FPackets: the same index tells whether a wait has already handed that packet out.
  std::vector<bool> FTaken;
  std::map<uint32_t, size_t> FCounts;
  std::vector<TFakeClock::time_point> FPushTimes;
  std::vector<TFakeClock::time_point> FMessageTimes;
  std::atomic<size_t> FMessageCount{0};

  // Outgoing queue of the current connection.
  mutable std::mutex FOutMutex;
  std::condition_variable FOutCv;
  std::deque<TOutItem> FOut;
  // Without this, AllSent would report success as soon as the writer had moved the queue into its
  // batch.
  size_t FInFlight = 0;        // items taken by the writer, not yet written
  bool FAcceptingOut = false;  // a connection is up to take them
  // Set by whichever of the two loops ends first, to make the other one stop.
  std::atomic<bool> FConnDead{false};

  // A second client waits in the listen backlog until the current one is gone. The accept times
  // out each slice so that FStop is seen.
  void Serve() {
    while (!FStop.load()) {
      int Client = AcceptWithin(FListen, kPollSliceMs);
      if (Client < 0) continue;
      RunConnection(Client);
    }
  }

  void RunConnection(int Client) {
    // A value left from the previous connection would end both loops at once.
    FConnDead.store(false);
    {
      // The queue opens before FConnected is set, so a test that has waited for the connection can
      // send right away.
      std::lock_guard Lock(FOutMutex);
      FOut.clear();
      FInFlight = 0;
      FAcceptingOut = true;
    }
    FConnections.fetch_add(1);
    FConnected.store(true);
    std::thread Writer([this, Client] { WriteLoop(Client); });
    // Runs before the first read, so whatever this hook sends goes out ahead of any automatic
    // reply.
    if (auto Hook = Copy(FOnConnection)) Hook(true);

    ReadLoop(Client);

    FConnDead.store(true);
    {
      // FConnDead is set before this lock is taken, so the writer either sees it in its wait
      // condition or is already waiting for the notify below; the wake-up cannot be lost.
      std::lock_guard Lock(FOutMutex);
      FAcceptingOut = false;
      FOut.clear();
    }
    FOutCv.notify_all();
    // The writer must be gone before the socket closes, or it could write to a descriptor number
    // that has been reused.
    Writer.join();
    CloseSocket(Client);
    FConnected.store(false);
    if (auto Hook = Copy(FOnConnection)) Hook(false);
  }

  // Returns a copy so that the caller runs the hook unlocked; a hook that calls a setter would
  // otherwise deadlock on FScriptMutex. A hook replaced while it runs still finishes.
  template <typename F>
  F Copy(const F& Hook) const {
    std::lock_guard Lock(FScriptMutex);
    return Hook;
  }

  // TCP keeps no packet borders, so Buffer collects chunks until a whole packet is there. Any
  // return ends the connection, and an incomplete packet is dropped with it.
  void ReadLoop(int Client) {
    std::string Buffer;
    char Chunk[64 * 1024];
    while (!FStop.load() && !FConnDead.load()) {
      if (FReadingStopped.load()) {
        // Only notice a client that went away; its data stays unread.
        pollfd P{Client, POLLRDHUP, 0};
        if (::poll(&P, 1, kPollSliceMs) > 0) return;
        continue;
      }
      if (!PollReadable(Client, kPollSliceMs)) continue;
      ssize_t N;
      {
        // Once StopReading() has returned, nothing more is taken off the socket.
        std::lock_guard Lock(FReadMutex);
        if (FReadingStopped.load()) continue;
        N = ::recv(Client, Chunk, sizeof Chunk, MSG_DONTWAIT);
      }
      if (N == 0) return;
      if (N < 0) {
        // Readiness may have passed by the time of the call, and a signal may interrupt it;
        // neither means the connection is broken.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
        return;
      }
      Buffer.append(Chunk, static_cast<size_t>(N));
      size_t Offset = 0;
      // With a body of 10 and 5 bytes of the next packet behind it, one packet is handled, Offset
      // moves to the header size plus 10, and the 5 bytes stay for the next chunk.
      while (Buffer.size() - Offset >= kHeaderSize) {
        TPacketHeader Header =
            HeaderFromBytes(reinterpret_cast<const uint8_t*>(Buffer.data() + Offset));
        if (Header.DataLen > FMaxBodyLen) return;  // no stream to trust after this
        // The loop condition guarantees a full header, so this unsigned subtraction cannot wrap.
        if (Buffer.size() - Offset - kHeaderSize < Header.DataLen) break;
        TReceivedPacket Packet;
        Packet.Header = Header;
        Packet.Body = Buffer.substr(Offset + kHeaderSize, Header.DataLen);
        Packet.ReceivedAt = TFakeClock::now();
        Offset += kHeaderSize + Header.DataLen;
        Handle(Packet);
      }
      Buffer.erase(0, Offset);
    }
  }

  // Records first, then replies, so a client that has seen the reply is already counted. The
  // packet hook comes last, after the replies are queued.
  void Handle(const TReceivedPacket& Packet) {
    const uint32_t Type = Packet.Header.MsgType;
    {
      std::lock_guard Lock(FMutex);
      ++FCounts[Type];
      if (Type == mtMessage) FMessageTimes.push_back(Packet.ReceivedAt);
      if (FRecording) {
        FPackets.push_back(Packet);
        FTaken.push_back(false);
      }
    }
    // Raised after the time is stored, so a test that waited for this count finds the time as
    // well.
    if (Type == mtMessage) FMessageCount.fetch_add(1);

    std::optional<uint32_t> HelloPing, MessageStatus;
    std::optional<TLoginScript> Login;
    {
      // Copied so that replies are built without the lock; the login script, with its contact
      // list, is copied only for a login.
      std::lock_guard Lock(FScriptMutex);
      HelloPing = FHelloPing;
      MessageStatus = FMessageStatus;
      if (Type == mtLogin) Login = FLogin;
    }
    const uint32_t Seq = Packet.Header.Seq;
    if (Type == mtHello && HelloPing)
      Enqueue({BuildPacket(mtHelloAck, Seq, HelloAckBody(*HelloPing))});
    if (Type == mtLogin && Login) AnswerLogin(Packet, *Login);
    if (Type == mtMessage) {
      // A message that cannot be decoded still reaches the hook, as two empty strings. What the
      // hook sends here goes out before the status.
      if (auto Hook = Copy(FOnMessage)) {
        auto M = DecodeMessage(Packet);
        Hook(M ? M->To : std::string(), M ? M->Text : std::string());
      }
      if (MessageStatus)
        Enqueue({BuildPacket(mtMessageStatus, Seq, MessageStatusBody(*MessageStatus))});
    }
    if (auto Hook = Copy(FOnPacket)) Hook(Packet);
  }

  // A login that cannot be decoded is refused even with AcceptAny, and the hook then gets an empty
  // request. Replies carry the request's Seq.
  void AnswerLogin(const TReceivedPacket& Packet, const TLoginScript& Script) {
    auto Request = DecodeLogin(Packet);
    TLoginRequest Seen = Request.value_or(TLoginRequest{});
    bool Accepted = Request && (Script.AcceptAny || (Request->Mail == Script.Mail &&
                                                     Request->PassWord == Script.PassWord));
    const uint32_t Seq = Packet.Header.Seq;
    if (Accepted) {
      Enqueue({BuildPacket(mtLoginAck, Seq, std::string())});
      // An unset list sends no packet, while an empty one is sent with an empty body.
      if (Script.ContactList) Enqueue({BuildPacket(mtContactList, Seq, *Script.ContactList)});
    } else {
      Enqueue({BuildPacket(mtLoginRej, Seq, LoginRejBody(Script.RejectReason))});
    }
    if (auto Hook = Copy(FOnLogin)) Hook(Seen, Accepted);
  }

  // True means queued, not written. The check and the push share one lock, so no item slips in
  // after RunConnection has emptied the queue.
  bool Enqueue(TOutItem Item) {
    {
      std::lock_guard Lock(FOutMutex);
      if (!FAcceptingOut) return false;
      FOut.push_back(std::move(Item));
    }
    FOutCv.notify_all();
    return true;
  }

  void WriteLoop(int Client) {
    std::string Batch;
    std::vector<std::pair<size_t, bool>> Ends;  // end offset in Batch, pushed?
    while (true) {
      bool CloseAfter = false;
      {
        std::unique_lock Lock(FOutMutex);
        FOutCv.wait(Lock, [&] { return FStop.load() || FConnDead.load() || !FOut.empty(); });
        if (FStop.load() || FConnDead.load()) return;
        Batch.clear();
        Ends.clear();
        // The size is tested before an item is added: at 65535 bytes one more still joins, so a
        // packet above the limit goes out whole.
        while (!FOut.empty() && Batch.size() < kWriteBatch) {
          TOutItem& Item = FOut.front();
          // Ends the batch, so everything queued earlier is written before the close; later items
          // are discarded with the connection.
          if (Item.Close) {
            CloseAfter = true;
            FOut.pop_front();
            break;
          }
          Batch += Item.Bytes;
          Ends.emplace_back(Batch.size(), Item.Pushed);
          FOut.pop_front();
        }
        // Set under the lock that covered the pops, so AllSent never sees the gap between them.
        // Two packets and a close count as 3.
        FInFlight = Ends.size() + (CloseAfter ? 1 : 0);
      }
      // The failed batch stays in flight until the next connection starts, so WaitUntilSent does
      // not report it as sent.
      if (!WriteBatch(Client, Batch, Ends)) {
        FConnDead.store(true);
        return;
      }
      std::lock_guard Lock(FOutMutex);
      FInFlight = 0;
      // Only shut down here, as ReadLoop still uses the descriptor and RunConnection closes it.
      // The lock is held throughout, so AllSent turns true only after the shutdown.
      if (CloseAfter) {
        FConnDead.store(true);
        ::shutdown(Client, SHUT_RDWR);
        return;
      }
    }
  }

  // An item gets its time from the call that takes its last byte. With ends at 30 (reply) and 80
  // (push), a first send of 50 passes the reply, and the next 30 bytes stamp the push. An empty
  // batch, as for a lone close, succeeds at once.
  bool WriteBatch(int Client, std::string_view Batch,
                  const std::vector<std::pair<size_t, bool>>& Ends) {
    size_t Written = 0, Stamped = 0;
    while (Written < Batch.size()) {
      if (FStop.load() || FConnDead.load()) return false;
      long N = 0;
      {
        // The reading thread counts replies under the same lock, so a reply
        // is never counted before the push it answers (the client may answer
        // before send() returns); stamped before the call for the same reason.
        // The send does not wait, so the lock is held only for the copy.
        std::lock_guard Lock(FMutex);
        const auto Now = TFakeClock::now();
        N = SendSome(Client, Batch.substr(Written));
        if (N > 0) {
          Written += static_cast<size_t>(N);
          for (; Stamped < Ends.size() && Ends[Stamped].first <= Written; ++Stamped)
            if (Ends[Stamped].second) FPushTimes.push_back(Now);
        }
      }
      if (N < 0) return false;
      // Waits outside the lock, so the reader can go on recording while the client is slow.
      if (N == 0) PollWritable(Client, kPollSliceMs);
    }
    return true;
  }

  bool AllSent() const {
    std::lock_guard Lock(FOutMutex);
    return FOut.empty() && FInFlight == 0;
  }
};

TFakeMainServer::TFakeMainServer(uint32_t MaxBodyLen, uint16_t ListenPort)
    : FImpl(std::make_unique<TImpl>()) {
  FImpl->FPort = ListenPort;
  FImpl->FMaxBodyLen = MaxBodyLen;
  FImpl->FListen = ListenLoopback(FImpl->FPort);
  // Started last, since the thread reads the fields above without a lock. If listening failed
  // there is no thread, and every send returns false.
  if (FImpl->FListen >= 0) FImpl->FServeThread = std::thread([this] { FImpl->Serve(); });
}

// Must not run from a hook, as the serving thread would then join itself. The listening socket is
// closed only once no thread uses it.
TFakeMainServer::~TFakeMainServer() {
  FImpl->FStop.store(true);
  FImpl->FOutCv.notify_all();
  if (FImpl->FServeThread.joinable()) FImpl->FServeThread.join();
  CloseSocket(FImpl->FListen);
}

bool TFakeMainServer::IsListening() const {
  return FImpl->FListen >= 0;
}
uint16_t TFakeMainServer::Port() const {
  return FImpl->FPort;
}
std::string TFakeMainServer::Address() const {
  return "127.0.0.1:" + std::to_string(Port());
}

void TFakeMainServer::AutoHello(uint32_t PingSeconds) {
  std::lock_guard Lock(FImpl->FScriptMutex);
  FImpl->FHelloPing = PingSeconds;
}

// Replaces the whole login script; it applies from the next login packet on.
void TFakeMainServer::AutoLogin(TLoginScript Script) {
  std::lock_guard Lock(FImpl->FScriptMutex);
  FImpl->FLogin = std::move(Script);
}

void TFakeMainServer::AutoLogin(std::string Mail, std::string PassWord,
                                std::optional<std::string> ContactList, std::string RejectReason) {
  TLoginScript Script;
  Script.Mail = std::move(Mail);
  Script.PassWord = std::move(PassWord);
  Script.ContactList = std::move(ContactList);
  Script.RejectReason = std::move(RejectReason);
  AutoLogin(std::move(Script));
}

void TFakeMainServer::AutoMessageStatus(bool On, uint32_t Status) {
  std::lock_guard Lock(FImpl->FScriptMutex);
  FImpl->FMessageStatus = On ? std::optional<uint32_t>(Status) : std::nullopt;
}

// Removes the automatic answers but keeps the callbacks.
void TFakeMainServer::ClearScript() {
  std::lock_guard Lock(FImpl->FScriptMutex);
  FImpl->FHelloPing.reset();
  FImpl->FLogin.reset();
  FImpl->FMessageStatus.reset();
}

void TFakeMainServer::SetMessageCallback(
    std::function<void(const std::string& To, const std::string& Text)> F) {
  std::lock_guard Lock(FImpl->FScriptMutex);
  FImpl->FOnMessage = std::move(F);
}

void TFakeMainServer::SetPacketCallback(std::function<void(const TReceivedPacket&)> F) {
  std::lock_guard Lock(FImpl->FScriptMutex);
  FImpl->FOnPacket = std::move(F);
}

void TFakeMainServer::SetConnectionCallback(std::function<void(bool Connected)> F) {
  std::lock_guard Lock(FImpl->FScriptMutex);
  FImpl->FOnConnection = std::move(F);
}

void TFakeMainServer::SetLoginCallback(std::function<void(const TLoginRequest&, bool)> F) {
  std::lock_guard Lock(FImpl->FScriptMutex);
  FImpl->FOnLogin = std::move(F);
}

// Hands each recorded packet out once, oldest first, so repeated calls walk through packets of one
// type. Needs recording on; gives nullopt on timeout.
std::optional<TReceivedPacket> TFakeMainServer::WaitForPacket(uint32_t MsgType, int TimeoutMs) {
  std::optional<TReceivedPacket> Found;
  WaitUntil(
      [&] {
        std::lock_guard Lock(FImpl->FMutex);
        for (size_t I = 0; I < FImpl->FPackets.size(); ++I) {
          if (FImpl->FTaken[I] || FImpl->FPackets[I].Header.MsgType != MsgType) continue;
          FImpl->FTaken[I] = true;
          Found = FImpl->FPackets[I];
          return true;
        }
        return false;
      },
      TimeoutMs);
  return Found;
}

// On timeout returns what it has, and those packets stay taken: asked for 3 with 2 received, it
// gives 2 that later waits skip.
std::vector<TReceivedPacket> TFakeMainServer::WaitForPackets(uint32_t MsgType, size_t Count,
                                                             int TimeoutMs) {
  std::vector<TReceivedPacket> Found;
  WaitUntil(
      [&] {
        std::lock_guard Lock(FImpl->FMutex);
        for (size_t I = 0; I < FImpl->FPackets.size() && Found.size() < Count; ++I) {
          if (FImpl->FTaken[I] || FImpl->FPackets[I].Header.MsgType != MsgType) continue;
          FImpl->FTaken[I] = true;
          Found.push_back(FImpl->FPackets[I]);
        }
        return Found.size() >= Count;
      },
      TimeoutMs);
  return Found;
}

// Includes packets already taken by a wait.
std::vector<TReceivedPacket> TFakeMainServer::Packets() const {
  std::lock_guard Lock(FImpl->FMutex);
  return FImpl->FPackets;
}

size_t TFakeMainServer::ReceivedCount(uint32_t MsgType) const {
  std::lock_guard Lock(FImpl->FMutex);
  auto It = FImpl->FCounts.find(MsgType);
  return It == FImpl->FCounts.end() ? 0 : It->second;
}

// Both vectors must empty together to keep their indexes matched. The connection count and the
// outgoing queue are left alone.
void TFakeMainServer::Clear() {
  std::lock_guard Lock(FImpl->FMutex);
  FImpl->FPackets.clear();
  FImpl->FTaken.clear();
  FImpl->FCounts.clear();
  FImpl->FPushTimes.clear();
  FImpl->FMessageTimes.clear();
  FImpl->FMessageCount.store(0);
}

// Off stops only the storing of packets; counts and message times go on.
void TFakeMainServer::SetRecording(bool On) {
  std::lock_guard Lock(FImpl->FMutex);
  FImpl->FRecording = On;
}

int TFakeMainServer::ConnectionCount() const {
  return FImpl->FConnections.load();
}
bool TFakeMainServer::IsClientConnected() const {
  return FImpl->FConnected.load();
}

// Count is the total since the start, so 2 waits for a reconnect. A client must also be connected
// at that moment.
bool TFakeMainServer::WaitForConnection(int Count, int TimeoutMs) const {
  return WaitUntil([&] { return ConnectionCount() >= Count && IsClientConnected(); }, TimeoutMs);
}

bool TFakeMainServer::WaitForDisconnect(int TimeoutMs) const {
  return WaitUntil([&] { return !IsClientConnected(); }, TimeoutMs);
}

bool TFakeMainServer::Send(uint32_t MsgType, uint32_t Seq, const std::string& Body) {
  return FImpl->Enqueue({BuildPacket(MsgType, Seq, Body)});
}

// The bytes go out unchanged, so a test can send a broken packet or one split into parts.
bool TFakeMainServer::SendRaw(std::string Bytes) {
  return FImpl->Enqueue({std::move(Bytes)});
}

// Sent means handed to the socket, not read by the client.
bool TFakeMainServer::WaitUntilSent(int TimeoutMs) const {
  return WaitUntil([&] { return FImpl->AllSent(); }, TimeoutMs);
}

// Goes through the queue, so packets sent before it still leave first. Without a client it does
// nothing.
void TFakeMainServer::CloseClient() {
  TOutItem Item;
  Item.Close = true;
  FImpl->Enqueue(std::move(Item));
}

void TFakeMainServer::StopReading() {
  FImpl->FReadingStopped.store(true);
}
void TFakeMainServer::ResumeReading() {
  FImpl->FReadingStopped.store(false);
}

// Ids count up from FirstMsgId and serve as Seq too: 10 with Count 3 gives 10, 11 and 12. The
// packets are built before the lock and queued under it in one go, so nothing gets between them
// and either all are queued or none.
bool TFakeMainServer::SendMessages(size_t Count, std::string_view From, std::string_view Text,
                                   uint32_t FirstMsgId, uint32_t Flags) {
  std::vector<TOutItem> Items;
  Items.reserve(Count);
  for (size_t I = 0; I < Count; ++I) {
    const uint32_t MsgId = FirstMsgId + static_cast<uint32_t>(I);
    Items.push_back(
        {BuildPacket(mtMessageIn, MsgId, MessageInBody(MsgId, Flags, From, Text)), false, true});
  }
  {
    std::lock_guard Lock(FImpl->FOutMutex);
    if (!FImpl->FAcceptingOut) return false;
    for (auto& Item : Items) FImpl->FOut.push_back(std::move(Item));
  }
  FImpl->FOutCv.notify_all();
  return true;
}

// Counts only packets of SendMessages whose last byte the socket has taken.
size_t TFakeMainServer::PushedCount() const {
  std::lock_guard Lock(FImpl->FMutex);
  return FImpl->FPushTimes.size();
}

std::vector<TFakeClock::time_point> TFakeMainServer::PushTimes() const {
  std::lock_guard Lock(FImpl->FMutex);
  return FImpl->FPushTimes;
}

std::vector<TFakeClock::time_point> TFakeMainServer::MessageTimes() const {
  std::lock_guard Lock(FImpl->FMutex);
  return FImpl->FMessageTimes;
}

// Also counts messages received while recording is off.
bool TFakeMainServer::WaitForMessages(size_t Count, int TimeoutMs) const {
  return WaitUntil([&] { return FImpl->FMessageCount.load() >= Count; }, TimeoutMs);
}
