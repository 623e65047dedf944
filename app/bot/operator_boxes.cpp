#include "app/bot/operator_boxes.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QStringList>

#include <utility>

#include "app/bot/bot_error.h"
#include "app/files/cp1251.h"
#include "app/files/operator_files.h"
#include "app/files/recovery_files.h"

namespace mrimbot {

namespace {

Q_LOGGING_CATEGORY(lcBoxes, "mrimbot.app")

}  // namespace

TOperatorBoxes::TOperatorBoxes(IFormPlatform& Platform, IDialogs& Dialogs,
                               const TSettings& Settings)
    : FPlatform(Platform),
      FDialogs(Dialogs),
      FSettingsFile(Settings.FileName),
      FJournalOn(Settings.Files.Journal) {}

TOperatorBoxes::~TOperatorBoxes() {
  // The journals go first: nothing may write them while the rest goes.
  for (auto& Journal : FJournals) Journal.reset();
  FBackgroundResult = {};
  FinishBackgroundSave();
}

void TOperatorBoxes::Load(bool Each) {
  const QStringList Removed = RemoveStaleTemporaries();
  if (!Removed.isEmpty())
    qCInfo(lcBoxes).noquote() << QCoreApplication::translate(
                                     "Bot", "removed temporary files of interrupted saves:")
                              << Removed.join(QStringLiteral(", "));
  const QStringList Recovered = PendingRecoveryFiles(FSettingsFile);
  // A passing notice and a log line: a box here would stand before the
  // window and hold up the whole start.
  if (!Recovered.isEmpty())
    FPlatform.StatusBar1().ShowNotice(
        TNoticeLevel::Warning,
        ToCp1251(QCoreApplication::translate(
                     "Bot", "Text that could not be saved when the bot last stopped is kept in: %1")
                     .arg(Recovered.join(QStringLiteral(", ")))),
        {});
  for (std::size_t I = 0; I < FFiles.size(); ++I) {
    std::string Bytes;
    QString Error;
    QString Notice;
    if (!FFiles[I].Load(Bytes, Error, Notice)) {
      if (!Each) throw EBotError(ToCp1251(Error));
      FDialogs.ShowError(ToCp1251(Error));
      if (!Notice.isEmpty()) FDialogs.ShowMessage(ToCp1251(Notice));
      // The box keeps its first text; what a journal kept follows it.
      ITextBox& Box = (FPlatform.*OperatorFiles[I].Box)();
      std::string Text = Box.Text();
      const bool Folded = FoldJournal(I, 0, Text) > 0;
      if (Folded) Box.LoadFromFileBytes(Text);
      StartJournal(I, Folded);
      continue;
    }
    if (FFiles[I].Missing())
      qCInfo(lcBoxes).noquote() << QCoreApplication::translate(
                                       "TForm1",
                                       "%1 does not exist yet: its box starts empty and the "
                                       "file is created at the first save")
                                       .arg(OperatorFilePath(FFiles[I].Name()));
    ITextBox& Box = (FPlatform.*OperatorFiles[I].Box)();
    const bool Folded = FoldJournal(I, Bytes.size(), Bytes) > 0;
    Box.LoadFromFileBytes(Bytes);
    FFiles[I].NoteLoadedInto(Box.Generation());
    if (!Notice.isEmpty()) FDialogs.ShowMessage(ToCp1251(Notice));
    StartJournal(I, Folded);
  }
}

// ---------------------------------------------------------------------------
// Crash journals of the logs

int TOperatorBoxes::FoldJournal(std::size_t I, std::size_t FileSize, std::string& Bytes) {
  FJournals[I].reset();
  if (!FJournalOn || OperatorFiles[I].Name == MenuFileName) return 0;  // no log
  FJournals[I] = std::make_unique<TPageJournal>(FFiles[I].SaveTarget());
  TFileIdentity File;
  const bool HasFile = OperatorFileIdentity(FFiles[I].SaveTarget(), File);
  const TPageJournal::TFold Fold = FJournals[I]->Fold(FileSize, HasFile ? &File : nullptr);
  if (Fold.Torn)
    qCWarning(lcBoxes).noquote() << QCoreApplication::translate(
                                        "TForm1",
                                        "%1 ends in an entry cut short by a crash; that message "
                                        "was never answered")
                                        .arg(OperatorFilePath(FJournals[I]->JournalName()));
  if (Fold.Entries == 0) return 0;
  Bytes += Fold.Bytes;
  const QString Told =
      QCoreApplication::translate("TForm1",
                                  "%1: %n entries logged after its last save (the bot did not "
                                  "stop normally) are back from %2",
                                  nullptr, Fold.Entries)
          .arg(OperatorFilePath(FFiles[I].SaveTarget()),
               OperatorFilePath(FJournals[I]->JournalName()));
  FPlatform.StatusBar1().ShowNotice(TNoticeLevel::Warning, ToCp1251(Told), Told.toStdString());
  return Fold.Entries;
}

void TOperatorBoxes::StartJournal(std::size_t I, bool Folded) {
  if (!FJournals[I]) return;
  if (Folded) {
    // Into the file at once: the journal then starts afresh from it.
    QString Error;
    if (SaveBox(I, Error)) return;  // SaveBox restarted the journal
    qCWarning(lcBoxes).noquote() << Error;
    // The file is as it was: the old journal, which still holds every
    // entry the box gained from it, takes the new ones too.
    const ITextBox& Box = (FPlatform.*OperatorFiles[I].Box)();
    if (!FJournals[I]->Continue(Box.Generation(), Error)) JournalProblem(I, Error);
    return;
  }
  JournalSavedNow(I);
}

void TOperatorBoxes::JournalSavedNow(std::size_t I) {
  if (!FJournals[I]) return;
  const ITextBox& Box = (FPlatform.*OperatorFiles[I].Box)();
  TFileIdentity File;
  const bool HasFile = OperatorFileIdentity(FFiles[I].SaveTarget(), File);
  JournalSaved(I, HasFile ? &File : nullptr, Box.Size(), Box.Generation());
}

void TOperatorBoxes::JournalSaved(std::size_t I, const TFileIdentity* File, std::size_t Size,
                                  std::uint64_t Generation) {
  if (!FJournals[I]) return;
  // The page may have gained entries while the save ran (on its thread):
  // the new journal starts with them.
  const ITextBox& Box = (FPlatform.*OperatorFiles[I].Box)();
  const bool Edited = Box.Generation() != Generation;
  const std::string Tail = Edited ? std::string() : Box.TextFrom(Size);
  QString Error;
  if (FJournals[I]->Restart(File, Size, Tail, Edited, Box.Generation(), Error))
    FJournalTold[I] = false;
  else
    JournalProblem(I, Error);
}

void TOperatorBoxes::JournalProblem(std::size_t I, const QString& Error) {
  // Once until the journal works again: a full disk would say it at every save.
  if (std::exchange(FJournalTold[I], true)) return;
  qCWarning(lcBoxes).noquote() << QCoreApplication::translate(
                                      "TForm1",
                                      "%1; messages logged in %2 since its last save would be "
                                      "lost in a crash")
                                      .arg(Error, OperatorFilePath(FFiles[I].SaveTarget()));
}

void TOperatorBoxes::AppendLog(std::size_t I, const std::string& Entry) {
  ITextBox& Box = (FPlatform.*OperatorFiles[I].Box)();
  TPageJournal* Journal = FJournals[I].get();
  if (Journal == nullptr || !Journal->Active()) {
    Box.AppendLine(Entry);
    return;
  }
  const std::size_t Before = Box.Size();
  const std::uint64_t Generation = Box.Generation();
  Box.AppendLine(Entry);
  Journal->Note(Generation, Before, Box.TextFrom(Before));
}

void TOperatorBoxes::FlushJournals() {
  for (std::size_t I = 0; I < FJournals.size(); ++I) {
    QString Error;
    if (FJournals[I] && !FJournals[I]->Flush(Error)) JournalProblem(I, Error);
  }
}

void TOperatorBoxes::SaveForClose() {
  for (std::size_t I = 0; I < FFiles.size(); ++I) {
    QString Error;
    if (!SaveBox(I, Error)) throw EBotError(ToCp1251(Error));
  }
  for (auto& Journal : FJournals)
    if (Journal) Journal->Remove();
}

TBoxText TOperatorBoxes::BoxText(std::size_t I) {
  const ITextBox& Box = (FPlatform.*OperatorFiles[I].Box)();
  return {Box.Generation(), Box.Size(), [&Box](std::size_t From) { return Box.TextFrom(From); }};
}

bool TOperatorBoxes::SaveNow(std::size_t I, QString& Error) {
  QString Notice;
  const bool Ok = FFiles[I].Save(BoxText(I), Error, Notice);
  if (!Notice.isEmpty()) qCWarning(lcBoxes).noquote() << Notice;
  return Ok;
}

bool TOperatorBoxes::SaveBox(std::size_t I, QString& Error) {
  FinishBackgroundSave();
  const bool Ok = SaveNow(I, Error);
  if (Ok) JournalSavedNow(I);
  return Ok;
}

void TOperatorBoxes::SaveInBackground(TSaveResult Result) {
  if (FBackground.Started()) return;
  std::vector<TSaveJob> Jobs;
  FBackgroundBoxes.clear();
  for (std::size_t I = 0; I < FFiles.size(); ++I) {
    std::optional<TSaveJob> Job = FFiles[I].PlanSave(BoxText(I));
    if (Job) {
      Jobs.push_back(std::move(*Job));
      FBackgroundBoxes.push_back(I);
      continue;
    }
    // A file that was not loaded: its text goes beside it, here.
    QString Error;
    const bool Ok = SaveNow(I, Error);
    if (Ok) JournalSavedNow(I);
    if (Result) Result(I, Ok, Error);
  }
  FBackgroundResult = std::move(Result);
  FBackground.Start(std::move(Jobs), [this] {
    QMetaObject::invokeMethod(
        this, [this] { FinishBackgroundSave(); }, Qt::QueuedConnection);
  });
}

void TOperatorBoxes::FinishBackgroundSave() {
  std::vector<TSaveJob> Jobs = FBackground.Take();
  const TSaveResult Result = std::exchange(FBackgroundResult, {});
  for (std::size_t J = 0; J < Jobs.size(); ++J) {
    FFiles[FBackgroundBoxes[J]].Finish(Jobs[J]);
    if (Jobs[J].Ok)
      JournalSaved(FBackgroundBoxes[J], &Jobs[J].Written, Jobs[J].Size, Jobs[J].Generation);
    // A file changed by someone else is written whole next time; not a failure.
    if (Result && !Jobs[J].Stale) Result(FBackgroundBoxes[J], Jobs[J].Ok, Jobs[J].Error);
  }
}

bool TOperatorBoxes::SaveForStop() {
  FinishBackgroundSave();
  bool All = true;
  for (std::size_t I = 0; I < FFiles.size(); ++I) {
    QString Error;
    const bool Ok = SaveNow(I, Error);
    if (Ok) {
      if (FJournals[I]) FJournals[I]->Remove();
      continue;
    }
    All = false;
    qCCritical(lcBoxes).noquote() << Error;
    const std::string Text = (FPlatform.*OperatorFiles[I].Box)().Text();
    QString Path;
    QString RecoveryError;
    if (WriteRecoveryFile(FFiles[I].Name(), Text, Path, RecoveryError, FSettingsFile)) {
      qCCritical(lcBoxes).noquote()
          << QCoreApplication::translate("Bot", "the text of %1 is saved in %2")
                 .arg(FFiles[I].Name(), Path);
      // The recovery file holds the whole page: the next start must not put
      // its last entries back a second time.
      if (FJournals[I]) FJournals[I]->Remove();
      continue;
    }
    // Off the disk, the page's file and its journal stay what the next
    // start folds together.
    FlushJournals();
    qCCritical(lcBoxes).noquote() << RecoveryError;
    // Nowhere on disk: the journal (or whoever reads standard error) keeps it.
    if (WriteRecoveryToStandardError(FFiles[I].Name(), Text))
      qCCritical(lcBoxes).noquote()
          << QCoreApplication::translate("Bot", "the text of %1 is written to standard error above")
                 .arg(FFiles[I].Name());
    else
      qCCritical(lcBoxes).noquote()
          << QCoreApplication::translate("Bot", "the text of %1 is lost").arg(FFiles[I].Name());
  }
  return All;
}

}  // namespace mrimbot
