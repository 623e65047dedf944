/*
 * Keeps an append-only journal of text added to a page since its operator file was saved, and
 * replays it after a restart. Restart puts a fresh journal in place and Continue reopens the
 * present one; until one of them succeeds, Note and Flush do nothing. Note only queues entries in
 * memory and Flush writes them out. Fold reads the journal back and gathers the text that the file
 * does not already account for. The open descriptor, the queue and the current generation are
 * shared state, and Close drops the first two.
 */
#include "app/files/page_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace mrimbot {
namespace {

constexpr std::string_view Heading = "mrimbot page journal 1\n";

// FNV-1a: enough to tell a record cut short, or overwritten, from a whole one.
std::uint64_t Hash(std::string_view Bytes) {
  std::uint64_t H = 14695981039346656037ULL;
  for (const char C : Bytes) {
    // Without the cast, bytes from 0x80 up would be sign-extended where char is signed and change
    // the upper bits of the hash.
    H ^= static_cast<unsigned char>(C);
    H *= 1099511628211ULL;
  }
  return H;
}

// With no file the base is the default identity, "= 0 0 -1 0", which FoldBytes matches when it is
// given no file either.
void AppendBase(std::string& Out, const TFileIdentity* File) {
  const TFileIdentity None;
  const TFileIdentity& F = File != nullptr ? *File : None;
  Out += "= " + std::to_string(F.Device) + ' ' + std::to_string(F.Inode) + ' ' +
         std::to_string(F.Size) + ' ' + std::to_string(F.ModifiedNs) + '\n';
}

// Written for every message: no temporary strings.
void AppendRecord(std::string& Out, std::size_t Offset, std::string_view Bytes) {
  char Line[80] = {'+', ' '};
  char* At = Line + 2;
  char* const End = Line + sizeof Line;
  const auto Number = [&](std::uint64_t N, char After) {
    At = std::to_chars(At, End - 1, N).ptr;  // three numbers of 20 digits fit
    *At++ = After;
  };
  Number(Offset, ' ');
  Number(Bytes.size(), ' ');
  Number(Hash(Bytes), '\n');
  Out.append(Line, static_cast<std::size_t>(At - Line));
  Out += Bytes;
  Out += '\n';
}

// Whole numbers separated by single spaces, as AppendBase and AppendRecord
// write them.
template <typename... T>
bool ParseNumbers(std::string_view Line, T&... Values) {
  bool Ok = true;
  const auto One = [&](auto& Value) {
    if (!Ok) return;
    if (Line.empty() || Line.front() != ' ') {
      Ok = false;
      return;
    }
    Line.remove_prefix(1);
    // An unsigned field refuses a minus sign, while the signed size accepts the -1 of a default
    // identity. A number too large for its type fails as well.
    const auto [End, Error] = std::from_chars(Line.data(), Line.data() + Line.size(), Value);
    Ok = Error == std::errc() && End != Line.data();
    Line.remove_prefix(static_cast<std::size_t>(End - Line.data()));
  };
  (One(Values), ...);
  return Ok && Line.empty();
}

bool ReadWhole(const QString& Path, std::string& Bytes) {
  const int Fd =
      ::open(QFile::encodeName(Path).constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (Fd < 0) return false;
  struct stat St {};
  if (::fstat(Fd, &St) != 0 || !S_ISREG(St.st_mode)) {
    ::close(Fd);
    return false;
  }
  char Buffer[65536];
  for (;;) {
    const ssize_t N = ::read(Fd, Buffer, sizeof Buffer);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Bytes.append(Buffer, static_cast<std::size_t>(N));
  }
  ::close(Fd);
  return true;
}

}  // namespace

TPageJournal::TPageJournal(QString FileName) : FFileName(std::move(FileName)) {}

TPageJournal::~TPageJournal() {
  Close();
}

void TPageJournal::Close() {
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
  FPending.clear();
}

TPageJournal::TFold TPageJournal::Fold(std::size_t FileSize, const TFileIdentity* File) const {
  std::string Bytes;
  if (!ReadWhole(OperatorFilePath(JournalName()), Bytes)) return {};
  return FoldBytes(Bytes, FileSize, File);
}

TPageJournal::TFold TPageJournal::FoldBytes(std::string_view Journal, std::size_t FileSize,
                                            const TFileIdentity* File) {
  TFold Result;
  Result.Found = true;
  std::string_view Rest(Journal);
  // An empty journal counts as found but not torn; a partial or different heading is torn and
  // yields no entries.
  if (Rest.substr(0, Heading.size()) != Heading) {
    Result.Torn = !Rest.empty();
    return Result;
  }
  Rest.remove_prefix(Heading.size());
  // Entries after a base that is the file as it is now all follow it. After
  // another base (the file was saved again, and the crash came before the
  // journal started afresh) those the file holds by now are left out; after
  // an edit of the page, every entry counts whole.
  bool SameFile = false;
  bool Edited = false;
  // Taken is the page length accounted for so far. With a file of 100 bytes under another base, an
  // entry of 30 bytes at offset 90 loses its first 10, adds 20 and moves Taken to 120.
  std::size_t Taken = FileSize;
  while (!Rest.empty()) {
    const std::size_t End = Rest.find('\n');
    if (End == std::string_view::npos) {
      Result.Torn = true;
      break;
    }
    const std::string_view Line = Rest.substr(0, End);
    Rest.remove_prefix(End + 1);
    if (Line == "!") {
      Edited = true;
      continue;
    }
    if (Line.size() > 1 && Line[0] == '=') {
      TFileIdentity Base;
      if (!ParseNumbers(Line.substr(1), Base.Device, Base.Inode, Base.Size, Base.ModifiedNs)) {
        Result.Torn = true;
        break;
      }
      SameFile = File != nullptr ? Base == *File : Base == TFileIdentity{};
      Edited = false;
      continue;
    }
    std::size_t Offset = 0, Length = 0;
    std::uint64_t Sum = 0;
    // The order of the tests matters: Length must be below Rest.size() before Rest[Length] is
    // read. The text is cut by length, so it may hold newlines itself. Entries before a damaged
    // one are still returned.
    if (Line.size() < 2 || Line[0] != '+' || !ParseNumbers(Line.substr(1), Offset, Length, Sum) ||
        Length >= Rest.size() || Offset > SIZE_MAX - Length || Rest[Length] != '\n' ||
        Hash(Rest.substr(0, Length)) != Sum) {
      Result.Torn = true;
      break;
    }
    std::string_view Record = Rest.substr(0, Length);
    Rest.remove_prefix(Length + 1);
    if (!SameFile && !Edited) {
      if (Offset + Length <= Taken) continue;  // the file holds it already
      if (Offset < Taken) Record.remove_prefix(Taken - Offset);
    }
    Result.Bytes += Record;
    Taken = std::max(Taken, Offset + Length);
    ++Result.Entries;
  }
  return Result;
}

bool TPageJournal::Restart(const TFileIdentity* File, std::size_t Size, std::string_view Tail,
                           bool Edited, std::uint64_t Generation, QString& Error) {
  std::string Text(Heading);
  AppendBase(Text, File);
  if (Edited) Text += "!\n";
  if (!Tail.empty()) AppendRecord(Text, Size, Tail);
  // Written beside and renamed into place: a crash half-way leaves the old
  // journal, which still holds every entry.
  static std::atomic<unsigned> Counter{0};
  const QString Path = OperatorFilePath(JournalName());
  const QByteArray Native = QFile::encodeName(Path);
  const QByteArray Temporary =
      Native + ".tmp-" + QByteArray::number(::getpid()) + '-' + QByteArray::number(Counter++);
  // The descriptor stays valid across the rename, so Flush goes on appending to this same file
  // under its final name.
  const int Fd = ::open(Temporary.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool Ok =
      Fd >= 0 && WriteAll(Fd, Text) && ::rename(Temporary.constData(), Native.constData()) == 0;
  if (!Ok) {
    const int Saved = errno;
    if (Fd >= 0) {
      ::close(Fd);
      ::unlink(Temporary.constData());
    }
    // The old journal is closed on failure too, so later notes are ignored until a Restart or
    // Continue succeeds.
    Close();
    Error = FileCreateError(Path, Saved);
    return false;
  }
  // This drops entries still queued, so the file or Tail must hold their text already.
  Close();
  FFd = Fd;
  FGeneration = Generation;
  return true;
}

bool TPageJournal::Continue(std::uint64_t Generation, QString& Error) {
  Close();
  const QString Path = OperatorFilePath(JournalName());
  // A missing journal is an error and is not created here, since it would lack the heading that
  // FoldBytes requires.
  FFd = ::open(QFile::encodeName(Path).constData(),
               O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (FFd < 0) {
    Error = FileOpenError(Path, errno);
    return false;
  }
  FGeneration = Generation;
  return true;
}

void TPageJournal::Note(std::uint64_t Generation, std::size_t Offset, std::string_view Bytes) {
  if (FFd < 0) return;
  // A new generation means a change other than an append, so offsets no longer compare with the
  // file's size. One mark covers the entries that follow, up to the next base.
  if (Generation != FGeneration) {
    FPending += "!\n";
    FGeneration = Generation;
  }
  AppendRecord(FPending, Offset, Bytes);
}

bool TPageJournal::Flush(QString& Error) {
  if (FPending.empty() || FFd < 0) return true;
  if (WriteAll(FFd, FPending)) {
    FPending.clear();
    return true;
  }
  const int Saved = errno;
  Error = FileWriteError(OperatorFilePath(JournalName()), Saved);
  // Part of the queue may have reached the file. Fold stops at a record cut short, so anything
  // appended after it would be lost.
  Close();
  return false;
}

void TPageJournal::Remove() {
  Close();
  ::unlink(QFile::encodeName(OperatorFilePath(JournalName())).constData());
}

}  // namespace mrimbot
