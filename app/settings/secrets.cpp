#include "app/settings/secrets.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QLoggingCategory>
#include <cerrno>
#include <cstring>

namespace mrimbot {
namespace {

Q_LOGGING_CATEGORY(lcSecrets, "mrimbot.settings")

// The keyring lives in a module the programs load where it is installed
// (with the window, on desktops): a server has no keyring library at all.
// It is looked for in MRIMBOT_KEYRING_DIR beside the programs' folder, as
// installed (/usr/bin) and as built (app/, tools/<name>/).
inline constexpr const char* KeyringModuleName = "/" MRIMBOT_KEYRING_DIR "/mrimbot-keyring.so";
inline constexpr const char* KeyringModuleEntry = "MrimbotReadKeyringPassword";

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

namespace {

using TRead = bool (*)(const QString*, int, QString*);

TRead KeyringEntry() {
  // Its folder is the application's.
  if (QCoreApplication::instance() == nullptr) return nullptr;
  // Looked for once; a program without the module has no keyring.
  static const TRead Read = [] {
    // Never unloaded: jobs started through it may finish at any time.
    static QLibrary Module;
    Module.setLoadHints(QLibrary::PreventUnloadHint);
    const QString Dir = QCoreApplication::applicationDirPath();
    for (const char* Up : {"/..", "/../.."}) {
      const QString Path =
          QDir::cleanPath(Dir + QLatin1String(Up) + QLatin1String(KeyringModuleName));
      if (!QFile::exists(Path)) continue;
      Module.setFileName(Path);
      if (auto Entry = reinterpret_cast<TRead>(Module.resolve(KeyringModuleEntry))) return Entry;
      qCWarning(lcSecrets).noquote() << "keyring module not usable:" << Module.errorString();
    }
    return TRead{};
  }();
  return Read;
}

}  // namespace

bool KeyringAvailable() {
  return KeyringEntry() != nullptr;
}

bool ReadKeyringPassword(const QString& Key, int TimeoutMs, QString& Password) {
  const TRead Read = KeyringEntry();
  return Read != nullptr && Read(&Key, TimeoutMs, &Password);
}

}  // namespace mrimbot
