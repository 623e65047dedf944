#pragma once

// Reads the answers index (the tables of answer_index.h) for the matcher, on
// the bot's connection: one class per engine behind this interface, each
// with its own statements; what is the same on both (the meta row, the rules,
// the term tables handed to the scorer) lives here. Create() picks the
// engine's reader. A reader for another engine (or another client library)
// derives from this class and implements the pure virtual statements.

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "app/answers/answer_connection.h"
#include "app/matching/answer_index.h"
#include "app/matching/answer_rules.h"
#include "app/matching/answer_scorer.h"
#include "app/settings/settings.h"

namespace mrimbot {

// A question of the index with the answer stored for it in otvets.
struct TIndexRow {
  qint64 Id = 0;  // in otvet_fts; 0 for a key's row
  QString Inmess;
  bool InOtvets = false;  // otvets still holds the text
  QString Otvet;
};

class TAnswerIndexReader {
 public:
  static std::unique_ptr<TAnswerIndexReader> Create(TAnswerConnection& Connection);
  virtual ~TAnswerIndexReader();
  TAnswerIndexReader(const TAnswerIndexReader&) = delete;
  TAnswerIndexReader& operator=(const TAnswerIndexReader&) = delete;

  // Prepares what the connection needs before anything is read on it (the
  // stemming tokenizer, pragmas); called on every fresh connection.
  virtual bool OnOpen(const QSqlDatabase& Db, sqlite3* Sqlite, QString& Error) = 0;

  // Reads the meta row, prepares the statements of the stages Mode runs and
  // the term tables; false when the index is missing or of another layout
  // (Error names the command that builds it) or cannot be read.
  bool Load(TMatchMode Mode, QString& Error);
  // The connection the statements were prepared on (its generation).
  unsigned LoadedGeneration() const { return FLoaded; }
  bool Loaded() const { return FLoaded != 0 && FLoaded == FConnection.Generation(); }

  const TInmessFingerprint& Fingerprint() const { return FPrint; }
  // PostgreSQL: the last entry of the change log (otvet_changes) the index
  // was built with; nothing without a log.
  const std::optional<qint64>& ChangesSeq() const { return FChangesSeq; }
  qint64 Documents() const { return FDocuments; }
  bool HasFullText() const { return FFullText && FDocuments > 0; }

  // What otvets' questions are now.
  bool ReadFingerprint(TInmessFingerprint& Out, QString& Error);
  // The operator's rules, highest priority first.
  struct TRuleRow {
    TAnswerRule Rule;
    QString Kind;
  };
  bool ReadRules(std::vector<TRuleRow>& Rows, QString& Error);

  // The normalized stage: the first question by text with the normalised
  // key Key, with its answer; Row.Inmess empty when none. False only when
  // the index cannot be read (Error).
  virtual bool KeyRow(const QString& Key, TIndexRow& Row, QString& Error) = 0;
  // The term tables the scorer reads.
  TTermTables Terms() const;
  // The questions that hold any of Query's terms, with their terms.
  bool Candidates(const std::vector<TMessageTerm>& Query, std::vector<TCandidateTerms>& Out,
                  QString& Error);
  // Question Best, and RunnerUp (0: none), with their answers, in one go.
  virtual bool Rows(qint64 Best, qint64 RunnerUp, TIndexRow& BestRow, TIndexRow& RunnerUpRow,
                    QString& Error) = 0;

 protected:
  explicit TAnswerIndexReader(TAnswerConnection& Connection);

  virtual bool Prepare(TMatchMode Mode, QString& Error) = 0;
  virtual void Finalize() = 0;
  // The ids of the questions holding any of the terms, in id order, at most
  // Limit of them.
  virtual bool CandidateIds(const std::vector<TMessageTerm>& Query, int Limit,
                            std::vector<qint64>& Ids, QString& Error) = 0;
  // The statement that lists every question's id and stems, by id.
  virtual QString DocumentsSql() const = 0;

  TAnswerConnection& FConnection;

 private:
  int FHook = 0;
  bool LoadTerms(QString& Error);

  unsigned FLoaded = 0;
  bool FFullText = false;
  TInmessFingerprint FPrint;
  std::optional<qint64> FChangesSeq;
  qint64 FDocuments = 0;
  // Stems of the indexed questions: an id each (its place here), how many
  // questions hold it, and a stored word of it.
  QHash<QString, qint32> FTermId;
  std::vector<TIndexTerm> FTerms;
  std::vector<QString> FStems;
  // The stems of question d as term ids: FDocTerms[FDocStart[d] ..
  // FDocStart[d + 1]). The engine finds the candidates; their terms are
  // read here instead of from the table.
  std::vector<quint32> FDocStart;
  std::vector<qint32> FDocTerms;
  // Deletion neighbourhood of the stems (hash of a stem with one letter
  // dropped -> term ids), to meet a typo one letter off.
  std::unordered_multimap<quint64, qint32> FDeletions;
};

}  // namespace mrimbot
