#include "app/files/operator_file_keeper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>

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
  std::string Read;
  if (!LoadOperatorFile(FName, Read, Error)) return false;
  FLoaded = true;
  if (std::memchr(Read.data(), '\0', Read.size()) != nullptr) {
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
      Notice = QStringLiteral(
                   "File %1 holds a NUL byte: only the text before it is shown and saved. "
                   "The whole file is kept as %2.")
                   .arg(Quoted(FName), Quoted(Kept));
    } else {
      FLoaded = false;
      Notice = QStringLiteral(
                   "File %1 holds a NUL byte and no whole copy of it could be kept (%2): "
                   "it will not be replaced, new text is saved beside it.")
                   .arg(Quoted(FName), Why.isEmpty() ? QStringLiteral("no free name") : Why);
    }
  }
  Bytes = std::move(Read);
  return true;
}

bool TOperatorFileKeeper::Save(std::string_view Text, QString& Error, QString& Notice) {
  Notice.clear();
  if (!FLoaded) {
    struct stat St {};
    // A file that is not there holds nothing to lose.
    if (!Exists(FName, St)) {
      FLoaded = true;
    } else {
      if (Text == FInitialText) return true;
      if (FNewName.isEmpty()) {
        FNewName = SideName(QStringLiteral(".new"), nullptr);
        if (FNewName.isEmpty()) {
          Error = QStringLiteral("Cannot create file \"%1.new\". No free name")
                      .arg(OperatorFilePath(FName));
          return false;
        }
        Notice = QStringLiteral(
                     "File %1 was not loaded, so it is not replaced: its text is "
                     "saved as %2.")
                     .arg(Quoted(FName), Quoted(FNewName));
      }
      return SaveOperatorFile(FNewName, Text, Error);
    }
  }
  return SaveOperatorFile(FName, Text, Error);
}

}  // namespace mrimbot
