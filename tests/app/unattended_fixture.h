#pragma once
// Surroundings of an unattended bot in tests: a temporary folder with an answers table
// in SQLite, and the fake redirect and main servers on loopback, the
// redirect server pointing at the main one.

#include <gtest/gtest.h>

#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/files/cp1251.h"
#include "app/settings/settings.h"
#include "tools/fake_mrim/fake_mrim.h"

namespace mrimbot::unattended_test {

inline constexpr const char* BotMail = "bot@mail.ru";
inline constexpr const char* BotPassword = "s3cret-Pa55";

// Creates the answers table at Path with the given (inmess, otvet) rows,
// both given as UTF-8.
inline void CreateAnswers(const QString& Path,
                          const std::vector<std::pair<QString, QString>>& Rows) {
  const QString Name = QStringLiteral("fixture-") + Path;
  {
    QSqlDatabase Db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
    Db.setDatabaseName(Path);
    ASSERT_TRUE(Db.open());
    QSqlQuery Q(Db);
    ASSERT_TRUE(Q.exec(QStringLiteral("create table otvets (inmess TEXT, otvet TEXT)")));
    for (const auto& [In, Out] : Rows) {
      ASSERT_TRUE(Q.prepare(QStringLiteral("insert into otvets values (:i, :o)")));
      Q.bindValue(QStringLiteral(":i"), In);
      Q.bindValue(QStringLiteral(":o"), Out);
      ASSERT_TRUE(Q.exec());
    }
  }
  QSqlDatabase::removeDatabase(Name);
}

// The fake servers, scripted to accept the bot's account with an empty
// contact list.
struct TFakeServers {
  TFakeMainServer Main;
  TFakeRedirectServer Redirect;

  TFakeServers() {
    Main.AutoHello(30);
    Main.AutoLogin(BotMail, BotPassword, ContactListBody(TFakeContactList{}));
    Redirect.PointTo(Main.Port());
  }
};

// Settings for an in-process bot against Servers, the database in Dir.
inline TSettings BotSettings(const TFakeServers& Servers, const QTemporaryDir& Dir) {
  TSettings S;
  S.Redirect.Host = QStringLiteral("127.0.0.1");
  S.Redirect.Port = Servers.Redirect.Port();
  S.Redirect.TimeoutMs = 2000;
  S.Account.Login = QString::fromLatin1(BotMail);
  S.Account.Password = QString::fromLatin1(BotPassword);
  S.Database.Database = Dir.filePath(QStringLiteral("answers.sqlite"));
  S.Client.RecvTimeoutMs = 5000;
  return S;
}

}  // namespace mrimbot::unattended_test
