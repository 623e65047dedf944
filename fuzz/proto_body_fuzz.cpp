// Arbitrary bytes as a received packet: a header (when 44 bytes are there)
// and a body, walked with the field readers as a small opcode stream says.
// Input layout: [control] [opcode count n] [n opcodes] [header] [body].
// Control bit 0: take DataLen from the header bytes instead of the real body
// length, so bodies shorter and longer than DataLen are both exercised.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "proto/packet.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

uint32_t LE(const char* P) {
  const auto* B = reinterpret_cast<const uint8_t*>(P);
  return static_cast<uint32_t>(B[0]) | static_cast<uint32_t>(B[1]) << 8 |
         static_cast<uint32_t>(B[2]) << 16 | static_cast<uint32_t>(B[3]) << 24;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2) return 0;
  const bool DataLenFromBytes = (Data[0] & 1) != 0;
  size_t Pos = 2;
  const size_t OpCount = std::min<size_t>(Data[1], Size - Pos);
  const uint8_t* Ops = Data + Pos;
  Pos += OpCount;

  TPacketHeader Header;
  if (Size - Pos >= kHeaderSize) {
    Header = HeaderFromBytes(Data + Pos);
    uint8_t Again[kHeaderSize];
    HeaderToBytes(Header, Again);
    Check(std::memcmp(Again, Data + Pos, kHeaderSize) == 0);
    Pos += kHeaderSize;
  }
  const size_t BodyLen = std::min<size_t>(Size - Pos, 1 << 20);
  if (!DataLenFromBytes) Header.DataLen = static_cast<uint32_t>(BodyLen);

  // An exact-size heap copy, so any read past the block is caught.
  std::unique_ptr<char[]> Block(new char[BodyLen == 0 ? 1 : BodyLen]);
  if (BodyLen > 0) std::memcpy(Block.get(), Data + Pos, BodyLen);
  const std::string_view Body(Block.get(), BodyLen);
  const uint64_t Limit = std::min<uint64_t>(Header.DataLen, BodyLen);

  uint32_t Cursor = 0;
  std::string Text = "stale";
  // Fields read whole in order from 0, built again with the encoder.
  TPacketHeader Rebuilt;
  std::string RebuiltBody;
  bool Contiguous = true;

  for (size_t I = 0; I < OpCount; ++I) {
    const uint8_t Op = Ops[I];
    const uint32_t Before = Cursor;
    switch (Op & 3) {
      case 0:
      case 1: {
        bool Whole = false;
        const uint32_t V = ReadUL(Header, Body, Cursor, (Op & 3) == 0 ? &Whole : nullptr);
        const bool Fits = uint64_t{Before} + 4 <= Limit;
        if ((Op & 3) == 0) Check(Whole == Fits);
        if (Fits) {
          Check(Cursor == Before + 4);
          Check(V == LE(Body.data() + Before));
          AppendUL(Rebuilt, RebuiltBody, V);
        } else {
          Check(Cursor == Before && V == 0);
          Contiguous = false;
        }
        break;
      }
      case 2: {
        const bool Ok = ReadLPS(Header, Body, Cursor, Text);
        if (uint64_t{Before} + 4 > Limit) {
          Check(!Ok && Text.empty() && Cursor == Before);
          Contiguous = false;
          break;
        }
        const uint32_t N = LE(Body.data() + Before);
        const bool Fits = uint64_t{Before} + 4 + N <= Limit;
        Check(Ok == Fits);
        if (Fits) {
          Check(Cursor == Before + 4 + N && Text.size() == N);
          Check(Text.compare(0, N, Body.data() + Before + 4, N) == 0);
          AppendLPS(Rebuilt, RebuiltBody, Text);
        } else {
          // The length field is consumed, the text is not.
          Check(Text.empty() && Cursor == Before + 4);
          Contiguous = false;
        }
        break;
      }
      default:
        // Jumps, also to cursors near 2^32 where naive bounds wrap round.
        Cursor = (Op & 4) != 0 ? 0xFFFFFFFFu - (Op >> 3) : Cursor + (Op >> 3);
        Contiguous = false;
        continue;
    }
    // A read never moves the cursor beyond the readable part of the body.
    if (Cursor != Before) Check(Cursor <= Limit);
  }

  if (Contiguous) {
    Check(Rebuilt.DataLen == Cursor && RebuiltBody.size() == Cursor);
    Check(RebuiltBody.compare(0, Cursor, Body.data(), Cursor) == 0);
  }
  const std::string Wire = EncodePacket(Header, std::string(Body));
  Check(Wire.size() == kHeaderSize + Limit);
  return 0;
}
