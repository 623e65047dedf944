#pragma once

// The version every program reports: the project's version from the build,
// and the commit when it was built from a checkout.

#include <QString>

namespace mrimbot {

extern const char* const ProgramVersionNumber;  // "0.1.0"
extern const char* const ProgramCommit;         // "" outside a checkout

// "0.1.0" or "0.1.0 (git 1a2b3c4d5e6f)".
QString ProgramVersion();

}  // namespace mrimbot
