// The requests TMailClient sends to the main server: one packet each, written
// on the main connection from the main thread; none waits for an answer.

#include <QThread>

#include <algorithm>

#include "client/client_socket.h"
#include "client/mail_client.h"
#include "client/packet_stream.h"
#include "proto/address.h"
#include "proto/packet.h"

namespace {

uint32_t WireStatus(TStatusClient Status) {
  return kStatusWireValues[static_cast<int>(Status)];
}

// Held requests go out at once beyond this size, and a buffer grown larger
// is not kept between dispatches.
constexpr size_t kKeptOutCapacity = size_t{64} * 1024;

// The bytes SendPacket would write for this packet.
void AppendPacket(std::string& Out, const TPacketHeader& Header, const std::string& Body) {
  uint8_t H[kHeaderSize];
  HeaderToBytes(Header, H);
  Out.append(reinterpret_cast<const char*>(H), kHeaderSize);
  if (Header.DataLen > 0) Out.append(Body.data(), std::min<size_t>(Header.DataLen, Body.size()));
}

}  // namespace

bool TMailClient::BeginRequest(TPacketHeader& Header, uint32_t Seq, uint32_t MsgType) const {
  if (!IsConnected()) return false;
  // FromPort is the server's port, as the server expects.
  InitHeader(Header, Seq, MsgType, FSocket->FRemotePort, FSocket->FLocalAddr);
  return true;
}

bool TMailClient::HoldingSends() const {
  return FHoldLoopLevel >= 0 && QThread::currentThread()->loopLevel() == FHoldLoopLevel;
}

void TMailClient::FlushSends() {
  if (FOutBuf.empty()) return;
  if (OnBeforeSend) OnBeforeSend(this);
  // Queued whole on the stream, which never lets the main thread wait; a
  // worker that has closed its socket meanwhile gets nothing, as a request would.
  FOutStream->Send(FOutBuf);
  FOutBuf.clear();
  if (FOutBuf.capacity() > kKeptOutCapacity) std::string().swap(FOutBuf);
}

void TMailClient::WriteRequest(const TPacketHeader& Header, const std::string& Body) {
  // Requests go out in the order they were made, each on its own connection.
  if (FOutStream != FStream) {
    FlushSends();
    FOutStream = FStream;
  }
  // Large packets go out without waiting for company; this also keeps one
  // write's count well inside its signed 32-bit range.
  if (FOutBuf.size() + kHeaderSize + Body.size() > kKeptOutCapacity) FlushSends();
  AppendPacket(FOutBuf, Header, Body);
  if (!HoldingSends() || FOutBuf.size() > kKeptOutCapacity) FlushSends();
}

void TMailClient::SendHello() {
  TPacketHeader H;
  if (!BeginRequest(H, FSeq, mtHello)) return;
  WriteRequest(H, std::string());
  ++FSeq;
}

void TMailClient::SendLogin() {
  TPacketHeader H;
  if (!BeginRequest(H, FSeq, mtLogin)) return;
  std::string Body;
  AppendLPS(H, Body, Mail);
  AppendLPS(H, Body, PassWord);
  AppendUL(H, Body, WireStatus(FStatus));
  AppendLPS(H, Body, "onLine");
  AppendLPS(H, Body, Caption);
  WriteRequest(H, Body);
  ++FSeq;
}

void TMailClient::SendPing() {
  TPacketHeader H;
  if (!BeginRequest(H, FSeq, mtPing)) return;
  WriteRequest(H, std::string());
  ++FSeq;
  Raise(OnPing, &TMailClient::AfterPing, this);
}

void TMailClient::SendStatusChange() {
  TPacketHeader H;
  if (!BeginRequest(H, FSeq, mtChangeStatus)) return;
  std::string Body;
  AppendUL(H, Body, WireStatus(FStatus));
  WriteRequest(H, Body);
  ++FSeq;
}

void TMailClient::SendTextMessage(const std::string& EMail, const std::string& Text) {
  if (!IsConnected()) return;
  // Recorded before the write, under the Seq the packet carries, so that the
  // delivery status finds the recipient even if the server is quick.
  FSentList.Add(EMail, FSeq);
  TPacketHeader H;
  BeginRequest(H, FSeq, mtMessage);
  std::string Body;
  Body.reserve(4 + 4 + EMail.size() + 4 + Text.size() + 5);
  AppendUL(H, Body, 0);
  AppendLPS(H, Body, EMail);
  AppendLPS(H, Body, Text);
  AppendLPS(H, Body, " ");
  WriteRequest(H, Body);
  ++FSeq;
}

void TMailClient::SendMessageRecv(const std::string& From, uint32_t MsgID) {
  TPacketHeader H;
  // The receipt carries the message's id as its Seq and leaves FSeq alone.
  if (!BeginRequest(H, MsgID, mtMessageRecv)) return;
  std::string Body;
  Body.reserve(4 + From.size() + 4);
  AppendLPS(H, Body, From);
  AppendUL(H, Body, MsgID);
  WriteRequest(H, Body);
}

void TMailClient::SearchUser(const std::string& EMail, bool Key9) {
  if (!IsConnected()) return;
  std::string User, Domain;
  if (!SplitEmail(EMail, User, Domain)) return;
  TPacketHeader H;
  BeginRequest(H, FSeq, mtProfileSearch);
  std::string Body;
  AppendUL(H, Body, 0);
  AppendLPS(H, Body, User);
  AppendUL(H, Body, 1);
  AppendLPS(H, Body, Domain);
  if (Key9) AppendUL(H, Body, 9);
  WriteRequest(H, Body);
  ++FSeq;
}
