// The desktop keyring, as a module that the programs load when it is
// installed: the keyring's library (and the desktop it recommends) stays off
// servers, which read their passwords from files.
#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "app/keyring/keyring_module.h"

namespace {
inline constexpr const char* KeyringService = "mrimbot";
}  // namespace

extern "C" __attribute__((visibility("default"))) bool MrimbotReadKeyringPassword(
    const QString* Key, int TimeoutMs, QString* Password) {
  // Parented to the application so that a job abandoned on timeout is still
  // freed when it finishes, or at exit.
  if (QCoreApplication::instance() == nullptr || Key == nullptr || Password == nullptr)
    return false;
  auto* Job =
      new QKeychain::ReadPasswordJob(QLatin1String(KeyringService), QCoreApplication::instance());
  Job->setAutoDelete(true);
  Job->setKey(*Key);
  QEventLoop Loop;
  bool Done = false;
  bool Found = false;
  QObject::connect(Job, &QKeychain::Job::finished, &Loop, [&](QKeychain::Job*) {
    Done = true;
    if (Job->error() == QKeychain::NoError) {
      *Password = Job->textData();
      Found = true;
    }
    Loop.quit();
  });
  QTimer::singleShot(TimeoutMs, &Loop, &QEventLoop::quit);
  Job->start();
  if (!Done) Loop.exec(QEventLoop::ExcludeUserInputEvents);
  return Found;
}
