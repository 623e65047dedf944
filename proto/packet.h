#pragma once
// MRIM packet codec: the 44-byte header, UL/LPS body fields, and the thin
// send/receive helpers over a blocking socket. Bodies are std::string so that
// any byte, NUL included, travels unchanged.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Message type codes.
inline constexpr uint32_t mtHello = 0x1001;
inline constexpr uint32_t mtHelloAck = 0x1002;
inline constexpr uint32_t mtLoginAck = 0x1004;
inline constexpr uint32_t mtLoginRej = 0x1005;
inline constexpr uint32_t mtPing = 0x1006;
inline constexpr uint32_t mtMessage = 0x1008;
inline constexpr uint32_t mtMessageIn = 0x1009;
inline constexpr uint32_t mtUserStatus = 0x100F;
inline constexpr uint32_t mtMessageRecv = 0x1011;
inline constexpr uint32_t mtMessageStatus = 0x1012;
inline constexpr uint32_t mtLogout = 0x1013;
inline constexpr uint32_t mtConnectionParams = 0x1014;
inline constexpr uint32_t mtUserInfo = 0x1015;
inline constexpr uint32_t mtAddContactAck = 0x101A;
inline constexpr uint32_t mtModifyContactAck = 0x101C;
inline constexpr uint32_t mtChangeStatus = 0x1022;
inline constexpr uint32_t mtProfileInfo = 0x1028;
inline constexpr uint32_t mtProfileSearch = 0x1029;
inline constexpr uint32_t mtMailboxStatus = 0x1033;
inline constexpr uint32_t mtContactList = 0x1037;
inline constexpr uint32_t mtLogin = 0x1038;
inline constexpr uint32_t mtNewMail = 0x1048;

inline constexpr uint32_t kMagic = 0xDEADBEEF;
inline constexpr uint32_t kProtoVersion = 0x0001000D;
inline constexpr size_t kHeaderSize = 44;

// Default upper bound for a received DataLen; no peer can make us allocate more.
inline constexpr uint32_t kDefaultMaxBodyLen = 1024 * 1024;

// RecvBody's answer when DataLen exceeds the caller's bound: nothing was
// allocated or read, and the stream can no longer be trusted.
inline constexpr int32_t kBodyTooLarge = -2;

// Status wire values, indexed by TStatusClient's ordinal
// (OffLine, OnLine, Away, Invisible).
inline constexpr uint32_t kStatusWireValues[4] = {0, 1, 2, 0x80000003};

// The header as host-order numbers; its wire form is always little-endian.
struct TPacketHeader {
  uint32_t Magic = 0;
  uint32_t ProtoVersion = 0;
  uint32_t Seq = 0;
  uint32_t MsgType = 0;
  uint32_t DataLen = 0;
  uint32_t FromAddr = 0;  // octets in dotted order, first octet lowest byte
  uint32_t FromPort = 0;
  uint8_t Reserved[16] = {};
};

// Wire form of a header, and back. HeaderFromBytes needs kHeaderSize bytes.
void HeaderToBytes(const TPacketHeader& Header, uint8_t Out[kHeaderSize]);
TPacketHeader HeaderFromBytes(const uint8_t In[kHeaderSize]);

// Fills a header for sending with DataLen 0. Address is dotted IPv4 text,
// converted the way inet_addr does (an unparsable text gives 255.255.255.255).
void InitHeader(TPacketHeader& Header, uint32_t Seq, uint32_t MsgType, uint16_t Port,
                const std::string& Address);

void AppendUL(TPacketHeader& Header, std::string& Body, uint32_t Value);
void AppendLPS(TPacketHeader& Header, std::string& Body, std::string_view Text);

// Header and body as one byte string, as SendPacket writes them.
std::string EncodePacket(const TPacketHeader& Header, const std::string& Body);

// Whole-buffer socket helpers; a short count is the only sign of failure.
// Socket -1 makes no call and returns 0.
int32_t SendAll(int Socket, const void* Bytes, int32_t Count);
int32_t RecvAll(int Socket, void* Buffer, int32_t Count);

int32_t SendPacket(int Socket, const TPacketHeader& Header, const std::string& Body);
int32_t RecvHeader(int Socket, TPacketHeader& Header);

// Returns -1 for DataLen 0 (Body untouched), kBodyTooLarge when DataLen is
// above MaxBodyLen (Body untouched), else the bytes received into a Body of
// exactly DataLen bytes.
int32_t RecvBody(int Socket, const TPacketHeader& Header, std::string& Body,
                 uint32_t MaxBodyLen = kDefaultMaxBodyLen);

// Field readers bounded by DataLen (and by the body's real size). A field that
// does not fit reads as 0 / empty; Whole tells whether it was read whole.
uint32_t ReadUL(const TPacketHeader& Header, std::string_view Body, uint32_t& Cursor,
                bool* Whole = nullptr);
bool ReadLPS(const TPacketHeader& Header, std::string_view Body, uint32_t& Cursor,
             std::string& Text);
