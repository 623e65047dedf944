#pragma once
// TPacketReader: assembles whole packets out of the bytes a connection
// delivers, in whatever chunks they come. Complete packets (header and
// body) go to an output buffer back to back; only the packet in progress
// stays inside the reader, so it never holds more than one header and a
// body of at most MaxBodyLen.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "proto/packet.h"

class TPacketReader {
 public:
  explicit TPacketReader(uint32_t MaxBodyLen);

  // Appends every packet that Bytes completes to Out. False when a header
  // announces a body above the bound: nothing of that packet is kept, and the
  // stream cannot be trusted any more.
  bool Feed(std::string_view Bytes, std::string& Out);

  // A packet has begun and is not complete yet.
  bool InPacket() const { return !FPartial.empty(); }
  // DataLen of the refused header, after Feed returned false.
  uint32_t RefusedLen() const { return FRefusedLen; }

 private:
  bool TakeHeader(uint32_t DataLen);

  uint32_t FMaxBodyLen;
  std::string FPartial;  // the packet in progress
  size_t FNeed = 0;      // its whole size once its header is in; 0 before
  uint32_t FRefusedLen = 0;
};

// Walks a buffer of whole packets as TPacketReader writes them.
class TPacketCursor {
 public:
  explicit TPacketCursor(std::string_view Packets) : FRest(Packets) {}
  // False at the end. Body is exactly DataLen bytes inside the buffer.
  bool Next(TPacketHeader& Header, std::string_view& Body);

 private:
  std::string_view FRest;
};
