#pragma once

// The bot's exact lookup on PostgreSQL, over a connection of its own: one
// prepared statement, its values sent as bytes, the texts of one batch in
// one round trip.
//
// An outage costs the main thread one bounded wait, not one per message:
// after a failed lookup or connect, lookups fail at once (the message is
// answered without the database) while a timer makes the connection anew
// without blocking and asks the server again without waiting for it; the
// first answer ends the outage. So a frozen server, a table a writer holds
// locked or a server restart all end the same way.

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/answers/pg_connection.h"
#include "app/settings/settings.h"

namespace mrimbot {

class TPgLookup : public QObject {
  Q_OBJECT
 public:
  struct TAnswer {
    bool Found = false;
    std::string OtvetUtf8;  // the first matching row's otvet
  };

  explicit TPgLookup(TDatabaseSettings Settings, QObject* Parent = nullptr);

  // Connects unless connected, waiting at most the statement limit, and
  // reads the table once: for the start, where a table that cannot be read
  // is the operator's to hear at once. During an outage it fails at once.
  bool Open(QString& Error);

  // The texts of messages about to be looked up one by one (UTF-8): their
  // answers are read together now and kept until the event loop turns, so
  // each lookup among them costs no round trip of its own. Nothing happens
  // during an outage; a failure starts one.
  void Ahead(const std::vector<std::string_view>& InmessUtf8);
  // Whether the text's answer read ahead this turn is a row's.
  bool AnsweredAhead(std::string_view InmessUtf8) const {
    const auto It = FAhead.find(InmessUtf8);
    return It != FAhead.end() && It->second.Found;
  }

  // The answers to the texts of one batch (UTF-8). False when the database
  // cannot answer now; Error says why (while an outage lasts, its cause),
  // and nothing was looked up. A text holding a NUL matches no row: text
  // values never hold one on this server.
  bool Lookup(const std::vector<std::string_view>& InmessUtf8, std::vector<TAnswer>& Answers,
              QString& Error);
  bool Lookup(std::string_view InmessUtf8, TAnswer& Answer, QString& Error);

  // True from a failure until the server answers again.
  bool InOutage() const { return FOutage; }

  // The first retry after a failure comes this soon, later ones up to the
  // longest: a retry never holds the main thread, so it may be frequent.
  static constexpr int FirstRetryMs = 250;
  static constexpr int LongestRetryMs = 1000;
  // How often a connect or a question under way is looked at.
  static constexpr int PollMs = 20;

 private:
  bool Ask(const std::vector<std::string_view>& Texts, std::vector<TAnswer>& Answers,
           QString& Error);
  void BeginOutage(const QString& Why);
  void OnTimer();
  std::vector<TPgConnection::TStatement> Statements() const;

  struct TStringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view S) const { return std::hash<std::string_view>{}(S); }
  };

  TDatabaseSettings FSettings;
  std::unordered_map<std::string, TAnswer, TStringHash, std::equal_to<>> FAhead;
  bool FAheadClearQueued = false;
  TPgConnection FConnection;
  QTimer FTimer;
  bool FOutage = false;
  QString FCause;
  int FRetryMs = FirstRetryMs;
  long long FRetryAtMs = 0;
};

}  // namespace mrimbot
