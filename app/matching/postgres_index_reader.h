#pragma once

// The answers index on PostgreSQL, through Qt's driver: statements the
// server prepares, the full-text candidates from to_tsvector('russian')
// under a GIN index. Each statement is one round trip.

#include <QSqlQuery>
#include <memory>

#include "app/matching/answer_index_reader.h"

namespace mrimbot {

class TPostgresIndexReader final : public TAnswerIndexReader {
 public:
  explicit TPostgresIndexReader(TAnswerConnection& Connection);
  ~TPostgresIndexReader() override;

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

 private:
  std::unique_ptr<QSqlQuery> FKey, FFts, FRows;
  int FFtsLimit = 0;
};

}  // namespace mrimbot
