#include "app/settings/secrets.h"

#include <sys/stat.h>

#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <cerrno>
#include <cstring>

namespace mrimbot {
namespace {

inline constexpr const char* KeyringService = "mrimbot";

}  // namespace

bool ReadPasswordFile(const QString& Path, QString& Password, QString& Error) {
  const QByteArray Native = QFile::encodeName(Path);
  struct stat St {};
  if (::stat(Native.constData(), &St) != 0) {
    Error = QCoreApplication::translate("Settings", "Cannot read password file \"%1\": %2")
                .arg(Path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  if (!S_ISREG(St.st_mode)) {
    Error = QCoreApplication::translate("Settings", "Password file \"%1\" is not a regular file")
                .arg(Path);
    return false;
  }
  if ((St.st_mode & 077) != 0) {
    Error = QCoreApplication::translate(
                "Settings",
                "Password file \"%1\" has group or world access; refused (permissions should be "
                "u=rw (0600) or less)")
                .arg(Path);
    return false;
  }
  QFile F(Path);
  if (!F.open(QIODevice::ReadOnly)) {
    Error = QCoreApplication::translate("Settings", "Cannot read password file \"%1\": %2")
                .arg(Path, F.errorString());
    return false;
  }
  QByteArray Line = F.readLine(4096);
  while (Line.endsWith('\n') || Line.endsWith('\r')) Line.chop(1);
  Password = QString::fromUtf8(Line);
  Line.fill('\0');
  return true;
}

bool ReadKeyringPassword(const QString& Key, int TimeoutMs, QString& Password) {
  // Parented to the application so that a job abandoned on timeout is still
  // freed when it finishes, or at exit.
  if (QCoreApplication::instance() == nullptr) return false;
  auto* Job =
      new QKeychain::ReadPasswordJob(QLatin1String(KeyringService), QCoreApplication::instance());
  Job->setAutoDelete(true);
  Job->setKey(Key);
  QEventLoop Loop;
  bool Done = false;
  bool Found = false;
  QObject::connect(Job, &QKeychain::Job::finished, &Loop, [&](QKeychain::Job*) {
    Done = true;
    if (Job->error() == QKeychain::NoError) {
      Password = Job->textData();
      Found = true;
    }
    Loop.quit();
  });
  QTimer::singleShot(TimeoutMs, &Loop, &QEventLoop::quit);
  Job->start();
  if (!Done) Loop.exec(QEventLoop::ExcludeUserInputEvents);
  return Found;
}

}  // namespace mrimbot
