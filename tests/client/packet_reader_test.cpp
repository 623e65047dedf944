// The main connection's packet reader: whole packets out, whatever the
// chunks; a body over the bound refused at its header.
#include "client/packet_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/fake_mrim/fake_mrim.h"

namespace {

// Splits a run of whole packets into "type:body" strings, so that results can be compared without
// looking at headers.
std::vector<std::string> Walk(const std::string& Packets) {
  std::vector<std::string> Out;
  TPacketCursor Cursor(Packets);
  TPacketHeader H;
  std::string_view Body;
  while (Cursor.Next(H, Body)) Out.push_back(std::to_string(H.MsgType) + ":" + std::string(Body));
  return Out;
}

TEST(PacketReader, SameWholePacketsForEveryChunkSize) {
  const std::string Stream = BuildPacket(mtMessageIn, 1, "hello") + BuildPacket(mtHelloAck, 2, "") +
                             BuildPacket(mtUserInfo, 3, std::string(300, 'x'));
  const std::vector<std::string> Expected = {
      std::to_string(mtMessageIn) + ":hello", std::to_string(mtHelloAck) + ":",
      std::to_string(mtUserInfo) + ":" + std::string(300, 'x')};
  // The sizes sit on the edges: 44 ends with the first header, 49 with the first packet (44 and
  // the five letters of "hello"), and 50 reaches one byte into the second.
  for (size_t Chunk : {size_t{1}, size_t{7}, size_t{44}, size_t{49}, size_t{50}, Stream.size()}) {
    SCOPED_TRACE(Chunk);
    TPacketReader Reader(1024);
    // Feed appends to this string and does not replace it, so it collects the packets of all
    // chunks.
    std::string Out;
    for (size_t Pos = 0; Pos < Stream.size(); Pos += Chunk) {
      ASSERT_TRUE(Reader.Feed(std::string_view(Stream).substr(Pos, Chunk), Out));
      // Only whole packets are ever handed over.
      EXPECT_EQ(Out, Stream.substr(0, Out.size()));
    }
    EXPECT_EQ(Walk(Out), Expected);
    EXPECT_FALSE(Reader.InPacket());
  }
}

TEST(PacketReader, KeepsThePacketInProgressAndRefusesABodyOverTheBound) {
  TPacketReader Reader(100);
  std::string Out;
  const std::string First = BuildPacket(mtMessageIn, 1, "a");
  ASSERT_TRUE(Reader.Feed(First.substr(0, 30), Out));
  EXPECT_TRUE(Reader.InPacket());
  EXPECT_TRUE(Out.empty());
  ASSERT_TRUE(Reader.Feed(First.substr(30), Out));
  EXPECT_EQ(Out, First);

  // The bound applies to the body alone and is inclusive: exactly 100 bytes still pass.
  const std::string AtBound = BuildPacket(mtUserInfo, 2, std::string(100, 'y'));
  ASSERT_TRUE(Reader.Feed(AtBound, Out));
  EXPECT_EQ(Out, First + AtBound);
  const std::string Over = BuildPacket(mtUserInfo, 3, std::string(101, 'z'));
  // Only the header is given, so the refusal rests on the announced length of 101 and comes before
  // any of the body.
  EXPECT_FALSE(Reader.Feed(Over.substr(0, kHeaderSize), Out));
  EXPECT_EQ(Reader.RefusedLen(), 101u);
  // Packets completed before the refusal stay in the output.
  EXPECT_EQ(Out, First + AtBound);
}

}  // namespace
