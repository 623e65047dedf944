#include "app/files/operator_file_keeper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <cerrno>

#include "app/files/operator_files.h"
#include "app/files/text_box_model.h"

namespace mrimbot {
namespace {

QString Quoted(const QString& Name) {
  return u'"' + OperatorFilePath(Name) + u'"';
}

bool Exists(const QString& Name, struct stat& St) {
  return ::lstat(QFile::encodeName(OperatorFilePath(Name)).constData(), &St) == 0 ||
         errno != ENOENT;
}

// True when the box shows Bytes as they are: no NUL, every CR followed by
// LF and every LF preceded by CR.
bool ShownUnchanged(std::string_view Bytes) {
  for (std::size_t I = 0; I < Bytes.size(); ++I) {
    const char C = Bytes[I];
    if (C == '\0') return false;
    if (C == '\r' && (I + 1 == Bytes.size() || Bytes[I + 1] != '\n')) return false;
    if (C == '\n' && (I == 0 || Bytes[I - 1] != '\r')) return false;
  }
  return true;
}

}  // namespace

TOperatorFileKeepers MakeOperatorFileKeepers() {
  return {{{MenuFileName, TTextBoxModel::InitialMenuText},
           {InmesFileName, TTextBoxModel::InitialInmesText},
           {MessFileName, TTextBoxModel::InitialMessText}}};
}

QString TOperatorFileKeeper::SideName(const QString& Suffix, const std::string* SameBytes) {
  for (int I = 1; I <= 100; ++I) {
    const QString Candidate = FName + Suffix + (I > 1 ? QStringLiteral(".%1").arg(I) : QString());
    struct stat St {};
    if (!Exists(Candidate, St)) return Candidate;
    // The copy an earlier start made of the same bytes serves again.
    if (SameBytes != nullptr && S_ISREG(St.st_mode) &&
        St.st_size == static_cast<off_t>(SameBytes->size())) {
      std::string Bytes;
      QString Ignored;
      if (LoadOperatorFile(Candidate, Bytes, Ignored) && Bytes == *SameBytes) return Candidate;
    }
  }
  return {};
}

bool TOperatorFileKeeper::Load(std::string& Bytes, QString& Error, QString& Notice) {
  Notice.clear();
  FLoaded = false;
  FMissing = false;
  FTarget = FName;
  FSaved = {};
  FLoadedFile = {};
  struct stat Found {};
  if (!Exists(FName, Found)) {
    // A first start: the box starts empty, not with its placeholder text.
    FMissing = true;
    Bytes.clear();
    return true;
  }
  std::string Read;
  TFileIdentity Identity;
  if (!LoadOperatorFile(FName, Read, Error, &Identity)) return LoadBeside(Bytes, Error, Notice);
  FLoaded = true;
  // The box shows these very bytes unless loading changes them (a NUL
  // ends the text, lone CR or LF become CR LF).
  if (ShownUnchanged(Read)) FLoadedFile = {true, 0, Read.size(), Identity};
  if (Read.find('\0') != std::string::npos) {
    const QString Kept = SideName(QStringLiteral(".nul"), &Read);
    QString Why;
    bool Ok = !Kept.isEmpty();
    struct stat St {};
    if (Ok && !Exists(Kept, St)) {
      // A second name for the same bytes costs nothing and stays whole when
      // the save replaces the file; a copy where links are not possible.
      const QByteArray From = QFile::encodeName(OperatorFilePath(FName));
      const QByteArray To = QFile::encodeName(OperatorFilePath(Kept));
      if (::link(From.constData(), To.constData()) != 0) Ok = SaveOperatorFile(Kept, Read, Why);
    }
    if (Ok) {
      Notice = QCoreApplication::translate(
                   "OperatorFiles",
                   "File %1 holds a NUL byte: only the text before it is shown and saved. "
                   "The whole file is kept as %2.")
                   .arg(Quoted(FName), Quoted(Kept));
    } else {
      FLoaded = false;
      Notice = QCoreApplication::translate(
                   "OperatorFiles",
                   "File %1 holds a NUL byte and no whole copy of it could be kept (%2): "
                   "it will not be replaced, new text is saved beside it.")
                   .arg(Quoted(FName),
                        Why.isEmpty() ? QCoreApplication::translate("OperatorFiles", "no free name")
                                      : Why);
    }
  }
  if (struct stat Side{}; FLoaded && Exists(FName + QStringLiteral(".new"), Side))
    Notice = QCoreApplication::translate(
                 "mrimbot",
                 "File %1 holds text saved while %2 could not be loaded; it is not part of the "
                 "page: merge it by hand.")
                 .arg(Quoted(FName + QStringLiteral(".new")), Quoted(FName));
  Bytes = std::move(Read);
  return true;
}

bool TOperatorFileKeeper::LoadBeside(std::string& Bytes, QString& Error, QString& Notice) {
  // The side file an earlier start wrote is the page: loaded and saved in
  // the file's place, so starts add to one side file instead of one each.
  const QString Side = FName + QStringLiteral(".new");
  struct stat St {};
  std::string Read;
  TFileIdentity Identity;
  QString SideError;
  if (Exists(Side, St) && S_ISREG(St.st_mode) &&
      LoadOperatorFile(Side, Read, SideError, &Identity) && Read.find('\0') == std::string::npos) {
    FTarget = FNewName = Side;
    FLoaded = true;
    if (ShownUnchanged(Read)) FLoadedFile = {true, 0, Read.size(), Identity};
    Notice = QCoreApplication::translate(
                 "mrimbot",
                 "%1 The page is not kept in that file while it cannot be loaded: it is kept "
                 "in %2, loaded in its place.")
                 .arg(Error, Quoted(Side));
    Error.clear();
    Bytes = std::move(Read);
    return true;
  }
  FNewName = SideName(QStringLiteral(".new"), nullptr);
  if (!FNewName.isEmpty())
    Notice = QCoreApplication::translate(
                 "mrimbot",
                 "The page is not kept in %1 while it cannot be loaded: its new text is saved "
                 "in %2.")
                 .arg(Quoted(FName), Quoted(FNewName));
  return false;
}

QString TOperatorFileKeeper::SaveTarget() const {
  if (FLoaded || FMissing) return FTarget;
  return FNewName.isEmpty() ? FName + QStringLiteral(".new") : FNewName;
}

bool TOperatorFileKeeper::Save(std::string_view Text, QString& Error, QString& Notice) {
  Notice.clear();
  FSaved = {};
  if (!FLoaded) {
    struct stat St {};
    // A file that is not there holds nothing to lose.
    if (!Exists(FName, St)) {
      FLoaded = true;
    } else {
      // Nothing new, or an empty box for a file that was missing and has
      // appeared since.
      if (Text == FInitialText || (FMissing && Text.empty())) return true;
      if (FNewName.isEmpty()) {
        FNewName = SideName(QStringLiteral(".new"), nullptr);
        if (FNewName.isEmpty()) {
          Error = QCoreApplication::translate("OperatorFiles",
                                              "Cannot create file \"%1.new\". No free name")
                      .arg(OperatorFilePath(FName));
          return false;
        }
        Notice = QCoreApplication::translate(
                     "OperatorFiles",
                     "File %1 was not loaded, so it is not replaced: its text is "
                     "saved as %2.")
                     .arg(Quoted(FName), Quoted(FNewName));
      }
      return SaveOperatorFile(FNewName, Text, Error);
    }
  }
  return SaveOperatorFile(FTarget, Text, Error);
}

void TOperatorFileKeeper::NoteLoadedInto(std::uint64_t Generation) {
  if (!FLoadedFile.Valid) return;
  FSaved = FLoadedFile;
  FSaved.Generation = Generation;
}

std::optional<TSaveJob> TOperatorFileKeeper::PlanSave(const TBoxText& Box) {
  if (!FLoaded) {
    struct stat St {};
    if (Exists(FName, St)) return std::nullopt;  // beside it, here
    FLoaded = true;
  }
  TSaveJob Job;
  Job.Path = OperatorFilePath(FTarget);
  Job.Generation = Box.Generation;
  Job.Size = Box.Size;
  TFileIdentity Now;
  const bool Same = FSaved.Valid && FSaved.Generation == Box.Generation &&
                    OperatorFileIdentity(FTarget, Now) && Now == FSaved.File;
  if (Same && FSaved.Size == Box.Size) {
    Job.Ok = true;  // the file holds the text already
    Job.Written = Now;
    return Job;
  }
  if (Same && FSaved.Size < Box.Size) {
    Job.Append = true;
    Job.Prefix = FSaved.Size;
    Job.Expected = FSaved.File;
    Job.Bytes = Box.TextFrom(FSaved.Size);
  } else {
    Job.Bytes = Box.TextFrom(0);
  }
  return Job;
}

void TSaveJob::Run() {
  if (Ok) return;
  // Paths are absolute: this may run on another thread. A stale append
  // writes nothing (it holds only the tail); the next save is whole.
  if (Append)
    Ok = SaveOperatorFileAppended(Path, Prefix, Expected, Bytes, Written, Stale, Error);
  else
    Ok = SaveOperatorFile(Path, Bytes, Error, &Written);
}

void TOperatorFileKeeper::Finish(const TSaveJob& Job) {
  if (Job.Ok)
    FSaved = {true, Job.Generation, Job.Size, Job.Written};
  else
    FSaved = {};  // a failed save may have left anything: write it whole
}

bool TOperatorFileKeeper::Save(const TBoxText& Box, QString& Error, QString& Notice) {
  std::optional<TSaveJob> Job = PlanSave(Box);
  if (!Job) return Save(Box.TextFrom(0), Error, Notice);
  Notice.clear();
  Job->Run();
  Finish(*Job);
  if (Job->Stale) {
    Job = PlanSave(Box);  // whole, now that nothing is taken as saved
    if (Job) Job->Run();
    if (Job) Finish(*Job);
  }
  if (Job && !Job->Ok) Error = Job->Error;
  return Job && Job->Ok;
}

}  // namespace mrimbot
