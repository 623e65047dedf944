/*
 * Checks the packet code from single bytes up to live sockets. The first part compares encoded
 * headers and appended fields with hand-written wire bytes. The second reads fields back through a
 * cursor that has to stay within both the header's DataLen and the real size of the body. The last
 * part sends and receives through connected socket pairs, then checks the calls that must return
 * before they touch a socket. Header and body belong together throughout: appending updates
 * DataLen, and receiving a body needs the header read before it.
 */
#include "proto/packet.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

// Takes int values so that bytes above 0x7F can be written without casts. Zero bytes are kept,
// since each value is appended as a single char.
std::string Bytes(std::initializer_list<int> Values) {
  std::string Out;
  for (int V : Values) Out += static_cast<char>(V);
  return Out;
}

// Lowest byte first: LE(10) gives 0A 00 00 00. Built by shifts, so the expected bytes do not
// depend on the machine's own byte order.
std::string LE(uint32_t V) {
  return Bytes({static_cast<int>(V & 0xFF), static_cast<int>((V >> 8) & 0xFF),
                static_cast<int>((V >> 16) & 0xFF), static_cast<int>(V >> 24)});
}

// For readers that take nothing but DataLen from the header.
TPacketHeader HeaderWithLen(uint32_t DataLen) {
  TPacketHeader H;
  H.DataLen = DataLen;
  return H;
}

// --- Building packets -------------------------------------------------------

TEST(PacketHeader, PingFromLocalAddressMatchesWireBytes) {
  TPacketHeader H;
  InitHeader(H, 5, mtPing, 443, "10.0.0.2");
  const std::string Expected =
      Bytes({0xEF, 0xBE, 0xAD, 0xDE, 0x0D, 0x00, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x06, 0x10,
             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0A, 0x00, 0x00, 0x02, 0xBB, 0x01, 0x00, 0x00}) +
      std::string(16, '\0');
  EXPECT_EQ(EncodePacket(H, std::string()), Expected);
  // EncodePacket and HeaderToBytes must agree on the layout, so both are held against the same
  // bytes.
  uint8_t Raw[kHeaderSize];
  HeaderToBytes(H, Raw);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Raw), kHeaderSize), Expected);
}

// DataLen has to be cleared in particular, because the append functions take 0 as the mark of a
// new packet.
TEST(PacketHeader, InitHeaderClearsEarlierContents) {
  TPacketHeader H;
  H.DataLen = 99;
  H.Reserved[7] = 1;
  InitHeader(H, 1, mtHello, 2041, "127.0.0.1");
  EXPECT_EQ(H.DataLen, 0u);
  EXPECT_EQ(H.Reserved[7], 0);
  EXPECT_EQ(H.FromPort, 2041u);
}

TEST(PacketHeader, RoundTripKeepsEveryField) {
  TPacketHeader H;
  // Each field gets a value of its own, so two fields swapped in writing or reading would show.
  H.Magic = 0x01020304;
  H.ProtoVersion = 0xA0B0C0D0;
  H.Seq = 0xFFFFFFFF;
  H.MsgType = mtMessageIn;
  // DataLen follows four fields of 4 bytes and so starts at byte 16, where this value must appear
  // as 03 02 01 00.
  H.DataLen = 0x00010203;
  H.FromAddr = 0x11223344;
  H.FromPort = 0x80000001;
  for (uint8_t I = 0; I < 16; ++I) H.Reserved[I] = static_cast<uint8_t>(0xF0 + I);
  uint8_t Raw[kHeaderSize];
  HeaderToBytes(H, Raw);
  // Spot-check the byte order: Seq at offset 8, little-endian.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Raw) + 16, 4), LE(0x00010203));
  const TPacketHeader Back = HeaderFromBytes(Raw);
  EXPECT_EQ(Back.Magic, H.Magic);
  EXPECT_EQ(Back.ProtoVersion, H.ProtoVersion);
  EXPECT_EQ(Back.Seq, H.Seq);
  EXPECT_EQ(Back.MsgType, H.MsgType);
  EXPECT_EQ(Back.DataLen, H.DataLen);
  EXPECT_EQ(Back.FromAddr, H.FromAddr);
  EXPECT_EQ(Back.FromPort, H.FromPort);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(Back.Reserved), 16),
            std::string(reinterpret_cast<const char*>(H.Reserved), 16));
}

TEST(StatusWireValues, InvisibleCarriesTheTopBit) {
  // The first three values equal their ordinals, but the fourth is 3 with bit 31 set. Casting an
  // ordinal to the wire value would therefore be wrong for it.
  const uint32_t Expected[4] = {0, 1, 2, 0x80000003};
  for (int I = 0; I < 4; ++I) EXPECT_EQ(kStatusWireValues[I], Expected[I]) << "ordinal " << I;
}

// A string is written as a 4-byte length and its raw bytes, without a terminator. An empty one
// still takes 4 bytes, and zero bytes inside the text count towards the length.
TEST(AppendFields, LpsBytes) {
  struct TCase {
    std::string Text;
    std::string Body;
  } const Cases[] = {
      {"abc", Bytes({3, 0, 0, 0, 'a', 'b', 'c'})},
      {"", Bytes({0, 0, 0, 0})},
      {std::string("\0\xFF\0", 3), Bytes({3, 0, 0, 0, 0, 0xFF, 0})},
  };
  for (const auto& C : Cases) {
    TPacketHeader H;
    InitHeader(H, 1, mtMessage, 443, "10.0.0.2");
    std::string Body;
    AppendLPS(H, Body, C.Text);
    EXPECT_EQ(Body, C.Body) << C.Text;
    EXPECT_EQ(H.DataLen, C.Body.size()) << C.Text;
  }
}

TEST(AppendFields, FirstFieldReplacesStaleBody) {
  TPacketHeader H;
  InitHeader(H, 1, mtMessage, 443, "10.0.0.2");
  // DataLen is 0 after InitHeader, so the first append discards this text; later ones add to the
  // body. The three fields then make 4 + (4 + 10) + 4 = 22 bytes.
  std::string Body = "left over from an earlier packet";
  AppendUL(H, Body, 0x11223344);
  AppendLPS(H, Body, "to@mail.ru");
  AppendUL(H, Body, 7);
  EXPECT_EQ(Body, LE(0x11223344) + LE(10) + "to@mail.ru" + LE(7));
  EXPECT_EQ(H.DataLen, Body.size());
  const std::string Wire = EncodePacket(H, Body);
  EXPECT_EQ(Wire.size(), kHeaderSize + Body.size());
  EXPECT_EQ(Wire.substr(kHeaderSize), Body);
}

// --- Reading bodies ---------------------------------------------------------

TEST(ReadFields, BodyWithNulBytesRoundTrips) {
  TPacketHeader H;
  InitHeader(H, 1, mtMessageIn, 443, "10.0.0.2");
  std::string Body;
  const std::string Text("a\0b\0\0", 5);
  AppendUL(H, Body, 0);
  AppendLPS(H, Body, Text);
  AppendLPS(H, Body, "");
  AppendUL(H, Body, 0xFFFFFFFF);

  // The cursor moves 0, 4, 13, 17, 21: a number takes 4 bytes, a string 4 plus its length, here 5
  // and then 0.
  uint32_t Cursor = 0;
  bool Whole = false;
  std::string Out = "stale";
  // A field holding 0 and a failed read both return 0; only Whole tells them apart. The read past
  // the end further down gives the same 0 with Whole false.
  EXPECT_EQ(ReadUL(H, Body, Cursor, &Whole), 0u);
  EXPECT_TRUE(Whole);
  EXPECT_TRUE(ReadLPS(H, Body, Cursor, Out));
  EXPECT_EQ(Out, Text);
  EXPECT_TRUE(ReadLPS(H, Body, Cursor, Out));
  EXPECT_EQ(Out, "");
  EXPECT_EQ(ReadUL(H, Body, Cursor, &Whole), 0xFFFFFFFFu);
  EXPECT_TRUE(Whole);
  EXPECT_EQ(Cursor, H.DataLen);
  // Read to the exact end: nothing more fits.
  EXPECT_EQ(ReadUL(H, Body, Cursor, &Whole), 0u);
  EXPECT_FALSE(Whole);
  EXPECT_FALSE(ReadLPS(H, Body, Cursor, Out));
  EXPECT_EQ(Cursor, H.DataLen);
}

TEST(ReadFields, PacketWithoutBodyReadsNothing) {
  const TPacketHeader H = HeaderWithLen(0);
  uint32_t Cursor = 0;
  // Starts as true, so the read has to write the flag itself. In the same way the stale string
  // must be emptied even though nothing is read.
  bool Whole = true;
  std::string Out = "stale";
  EXPECT_EQ(ReadUL(H, std::string_view(), Cursor, &Whole), 0u);
  EXPECT_FALSE(Whole);
  EXPECT_FALSE(ReadLPS(H, std::string_view(), Cursor, Out));
  EXPECT_EQ(Out, "");
  EXPECT_EQ(Cursor, 0u);
}

// Body and DataLen are given separately because either may be the smaller one, and the smaller has
// to bound the read.
struct TReadULCase {
  const char* Name;
  std::string Body;
  uint32_t DataLen;
  uint32_t Cursor;
  bool Whole;
  uint32_t Value;
  uint32_t CursorAfter;
};

class ReadULBounds : public ::testing::TestWithParam<TReadULCase> {};

TEST_P(ReadULBounds, ReadsOnlyWholeFields) {
  const TReadULCase& C = GetParam();
  uint32_t Cursor = C.Cursor;
  // Starts as the opposite of the expected value, so a read that forgets to set the flag fails in
  // every case.
  bool Whole = !C.Whole;
  EXPECT_EQ(ReadUL(HeaderWithLen(C.DataLen), C.Body, Cursor, &Whole), C.Value);
  EXPECT_EQ(Whole, C.Whole);
  EXPECT_EQ(Cursor, C.CursorAfter);
}

// Two fields with eight different bytes: a read at 4 gives 0x08070605, and a read from a wrong
// place gives another number.
const std::string kEight = LE(0x04030201) + LE(0x08070605);

// A field that does not fit yields 0 and leaves the cursor where it was. At cursor 5 of 8 three
// bytes remain, and they are not joined into a partial value. For the wrapping case, 0xFFFFFFFD +
// 4 comes to 1 in 32 bits, which a plain sum would accept as inside.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadULBounds,
    ::testing::Values(TReadULCase{"ExactFit", kEight, 8, 4, true, 0x08070605, 8},
                      TReadULCase{"ThreeLeft", kEight, 8, 5, false, 0, 5},
                      TReadULCase{"TwoLeft", kEight, 8, 6, false, 0, 6},
                      TReadULCase{"OneLeft", kEight, 8, 7, false, 0, 7},
                      TReadULCase{"AtEnd", kEight, 8, 8, false, 0, 8},
                      TReadULCase{"PastEnd", kEight, 8, 9, false, 0, 9},
                      // Cursor + 4 wraps round to a small number: must still not fit.
                      TReadULCase{"CursorNearWrap", kEight, 8, 0xFFFFFFFD, false, 0, 0xFFFFFFFD},
                      TReadULCase{"CursorMax", kEight, 8, 0xFFFFFFFF, false, 0, 0xFFFFFFFF},
                      // DataLen bounds the read even when the block holds more.
                      TReadULCase{"DataLenBelowBlock", kEight, 6, 4, false, 0, 4},
                      // A body that came up short is bounded by its real size, not DataLen.
                      TReadULCase{"BlockBelowDataLen", LE(1), 8, 4, false, 0, 4}),
    [](const ::testing::TestParamInfo<TReadULCase>& I) { return std::string(I.param.Name); });

// CursorAfter matters on failure too: a cut length field leaves the cursor in place, while a
// length that promises too much leaves it behind the length field.
struct TReadLPSCase {
  const char* Name;
  std::string Body;
  uint32_t Cursor;
  bool Ok;
  std::string Text;
  uint32_t CursorAfter;
};

class ReadLPSBounds : public ::testing::TestWithParam<TReadLPSCase> {};

TEST_P(ReadLPSBounds, ReadsOnlyWholeStrings) {
  const TReadLPSCase& C = GetParam();
  const TPacketHeader H = HeaderWithLen(static_cast<uint32_t>(C.Body.size()));
  uint32_t Cursor = C.Cursor;
  // A loop over a list reads into the same string again and again.
  std::string Out = "from an earlier read";
  // On failure the string must come back empty, not with the text of the read before it.
  EXPECT_EQ(ReadLPS(H, C.Body, Cursor, Out), C.Ok);
  EXPECT_EQ(Out, C.Text);
  EXPECT_EQ(Cursor, C.CursorAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadLPSBounds,
    ::testing::Values(
        TReadLPSCase{"ExactFit", LE(3) + "abc", 0, true, "abc", 7},
        TReadLPSCase{"ZeroLength", LE(0) + "xyz", 0, true, "", 4},
        TReadLPSCase{"ZeroLengthAtEnd", LE(9) + LE(0), 4, true, "", 8},
        TReadLPSCase{"LengthRunsPastEnd", LE(4) + "abc", 0, false, "", 4},
        TReadLPSCase{"LengthFieldCut", Bytes({3, 0, 0}), 0, false, "", 0},
        TReadLPSCase{"LengthMax", LE(0xFFFFFFFF) + "abcd", 0, false, "", 4},
        // After the length field the cursor is 8; 8 + n wraps to 4 or 0.
        TReadLPSCase{"LengthWrapsToInside", LE(7) + LE(0xFFFFFFFC) + "abcd", 4, false, "", 8},
        TReadLPSCase{"LengthWrapsToZero", LE(7) + LE(0xFFFFFFF8) + "abcd", 4, false, "", 8},
        TReadLPSCase{"LengthTwoToThe31", LE(7) + LE(0x80000000) + "abcd", 4, false, "", 8}),
    [](const ::testing::TestParamInfo<TReadLPSCase>& I) { return std::string(I.param.Name); });

// --- Sockets ----------------------------------------------------------------

// Both ends of a connected stream; the kind is the test parameter.
struct TSocketPair {
  // -1 stands for no socket, so the destructor can run after a pair was only partly made.
  int A = -1;
  int B = -1;
  ~TSocketPair() {
    if (A != -1) close(A);
    if (B != -1) close(B);
  }
  // Resetting B keeps the destructor from closing the number a second time, when it may already
  // belong to another descriptor.
  void CloseB() {
    close(B);
    B = -1;
  }
};

// Receive time-outs keep a faulty helper from hanging the test.
void BoundWaits(int Socket) {
  timeval T{};
  T.tv_sec = 5;
  setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &T, sizeof T);
  setsockopt(Socket, SOL_SOCKET, SO_SNDTIMEO, &T, sizeof T);
}

// P is written only on success, so a failed call leaves nothing to close.
bool MakeUnixPair(TSocketPair& P) {
  int Fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, Fds) != 0) return false;
  P.A = Fds[0];
  P.B = Fds[1];
  return true;
}

// Binding to port 0 lets the system choose a free port. getsockname puts the chosen number back
// into Addr, which connect then uses.
bool MakeTcpPair(TSocketPair& P) {
  const int L = socket(AF_INET, SOCK_STREAM, 0);
  if (L < 0) return false;
  sockaddr_in Addr{};
  Addr.sin_family = AF_INET;
  Addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  Addr.sin_port = 0;
  socklen_t Len = sizeof Addr;
  bool Ok = bind(L, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) == 0 && listen(L, 1) == 0 &&
            getsockname(L, reinterpret_cast<sockaddr*>(&Addr), &Len) == 0;
  if (Ok) {
    P.A = socket(AF_INET, SOCK_STREAM, 0);
    // A loopback connect completes through the backlog, so accept cannot block.
    Ok = P.A >= 0 && connect(P.A, reinterpret_cast<sockaddr*>(&Addr), sizeof Addr) == 0;
    if (Ok) P.B = accept(L, nullptr, nullptr);
    Ok = Ok && P.B >= 0;
  }
  // The listener is needed only until accept. It is closed on failure as well, while whatever
  // reached P is closed by the pair's destructor.
  close(L);
  return Ok;
}

enum class TPairKind { Unix, Tcp };

// Each test runs once on a Unix pair and once on a TCP pair, because the two differ in buffering
// and in how a closed peer is noticed.
class SocketHelpers : public ::testing::TestWithParam<TPairKind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(GetParam() == TPairKind::Unix ? MakeUnixPair(P) : MakeTcpPair(P));
    BoundWaits(P.A);
    BoundWaits(P.B);
  }
  TSocketPair P;
};

TEST_P(SocketHelpers, LargeBufferArrivesWhole) {
  // Larger than any socket buffer, so both sides loop over partial counts.
  std::string Out(4 << 20, '\0');
  // The bytes run 0, 7, 14 and so on modulo 256, so neighbours differ and a lost or moved piece
  // shows in the comparison.
  for (size_t I = 0; I < Out.size(); ++I) Out[I] = static_cast<char>(I * 7);
  const auto Count = static_cast<int32_t>(Out.size());
  int32_t Sent = -1;
  // SendAll blocks once the buffers are full, until the other end reads. On a single thread the
  // read below would not start in time.
  std::thread Sender([&] { Sent = SendAll(P.A, Out.data(), Count); });
  std::string In(Out.size(), '\0');
  const int32_t Got = RecvAll(P.B, In.data(), Count);
  // Sent is written by the other thread and may be read only after the join.
  Sender.join();
  EXPECT_EQ(Sent, Count);
  EXPECT_EQ(Got, Count);
  EXPECT_TRUE(In == Out);
}

TEST_P(SocketHelpers, RecvAllFromClosedPeerReturnsShortCount) {
  ASSERT_EQ(SendAll(P.B, "abc", 3), 3);
  P.CloseB();
  char Buf[8] = {};
  // Bytes sent before the close are still delivered. The end of the stream then stops the loop
  // with 3 of the 8 bytes asked for.
  EXPECT_EQ(RecvAll(P.A, Buf, 8), 3);
  EXPECT_EQ(std::string(Buf, 3), "abc");
}

TEST_P(SocketHelpers, SendAllToClosedPeerRaisesNoSignal) {
  P.CloseB();
  // TCP may buffer the first writes before the reset comes back; a signal
  // would end the whole test program here.
  const std::string Chunk(64 * 1024, 'x');
  const auto Count = static_cast<int32_t>(Chunk.size());
  int32_t Last = Count;
  // Ends at the first short count, or after 100 chunks, 6.25 MiB in all, so a send that keeps
  // succeeding cannot loop for ever.
  for (int I = 0; I < 100 && Last == Count; ++I) Last = SendAll(P.A, Chunk.data(), Count);
  EXPECT_LT(Last, Count);
}

TEST_P(SocketHelpers, PacketRoundTrip) {
  TPacketHeader Out;
  InitHeader(Out, 42, mtMessage, 2041, "10.0.0.2");
  std::string Body;
  AppendUL(Out, Body, 0);
  AppendLPS(Out, Body, std::string("to\0me", 5));
  // The result counts header and body together: 44 + 4 + (4 + 5) = 57 bytes.
  ASSERT_EQ(SendPacket(P.A, Out, Body), static_cast<int32_t>(kHeaderSize + Body.size()));

  TPacketHeader In;
  // The header has to be read first. It leaves the stream at the body, and its DataLen tells
  // RecvBody how much to take.
  ASSERT_EQ(RecvHeader(P.B, In), static_cast<int32_t>(kHeaderSize));
  EXPECT_EQ(In.Seq, 42u);
  EXPECT_EQ(In.MsgType, mtMessage);
  EXPECT_EQ(In.DataLen, Body.size());
  std::string Got;
  EXPECT_EQ(RecvBody(P.B, In, Got), static_cast<int32_t>(Body.size()));
  EXPECT_EQ(Got, Body);
}

TEST_P(SocketHelpers, PacketWithoutBodyIsHeaderOnly) {
  TPacketHeader Out;
  InitHeader(Out, 5, mtPing, 443, "10.0.0.2");
  // A stale body is never sent while DataLen is 0.
  EXPECT_EQ(SendPacket(P.A, Out, "stale"), static_cast<int32_t>(kHeaderSize));
  // Ends the stream, so the read below, which asks for one byte more than a header, returns at
  // once and shows that nothing followed.
  shutdown(P.A, SHUT_WR);
  char Wire[kHeaderSize + 1] = {};
  EXPECT_EQ(RecvAll(P.B, Wire, sizeof Wire), static_cast<int32_t>(kHeaderSize));
  TPacketHeader In;
  std::string Body = "untouched";
  // -1 means that the header announces no body. Nothing is read, and the caller's string keeps its
  // contents.
  EXPECT_EQ(RecvBody(P.B, In, Body), -1);
  EXPECT_EQ(Body, "untouched");
}

TEST_P(SocketHelpers, ShortBodyReturnsBytesReceived) {
  TPacketHeader H = HeaderWithLen(8);
  ASSERT_EQ(SendAll(P.A, "abc", 3), 3);
  shutdown(P.A, SHUT_WR);
  std::string Body;
  EXPECT_EQ(RecvBody(P.B, H, Body), 3);
  // The block is sized from DataLen before receiving and is not cut to what came. Only the
  // returned count tells that 3 of the 8 bytes arrived.
  ASSERT_EQ(Body.size(), 8u);
  EXPECT_EQ(Body.substr(0, 3), "abc");
  // Readers stay inside the block whatever DataLen claims.
  uint32_t Cursor = 4;
  bool Whole = true;
  EXPECT_EQ(ReadUL(H, Body, Cursor, &Whole), 0u);
  // Bytes 4 to 7 were not received but exist in the block as zeros, so the read counts as whole
  // and gives 0.
  EXPECT_TRUE(Whole);
}

INSTANTIATE_TEST_SUITE_P(Pairs, SocketHelpers, ::testing::Values(TPairKind::Unix, TPairKind::Tcp),
                         [](const ::testing::TestParamInfo<TPairKind>& I) {
                           return std::string(I.param == TPairKind::Unix ? "Unix" : "Tcp");
                         });

TEST(SocketCalls, NoSocketMakesNoCall) {
  char Buf[4] = {};
  // Cleared first, because a successful call does not reset errno and an old value would look like
  // a failure here.
  errno = 0;
  EXPECT_EQ(SendAll(-1, Buf, 4), 0);
  EXPECT_EQ(RecvAll(-1, Buf, 4), 0);
  TPacketHeader H;
  InitHeader(H, 1, mtPing, 443, "10.0.0.2");
  EXPECT_EQ(SendPacket(-1, H, std::string()), 0);
  EXPECT_EQ(RecvHeader(-1, H), 0);
  // A call on -1 would have set EBADF.
  EXPECT_EQ(errno, 0);
}

// The length is judged before the string is resized or the socket used, so a huge DataLen costs no
// memory. An absent body and one that is too large give different results. The caller's bound is
// inclusive of neither 17 against 16 nor the default plus one.
TEST(SocketCalls, RecvBodyWithoutBlock) {
  struct TCase {
    const char* Name;
    uint32_t DataLen;
    uint32_t MaxBodyLen;
    int32_t Result;
  } const Cases[] = {
      {"NoBody", 0, kDefaultMaxBodyLen, -1},
      {"AboveDefaultBound", kDefaultMaxBodyLen + 1, kDefaultMaxBodyLen, kBodyTooLarge},
      {"AboveCallerBound", 17, 16, kBodyTooLarge},
      // Counts are signed 32-bit: even an unlimited bound cannot admit this.
      {"AboveSignedRange", 0x80000000u, 0xFFFFFFFFu, kBodyTooLarge},
      {"LengthMax", 0xFFFFFFFFu, 0xFFFFFFFFu, kBodyTooLarge},
  };
  for (const auto& C : Cases) {
    std::string Body = "untouched";
    // Socket -1: had the body been accepted, the answer would be 0.
    EXPECT_EQ(RecvBody(-1, HeaderWithLen(C.DataLen), Body, C.MaxBodyLen), C.Result) << C.Name;
    EXPECT_EQ(Body, "untouched") << C.Name;
  }
}

// Real sockets are used so that the 0 comes from the count and not from a missing socket.
// Converted to an unsigned size, -1 would ask for an enormous number of bytes.
TEST(SocketCalls, NegativeCountMakesNoCall) {
  TSocketPair P;
  ASSERT_TRUE(MakeUnixPair(P));
  char Buf[4] = {};
  EXPECT_EQ(SendAll(P.A, Buf, -1), 0);
  EXPECT_EQ(RecvAll(P.B, Buf, -1), 0);
}

}  // namespace
