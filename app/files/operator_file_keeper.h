#pragma once

// What a start found in each operator file, kept for the saves that follow,
// so that a save never replaces a file whose text its box does not hold: a
// file that exists but was not loaded (unreadable, refused, or skipped after
// an earlier failure) keeps its bytes, and the box's new text goes beside it.

#include <QString>
#include <array>
#include <string>
#include <string_view>

namespace mrimbot {

class TOperatorFileKeeper {
 public:
  // Name: the operator file; InitialText: what its box holds before any
  // load, i.e. "nothing new" for a box whose file was not loaded.
  TOperatorFileKeeper(const char* Name, std::string_view InitialText)
      : FName(QString::fromLatin1(Name)), FInitialText(InitialText) {}

  const QString& Name() const { return FName; }
  // True once the box holds the file's text (or the file did not exist).
  bool Loaded() const { return FLoaded; }

  // Reads the file (LoadOperatorFile). A file holding a NUL byte, whose text
  // the box will show only up to it, is first kept whole beside it (as
  // "<name>.nul"); Notice then says so. Should that fail, the file counts as
  // not loaded, so no save ever cuts it.
  bool Load(std::string& Bytes, QString& Error, QString& Notice);

  // Saves Text: over the file when the box holds its text or there is no
  // file; otherwise beside it as "<name>.new" (Notice says so the first
  // time), and not at all while Text is still the initial text.
  bool Save(std::string_view Text, QString& Error, QString& Notice);

 private:
  QString SideName(const QString& Suffix, const std::string* SameBytes);

  QString FName;
  std::string_view FInitialText;
  bool FLoaded = false;
  QString FNewName;  // chosen at the first save beside the file
};

// The keepers of menu.bmf, inmes.bhf and mess.bhf, in load and save order.
using TOperatorFileKeepers = std::array<TOperatorFileKeeper, 3>;
TOperatorFileKeepers MakeOperatorFileKeepers();

}  // namespace mrimbot
