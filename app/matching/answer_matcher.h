#pragma once

// The matcher behind the auto-responder's lookup, chosen by [answers] match:
//   exact       the store's lookup of the whole text, as always
//   normalized  exact, then the normalised key in otvet_keys
//   smart       normalized, then the operator's rules, then a ranked
//               full-text search that answers only at min_score or above
// Every stage after exact reads tables that mrimbot-answers builds; the
// matcher reads them over a read-only connection of its own and never writes.
// When otvets changes after the index was built, the index stages stop (the
// exact lookup and the rules go on) and a warning names the command to run.

#include <QElapsedTimer>
#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/answers/answer_store.h"
#include "app/answers/sqlite_statement.h"
#include "app/matching/answer_index.h"
#include "app/matching/answer_rules.h"
#include "app/matching/stemmer.h"
#include "app/settings/settings.h"

struct sqlite3;

namespace mrimbot {

enum class TMatchStage { None, Exact, Normalized, Rule, FullText };
QString MatchStageName(TMatchStage Stage);

struct TMatchCandidate {
  QString Inmess;
  double Score = 0;
};

struct TMatchResult {
  TMatchStage Stage = TMatchStage::None;
  std::string OtvetCp1251;  // CR LF line breaks; empty without an answer
  QString Inmess;           // the row that answered (not for a rule; in exact mode, none)
  std::optional<TAnswerRule> Rule;
  double Score = 0;  // 1 for exact, normalized and rule answers
  // The full-text stage's best and runner-up, also when neither answered.
  std::optional<TMatchCandidate> Best, RunnerUp;
  QString Note;  // why a stage was skipped or refused, for explain and logs
};

class TAnswerMatcher {
 public:
  TAnswerMatcher(TQuery& Store, TDatabaseSettings Database, TAnswersSettings Settings);
  ~TAnswerMatcher();
  TAnswerMatcher(const TAnswerMatcher&) = delete;
  TAnswerMatcher& operator=(const TAnswerMatcher&) = delete;

  TMatchMode Mode() const { return FSettings.Match; }

  // Nothing to do in exact mode. Otherwise opens the matcher's connection and
  // reads the index and the rules; false when the index is missing (Error
  // names the command that builds it) or the database cannot be read.
  bool Open(QString& Error);

  // Finds the answer to one message. False only when the store's exact
  // lookup fails (Error says why); the later stages, on failure, are skipped
  // with a warning and the message goes unanswered by them.
  bool Match(std::string_view TextCp1251, TMatchResult& Result, QString* Error = nullptr);

  // True while otvets differs from what the index was built from.
  bool IndexStale() const { return FStale; }

 private:
  bool OpenConnection(QString& Error);
  void CloseConnection();
  bool Load(QString& Error);
  void LoadRules();
  void CheckForChanges();
  bool LaterStages(const QString& Text, TMatchResult& Result, QString* Error);
  bool Refetch(const QString& Inmess, TMatchResult& Result, QString* Error, bool& Found);
  bool NormalizedStage(const QString& Text, TMatchResult& Result, QString* Error, bool& Done);
  void RuleStage(const QString& Text, TMatchResult& Result);
  bool FullTextStage(const QString& Text, TMatchResult& Result, QString* Error, bool& Done);
  bool SentenceStages(const QString& Text, TMatchResult& Result, QString* Error);
  bool LoadDocuments(const QSqlDatabase& Db, QString& Error);
  bool FindCandidates(const QString& Query, std::vector<qint64>& Ids);
  // The texts of the two best questions; an id of 0 is none.
  void InmessOf(qint64 Best, qint64 RunnerUp, QString& BestText, QString& RunnerUpText);
  void Warn(const QString& Key, const QString& Message);

  TQuery& FStore;
  TDatabaseSettings FDatabase;
  TAnswersSettings FSettings;
  QString FConnectionName;
  bool FConnected = false;
  TSqlEngine FEngine = TSqlEngine::SQLite;
  std::unique_ptr<QSqlQuery> FKeyQuery, FFtsQuery, FInmessQuery, FOtvetQuery, FVersionQuery;
  TStemmer FStemmer;
  std::vector<std::unique_ptr<TCompiledRule>> FRules;
  // Stems of the indexed questions: an id each, how many questions hold
  // it, and its weight.
  QHash<QString, int> FTermId;
  std::vector<int> FTermDf;
  std::vector<QString> FTermWord;  // a stored word of each stem, to ask the engine for
  std::vector<double> FTermWeight;
  // The stems of question d (its id in otvet_fts) as term ids:
  // FDocTerms[FDocStart[d] .. FDocStart[d + 1]). The engine finds the
  // candidates; the scoring reads them here instead of from the table.
  std::vector<quint32> FDocStart;
  std::vector<qint32> FDocTerms;
  qint64 FDocuments = 0;
  // SQLite: the statements of every message on the driver's own handle.
  sqlite3* FSqlite = nullptr;
  TSqliteStatement FKeyLite, FFtsLite, FInmessLite, FVersionLite, FBeginLite, FCommitLite;
  // Deletion neighbourhood of the stems (hash of a stem with one letter
  // dropped -> stems), to meet a typo one letter off.
  std::unordered_multimap<quint64, QString> FDeletions;
  TInmessFingerprint FIndexPrint;
  bool FStale = false;
  QString FVersion;  // the database's change mark when last checked
  QElapsedTimer FLastCheck;
  qint64 FLastCheckCostMs = 0;
  QString FPgXmax;
  QHash<QString, bool> FWarned;
};

}  // namespace mrimbot
