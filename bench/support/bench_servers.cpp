/*
 * Scripts the fake servers so that a sign-in goes from the redirect server to the main one, and
 * builds the settings that lead a bot there.
 */
#include "bench/support/bench_servers.h"

namespace mrimbot {

TSettings ScriptBenchServers(TFakeMainServer& Main, TFakeRedirectServer& Redirect,
                             const std::string& ContactList, const QString& Db) {
  Main.AutoHello(30);
  Main.AutoLogin("bot@mail.ru", "pw", ContactList);
  Main.SetRecording(false);
  Redirect.PointTo(Main.Port());
  TSettings Settings;
  Settings.Redirect.Host = QStringLiteral("127.0.0.1");
  Settings.Redirect.Port = Redirect.Port();
  // Login and password must equal the pair given to AutoLogin above.
  Settings.Account.Login = QStringLiteral("bot@mail.ru");
  Settings.Account.Password = QStringLiteral("pw");
  Settings.Database.Database = Db;
  Settings.Files.AutosaveSeconds = 0;
  Settings.Guard.Replies = 0;
  return Settings;
}

}  // namespace mrimbot
