#include "app/matching/postgres_index_reader.h"

#include <QSqlError>
#include <QStringList>

namespace mrimbot {
namespace {

bool PrepareQuery(const QSqlDatabase& Db, std::unique_ptr<QSqlQuery>& Q, const QString& Sql,
                  QString& Error) {
  Q = std::make_unique<QSqlQuery>(Db);
  Q->setForwardOnly(true);
  if (Q->prepare(Sql)) return true;
  Error = Q->lastError().text();
  Q.reset();
  return false;
}

// Reads a row's question and answer: inmess, otvet, whether otvets holds it.
void ReadRow(const QSqlQuery& Q, int First, TIndexRow& Row) {
  Row.Inmess = Q.value(First).toString();
  Row.Otvet = Q.value(First + 1).toString();
  Row.InOtvets = Q.value(First + 2).toBool();
}

}  // namespace

TPostgresIndexReader::TPostgresIndexReader(TAnswerConnection& Connection)
    : TAnswerIndexReader(Connection) {}

TPostgresIndexReader::~TPostgresIndexReader() {
  Finalize();
}

bool TPostgresIndexReader::OnOpen(const QSqlDatabase& Db, sqlite3* /*Sqlite*/, QString& /*Error*/) {
  // A query of stop words only is no error; PostgreSQL would print a
  // notice on standard error for each.
  QSqlQuery Q(Db);
  Q.exec(QStringLiteral("set client_min_messages to warning"));
  return true;
}

void TPostgresIndexReader::Finalize() {
  FKey.reset();
  FFts.reset();
  FRows.reset();
}

bool TPostgresIndexReader::Prepare(TMatchMode Mode, QString& Error) {
  const QSqlDatabase Db = FConnection.Database();
  // The first question by text with the key, and its answer if otvets
  // still holds it: one round trip.
  if (!PrepareQuery(Db, FKey,
                    QStringLiteral("select k.inmess, o.otvet, o.inmess is not null from "
                                   "otvet_keys k left join otvets o on o.inmess = k.inmess "
                                   "where k.nkey = ? order by k.inmess limit 1"),
                    Error))
    return false;
  if (Mode != TMatchMode::Smart) return true;
  // The best and the runner-up with their answers in one round trip.
  return PrepareQuery(Db, FRows,
                      QStringLiteral("select f.id, f.inmess, o.otvet, o.inmess is not null from "
                                     "otvet_fts f left join otvets o on o.inmess = f.inmess "
                                     "where f.id in (?, ?)"),
                      Error);
}

QString TPostgresIndexReader::DocumentsSql() const {
  return QStringLiteral("select id, stems from otvet_fts order by id");
}

bool TPostgresIndexReader::KeyRow(const QString& Key, TIndexRow& Row, QString& Error) {
  Row = {};
  if (!FKey) return true;
  FKey->addBindValue(Key);
  const bool Ok = FKey->exec();
  if (Ok && FKey->next())
    ReadRow(*FKey, 0, Row);
  else if (!Ok || FKey->lastError().isValid())
    Error = FKey->lastError().text();
  FKey->finish();
  return Error.isEmpty();
}

bool TPostgresIndexReader::CandidateIds(const std::vector<TMessageTerm>& Query, int Limit,
                                        std::vector<qint64>& Ids, QString& Error) {
  if (!FFts || FFtsLimit != Limit) {
    // The limit is part of the text: our own number.
    if (!PrepareQuery(FConnection.Database(), FFts,
                      QStringLiteral("select id from otvet_fts, to_tsquery('russian', ?) q "
                                     "where tsv @@ q order by id limit %1")
                          .arg(Limit),
                      Error))
      return false;
    FFtsLimit = Limit;
  }
  QStringList Parts;
  for (const TMessageTerm& T : Query) Parts << T.Word;
  FFts->addBindValue(Parts.join(QStringLiteral(" | ")));
  if (!FFts->exec()) {
    Error = FFts->lastError().text();
    return false;
  }
  while (FFts->next()) Ids.push_back(FFts->value(0).toLongLong());
  FFts->finish();
  return true;
}

bool TPostgresIndexReader::Rows(qint64 Best, qint64 RunnerUp, TIndexRow& BestRow,
                                TIndexRow& RunnerUpRow, QString& Error) {
  BestRow = {};
  RunnerUpRow = {};
  if (!FRows) return true;
  FRows->addBindValue(Best);
  FRows->addBindValue(RunnerUp);
  if (!FRows->exec()) {
    Error = FRows->lastError().text();
    return false;
  }
  while (FRows->next()) {
    const qint64 Id = FRows->value(0).toLongLong();
    TIndexRow& Row = Id == Best ? BestRow : RunnerUpRow;
    if (Id <= 0 || Row.Id != 0) continue;
    Row.Id = Id;
    ReadRow(*FRows, 1, Row);
  }
  FRows->finish();
  return true;
}

}  // namespace mrimbot
