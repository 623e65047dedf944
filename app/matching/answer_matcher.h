#pragma once

// The auto-responder's matcher, chosen by [answers] match; a short pipeline
// of stages, the first that answers wins:
//   exact       the lookup of the whole text (TAnswerLookup), as always
//   normalized  then the normalised key in otvet_keys
//   smart       then the operator's rules, a ranked full-text search that
//               answers only at min_score or above (the scorer), and last
//               the message's clauses one by one
// It owns the bot's connection and what reads on it: the lookup, the index
// reader of the engine, the change watch. It never writes and never touches
// the answers page: the caller shows the answered row there. Rows otvets
// gains after the index was built are answered through every stage until
// the next reindex (see answer_overlay.h); only an index read with neither
// a change log nor a look beside it is declared out of date, its stages
// stop and a warning names the command to run.

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/answers/answer_connection.h"
#include "app/answers/answer_lookup.h"
#include "app/matching/answer_change_watch.h"
#include "app/matching/answer_index.h"
#include "app/matching/answer_index_reader.h"
#include "app/matching/answer_overlay.h"
#include "app/matching/answer_rules.h"
#include "app/matching/change_log_follower.h"
#include "app/matching/stemmer.h"
#include "app/settings/settings.h"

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
  QString Note;          // why a stage was skipped or refused, for explain and logs
  QStringList Synonyms;  // the operator's synonym groups the full text met
};

class TAnswerMatcher {
 public:
  TAnswerMatcher(TDatabaseSettings Database, TAnswersSettings Settings);
  ~TAnswerMatcher();
  TAnswerMatcher(const TAnswerMatcher&) = delete;
  TAnswerMatcher& operator=(const TAnswerMatcher&) = delete;

  TMatchMode Mode() const { return FSettings.Match; }

  // Connects and prepares the lookup; in the other modes also reads the
  // index and the rules. False when the table cannot be read, or the index
  // is missing (Error names the command that builds it).
  bool Open(QString& Error);

  // Finds the answer to one message. False only when the exact lookup fails
  // (Error says why); the later stages, on failure, are skipped with a
  // warning and the message goes unanswered by them.
  bool Match(std::string_view TextCp1251, TMatchResult& Result, QString* Error = nullptr);

  // The texts of the messages about to be matched one by one (a hand-off's):
  // where the engine allows, their exact lookups go out together now, and
  // the normalized keys of those no row answers as they stand; what is read
  // serves this turn of the event loop only.
  void Ahead(const std::vector<std::string_view>& TextsCp1251);

  // True while otvets differs from what the index was built from.
  bool IndexStale() const { return FStale; }

 private:
  bool Load(QString& Error);
  // What follows reading the index: the stale check or the change log, the
  // rules.
  bool AfterLoad(QString& Error);
  void LoadRules();
  void CheckStale(const TInmessFingerprint& Now);
  void CheckForChanges();
  // PostgreSQL: what the change log's follower found, into FLiveKeys and
  // the overlay.
  void TakeLog();
  bool LaterStages(const QString& Text, TMatchResult& Result);
  bool NormalizedStage(const QString& Text, TMatchResult& Result);
  void RuleStage(const QString& Text, TMatchResult& Result);
  bool FullTextStage(const QString& Text, TMatchResult& Result);
  // Ahead() for the candidates of the texts the full-text stage will score.
  void FullTextAhead(const QStringList& Texts, const QStringList& Keys,
                     const std::vector<bool>& KeyAnswered);
  // The best and runner-up rows, of the index or the overlay.
  bool ReadRows(qint64 Best, qint64 RunnerUp, TIndexRow& BestRow, TIndexRow& RunnerUpRow,
                QString& Error);
  // A question the index lacks, answered as otvets holds it now.
  bool LiveRow(const QString& Inmess, TMatchResult& Result);
  void TakeOverlay(bool Wait = false);
  void ClauseStages(const QString& Text, TMatchResult& Result);
  void Warn(const QString& Key, const QString& Message);

  TAnswersSettings FSettings;
  TAnswerConnection FConnection;
  TAnswerLookup FLookup;
  std::unique_ptr<TAnswerIndexReader> FIndex;
  TAnswerChangeWatch FWatch;
  bool FIndexOpen = false;  // Open() read the index (not in exact mode)
  TStemmer FStemmer;
  std::vector<std::unique_ptr<TCompiledRule>> FRules;
  bool FStale = false;
  QHash<QString, bool> FWarned;
  // Rows otvets gained after the index was built, by their normalised key,
  // as the change log tells them (PostgreSQL): the normalized stage answers
  // them without a rebuild.
  std::optional<qint64> FLogSeq;
  QHash<QString, QString> FLiveKeys;
  // The questions the index lacks, for every stage until the next reindex.
  TAnswerOverlay FOverlay;
  TChangeLogFollower FFollower;
  QElapsedTimer FRetryReload;  // since a reload failed
  bool FForgetQueued = false;
  // Last: goes first, and with it a clearing still queued.
  QObject FTurn;
};

}  // namespace mrimbot
