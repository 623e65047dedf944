#include "app/matching/postgres_index_reader.h"

#include <QByteArray>
#include <QSqlError>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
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
      // The candidates, two ways. The server cannot tell a rare word from a
      // common one it has no statistics of (it takes each for 0.5 % of the
      // questions); the bot knows how many questions hold each term and
      // picks: terms of few questions from the full-text index, then sorted
      // ("few"); terms of many by walking the questions in id order until
      // enough are found. Either way, a question's terms are read by its id.
      {"mrimbot_fts",
       "select id from otvet_fts, to_tsquery('russian', $1) q where tsv @@ q order by id limit "
       "$2::int",
       2},
      {"mrimbot_fts_few",
       "with m as materialized (select id from otvet_fts, to_tsquery('russian', $1) q where tsv "
       "@@ q) select id from m order by id limit $2::int",
       2},
      // Read per message from an index held in the engine.
      {"mrimbot_term", "select id, df, word from otvet_terms where term = $1", 1},
      {"mrimbot_terms", "select term, id, df, word from otvet_terms where term = any($1::text[])",
       1},
      {"mrimbot_near",
       "select distinct n.term, t.id, t.df, t.word from otvet_near n join otvet_terms t on t.term "
       "= n.term where n.hash = any($1::bigint[]) order by t.id",
       1},
      {"mrimbot_roots",
       "select r.word, r.stem, t.term, t.id, t.df, t.word from otvet_roots r join otvet_terms t "
       "on t.term = r.term where r.word >= ($1 collate \"C\") and r.word < ($2 collate \"C\") "
       "order by r.word limit $3::int",
       3},
      {"mrimbot_docs",
       "select f.id, d.terms, d.words, d.menu from (select id from otvet_fts, "
       "to_tsquery('russian', "
       "$1) q where tsv @@ q order by id limit $2::int) f cross join lateral (select d.terms, "
       "d.words, d.menu from otvet_docs d where d.id = f.id offset 0) d order by f.id",
       2},
      {"mrimbot_docs_few",
       "with m as materialized (select id from otvet_fts, to_tsquery('russian', $1) q where tsv "
       "@@ q), f as (select id from m order by id limit $2::int) select f.id, d.terms, d.words, "
       "d.menu from f cross join lateral (select d.terms, d.words, d.menu from otvet_docs d where "
       "d.id = f.id offset 0) d order by f.id",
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
  ForgetAhead();
}

void TPostgresIndexReader::ForgetAhead() {
  FKeysAhead.clear();
  FDocsAhead.clear();
}

bool TPostgresIndexReader::Ready(QString& Error) {
  if (FPg.IsReady()) return true;
  // The server keeps a plan made once where it serves as well (its
  // default): the candidates' two forms are each good for the terms the bot
  // sends them (their shapes keep it from walking the table for rare terms
  // or sorting all the questions of common ones), and planning every
  // execution anew cost more than running it. A look-up of a few rows never waits for parallel
  // workers to start (milliseconds each time).
  return FPg.Connect(FConnection.Settings(), std::max(FPg.LimitMs(), TPgConnection::MinConnectMs),
                     Error, Statements()) &&
         FPg.Command(
             "set max_parallel_workers_per_gather = 0; "
             // Every statement here reads a few rows by an index; a whole
             // table is never worth reading for one message.
             "set enable_seqscan = off",
             Error);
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
  if (!MayHoldKey(Key)) return true;
  if (const auto It = FKeysAhead.constFind(Key); It != FKeysAhead.cend()) {
    Row = *It;
    return true;
  }
  const std::string Utf8 = Key.toStdString();
  TPgRows R;
  if (!Run("mrimbot_key", {Utf8}, R, Error)) return false;
  if (R.Rows() > 0) ReadRow(R, 0, 0, Row);
  return true;
}

void TPostgresIndexReader::KeysAhead(const QStringList& Keys, std::vector<bool>& Answered) {
  FKeysAhead.clear();
  Answered.assign(static_cast<std::size_t>(Keys.size()), false);
  if (!FPrepared) return;
  std::vector<std::string> Utf8;
  for (const QString& K : Keys) {
    if (K.isEmpty() || !MayHoldKey(K)) continue;
    std::string S = K.toStdString();
    if (std::find(Utf8.begin(), Utf8.end(), S) == Utf8.end()) Utf8.push_back(std::move(S));
  }
  // One key alone costs the same round trip asked in its turn.
  if (Utf8.size() < 2) return;
  std::vector<std::vector<std::string_view>> Params;
  Params.reserve(Utf8.size());
  for (const std::string& S : Utf8) Params.push_back({S});
  std::vector<TPgRows> Results;
  QString Error;
  // On a failure each key is asked again in its turn, which reports it.
  if (!Ready(Error) || !FPg.ExecBatch("mrimbot_key", Params, Results, Error)) return;
  for (std::size_t I = 0; I < Utf8.size() && I < Results.size(); ++I) {
    if (!Results[I].Error.isEmpty()) continue;
    TIndexRow Row;
    if (Results[I].Rows() > 0) ReadRow(Results[I], 0, 0, Row);
    FKeysAhead.insert(QString::fromStdString(Utf8[I]), Row);
  }
  for (qsizetype I = 0; I < Keys.size(); ++I)
    if (const auto It = FKeysAhead.constFind(Keys[I]); It != FKeysAhead.cend())
      Answered[static_cast<std::size_t>(I)] = It->InOtvets;
}

namespace {

QString Cell(const TPgRows& R, int Row, int Column) {
  return QString::fromStdString(R.At(Row, Column).value_or(std::string()));
}

qint64 Number(const TPgRows& R, int Row, int Column) {
  return QByteArray::fromStdString(R.At(Row, Column).value_or(std::string())).toLongLong();
}

// A stem's row as the scorer reads it: a word that is its stem shares it.
TIndexTerm TermRow(const TPgRows& R, int Row, int First, const QString& Term) {
  const QString Word = Cell(R, Row, First + 2);
  return {Number(R, Row, First),
          static_cast<int>(std::clamp<qint64>(Number(R, Row, First + 1), 1, INT_MAX)),
          Word.isEmpty() || Word == Term ? Term : Word};
}

// The statement that finds the candidates of Query fastest: from the
// full-text index while its terms' questions are few next to what walking
// the questions in id order reads to find Limit of them (Documents * Limit
// / held: the two meet at the square root).
const char* CandidatesBy(const std::vector<TMessageTerm>& Query, int Limit, qint64 Documents,
                         const char* Few, const char* Many) {
  double Held = 0;
  for (const TMessageTerm& T : Query) Held += std::max(T.Term.Df, 1);
  const double Even = std::sqrt(static_cast<double>(std::max<qint64>(Documents, 1)) *
                                static_cast<double>(std::max(Limit, 1)));
  return Held <= Even ? Few : Many;
}

std::string AnyOf(const std::vector<TMessageTerm>& Query) {
  QStringList Parts;
  for (const TMessageTerm& T : Query) Parts << T.Word;
  return Parts.join(QStringLiteral(" | ")).toStdString();
}

}  // namespace

bool TPostgresIndexReader::FindTerm(const QString& Stem, std::optional<TIndexTerm>& Term,
                                    QString& Error) {
  Term.reset();
  if (!FPrepared) return true;
  const std::string Utf8 = Stem.toStdString();
  TPgRows R;
  if (!Run("mrimbot_term", {Utf8}, R, Error)) return false;
  if (R.Rows() > 0) Term = TermRow(R, 0, 0, Stem);
  return true;
}

bool TPostgresIndexReader::FindTerms(const QStringList& Stems,
                                     std::vector<std::pair<QString, TIndexTerm>>& Found,
                                     QString& Error) {
  if (!FPrepared || Stems.isEmpty()) return true;
  // An array literal of the texts, each quoted.
  QString List = QStringLiteral("{");
  for (const QString& S : Stems) {
    if (List.size() > 1) List += QLatin1Char(',');
    List += QLatin1Char('"');
    for (const QChar C : S) {
      if (C == u'"' || C == u'\\') List += QLatin1Char('\\');
      List += C;
    }
    List += QLatin1Char('"');
  }
  return RunTermRows("mrimbot_terms", (List + QLatin1Char('}')).toStdString(), Found, Error);
}

bool TPostgresIndexReader::RunTermRows(const char* Name, const std::string& Param,
                                       std::vector<std::pair<QString, TIndexTerm>>& Out,
                                       QString& Error) {
  TPgRows R;
  if (!Run(Name, {Param}, R, Error)) return false;
  for (int I = 0; I < R.Rows(); ++I) {
    const QString Term = Cell(R, I, 0);
    Out.emplace_back(Term, TermRow(R, I, 1, Term));
  }
  return true;
}

bool TPostgresIndexReader::NearTerms(const std::vector<quint64>& Hashes,
                                     std::vector<std::pair<QString, TIndexTerm>>& Near,
                                     QString& Error) {
  if (!FPrepared || Hashes.empty()) return true;
  std::string List = "{";
  for (const quint64 H : Hashes) {
    if (List.size() > 1) List += ',';
    List += std::to_string(static_cast<qint64>(H));  // stored signed
  }
  List += '}';
  return RunTermRows("mrimbot_near", List, Near, Error);
}

bool TPostgresIndexReader::RootEntries(const QString& From, const QString& To, int Limit,
                                       std::vector<TRootEntry>& Out, QString& Error) {
  if (!FPrepared) return true;
  const std::string Word = From.toStdString(), End = To.toStdString(), Max = std::to_string(Limit);
  TPgRows R;
  if (!Run("mrimbot_roots", {Word, End, Max}, R, Error)) return false;
  for (int I = 0; I < R.Rows(); ++I) {
    const QString Term = Cell(R, I, 2);
    Out.push_back({{Cell(R, I, 0), Cell(R, I, 1)}, Term, TermRow(R, I, 3, Term)});
  }
  return true;
}

void TPostgresIndexReader::ReadDocs(const TPgRows& R, std::vector<TStoredDoc>& Out) {
  for (int I = 0; I < R.Rows(); ++I)
    Out.push_back({Number(R, I, 0), FromHexBytes(R.At(I, 1).value_or(std::string())), Cell(R, I, 2),
                   Number(R, I, 3) != 0});
}

namespace {

std::string AheadKey(const char* Name, const std::string& Max, const std::string& Terms) {
  return std::string(Name) + '\n' + Max + '\n' + Terms;
}

}  // namespace

bool TPostgresIndexReader::CandidateDocs(const std::vector<TMessageTerm>& Query, int Limit,
                                         std::vector<TStoredDoc>& Out, QString& Error) {
  if (!FPrepared || Query.empty()) return true;
  const std::string Terms = AnyOf(Query), Max = std::to_string(Limit);
  const char* Name = CandidatesBy(Query, Limit, Documents(), "mrimbot_docs_few", "mrimbot_docs");
  if (const auto It = FDocsAhead.find(AheadKey(Name, Max, Terms)); It != FDocsAhead.end()) {
    Out.insert(Out.end(), It->second.begin(), It->second.end());
    return true;
  }
  TPgRows R;
  if (!Run(Name, {Terms, Max}, R, Error)) return false;
  ReadDocs(R, Out);
  return true;
}

void TPostgresIndexReader::DocsAhead(const std::vector<std::vector<TMessageTerm>>& Queries,
                                     int Limit) {
  FDocsAhead.clear();
  if (!FPrepared) return;
  const std::string Max = std::to_string(Limit);
  // One batch per statement.
  for (const char* Name : {"mrimbot_docs_few", "mrimbot_docs"}) {
    std::vector<std::string> Terms;
    for (const std::vector<TMessageTerm>& Q : Queries) {
      if (Q.empty() ||
          std::strcmp(CandidatesBy(Q, Limit, Documents(), "mrimbot_docs_few", "mrimbot_docs"),
                      Name) != 0)
        continue;
      std::string T = AnyOf(Q);
      if (std::find(Terms.begin(), Terms.end(), T) == Terms.end()) Terms.push_back(std::move(T));
    }
    // One query alone costs the same round trip asked in its turn.
    if (Terms.size() < 2) continue;
    std::vector<std::vector<std::string_view>> Params;
    Params.reserve(Terms.size());
    for (const std::string& T : Terms) Params.push_back({T, Max});
    std::vector<TPgRows> Results;
    QString Error;
    // On a failure each message asks again in its turn, which reports it.
    if (!Ready(Error) || !FPg.ExecBatch(Name, Params, Results, Error)) return;
    for (std::size_t I = 0; I < Terms.size() && I < Results.size(); ++I) {
      if (!Results[I].Error.isEmpty()) continue;
      ReadDocs(Results[I], FDocsAhead[AheadKey(Name, Max, Terms[I])]);
    }
  }
}

bool TPostgresIndexReader::CandidateIds(const std::vector<TMessageTerm>& Query, int Limit,
                                        std::vector<qint64>& Ids, QString& Error) {
  if (!FPrepared) return true;
  const std::string Terms = AnyOf(Query), Max = std::to_string(Limit);
  TPgRows R;
  if (!Run(CandidatesBy(Query, Limit, Documents(), "mrimbot_fts_few", "mrimbot_fts"), {Terms, Max},
           R, Error))
    return false;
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
