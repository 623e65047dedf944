#include "app/matching/sqlite_index_reader.h"

#include <QSqlQuery>
#include <QStringList>
#include <algorithm>
#include <climits>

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
  for (TSqliteStatement* S : {&FKey, &FFts, &FRows, &FTerm, &FTerms, &FNear, &FRoots, &FDocs})
    S->Finalize();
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
         FTerm.Prepare(Db, "select id, df, word from otvet_terms where term = ?1", Error) &&
         FTerms.Prepare(Db,
                        "select t.term, t.id, t.df, t.word from json_each(?1) j join otvet_terms "
                        "t on t.term = j.value",
                        Error) &&
         FNear.Prepare(Db,
                       "select distinct t.id, n.term, t.df, t.word from otvet_near n join "
                       "otvet_terms t on t.term = n.term where n.hash in (select value from "
                       "json_each(?1)) order by t.id",
                       Error) &&
         FRoots.Prepare(Db,
                        "select r.word, r.stem, t.term, t.id, t.df, t.word from otvet_roots r "
                        "join otvet_terms t on t.term = r.term where r.word >= ?1 and r.word < "
                        "?2 order by r.word limit ?3",
                        Error) &&
         FDocs.Prepare(Db,
                       "select d.id, d.terms, d.words, d.menu from otvet_fts f join otvet_docs d "
                       "on d.id = f.rowid where otvet_fts match ?1 order by f.rowid limit ?2",
                       Error) &&
         FRows.Prepare(Db,
                       "with ids(id) as (values (?1), (?2)) select ids.id, f.inmess, o.otvet, "
                       "o.inmess is not null from ids join otvet_fts f on f.rowid = ids.id left "
                       "join otvets o on o.inmess = f.inmess",
                       Error);
}

QString TSqliteIndexReader::DocumentsSql() const {
  return QStringLiteral("select rowid, stems from otvet_fts order by rowid");
}

template <typename TRow>
bool TSqliteIndexReader::Each(TSqliteStatement& S, QString& Error, TRow&& Row) {
  while (S.Step()) Row();
  const bool Ok = !S.Failed();
  if (!Ok) Error = S.Error();
  S.Reset();
  return Ok;
}

namespace {

// A stem's row as the scorer reads it: a word that is its stem shares it.
TIndexTerm TermRow(qint64 Id, qint64 Df, const QString& Term, const QString& Word) {
  return {Id, static_cast<int>(std::clamp<qint64>(Df, 1, INT_MAX)),
          Word.isEmpty() || Word == Term ? Term : Word};
}

// The full-text engine's query for the terms: any of their words.
QString MatchAny(const std::vector<TMessageTerm>& Query) {
  QStringList Parts;
  for (const TMessageTerm& T : Query) Parts << QLatin1Char('"') + T.Word + QLatin1Char('"');
  return Parts.join(QStringLiteral(" OR "));
}

}  // namespace

bool TSqliteIndexReader::FindTerm(const QString& Stem, std::optional<TIndexTerm>& Term,
                                  QString& Error) {
  Term.reset();
  if (!FTerm.IsPrepared()) return true;
  FTerm.Bind(1, Stem);
  return Each(FTerm, Error,
              [&] { Term = TermRow(FTerm.Int(0), FTerm.Int(1), Stem, FTerm.Text(2)); });
}

bool TSqliteIndexReader::FindTerms(const QStringList& Stems,
                                   std::vector<std::pair<QString, TIndexTerm>>& Found,
                                   QString& Error) {
  if (!FTerms.IsPrepared() || Stems.isEmpty()) return true;
  // A JSON array of the texts, for json_each().
  QString List = QStringLiteral("[");
  for (const QString& S : Stems) {
    if (List.size() > 1) List += QLatin1Char(',');
    List += QLatin1Char('"');
    for (const QChar C : S) {
      if (C == u'"' || C == u'\\')
        List += QLatin1Char('\\') + C;
      else if (C.unicode() < 0x20)
        List += QStringLiteral("\\u%1").arg(C.unicode(), 4, 16, QLatin1Char('0'));
      else
        List += C;
    }
    List += QLatin1Char('"');
  }
  FTerms.Bind(1, List + QLatin1Char(']'));
  return Each(FTerms, Error, [&] {
    const QString Term = FTerms.Text(0);
    Found.emplace_back(Term, TermRow(FTerms.Int(1), FTerms.Int(2), Term, FTerms.Text(3)));
  });
}

bool TSqliteIndexReader::NearTerms(const std::vector<quint64>& Hashes,
                                   std::vector<std::pair<QString, TIndexTerm>>& Near,
                                   QString& Error) {
  if (!FNear.IsPrepared() || Hashes.empty()) return true;
  QString List = QStringLiteral("[");
  for (const quint64 H : Hashes) {
    if (List.size() > 1) List += QLatin1Char(',');
    List += QString::number(static_cast<qint64>(H));  // stored signed
  }
  FNear.Bind(1, List + QLatin1Char(']'));
  return Each(FNear, Error, [&] {
    const QString Term = FNear.Text(1);
    Near.emplace_back(Term, TermRow(FNear.Int(0), FNear.Int(2), Term, FNear.Text(3)));
  });
}

bool TSqliteIndexReader::RootEntries(const QString& From, const QString& To, int Limit,
                                     std::vector<TRootEntry>& Out, QString& Error) {
  if (!FRoots.IsPrepared()) return true;
  FRoots.Bind(1, From);
  FRoots.Bind(2, To);
  FRoots.Bind(3, qint64{Limit});
  return Each(FRoots, Error, [&] {
    const QString Term = FRoots.Text(2);
    Out.push_back({{FRoots.Text(0), FRoots.Text(1)},
                   Term,
                   TermRow(FRoots.Int(3), FRoots.Int(4), Term, FRoots.Text(5))});
  });
}

bool TSqliteIndexReader::CandidateDocs(const std::vector<TMessageTerm>& Query, int Limit,
                                       std::vector<TStoredDoc>& Out, QString& Error) {
  if (!FDocs.IsPrepared() || Query.empty()) return true;
  FDocs.Bind(1, MatchAny(Query));
  FDocs.Bind(2, qint64{Limit});
  return Each(FDocs, Error, [&] {
    Out.push_back({FDocs.Int(0), FDocs.Blob(1).toByteArray(), FDocs.Text(2), FDocs.Int(3) != 0});
  });
}

bool TSqliteIndexReader::KeyRow(const QString& Key, TIndexRow& Row, QString& Error) {
  Row = {};
  if (!FKey.IsPrepared()) return true;
  if (!MayHoldKey(Key)) return true;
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
  FFts.Bind(1, MatchAny(Query));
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
