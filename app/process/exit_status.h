#pragma once

// How the programs end when they cannot start, so that a unit can tell a
// start the operator must mend (not restarted) from one worth trying again.

namespace mrimbot {

inline constexpr int ExitMustMend = 1;
inline constexpr int ExitTryAgain = 75;  // sysexits' EX_TEMPFAIL

}  // namespace mrimbot
