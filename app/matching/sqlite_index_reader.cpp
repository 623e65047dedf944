#include "app/matching/sqlite_index_reader.h"

#include <QSqlQuery>
#include <QStringList>

#include "app/matching/fts5_tokenizer.h"

namespace mrimbot {

TSqliteIndexReader::TSqliteIndexReader(TAnswerConnection& Connection)
    : TAnswerIndexReader(Connection) {}

TSqliteIndexReader::~TSqliteIndexReader() {
  Finalize();
}

bool TSqliteIndexReader::OnOpen(const QSqlDatabase& Db, sqlite3* /*Sqlite*/, QString& Error) {
  if (!RegisterStemmingTokenizer(Db, Error)) return false;
  // No memory map, and no larger cache than the connection's 8 MiB, which
  // keeps the full-text index's inner pages beside the lookup's: pages of
  // the file a map touched would stay resident, of a large table hundreds of
  // megabytes, and a larger cache only fills with the pages the start reads
  // once.
  return true;
}

void TSqliteIndexReader::Finalize() {
  for (TSqliteStatement* S : {&FKey, &FFts, &FRows}) S->Finalize();
}

bool TSqliteIndexReader::Prepare(TMatchMode Mode, QString& Error) {
  sqlite3* Db = FConnection.Sqlite();
  // The first question by text with the key, and its answer if otvets
  // still holds it: one statement. min() rather than an order by: no
  // sorter is opened for each message the key misses.
  if (!FKey.Prepare(Db,
                    "select k.inmess, o.otvet, o.inmess is not null from (select min(inmess) as "
                    "inmess from otvet_keys where nkey = ?1) k left join otvets o on o.inmess = "
                    "k.inmess where k.inmess is not null limit 1",
                    Error))
    return false;
  if (Mode != TMatchMode::Smart) return true;
  // Question ids in rowid order: the same as the PostgreSQL query's.
  return FFts.Prepare(Db, "select rowid from otvet_fts where otvet_fts match ?1 limit ?2", Error) &&
         FRows.Prepare(Db,
                       "with ids(id) as (values (?1), (?2)) select ids.id, f.inmess, o.otvet, "
                       "o.inmess is not null from ids join otvet_fts f on f.rowid = ids.id left "
                       "join otvets o on o.inmess = f.inmess",
                       Error);
}

QString TSqliteIndexReader::DocumentsSql() const {
  return QStringLiteral("select rowid, stems from otvet_fts order by rowid");
}

bool TSqliteIndexReader::KeyRow(const QString& Key, TIndexRow& Row, QString& Error) {
  Row = {};
  if (!FKey.IsPrepared()) return true;
  FKey.Bind(1, Key);
  if (FKey.Step()) {
    Row.Inmess = FKey.Text(0);
    Row.Otvet = FKey.DriverText(1);
    Row.InOtvets = FKey.Int(2) != 0;
  }
  const bool Ok = !FKey.Failed();
  if (!Ok) Error = FKey.Error();
  FKey.Reset();
  return Ok;
}

bool TSqliteIndexReader::CandidateIds(const std::vector<TMessageTerm>& Query, int Limit,
                                      std::vector<qint64>& Ids, QString& Error) {
  if (!FFts.IsPrepared()) return true;
  // The term tables hold what the full-text index would find for most
  // messages: no query, no tokenizer.
  if (CandidatesFromTerms(Query, Limit, Ids)) return true;
  QStringList Parts;
  for (const TMessageTerm& T : Query) Parts << QLatin1Char('"') + T.Word + QLatin1Char('"');
  FFts.Bind(1, Parts.join(QStringLiteral(" OR ")));
  FFts.Bind(2, qint64{Limit});
  while (FFts.Step()) Ids.push_back(FFts.Int(0));
  const bool Ok = !FFts.Failed();
  if (!Ok) Error = FFts.Error();
  FFts.Reset();
  return Ok;
}

bool TSqliteIndexReader::Rows(qint64 Best, qint64 RunnerUp, TIndexRow& BestRow,
                              TIndexRow& RunnerUpRow, QString& Error) {
  BestRow = {};
  RunnerUpRow = {};
  if (!FRows.IsPrepared()) return true;
  FRows.Bind(1, Best);
  FRows.Bind(2, RunnerUp);
  while (FRows.Step()) {
    const qint64 Id = FRows.Int(0);
    TIndexRow& Row = Id == Best ? BestRow : RunnerUpRow;
    // The first row of otvets with the text, as the exact lookup takes it.
    if (Id <= 0 || Row.Id != 0) continue;
    Row.Id = Id;
    Row.Inmess = FRows.Text(1);
    Row.Otvet = FRows.DriverText(2);
    Row.InOtvets = FRows.Int(3) != 0;
  }
  const bool Ok = !FRows.Failed();
  if (!Ok) Error = FRows.Error();
  FRows.Reset();
  return Ok;
}

}  // namespace mrimbot
