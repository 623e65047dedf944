#pragma once

// TOperatorBoxes: the operator's three boxes and their files. The start's
// load (with what a log's crash journal kept), every save (the close's, the
// periodic one on another thread, the stop's that cannot wait and puts what
// it cannot write in a recovery file), and the logs' crash journals, which
// keep each entry on disk before the answer to it goes out.

#include <QObject>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/bot/platform.h"
#include "app/files/background_save.h"
#include "app/files/operator_file_keeper.h"
#include "app/files/page_journal.h"
#include "app/settings/settings.h"

namespace mrimbot {

class TOperatorBoxes : public QObject {
 public:
  TOperatorBoxes(IFormPlatform& Platform, IDialogs& Dialogs, const TSettings& Settings);
  // Lets a background round end (its journals untouched).
  ~TOperatorBoxes() override;

  // Loads the three files into their boxes. Each: go on past a file that
  // fails (its error in a box) rather than stop at it with EBotError.
  void Load(bool Each);
  // Saves the three boxes for the window's close; EBotError for the first
  // that cannot be saved (the close is then refused).
  void SaveForClose();
  // Saves box I (in OperatorFiles order) the way its load allows; false
  // with the reason in Error.
  bool SaveBox(std::size_t I, QString& Error);
  using TSaveResult = std::function<void(std::size_t I, bool Ok, const QString& Error)>;
  void SaveInBackground(TSaveResult Result);
  void FinishBackgroundSave();
  bool SaveForStop();

  TOperatorFileKeepers& FileKeepers() { return FFiles; }
  const TPageJournal* Journal(std::size_t I) const { return FJournals[I].get(); }
  // Appends Entry to log box I, noting it in the box's journal.
  void AppendLog(std::size_t I, const std::string& Entry);
  void FlushJournals();

 private:
  TBoxText BoxText(std::size_t I);
  // Writes box I now, as its load allows; the keeper's notice goes to the log.
  bool SaveNow(std::size_t I, QString& Error);
  // At the start, after Load(): folds what a journal left behind into
  // Bytes (the file's text, FileSize bytes as read) and says so.
  int FoldJournal(std::size_t I, std::size_t FileSize, std::string& Bytes);
  // After the start's load: saves what was folded and starts the journal.
  void StartJournal(std::size_t I, bool Folded);
  // Box I's file holds the box's text up to Size (of Generation) as File.
  void JournalSaved(std::size_t I, const TFileIdentity* File, std::size_t Size,
                    std::uint64_t Generation);
  void JournalSavedNow(std::size_t I);
  void JournalProblem(std::size_t I, const QString& Error);

  IFormPlatform& FPlatform;
  IDialogs& FDialogs;
  QString FSettingsFile;  // its folder is one more place for recovery files
  TOperatorFileKeepers FFiles = MakeOperatorFileKeepers();
  TBackgroundSaves FBackground;
  std::vector<std::size_t> FBackgroundBoxes;
  TSaveResult FBackgroundResult;
  bool FJournalOn = true;
  std::array<std::unique_ptr<TPageJournal>, 3> FJournals;
  std::array<bool, 3> FJournalTold{};  // its trouble has been logged
};

}  // namespace mrimbot
