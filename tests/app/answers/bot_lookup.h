#pragma once

// The bot's exact lookup on a connection of its own, as the matcher holds
// it, for tests that look answers up as the bot does.

#include <QString>
#include <string>
#include <string_view>

#include "app/answers/answer_connection.h"
#include "app/answers/answer_lookup.h"

namespace mrimbot::test {

struct TBotLookup {
  explicit TBotLookup(const TDatabaseSettings& S)
      : Connection(S, QStringLiteral("test-lookup")), Store(Connection) {}
  bool Lookup(std::string_view Inmess, std::string& Answer, QString* Error = nullptr) {
    bool Found = false;
    QString Why;
    const bool Ok = Store.Lookup(Inmess, Answer, Found, Why);
    if (Error != nullptr) *Error = Why;
    return Ok;
  }
  TAnswerConnection Connection;
  TAnswerLookup Store;
};

}  // namespace mrimbot::test
