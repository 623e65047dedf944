#pragma once
// The fake servers an in-process bench bot signs in to, and its settings.

#include <QString>

#include <string>

#include "app/settings/settings.h"
#include "tools/fake_mrim/fake_mrim.h"

namespace mrimbot {

// Scripts Main to accept bot@mail.ru with the password "pw" and the given
// contact list, recording nothing (the benches count, not keep), and points
// Redirect at it. Returns the settings a bot signs in with against them:
// its answers in Db, no periodic save and no per-sender limit, since one
// sender floods on purpose.
TSettings ScriptBenchServers(TFakeMainServer& Main, TFakeRedirectServer& Redirect,
                             const std::string& ContactList, const QString& Db);

}  // namespace mrimbot
