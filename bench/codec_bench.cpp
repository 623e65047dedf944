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

void BM_DecodeMessageIn(benchmark::State& State) {
  TPacketHeader H;
  InitHeader(H, 1, mtMessageIn, 2041, "10.0.0.2");
  std::string Body;
  AppendUL(H, Body, 123456);
  AppendUL(H, Body, 0);
  AppendLPS(H, Body, kAddress);
  AppendLPS(H, Body, kText);
  AppendLPS(H, Body, "");
  // The dispatcher reads into strings that live across packets.
  std::string From;
  std::string Text;
  std::string Rtf;
  for (auto _ : State) {
    uint32_t Cursor = 0;
    const uint32_t MsgID = ReadUL(H, Body, Cursor);
    const uint32_t Flags = ReadUL(H, Body, Cursor);
    ReadLPS(H, Body, Cursor, From);
    ReadLPS(H, Body, Cursor, Text);
    ReadLPS(H, Body, Cursor, Rtf);
    benchmark::DoNotOptimize(MsgID);
    benchmark::DoNotOptimize(Flags);
    benchmark::DoNotOptimize(Text.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DecodeMessageIn);

// The same, with fresh strings for every packet.
void BM_DecodeMessageInFreshStrings(benchmark::State& State) {
  TPacketHeader H;
  InitHeader(H, 1, mtMessageIn, 2041, "10.0.0.2");
  std::string Body;
  AppendUL(H, Body, 123456);
  AppendUL(H, Body, 0);
  AppendLPS(H, Body, kAddress);
  AppendLPS(H, Body, kText);
  AppendLPS(H, Body, "");
  for (auto _ : State) {
    uint32_t Cursor = 0;
    std::string From;
    std::string Text;
    std::string Rtf;
    const uint32_t MsgID = ReadUL(H, Body, Cursor);
    const uint32_t Flags = ReadUL(H, Body, Cursor);
    ReadLPS(H, Body, Cursor, From);
    ReadLPS(H, Body, Cursor, Text);
    ReadLPS(H, Body, Cursor, Rtf);
    benchmark::DoNotOptimize(MsgID);
    benchmark::DoNotOptimize(Flags);
    benchmark::DoNotOptimize(Text.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DecodeMessageInFreshStrings);

}  // namespace

BENCHMARK_MAIN();
