#include "proto/packet.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

inline void PutLE(uint8_t* P, uint32_t V) {
  P[0] = static_cast<uint8_t>(V);
  P[1] = static_cast<uint8_t>(V >> 8);
  P[2] = static_cast<uint8_t>(V >> 16);
  P[3] = static_cast<uint8_t>(V >> 24);
}

inline uint32_t GetLE(const uint8_t* P) {
  return static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 |
         static_cast<uint32_t>(P[2]) << 16 | static_cast<uint32_t>(P[3]) << 24;
}

// The part of the body the readers may look at: DataLen bytes, or fewer when
// the body block came up short.
inline uint32_t Limit(const TPacketHeader& Header, std::string_view Body) {
  return Body.size() < Header.DataLen ? static_cast<uint32_t>(Body.size()) : Header.DataLen;
}

}  // namespace

void HeaderToBytes(const TPacketHeader& Header, uint8_t Out[kHeaderSize]) {
  PutLE(Out + 0, Header.Magic);
  PutLE(Out + 4, Header.ProtoVersion);
  PutLE(Out + 8, Header.Seq);
  PutLE(Out + 12, Header.MsgType);
  PutLE(Out + 16, Header.DataLen);
  PutLE(Out + 20, Header.FromAddr);
  PutLE(Out + 24, Header.FromPort);
  std::memcpy(Out + 28, Header.Reserved, sizeof Header.Reserved);
}

TPacketHeader HeaderFromBytes(const uint8_t In[kHeaderSize]) {
  TPacketHeader H;
  H.Magic = GetLE(In + 0);
  H.ProtoVersion = GetLE(In + 4);
  H.Seq = GetLE(In + 8);
  H.MsgType = GetLE(In + 12);
  H.DataLen = GetLE(In + 16);
  H.FromAddr = GetLE(In + 20);
  H.FromPort = GetLE(In + 24);
  std::memcpy(H.Reserved, In + 28, sizeof H.Reserved);
  return H;
}

void InitHeader(TPacketHeader& Header, uint32_t Seq, uint32_t MsgType, uint16_t Port,
                const std::string& Address) {
  Header = TPacketHeader{};
  Header.Magic = kMagic;
  Header.ProtoVersion = kProtoVersion;
  Header.Seq = Seq;
  Header.MsgType = MsgType;
  // inet_addr yields network order, i.e. the octets in dotted order in memory;
  // read those bytes as little-endian so the first octet lands at offset 20.
  const in_addr_t A = inet_addr(Address.c_str());
  uint8_t Octets[4];
  std::memcpy(Octets, &A, 4);
  Header.FromAddr = GetLE(Octets);
  Header.FromPort = Port;
}

namespace {

// The first field of a packet starts a new body. Room for a typical chat
// packet is taken at once, so building one costs a single allocation.
inline void StartBody(const TPacketHeader& Header, std::string& Body) {
  if (Header.DataLen != 0) return;
  Body.clear();
  Body.reserve(256);
}

}  // namespace

void AppendUL(TPacketHeader& Header, std::string& Body, uint32_t Value) {
  StartBody(Header, Body);
  uint8_t B[4];
  PutLE(B, Value);
  Body.append(reinterpret_cast<const char*>(B), 4);
  Header.DataLen += 4;
}

void AppendLPS(TPacketHeader& Header, std::string& Body, std::string_view Text) {
  StartBody(Header, Body);
  uint8_t B[4];
  PutLE(B, static_cast<uint32_t>(Text.size()));
  Body.append(reinterpret_cast<const char*>(B), 4);
  Body.append(Text);
  Header.DataLen += static_cast<uint32_t>(4 + Text.size());
}

std::string EncodePacket(const TPacketHeader& Header, const std::string& Body) {
  std::string Out;
  const size_t BodyLen = Header.DataLen > 0 ? std::min<size_t>(Header.DataLen, Body.size()) : 0;
  Out.reserve(kHeaderSize + BodyLen);
  uint8_t H[kHeaderSize];
  HeaderToBytes(Header, H);
  Out.append(reinterpret_cast<const char*>(H), kHeaderSize);
  Out.append(Body.data(), BodyLen);
  return Out;
}

int32_t SendAll(int Socket, const void* Bytes, int32_t Count) {
  // A negative count would turn into a huge length and read past the buffer.
  if (Socket == -1 || Count < 0) return 0;
  const char* P = static_cast<const char*>(Bytes);
  int32_t Total = 0;
  do {
    // MSG_NOSIGNAL: a peer that has gone away must not kill the process.
    const ssize_t N = send(Socket, P + Total, static_cast<size_t>(Count - Total), MSG_NOSIGNAL);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Total += static_cast<int32_t>(N);
  } while (Total != Count);
  return Total;
}

int32_t RecvAll(int Socket, void* Buffer, int32_t Count) {
  // A negative count would turn into a huge length and write past the buffer.
  if (Socket == -1 || Count < 0) return 0;
  char* P = static_cast<char*>(Buffer);
  int32_t Total = 0;
  do {
    const ssize_t N = recv(Socket, P + Total, static_cast<size_t>(Count - Total), 0);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Total += static_cast<int32_t>(N);
  } while (Total != Count);
  return Total;
}

int32_t SendPacket(int Socket, const TPacketHeader& Header, const std::string& Body) {
  if (Header.DataLen > 0 && !Body.empty() && Socket != -1) {
    // One write for header and body: one segment on the wire, one syscall.
    const std::string Wire = EncodePacket(Header, Body);
    return SendAll(Socket, Wire.data(), static_cast<int32_t>(Wire.size()));
  }
  uint8_t H[kHeaderSize];
  HeaderToBytes(Header, H);
  return SendAll(Socket, H, static_cast<int32_t>(kHeaderSize));
}

int32_t RecvHeader(int Socket, TPacketHeader& Header) {
  uint8_t H[kHeaderSize];
  const int32_t N = RecvAll(Socket, H, static_cast<int32_t>(kHeaderSize));
  if (N == static_cast<int32_t>(kHeaderSize)) Header = HeaderFromBytes(H);
  return N;
}

int32_t RecvBody(int Socket, const TPacketHeader& Header, std::string& Body, uint32_t MaxBodyLen) {
  if (Header.DataLen == 0) return -1;
  // Counts are signed 32-bit, so no bound may let a body reach 2^31 bytes.
  if (Header.DataLen > MaxBodyLen || Header.DataLen > static_cast<uint32_t>(INT32_MAX))
    return kBodyTooLarge;
  Body.assign(Header.DataLen, '\0');
  return RecvAll(Socket, Body.data(), static_cast<int32_t>(Header.DataLen));
}

uint32_t ReadUL(const TPacketHeader& Header, std::string_view Body, uint32_t& Cursor, bool* Whole) {
  const uint32_t End = Limit(Header, Body);
  // Compare without wrap-around: Cursor may be anywhere up to End.
  if (Cursor > End || End - Cursor < 4) {
    if (Whole) *Whole = false;
    return 0;
  }
  const uint32_t V = GetLE(reinterpret_cast<const uint8_t*>(Body.data()) + Cursor);
  Cursor += 4;
  if (Whole) *Whole = true;
  return V;
}

bool ReadLPS(const TPacketHeader& Header, std::string_view Body, uint32_t& Cursor,
             std::string& Text) {
  bool Whole = false;
  const uint32_t N = ReadUL(Header, Body, Cursor, &Whole);
  if (!Whole) {
    Text.clear();
    return false;
  }
  if (N == 0) {
    Text.clear();
    return true;
  }
  const uint32_t End = Limit(Header, Body);
  if (Cursor > End || End - Cursor < N) {
    Text.clear();
    return false;
  }
  Text.assign(Body.data() + Cursor, N);
  Cursor += N;
  return true;
}
