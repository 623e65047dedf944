// Cost of building and reading one chat-sized packet: an outgoing text
// message and an incoming one, each with a 100-byte text.

#include <benchmark/benchmark.h>

#include <string>

#include "proto/packet.h"

namespace {

const std::string kText(100, 'x');
const std::string kAddress = "someone@mail.ru";

void BM_EncodeMessage(benchmark::State& State) {
  for (auto _ : State) {
    TPacketHeader H;
    InitHeader(H, 42, mtMessage, 2041, "10.0.0.2");
    std::string Body;
    AppendUL(H, Body, 0);
    AppendLPS(H, Body, kAddress);
    AppendLPS(H, Body, kText);
    AppendLPS(H, Body, " ");
    std::string Wire = EncodePacket(H, Body);
    benchmark::DoNotOptimize(Wire.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_EncodeMessage);

// An incoming message as the server sends it.
struct TMessageIn {
  TPacketHeader H;
  std::string Body;
  TMessageIn() {
    InitHeader(H, 1, mtMessageIn, 2041, "10.0.0.2");
    AppendUL(H, Body, 123456);
    AppendUL(H, Body, 0);
    AppendLPS(H, Body, kAddress);
    AppendLPS(H, Body, kText);
    AppendLPS(H, Body, "");
  }
};

void Decode(const TMessageIn& In, std::string& From, std::string& Text, std::string& Rtf) {
  uint32_t Cursor = 0;
  const uint32_t MsgID = ReadUL(In.H, In.Body, Cursor);
  const uint32_t Flags = ReadUL(In.H, In.Body, Cursor);
  ReadLPS(In.H, In.Body, Cursor, From);
  ReadLPS(In.H, In.Body, Cursor, Text);
  ReadLPS(In.H, In.Body, Cursor, Rtf);
  benchmark::DoNotOptimize(MsgID);
  benchmark::DoNotOptimize(Flags);
  benchmark::DoNotOptimize(Text.data());
  benchmark::ClobberMemory();
}

// The dispatcher reads into strings that live across packets.
void BM_DecodeMessageIn(benchmark::State& State) {
  const TMessageIn In;
  std::string From, Text, Rtf;
  for (auto _ : State) Decode(In, From, Text, Rtf);
}
BENCHMARK(BM_DecodeMessageIn);

// The same, with fresh strings for every packet.
void BM_DecodeMessageInFreshStrings(benchmark::State& State) {
  const TMessageIn In;
  for (auto _ : State) {
    std::string From, Text, Rtf;
    Decode(In, From, Text, Rtf);
  }
}
BENCHMARK(BM_DecodeMessageInFreshStrings);

}  // namespace

BENCHMARK_MAIN();
