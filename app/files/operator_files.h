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

// What tells one version of a file from another without reading it: a
// save that finds the file as it left it may keep its bytes as they are.
struct TFileIdentity {
  unsigned long long Device = 0;
  unsigned long long Inode = 0;
  long long Size = -1;
  long long ModifiedNs = 0;
  bool operator==(const TFileIdentity&) const = default;
};

inline constexpr const char* MenuFileName = "menu.bmf";
inline constexpr const char* InmesFileName = "inmes.bhf";
inline constexpr const char* MessFileName = "mess.bhf";

// Reads the whole file Name (relative to the working directory) into Bytes.
// The file is opened without blocking (a FIFO never holds up the start) and
// read only when it is a regular file. On failure returns false, leaves
// Bytes unchanged and sets Error to `Cannot open file "<full path>". <reason>`.
// Identity, when given, is the file's as read.
bool LoadOperatorFile(const QString& Name, std::string& Bytes, QString& Error,
                      TFileIdentity* Identity = nullptr);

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
// Written, when given, is the new file's identity.
bool SaveOperatorFile(const QString& Name, std::string_view Bytes, QString& Error,
                      TFileIdentity* Written = nullptr);

// The same replacement for a file that has only grown since it was last
// written: the new file is the old one's first Prefix bytes, copied inside
// the kernel (no copy of a long log passes through memory), followed by
// Tail. Only when the file is still Expected; otherwise nothing is written
// and Stale is set, so the caller writes the whole text. Path is a full
// path (OperatorFilePath): this runs on any thread.
bool SaveOperatorFileAppended(const QString& Path, std::size_t Prefix,
                              const TFileIdentity& Expected, std::string_view Tail,
                              TFileIdentity& Written, bool& Stale, QString& Error);

// The identity of Name now; false when it is missing or not a regular file.
bool OperatorFileIdentity(const QString& Name, TFileIdentity& Identity);

// Removes the temporary files that saves of the operator files (and of the
// files kept beside them) leave when their process was killed half-way; a
// file of a process that still runs is left alone. Returns the names
// removed.
QStringList RemoveStaleTemporaries();

// The full path of Name in the working directory, as errors and notices
// name it.
QString OperatorFilePath(const QString& Name);

// The system's text for an errno value, as the files' errors say it.
QString ErrnoText(int Errno);
// `Cannot open file "<Path>". <reason>`, and the same for creating and
// writing: every operator file's error says it one way.
QString FileOpenError(const QString& Path, int Errno);
QString FileCreateError(const QString& Path, int Errno);
QString FileWriteError(const QString& Path, int Errno);

// Writes all of Bytes to Fd, going on after a signal; false with errno set
// otherwise (ENOSPC when the file takes nothing more).
bool WriteAll(int Fd, std::string_view Bytes);

}  // namespace mrimbot
