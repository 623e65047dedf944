#pragma once

// The auto-responder's exact lookup of a message in otvets: one prepared
// statement on the bot's connection (SQLite's own handle), run inside the
// connection's batch read transaction, with the answers of the current data
// version kept in a cache; on PostgreSQL, a libpq connection of its own
// (TPgLookup: values as bytes, a hand-off's messages in one round trip, an
// outage answered without the database at once). One per connection; the
// matcher owns it. It never touches the answers page.

#include <QString>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/answers/answer_cache.h"
#include "app/answers/answer_connection.h"
#include "app/answers/pg_lookup.h"
#include "app/answers/sqlite_statement.h"

namespace mrimbot {

// The lookup statement of the auto-responder; the answers page shows the
// answered row with the same one.
inline constexpr const char* LookupSql = "select otvet from otvets where inmess = :inmess";

class TAnswerLookup {
 public:
  explicit TAnswerLookup(TAnswerConnection& Connection);
  ~TAnswerLookup();
  TAnswerLookup(const TAnswerLookup&) = delete;
  TAnswerLookup& operator=(const TAnswerLookup&) = delete;

  // Connects and prepares the statement, as the first lookup would: fails
  // with the reason when the table cannot be read.
  bool Prepare(QString& Error);

  // The first matching row's otvet for the message's own bytes, in
  // Windows-1251 with CR LF line breaks (empty without a match; Found says
  // whether a row matched, its otvet may be empty). False with the reason
  // when the store fails: the connection is dropped and the next call starts
  // afresh.
  bool Lookup(std::string_view InmessCp1251, std::string& OtvetCp1251, bool& Found, QString& Error);
  // The same for a row's own text, as the later stages know it.
  bool LookupRow(const QString& Inmess, std::string& OtvetCp1251, bool& Found, QString& Error);

  // The messages of one hand-off, before they are looked up one by one: on
  // PostgreSQL their answers are read together (see TPgLookup::Ahead).
  // Answered, when given, says of each text whether a row answers it.
  void Ahead(const std::vector<std::string_view>& TextsCp1251,
             std::vector<bool>* Answered = nullptr);

 private:
  bool Run(const QString& Text, QString& Otvet, bool& Found, QString& Error);
  bool RunSqlite(const QString& Text, QString& Otvet, bool& Found, QString& Error);
  bool RunPostgres(const QString& Text, QString& Otvet, bool& Found, QString& Error);
  void Drop();

  TAnswerConnection& FConnection;
  int FHook = 0;
  TSqliteStatement FSqliteLookup;
  std::unique_ptr<TPgLookup> FPostgres;
  unsigned FPrepared = 0;  // the connection's generation the statement belongs to
  // SQLite's answers of this connection, kept while its data version holds.
  TAnswerCache FAnswers;
  long long FCacheVersion = -1;
  unsigned FCacheGeneration = 0;
};

}  // namespace mrimbot
