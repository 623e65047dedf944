#pragma once

// Notices that the tables the matcher loaded (otvets, the index, the rules)
// may have changed since: on SQLite the connection's data version, which
// moves whenever another connection commits; on PostgreSQL, which has no
// such thing, the cluster's next transaction id and then sums of the
// tables' texts, read at most once a second. The matcher reloads when told.

#include <QElapsedTimer>
#include <QString>

#include "app/answers/answer_connection.h"

namespace mrimbot {

class TAnswerChangeWatch {
 public:
  explicit TAnswerChangeWatch(TAnswerConnection& Connection) : FConnection(Connection) {}

  // Takes the mark of what was just loaded.
  void Reset();
  // True once the mark moved since the last call (or Reset()).
  bool Changed();
  // PostgreSQL: otvets' rows are followed through the change log, so only
  // the rules and the index itself count as a change here.
  void SetRowsFollowed(bool Followed) { FRowsFollowed = Followed; }

 private:
  QString Mark();

  TAnswerConnection& FConnection;
  QString FMark;  // empty: none taken yet
  unsigned FGeneration = 0;
  QElapsedTimer FLastCheck;
  qint64 FLastCheckCostMs = 0;
  QString FPgXmax;
  bool FRowsFollowed = false;
};

}  // namespace mrimbot
