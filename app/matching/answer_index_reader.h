#pragma once

// Reads the answers index (the tables of answer_index.h) for the matcher, on
// the bot's connection: one class per engine behind this interface, each
// with its own statements; what is the same on both (the meta row, the rules,
// the term tables handed to the scorer) lives here. Create() picks the
// engine's reader. A reader for another engine (or another client library)
// derives from this class and implements the pure virtual statements.
//
// A small index is read into memory whole: its term tables answer fastest.
// One of more questions than SetInMemoryLimit() is read per message instead
// (a statement for each stem, typo, root and the candidates, behind bounded
// caches), so a table of millions of rows starts as fast as a small one and
// holds little; the operator's synonyms then weigh the few stems they name
// from the questions that hold them, read as the index is.

#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/answers/answer_connection.h"
#include "app/matching/answer_index.h"
#include "app/matching/answer_rules.h"
#include "app/matching/answer_scorer.h"
#include "app/matching/stem_ids.h"
#include "app/matching/synonyms.h"
#include "app/matching/word_roots.h"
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
  // Whether the common synonyms (common_synonyms.h) join the operator's at
  // the next read; on unless turned off.
  void SetCommonSynonyms(bool On) { FCommonSynonyms = On; }
  // The most questions an index may have to be held in memory; a larger one
  // is read from the engine per message. Takes effect at the next load.
  void SetInMemoryLimit(qint64 Questions) { FInMemoryLimit = Questions; }
  // The index loaded is read per message.
  bool FromEngine() const { return FData.FromEngine; }
  // The connection the statements were prepared on (its generation).
  unsigned LoadedGeneration() const { return FLoaded; }
  bool Loaded() const { return FLoaded != 0 && FLoaded == FConnection.Generation(); }

  const TInmessFingerprint& Fingerprint() const { return FData.Print; }
  // PostgreSQL: the last entry of the change log (otvet_changes) the index
  // was built with; nothing without a log.
  const std::optional<qint64>& ChangesSeq() const { return FData.ChangesSeq; }

  // Load() for a bot that must keep answering: the index is read on a
  // worker thread over a connection of its own, and FinishReload() then
  // puts it in place on this thread, in a moment. Until then the old term
  // tables no longer match the engine's full-text index: Reloading() says
  // so, and the full-text stage waits.
  void StartReload(TMatchMode Mode);
  bool Reloading() const { return FReload != nullptr; }
  // True while a reload under way may bring other term tables: the worker
  // soon knows whether the index itself was rebuilt or only otvets changed.
  bool TermsInDoubt() const;
  // True once a reload was put in place (or failed: Error); false while it
  // is still under way or none was started.
  bool FinishReload(bool& Ok, QString& Error);
  // The questions of otvets the index does not hold (rows added or renamed
  // since it was built), as the last read of the index found them, the
  // newest last on SQLite; nothing with a change log, which tells them
  // instead.
  const std::optional<std::vector<QString>>& Unindexed() const { return FData.Unindexed; }
  qint64 Documents() const { return FData.Documents; }
  // The stored synonym groups left out (written by another program), each
  // with its reason.
  const QStringList& SkippedSynonyms() const { return FData.SynonymsSkipped; }
  // The operator's synonyms as applied to the questions (a copy shares them
  // and may go to another thread).
  const TSynonymMap& Synonyms() const { return FData.Synonyms; }
  bool HasFullText() const { return FData.FullText && FData.Documents > 0; }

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
  // The keys of a hand-off's messages, before KeyRow() asks them one by
  // one: where each would cost a round trip (PostgreSQL), they are read
  // together now and kept until ForgetAhead(). Answered: of each key,
  // whether a row of otvets answers it.
  virtual void KeysAhead(const QStringList& /*Keys*/, std::vector<bool>& Answered) {
    Answered.clear();
  }
  virtual void ForgetAhead() {}
  // The same for the candidates of the queries of a hand-off's messages,
  // when the index is read from the engine.
  void CandidatesAhead(const std::vector<std::vector<TMessageTerm>>& Queries);
  // The message about to be scored: from the engine, the look-ups of its
  // stems go out together now rather than one by one.
  void Ahead(const QStringList& Texts);
  // The term tables the scorer reads. From the engine, a look-up that fails
  // counts as no such stem, and Candidates() then says why.
  TTermTables Terms();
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
  // False when no question of the index has the normalised key Key, as far
  // as the tables read say; true when it may (or they do not say).
  bool MayHoldKey(const QString& Key) const;
  // CandidateIds() for an engine whose full-text index holds the stems the
  // term tables hold (SQLite's, through the stemming tokenizer), read from
  // the tables; false when a word may be found otherwise there (a phrase, a
  // stop word, a synonym group's phrase), which only the engine answers.
  bool CandidatesFromTerms(const std::vector<TMessageTerm>& Query, int Limit,
                           std::vector<qint64>& Ids);

  // Read per message, for an index held in the engine:
  // The stem's row of otvet_terms (Word: as stored), if there is one.
  virtual bool FindTerm(const QString& Stem, std::optional<TIndexTerm>& Term, QString& Error) = 0;
  // The rows of those of Stems that otvet_terms holds, with their stems.
  virtual bool FindTerms(const QStringList& Stems,
                         std::vector<std::pair<QString, TIndexTerm>>& Found, QString& Error) = 0;
  // The stems under any of the deletion hashes, each once, by id, with their
  // rows.
  virtual bool NearTerms(const std::vector<quint64>& Hashes,
                         std::vector<std::pair<QString, TIndexTerm>>& Near, QString& Error) = 0;
  // The first Limit entries of otvet_roots from the word From on and
  // before To, in word order, with their stems' rows.
  struct TRootEntry {
    TWordForm Form;
    QString Term;
    TIndexTerm Row;
  };
  virtual bool RootEntries(const QString& From, const QString& To, int Limit,
                           std::vector<TRootEntry>& Out, QString& Error) = 0;
  // The questions holding any of the terms, in id order, at most Limit,
  // with their rows of otvet_docs.
  struct TStoredDoc {
    qint64 Id = 0;
    QByteArray Terms;  // (term id, count) pairs, packed
    QString Words;     // the terms' words, separated by spaces
    bool Menu = false;
  };
  virtual bool CandidateDocs(const std::vector<TMessageTerm>& Query, int Limit,
                             std::vector<TStoredDoc>& Out, QString& Error) = 0;
  // CandidateDocs() of each query, read together now where the engine
  // allows, kept until ForgetAhead().
  virtual void DocsAhead(const std::vector<std::vector<TMessageTerm>>& /*Queries*/, int /*Limit*/) {
  }
  // Bytes of a bytea column as PostgreSQL's text form gives them ("\x..").
  static QByteArray FromHexBytes(const std::string& Text);

  TAnswerConnection& FConnection;

 private:
  // Everything Load() reads, read by any thread on a connection of its own:
  // the meta row, and the term tables of the full-text stage.
  struct TData {
    bool FullText = false;
    // Read per message: the tables below are empty, but for what the
    // operator's synonyms change.
    bool FromEngine = false;
    bool Changed = true;  // SQLite's mark: otvets changed since the build
    // A reload found the build loaded now: its term tables were not read.
    bool SameBuild = false;
    bool CommonSynonyms = true;  // asked for by the reader
    bool KeysKnown = false;
    // What the synonyms change was too much to read on the bot's thread:
    // a reload on a worker reads it, and the full text waits for it.
    bool SynonymsPending = false;
    // What otvets holds beside a large index was left for a worker to find.
    bool UnindexedPending = false;
    qint64 TermCount = 0;
    TInmessFingerprint Print;
    std::optional<qint64> ChangesSeq;
    qint64 Documents = 0;
    // Stems of the indexed questions: an id each (its place here), how many
    // questions hold it, and a stored word of it.
    TStemIds TermId;  // by the text of Stems[id]
    std::vector<TIndexTerm> Terms;
    std::vector<QString> Stems;
    // The stems of question d as term ids: DocTerms[DocStart[d] ..
    // DocStart[d + 1]). The engine finds the candidates; their terms are
    // read here instead of from the table.
    std::vector<quint32> DocStart;
    std::vector<qint32> DocTerms;
    // The same turned round (SQLite only): the questions holding term t, in
    // id order, PostDocs[PostStart[t] .. PostStart[t + 1]).
    std::vector<quint32> PostStart;
    std::vector<quint32> PostDocs;
    // Deletion neighbourhood of the stems (hash of a stem with one letter
    // dropped -> term ids), to meet a typo one letter off.
    std::unordered_multimap<quint64, qint32> Deletions;
    std::optional<std::vector<QString>> Unindexed;
    // Question d is a menu choice (only numbers).
    std::vector<char> DocMenu;
    TRootIndex Roots;
    // The operator's synonyms, applied to the questions' stems as they are
    // read and to each message's, and a hash of the table they came from.
    TSynonymMap Synonyms;
    std::vector<TSynonymGroup> SynonymGroups;
    QStringList SynonymsSkipped;  // stored groups that do not parse, and why
    quint64 SynonymsPrint = 0;
    // Question d's phrases of several words of a synonym group: the group's
    // term, and the places in its terms of the words it stands for.
    struct TDocGroup {
      qint32 Term = 0;
      std::vector<int> Covers;
    };
    std::multimap<qint64, TDocGroup> DocGroups;
    // A stem that is a group's whole phrase -> the group's term (or -1).
    std::vector<qint32> Redirect;
    // Hashes of otvet_keys' keys, sorted, once read (KeysKnown): a key no
    // question has, that of most messages, needs no statement.
    std::vector<quint32> KeyHashes;
    // The term that holds questions for term Id: itself, its group's, or -1.
    qint32 Holder(qint32 Id) const;
    // From the engine: the stems the synonym groups name, by id, with their
    // rows as the questions hold them after the synonyms (Df 0: none does),
    // and the groups' terms (ids from TermCount on).
    QHash<qint64, QString> SynonymStemOf;
    QHash<QString, TIndexTerm> SynonymStems;
    QHash<QString, TIndexTerm> GroupTerms;
    // Raw, the stem's row as stored: the row a question finds it by.
    std::optional<TIndexTerm> Held(const QString& Stem, const TIndexTerm& Raw) const;
  };
  // What tells one build of the index from another.
  struct TBuild {
    bool FullText = false;
    TInmessFingerprint Print;
    qint64 Documents = 0;
    std::optional<qint64> ChangesSeq;
    quint64 SynonymsPrint = 0;
    bool Whole = true;  // nothing of it was left for a worker to read
  };
  // Along (a reload): also what otvets holds beside the index. Current,
  // when given, is the build loaded now: its term tables are not read
  // again (Out.SameBuild), and SameBuild hears which it is at once.
  // Briefly (on the bot's thread): what takes long is left pending.
  static bool Read(const QSqlDatabase& Db, const QString& DocumentsSql, TMatchMode Mode,
                   qint64 InMemoryLimit, bool Along, const TBuild* Current, TData& Out,
                   QString& Error, const std::function<void(bool)>& SameBuild = {},
                   bool Briefly = false);
  static bool ReadTerms(const QSqlDatabase& Db, const QString& DocumentsSql, TData& Out,
                        QString& Error);
  // From the engine: what the synonyms change, from the questions that hold
  // the stems they name.
  static bool ReadSynonymTerms(const QSqlDatabase& Db, bool Briefly, TData& Out, QString& Error);
  // A question's terms after the synonyms: Stems in its order (a stem no
  // group names may be left empty), TermOf(term, place of its stem or -1)
  // its id or -1.
  struct TMappedDoc {
    std::vector<qint32> Terms;
    std::vector<TData::TDocGroup> Groups;
  };
  static void MapDoc(const TSynonymMap& Synonyms, const QStringList& Stems,
                     const std::function<qint32(const QString&, qsizetype)>& TermOf,
                     TMappedDoc& Out);
  bool EngineCandidates(const std::vector<TMessageTerm>& Query, std::vector<TCandidateTerms>& Out,
                        QString& Error);
  std::optional<TIndexTerm> EngineFind(const QString& Stem);
  // Terms()' look-ups of the tables held in memory.
  void MemoryLookups(TTermTables& Tables) const;
  bool Apply(TMatchMode Mode, TData Data, QString& Error);

  int FHook = 0;
  bool FCommonSynonyms = true;
  unsigned FLoaded = 0;
  TData FData;
  mutable QHash<QString, std::vector<qint32>> FRootCache;  // a word -> its root's terms
  TStemmer FStemmer;  // reads a query's words as the engine's tokenizer does
  qint64 FInMemoryLimit = TAnswersSettings{}.InMemoryQuestions;
  // From the engine: what messages asked lately (bounded), and the first
  // failure of a look-up since the last Candidates().
  QHash<QString, std::optional<TIndexTerm>> FTermCache;
  QHash<QString, std::vector<std::pair<QString, TIndexTerm>>> FNearCache;
  QHash<QString, std::vector<TIndexTerm>> FEngineRoots;
  QString FTermError;
  // A reload under way on a worker thread, and what it found.
  struct TReload;
  std::shared_ptr<TReload> FReload;
  std::thread FWorker;
  std::thread FReaper;  // frees the tables a reload replaced
};

}  // namespace mrimbot
