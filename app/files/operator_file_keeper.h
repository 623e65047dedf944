#pragma once

// What a start found in each operator file, kept for the saves that follow,
// so that a save never replaces a file whose text its box does not hold: a
// file that exists but was not loaded (unreadable, refused, or skipped after
// an earlier failure) keeps its bytes, and the box's new text goes beside it.

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/files/operator_files.h"

namespace mrimbot {

// A box's text as a save needs it: what the box can say without copying a
// long log.
struct TBoxText {
  std::uint64_t Generation = 0;  // changes with every change but an append
  std::size_t Size = 0;
  std::function<std::string(std::size_t From)> TextFrom;  // bytes From..end
};

// One save over the operator file that can run on another thread: the
// bytes appended since the last save (or the whole text), with what the
// file must still be for those bytes to complete it.
struct TSaveJob {
  QString Path;
  std::size_t Prefix = 0;  // bytes kept from the file as last written
  TFileIdentity Expected;
  std::string Bytes;  // the rest, or the whole text when Prefix is 0
  bool Append = false;
  std::uint64_t Generation = 0;
  std::size_t Size = 0;
  // Results.
  bool Ok = false;
  bool Stale = false;
  TFileIdentity Written;
  QString Error;
  void Run();
};

class TOperatorFileKeeper {
 public:
  // Name: the operator file; InitialText: what its box holds before any
  // load, i.e. "nothing new" for a box whose file was not loaded.
  TOperatorFileKeeper(const char* Name, std::string_view InitialText)
      : FName(QString::fromLatin1(Name)), FInitialText(InitialText) {}

  const QString& Name() const { return FName; }
  // True once the box holds the file's text (or the file did not exist).
  bool Loaded() const { return FLoaded; }

  // Reads the file (LoadOperatorFile). A file that does not exist (yet) is
  // no error: Bytes is empty and Missing() true, and the first save creates
  // it. A file holding a NUL byte, whose text
  // the box will show only up to it, is first kept whole beside it (as
  // "<name>.nul"); Notice then says so. Should that fail, the file counts as
  // not loaded, so no save ever cuts it.
  // A file that exists but cannot be read is never replaced: its page is
  // kept in "<name>.new" beside it, and a "<name>.new" an earlier start
  // wrote is loaded as the page (true, the reason in Notice); without one,
  // false with the reason in Error and Notice naming the side file. Each
  // start says so; a side file left beside a file that loads again is named
  // in Notice too.
  bool Load(std::string& Bytes, QString& Error, QString& Notice);
  // Where saves of the page go: the file, or the side file it is kept in.
  QString SaveTarget() const;
  // The last Load found no file.
  bool Missing() const { return FMissing; }

  // Saves Text: over the file (or the side file loaded in its place) when
  // the box holds its text or there is no file; otherwise beside it as
  // "<name>.new", and not at all while Text is still the initial text.
  bool Save(std::string_view Text, QString& Error, QString& Notice);

  // The box has shown the loaded file: when its text is the file's bytes as
  // they are, later saves may keep those bytes and add what follows.
  void NoteLoadedInto(std::uint64_t Generation);

  // Save() from what the box can say: nothing when the file already holds
  // the text, only the appended bytes when the file is as last written.
  bool Save(const TBoxText& Box, QString& Error, QString& Notice);
  // The same save as a job for another thread (Ok already set when there
  // is nothing to write); none when this save must run here (a file that
  // was not loaded). Finish() takes the job's results back.
  std::optional<TSaveJob> PlanSave(const TBoxText& Box);
  void Finish(const TSaveJob& Job);

 private:
  QString SideName(const QString& Suffix, const std::string* SameBytes);
  bool LoadBeside(std::string& Bytes, QString& Error, QString& Notice);

  QString FName;
  QString FTarget = FName;  // the file the page is loaded from and saved to
  std::string_view FInitialText;
  bool FLoaded = false;
  bool FMissing = false;
  QString FNewName;  // the side file, chosen at the load or the first save beside the file
  // The version the file holds, as last loaded or written by us.
  struct TSaved {
    bool Valid = false;
    std::uint64_t Generation = 0;
    std::size_t Size = 0;
    TFileIdentity File;
  };
  TSaved FSaved;
  TSaved FLoadedFile;  // set by Load when the box will show the bytes unchanged
};

// The keepers of menu.bmf, inmes.bhf and mess.bhf, in load and save order.
using TOperatorFileKeepers = std::array<TOperatorFileKeeper, 3>;
TOperatorFileKeepers MakeOperatorFileKeepers();

}  // namespace mrimbot
