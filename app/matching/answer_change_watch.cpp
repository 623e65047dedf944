#include "app/matching/answer_change_watch.h"

#include <QSqlQuery>
#include <algorithm>

namespace mrimbot {
namespace {

// PostgreSQL has no cheap data version: its table statistics are read at
// most this often.
constexpr qint64 PgCheckIntervalMs = 1000;

}  // namespace

QString TAnswerChangeWatch::Mark() {
  if (FConnection.Engine() == TSqlEngine::SQLite) {
    // Changes whenever another connection commits to the file; inside a
    // batch, the version its snapshot was taken at.
    long long Version = FConnection.DataVersion();
    if (Version < 0) Version = FConnection.ReadDataVersion();
    return Version < 0 ? QString() : QString::number(Version);
  }
  // PostgreSQL has no data version of a table, and its statistics reach
  // other sessions only seconds later. The cluster's next transaction id
  // moves with every write anywhere; only then are the tables' texts summed
  // on the server, at most once a second and never for more than a
  // fiftieth of the time.
  if (FLastCheck.isValid() &&
      FLastCheck.elapsed() < std::max<qint64>(PgCheckIntervalMs, 50 * FLastCheckCostMs))
    return FMark;
  FLastCheck.start();
  const QSqlDatabase Db = FConnection.Database();
  QSqlQuery Q(Db);
  Q.setForwardOnly(true);
  if (!Q.exec(QStringLiteral("select txid_snapshot_xmax(txid_current_snapshot())")) || !Q.next())
    return FMark;
  const QString Xmax = Q.value(0).toString();
  if (Xmax == FPgXmax) return FMark;
  FPgXmax = Xmax;
  auto Sum = [&](const QString& Sql) {
    QSqlQuery S(Db);
    S.setForwardOnly(true);
    if (!S.exec(Sql) || !S.next()) return QStringLiteral("-");
    return S.value(0).toString() + QLatin1Char(':') + S.value(1).toString();
  };
  const QString Version =
      (FRowsFollowed ? QString()
                     : Sum(QStringLiteral("select count(*), sum(hashtext(inmess)) from otvets"))) +
      QLatin1Char('/') +
      Sum(QStringLiteral("select count(*), sum(hashtext(concat_ws(' ', id, pattern, kind, "
                         "otvet, priority))) from otvet_rules")) +
      QLatin1Char('/') +
      Sum(QStringLiteral("select count(*), sum(hashtext(concat_ws(' ', id, words))) from "
                         "otvet_synonyms")) +
      QLatin1Char('/') +
      Sum(QStringLiteral("select count(*), max(value) from otvet_index_meta where name = "
                         "'fingerprint'"));
  FLastCheckCostMs = FLastCheck.elapsed();
  return Version;
}

void TAnswerChangeWatch::Reset() {
  FMark.clear();
  FLastCheck.invalidate();
  FPgXmax.clear();
  FGeneration = FConnection.Generation();
  FMark = Mark();
}

bool TAnswerChangeWatch::Changed() {
  // Data versions count per connection: a fresh one proves nothing.
  if (FGeneration != FConnection.Generation()) return true;
  const QString Now = Mark();
  if (Now.isEmpty() || Now == FMark) return false;
  const bool First = FMark.isEmpty();
  FMark = Now;
  return !First;
}

}  // namespace mrimbot
