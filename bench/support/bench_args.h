#pragma once
// Command-line pieces the bench programs share.

#include <cstddef>
#include <cstdint>

namespace mrimbot {

// Reads "NAME=N" (Name given with its dashes, e.g. "--rows") into Value.
// False, with Value as it was, for another option, a malformed number or
// one outside [Min, Max].
bool ParseSizeOption(const char* Arg, const char* Name, size_t& Value, size_t Min = 0,
                     size_t Max = SIZE_MAX);

// The same for an int from 1 to Max.
bool ParseCountOption(const char* Arg, const char* Name, int Max, int& Value);

// Runs the Google Benchmark cases named on the command line; the caller
// holds the Qt application object its cases need.
int RunGoogleBenchmarks(int& argc, char** argv);

}  // namespace mrimbot
