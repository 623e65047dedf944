#pragma once

// The crash journal of a log page: what the page gained since its file was
// last saved, appended to "<file>.journal" beside the file before the
// replies to those messages go out, so a crash, a kill or a watchdog restart
// loses no logged message. The periodic save still writes the page's file;
// each save starts the journal afresh with what the save did not cover, and
// a stop that saves removes it. The next start folds a journal it finds into
// the page and its file.
//
// The file is text lines followed by raw bytes:
//   "mrimbot page journal 1\n"
//   "= <device> <inode> <size> <mtime ns>\n"   the file the entries follow
//   "!\n"                                      the page was changed otherwise
//   "+ <offset> <length> <hash>\n<bytes>\n"    bytes the page gained at offset
// A record cut short by the crash (or one whose hash is wrong) ends it.

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/files/operator_files.h"

namespace mrimbot {

class TPageJournal {
 public:
  // FileName: the page's file as saved (relative to the working directory).
  explicit TPageJournal(QString FileName);
  ~TPageJournal();
  TPageJournal(const TPageJournal&) = delete;
  TPageJournal& operator=(const TPageJournal&) = delete;

  const QString& FileName() const { return FFileName; }
  QString JournalName() const { return FFileName + QStringLiteral(".journal"); }

  // What a journal left behind adds to the page whose file holds FileSize
  // bytes now (0: no file) and is File (null: none): the bytes to append
  // after the file's, and how many entries they hold. Entries the file
  // already holds (a save that ended just before the crash) are left out.
  struct TFold {
    std::string Bytes;
    int Entries = 0;
    bool Found = false;  // a journal was there
    bool Torn = false;   // it ended in a record cut short
  };
  TFold Fold(std::size_t FileSize, const TFileIdentity* File) const;
  // The same from the journal's bytes (any bytes: a journal is outside input).
  static TFold FoldBytes(std::string_view Journal, std::size_t FileSize, const TFileIdentity* File);

  // Starts a fresh journal: the page's file is File (null: none) holding
  // the page's text up to Size, and Tail is what the page holds after it.
  // Edited: the page changed otherwise since (its later entries are then
  // folded whole); Generation: the page's now. False with the reason in
  // Error; the journal is off then.
  bool Restart(const TFileIdentity* File, std::size_t Size, std::string_view Tail, bool Edited,
               std::uint64_t Generation, QString& Error);
  // Goes on appending to the journal there is (its fold could not be saved).
  bool Continue(std::uint64_t Generation, QString& Error);

  // The page's text gained Bytes at Offset, with the page at Generation;
  // held until Flush().
  void Note(std::uint64_t Generation, std::size_t Offset, std::string_view Bytes);
  bool HasPending() const { return !FPending.empty(); }
  // Writes what Note() held in one write. False (reason in Error, once)
  // when it could not be written; the journal is off until the next Restart.
  bool Flush(QString& Error);
  bool Active() const { return FFd >= 0; }

  // The page's file holds everything: no journal is needed.
  void Remove();

 private:
  void Close();

  QString FFileName;
  int FFd = -1;
  std::string FPending;
  std::uint64_t FGeneration = 0;
};

}  // namespace mrimbot
