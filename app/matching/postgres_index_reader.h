#pragma once

// The answers index on PostgreSQL: the per-message statements (the key, the
// full-text candidates from to_tsvector('russian') under a GIN index, the
// best rows) run over a libpq connection of the reader's own, prepared once
// and sent with their values as bytes; the index itself is read through the
// bot's Qt connection. Each statement is one round trip.

#include <QHash>
#include <QSqlQuery>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/answers/pg_connection.h"
#include "app/matching/answer_index_reader.h"

namespace mrimbot {

class TPostgresIndexReader final : public TAnswerIndexReader {
 public:
  explicit TPostgresIndexReader(TAnswerConnection& Connection);
  ~TPostgresIndexReader() override;

  bool OnOpen(const QSqlDatabase& Db, sqlite3* Sqlite, QString& Error) override;
  bool KeyRow(const QString& Key, TIndexRow& Row, QString& Error) override;
  void KeysAhead(const QStringList& Keys, std::vector<bool>& Answered) override;
  void ForgetAhead() override;
  bool Rows(qint64 Best, qint64 RunnerUp, TIndexRow& BestRow, TIndexRow& RunnerUpRow,
            QString& Error) override;

 protected:
  bool Prepare(TMatchMode Mode, QString& Error) override;
  void Finalize() override;
  bool CandidateIds(const std::vector<TMessageTerm>& Query, int Limit, std::vector<qint64>& Ids,
                    QString& Error) override;
  QString DocumentsSql() const override;
  bool FindTerm(const QString& Stem, std::optional<TIndexTerm>& Term, QString& Error) override;
  bool FindTerms(const QStringList& Stems, std::vector<std::pair<QString, TIndexTerm>>& Found,
                 QString& Error) override;
  bool NearTerms(const std::vector<quint64>& Hashes,
                 std::vector<std::pair<QString, TIndexTerm>>& Near, QString& Error) override;
  bool RootEntries(const QString& From, const QString& To, int Limit, std::vector<TRootEntry>& Out,
                   QString& Error) override;
  bool CandidateDocs(const std::vector<TMessageTerm>& Query, int Limit,
                     std::vector<TStoredDoc>& Out, QString& Error) override;
  void DocsAhead(const std::vector<std::vector<TMessageTerm>>& Queries, int Limit) override;

 private:
  // Connects unless connected (a bounded wait), with every statement.
  bool Ready(QString& Error);
  bool Run(const char* Name, const std::vector<std::string_view>& Params, TPgRows& Rows,
           QString& Error);
  // Name's rows as (term, its row of otvet_terms), from its columns term, id,
  // df, word.
  bool RunTermRows(const char* Name, const std::string& Param,
                   std::vector<std::pair<QString, TIndexTerm>>& Out, QString& Error);

  // Rows of the candidates' statements, after Out's.
  static void ReadDocs(const TPgRows& R, std::vector<TStoredDoc>& Out);

  TPgConnection FPg;
  bool FPrepared = false;  // Prepare() ran since the last Finalize()
  QHash<QString, TIndexRow> FKeysAhead;
  // By statement, limit and terms (a query asked otherwise misses).
  std::unordered_map<std::string, std::vector<TStoredDoc>> FDocsAhead;
};

}  // namespace mrimbot
