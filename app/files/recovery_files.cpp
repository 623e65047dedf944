#include "app/files/recovery_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/files/cp1251.h"
#include "app/files/operator_files.h"

namespace mrimbot {
namespace {

// The first entry of a systemd-style list ("a:b"), when absolute.
QString FirstAbsolute(const char* Variable) {
  const QString Value = qEnvironmentVariable(Variable).section(u':', 0, 0);
  return Value.isEmpty() || QDir::isRelativePath(Value) ? QString() : QDir::cleanPath(Value);
}

QString StateFolder() {
  QString State = qEnvironmentVariable("XDG_STATE_HOME");
  // Relative values are invalid by the base directory rules.
  if (State.isEmpty() || QDir::isRelativePath(State))
    State = QDir::homePath() + QStringLiteral("/.local/state");
  return QDir::cleanPath(State + QStringLiteral("/mrimbot"));
}

QString TemporaryFolder() {
  QString Tmp = qEnvironmentVariable("TMPDIR");
  if (Tmp.isEmpty() || QDir::isRelativePath(Tmp)) Tmp = QStringLiteral("/tmp");
  return QDir::cleanPath(Tmp + QStringLiteral("/mrimbot-%1").arg(::geteuid()));
}

// Makes Folder ready for a file: the state folder and the temporary one are
// created owner-only (a shared /tmp must hold our own folder, not one that
// another user made for us); the others must exist already.
bool Prepare(const QString& Folder, bool Create, bool Shared, int& Errno) {
  const QByteArray Native = QFile::encodeName(Folder);
  if (Create) {
    if (!Shared) QDir().mkpath(QFileInfo(Folder).path());
    if (::mkdir(Native.constData(), 0700) != 0 && errno != EEXIST) {
      Errno = errno;
      return false;
    }
  }
  struct stat St {};
  if (::lstat(Native.constData(), &St) != 0) {
    Errno = errno;
    return false;
  }
  if (!S_ISDIR(St.st_mode)) {
    Errno = ENOTDIR;
    return false;
  }
  if (Shared && (St.st_uid != ::geteuid() || (St.st_mode & 077) != 0)) {
    Errno = EPERM;
    return false;
  }
  return true;
}

// A new file in Folder; Errno says why not.
bool WriteIn(const QString& Folder, const QString& Stem, std::string_view Bytes, QString& Path,
             int& Errno) {
  for (int I = 0; I < 100; ++I) {
    // Concatenated: the folder tag may hold "%".
    Path = Folder + u'/' + Stem + u'-' + QString::number(::getpid());
    if (I > 0) Path += u'.' + QString::number(I);
    const QByteArray Native = QFile::encodeName(Path);
    const int Fd =
        ::open(Native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (Fd < 0) {
      if (errno == EEXIST) continue;
      Errno = errno;
      return false;
    }
    bool Ok = WriteAll(Fd, Bytes) && ::fsync(Fd) == 0;
    Errno = errno;
    if (::close(Fd) != 0 && Ok) {
      Ok = false;
      Errno = errno;
    }
    if (Ok) return true;
    ::unlink(Native.constData());
    return false;
  }
  Errno = EEXIST;
  return false;
}

}  // namespace

QStringList RecoveryFolders(const QString& SettingsFile) {
  QStringList Folders{StateFolder()};
  for (const char* Variable : {"STATE_DIRECTORY", "RUNTIME_DIRECTORY"})
    if (const QString Folder = FirstAbsolute(Variable); !Folder.isEmpty()) Folders << Folder;
  Folders << TemporaryFolder();
  if (!SettingsFile.isEmpty()) Folders << QFileInfo(SettingsFile).absolutePath();
  Folders.removeDuplicates();
  return Folders;
}

QString RecoveryFolderTag(const QString& WorkingFolder) {
  const QByteArray Path = QFile::encodeName(
      QDir::cleanPath(WorkingFolder.isEmpty() ? QDir::currentPath() : WorkingFolder));
  QString Tag;
  for (qsizetype I = Path.startsWith('/') ? 1 : 0; I < Path.size(); ++I) {
    const auto C = static_cast<unsigned char>(Path[I]);
    if (C == '/')
      Tag += u'-';
    else if ((C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_')
      Tag += QChar(C);
    else
      Tag += u'%' + QStringLiteral("%1").arg(C, 2, 16, QChar(u'0')).toUpper();
  }
  if (Tag.isEmpty()) Tag = QStringLiteral("-");  // the root folder
  // A file name holds 255 bytes: a long path keeps its start and a hash of
  // the whole, which still tells two folders apart.
  constexpr qsizetype MaxTag = 120;
  if (Tag.size() > MaxTag) {
    const QByteArray Hash = QCryptographicHash::hash(Path, QCryptographicHash::Sha256).toHex();
    Tag = Tag.left(MaxTag - 17) + u'~' + QString::fromLatin1(Hash.left(16));
  }
  return Tag;
}

bool WriteRecoveryFile(const QString& Name, std::string_view Bytes, QString& Path, QString& Error,
                       const QString& SettingsFile) {
  const QString Stem = Name + u'.' + RecoveryFolderTag() + u'.' +
                       QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  const QString State = StateFolder();
  const QString Temporary = TemporaryFolder();
  QStringList Reasons;
  for (const QString& Folder : RecoveryFolders(SettingsFile)) {
    int Errno = 0;
    const bool Ours = Folder == State || Folder == Temporary;
    if (Prepare(Folder, Ours, Folder == Temporary, Errno) &&
        WriteIn(Folder, Stem, Bytes, Path, Errno))
      return true;
    Reasons << QStringLiteral("%1: %2").arg(Folder, ErrnoText(Errno));
  }
  Path.clear();
  Error = QCoreApplication::translate("mrimbot", "no recovery folder takes the file (%1)")
              .arg(Reasons.join(QStringLiteral("; ")));
  return false;
}

bool WriteRecoveryToStandardError(const QString& Name, std::string_view Bytes) {
  const QByteArray Folder = QDir::currentPath().toUtf8();
  QByteArray Text = "----- text of " + Name.toUtf8() + " in " + Folder + " begins -----\n";
  QString Body = FromCp1251(Bytes);
  Body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Text += Body.toUtf8();
  if (!Text.endsWith('\n')) Text += '\n';
  Text += "----- text of " + Name.toUtf8() + " in " + Folder + " ends -----\n";
  return WriteAll(STDERR_FILENO,
                  std::string_view(Text.constData(), static_cast<std::size_t>(Text.size())));
}

QStringList PendingRecoveryFiles(const QString& SettingsFile) {
  const QString Tag = QLatin1Char('.') + RecoveryFolderTag() + QLatin1Char('.');
  QFileInfoList Found;
  for (const QString& Folder : RecoveryFolders(SettingsFile)) {
    for (const QFileInfo& Info : QDir(Folder).entryInfoList(QDir::Files | QDir::Hidden)) {
      // "<page>.<tag>.<date-time>-<pid>": the tag holds no dot.
      const QString File = Info.fileName();
      for (const char* Page : {MenuFileName, InmesFileName, MessFileName}) {
        const QString Start = QLatin1String(Page) + Tag;
        if (File.startsWith(Start) && File.size() > Start.size() && File[Start.size()].isDigit())
          Found << Info;
      }
    }
  }
  std::stable_sort(Found.begin(), Found.end(), [](const QFileInfo& A, const QFileInfo& B) {
    return A.lastModified() < B.lastModified();
  });
  QStringList Result;
  for (const QFileInfo& Info : Found) Result << Info.absoluteFilePath();
  Result.removeDuplicates();
  return Result;
}

}  // namespace mrimbot
