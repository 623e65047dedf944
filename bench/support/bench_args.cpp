/*
 * Parses the NAME=N options of the bench programs, the int form going through the size_t one, and
 * runs Google Benchmark from initialisation to shutdown.
 */
#include "bench/support/bench_args.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace mrimbot {

bool ParseSizeOption(const char* Arg, const char* Name, size_t& Value, size_t Min, size_t Max) {
  const size_t Len = std::strlen(Name);
  if (std::strncmp(Arg, Name, Len) != 0 || Arg[Len] != '=') return false;
  char* End = nullptr;
  const unsigned long long V = std::strtoull(Arg + Len + 1, &End, 10);
  // Value is written only once this check has passed, so with Min 1 both "--rows=" and "--rows=5x"
  // leave the caller's default standing.
  if (End == Arg + Len + 1 || *End != '\0' || V < Min || V > Max) return false;
  Value = static_cast<size_t>(V);
  return true;
}

bool ParseCountOption(const char* Arg, const char* Name, int Max, int& Value) {
  size_t V = 0;
  if (Max < 1 || !ParseSizeOption(Arg, Name, V, 1, static_cast<size_t>(Max))) return false;
  Value = static_cast<int>(V);
  return true;
}

int RunGoogleBenchmarks(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace mrimbot
