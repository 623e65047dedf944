#pragma once

// The operator files (menu.bmf, inmes.bhf, mess.bhf) in the current working
// directory: the whole text of a text box, byte for byte.
//
// Only regular files are read or replaced. A symbolic link in a file's place
// is refused with a clear reason, never followed: following it would let the
// bot replace (and hand to its own user) whatever the link points at.

#include <QString>
#include <QStringList>
#include <string>
#include <string_view>

namespace mrimbot {

inline constexpr const char* MenuFileName = "menu.bmf";
inline constexpr const char* InmesFileName = "inmes.bhf";
inline constexpr const char* MessFileName = "mess.bhf";

// Reads the whole file Name (relative to the working directory) into Bytes.
// The file is opened without blocking (a FIFO never holds up the start) and
// read only when it is a regular file. On failure returns false, leaves
// Bytes unchanged and sets Error to `Cannot open file "<full path>". <reason>`.
bool LoadOperatorFile(const QString& Name, std::string& Bytes, QString& Error);

// Replaces the file Name with Bytes, atomically: the bytes go to a temporary
// file beside it, are flushed to disk and renamed into place, so a failure
// (full disk, no write access, a crash half-way) leaves the old file whole.
// There is no fallback that writes into the old file: a folder that takes
// no new file makes the save fail with the old file untouched. An existing
// target that may not be written, or that is not a regular file, fails as a
// plain overwrite would. An existing target keeps its permissions (and its
// owner where the process may set it); a new one is created owner-only
// (0600): the logs hold private messages. On failure returns false, leaves
// no temporary file behind and sets Error to
// `Cannot create file "<full path>". <reason>`.
bool SaveOperatorFile(const QString& Name, std::string_view Bytes, QString& Error);

// Removes the temporary files that saves of the operator files (and of the
// files kept beside them) leave when their process was killed half-way; a
// file of a process that still runs is left alone. Returns the names
// removed.
QStringList RemoveStaleTemporaries();

// The full path of Name in the working directory, as errors and notices
// name it.
QString OperatorFilePath(const QString& Name);

}  // namespace mrimbot
