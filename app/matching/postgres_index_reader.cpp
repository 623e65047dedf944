#include "app/matching/postgres_index_reader.h"

#include <QByteArray>
#include <QSqlError>
#include <QStringList>

#include <algorithm>
#include <string>

namespace mrimbot {
namespace {

// A row's question and answer: inmess, otvet, whether otvets holds it.
void ReadRow(const TPgRows& R, int Row, int First, TIndexRow& Out) {
  Out.Inmess = QString::fromStdString(R.At(Row, First).value_or(std::string()));
  Out.Otvet = QString::fromStdString(R.At(Row, First + 1).value_or(std::string()));
  Out.InOtvets = R.At(Row, First + 2).value_or(std::string()) == "t";
}

const std::vector<TPgConnection::TStatement>& Statements() {
  static const std::vector<TPgConnection::TStatement> List = {
      // The first question by text with the key, and its answer if otvets
      // still holds it: one round trip.
      {"mrimbot_key",
       "select k.inmess, o.otvet, o.inmess is not null from otvet_keys k left join otvets o on "
       "o.inmess = k.inmess where k.nkey = $1 order by k.inmess limit 1",
       1},
      {"mrimbot_fts",
       "select id from otvet_fts, to_tsquery('russian', $1) q where tsv @@ q order by id limit "
       "$2::int",
       2},
      // The best and the runner-up with their answers in one round trip.
      {"mrimbot_rows",
       "select f.id, f.inmess, o.otvet, o.inmess is not null from otvet_fts f left join otvets o "
       "on o.inmess = f.inmess where f.id in ($1::int, $2::int)",
       2},
  };
  return List;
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
  // The connection stays: its statements name the tables, which the server
  // finds again after a reindex swapped new ones in.
  FPrepared = false;
}

bool TPostgresIndexReader::Ready(QString& Error) {
  if (FPg.IsReady()) return true;
  // Each message's terms are planned for themselves: a plan made once for
  // any terms reads the whole full-text table in id order instead of
  // asking its index.
  return FPg.Connect(FConnection.Settings(), std::max(FPg.LimitMs(), TPgConnection::MinConnectMs),
                     Error, Statements()) &&
         FPg.Command("set plan_cache_mode = force_custom_plan", Error);
}

bool TPostgresIndexReader::Prepare(TMatchMode /*Mode*/, QString& Error) {
  FPrepared = Ready(Error);
  return FPrepared;
}

QString TPostgresIndexReader::DocumentsSql() const {
  return QStringLiteral("select id, stems from otvet_fts order by id");
}

bool TPostgresIndexReader::Run(const char* Name, const std::vector<std::string_view>& Params,
                               TPgRows& Rows, QString& Error) {
  // A failed connection is made again at the next message: one bounded wait.
  return Ready(Error) && FPg.Exec(Name, Params, Rows, Error);
}

bool TPostgresIndexReader::KeyRow(const QString& Key, TIndexRow& Row, QString& Error) {
  Row = {};
  if (!FPrepared) return true;
  const std::string Utf8 = Key.toStdString();
  TPgRows R;
  if (!Run("mrimbot_key", {Utf8}, R, Error)) return false;
  if (R.Rows() > 0) ReadRow(R, 0, 0, Row);
  return true;
}

bool TPostgresIndexReader::CandidateIds(const std::vector<TMessageTerm>& Query, int Limit,
                                        std::vector<qint64>& Ids, QString& Error) {
  if (!FPrepared) return true;
  QStringList Parts;
  for (const TMessageTerm& T : Query) Parts << T.Word;
  const std::string Terms = Parts.join(QStringLiteral(" | ")).toStdString();
  const std::string Max = std::to_string(Limit);
  TPgRows R;
  if (!Run("mrimbot_fts", {Terms, Max}, R, Error)) return false;
  for (int I = 0; I < R.Rows(); ++I)
    Ids.push_back(QByteArray::fromStdString(R.At(I, 0).value_or(std::string())).toLongLong());
  return true;
}

bool TPostgresIndexReader::Rows(qint64 Best, qint64 RunnerUp, TIndexRow& BestRow,
                                TIndexRow& RunnerUpRow, QString& Error) {
  BestRow = {};
  RunnerUpRow = {};
  if (!FPrepared) return true;
  const std::string A = std::to_string(Best), B = std::to_string(RunnerUp);
  TPgRows R;
  if (!Run("mrimbot_rows", {A, B}, R, Error)) return false;
  for (int I = 0; I < R.Rows(); ++I) {
    const qint64 Id = QByteArray::fromStdString(R.At(I, 0).value_or(std::string())).toLongLong();
    TIndexRow& Row = Id == Best ? BestRow : RunnerUpRow;
    if (Id <= 0 || Row.Id != 0) continue;
    Row.Id = Id;
    ReadRow(R, I, 1, Row);
  }
  return true;
}

}  // namespace mrimbot
