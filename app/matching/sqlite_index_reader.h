#pragma once

// The answers index on SQLite: statements on the driver's own handle (a step
// costs a fraction of a Qt query's), the full-text candidates from FTS5 with
// the stemming tokenizer.

#include "app/answers/sqlite_statement.h"
#include "app/matching/answer_index_reader.h"

namespace mrimbot {

class TSqliteIndexReader final : public TAnswerIndexReader {
 public:
  explicit TSqliteIndexReader(TAnswerConnection& Connection);
  ~TSqliteIndexReader() override;

  bool OnOpen(const QSqlDatabase& Db, sqlite3* Sqlite, QString& Error) override;
  bool KeyRow(const QString& Key, TIndexRow& Row, QString& Error) override;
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

 private:
  // Steps S to its end, calling Row for each row; Error on failure.
  template <typename TRow>
  static bool Each(TSqliteStatement& S, QString& Error, TRow&& Row);

  TSqliteStatement FKey, FFts, FRows;
  TSqliteStatement FTerm, FTerms, FNear, FRoots, FDocs;  // from the engine
};

}  // namespace mrimbot
