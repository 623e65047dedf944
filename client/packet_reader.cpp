/*
 * Cuts a byte stream into packets by the length field in each header. Feed copies packets lying
 * whole in a chunk straight to the output and parks a cut one in FPartial, which later chunks must
 * fill first. Both paths check the length before storing any body byte, and Next walks the
 * resulting buffer.
 */
#include "client/packet_reader.h"

#include <algorithm>

namespace {

// DataLen sits at bytes 16..19 of the header, little-endian.
uint32_t DataLenOf(const char* Header) {
  const auto* P = reinterpret_cast<const uint8_t*>(Header) + 16;
  return static_cast<uint32_t>(P[0]) | static_cast<uint32_t>(P[1]) << 8 |
         static_cast<uint32_t>(P[2]) << 16 | static_cast<uint32_t>(P[3]) << 24;
}

// A buffer grown for one large packet is not kept for the small ones after it.
constexpr size_t kKeptCapacity = size_t{64} * 1024;

}  // namespace

// The cap keeps header plus body from wrapping even a 32-bit size_t.
TPacketReader::TPacketReader(uint32_t MaxBodyLen)
    : FMaxBodyLen(std::min<uint32_t>(MaxBodyLen, 0x7FFFFFFFu)) {}

bool TPacketReader::TakeHeader(uint32_t DataLen) {
  if (DataLen > FMaxBodyLen) {
    FRefusedLen = DataLen;
    FPartial.clear();
    FNeed = 0;
    return false;
  }
  FNeed = kHeaderSize + DataLen;
  return true;
}

bool TPacketReader::Feed(std::string_view Bytes, std::string& Out) {
  while (!Bytes.empty()) {
    if (FPartial.empty()) {
      // Whole packets straight from the chunk, without a stop in FPartial.
      while (Bytes.size() >= kHeaderSize) {
        const uint32_t DataLen = DataLenOf(Bytes.data());
        if (!TakeHeader(DataLen)) return false;
        // The cut packet moves to FPartial below: with 4 of 10 body bytes here, the next Feed
        // takes at most 6 to finish it.
        if (Bytes.size() < FNeed) break;
        Out.append(Bytes.data(), FNeed);
        Bytes.remove_prefix(FNeed);
        FNeed = 0;
      }
      if (Bytes.empty()) return true;
    }
    if (FPartial.size() < kHeaderSize) {
      const size_t Take = std::min(Bytes.size(), kHeaderSize - FPartial.size());
      FPartial.append(Bytes.data(), Take);
      Bytes.remove_prefix(Take);
      if (FPartial.size() < kHeaderSize) return true;
      if (!TakeHeader(DataLenOf(FPartial.data()))) return false;
    }
    const size_t Take = std::min(Bytes.size(), FNeed - FPartial.size());
    FPartial.append(Bytes.data(), Take);
    Bytes.remove_prefix(Take);
    // A header with DataLen 0 passes here with Take 0, so it goes out without waiting for another
    // chunk.
    if (FPartial.size() < FNeed) return true;
    Out.append(FPartial);
    FPartial.clear();
    FNeed = 0;
    if (FPartial.capacity() > kKeptCapacity) std::string().swap(FPartial);
  }
  return true;
}

bool TPacketCursor::Next(TPacketHeader& Header, std::string_view& Body) {
  if (FRest.size() < kHeaderSize) return false;
  Header = HeaderFromBytes(reinterpret_cast<const uint8_t*>(FRest.data()));
  // Clamped so that a truncated buffer gives a shorter Body and ends the walk.
  const size_t Len = std::min<size_t>(Header.DataLen, FRest.size() - kHeaderSize);
  Body = FRest.substr(kHeaderSize, Len);
  FRest.remove_prefix(kHeaderSize + Len);
  return true;
}
