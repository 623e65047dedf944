#pragma once

// The operator files (menu.bmf, inmes.bhf, mess.bhf) in the current working
// directory: the whole text of a text box, byte for byte.

#include <QString>
#include <string>
#include <string_view>

namespace mrimbot {

inline constexpr const char* MenuFileName = "menu.bmf";
inline constexpr const char* InmesFileName = "inmes.bhf";
inline constexpr const char* MessFileName = "mess.bhf";

// Reads the whole file Name (relative to the working directory) into Bytes.
// On failure returns false, leaves Bytes unchanged and sets Error to
// `Cannot open file "<full path>". <reason>`.
bool LoadOperatorFile(const QString& Name, std::string& Bytes, QString& Error);

// Replaces the file Name with Bytes, atomically: the bytes go to a temporary
// file beside it, are flushed to disk and renamed into place, so a failure
// (full disk, no write access, a crash half-way) leaves the old file whole.
// An existing target that may not be written fails as a plain overwrite
// would. The target's permissions are kept. On failure returns false, leaves
// no temporary file behind and sets Error to
// `Cannot create file "<full path>". <reason>`.
bool SaveOperatorFile(const QString& Name, std::string_view Bytes, QString& Error);

}  // namespace mrimbot
