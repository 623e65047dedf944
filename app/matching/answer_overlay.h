#pragma once

// The questions otvets holds beside the answers index (rows another program
// added or renamed since the last reindex), kept in memory so that they are
// answered through every stage, full text included, until the next reindex
// takes them in. The matcher tells it which texts they are (SQLite: what a
// reload finds beside the index; PostgreSQL: the change log); they are
// stemmed on a worker thread and put in place on the caller's in a moment.
// The full-text stage then reads the index's term tables through Wrap() and
// adds the overlay's candidates to the engine's. Ids of overlay questions
// and terms lie far above any the index gives. Not thread-safe: one thread
// calls it, the worker touches only what it was handed.

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "app/matching/answer_scorer.h"
#include "app/matching/synonyms.h"
#include "app/matching/word_roots.h"

namespace mrimbot {

class TAnswerOverlay {
 public:
  // Beyond this many the newest are kept for the full text (all keep their
  // normalised keys): a reindex serves a table that far from its index
  // better.
  static constexpr qsizetype MaxQuestions = 10000;
  static constexpr qint64 FirstQuestionId = qint64{1} << 40;
  static constexpr qint64 FirstTermId = qint64{1} << 41;

  TAnswerOverlay() = default;
  ~TAnswerOverlay();
  TAnswerOverlay(const TAnswerOverlay&) = delete;
  TAnswerOverlay& operator=(const TAnswerOverlay&) = delete;

  // What the overlay should hold: Want() replaces the whole (oldest first),
  // Add() and Remove() change one text (an added one is the newest).
  void Want(const std::vector<QString>& Texts);
  void Add(const QString& Inmess);
  void Remove(const QString& Inmess);
  // Starts stemming what is wanted, with the operator's synonyms, unless
  // that is what is held or under way already (Force: synonyms changed).
  void Build(const TSynonymMap& Synonyms, bool Force = false);
  // Puts a finished build in place (Wait: the one under way, once done);
  // true then, and the caller binds it.
  bool Take(bool Wait = false);
  bool Building() const { return FWorker.joinable(); }
  // More were wanted than it holds.
  bool Overflowed() const { return FWantedCount > MaxQuestions; }

  // The index's tables, to learn which of its stems the index holds too
  // (their ids and counts, asked as they are met): after each build taken
  // and each load of the index.
  void Bind(const TTermTables& Index);
  qint64 Documents() const;
  // Its question with the normalised key Key (the first by text), if any.
  std::optional<QString> KeyText(const QString& Key) const;
  // The index's tables with the overlay's stems and questions added.
  TTermTables Wrap(TTermTables Index) const;
  // The overlay's questions holding any of Query's terms join Out, and the
  // index's candidates there count the overlay's questions in their terms.
  void AddCandidates(const std::vector<TMessageTerm>& Query,
                     std::vector<TCandidateTerms>& Out) const;
  // The text of overlay question Id; nullptr for an id of the index.
  const QString* Question(qint64 Id) const;

  struct TData;

 private:
  TIndexTerm TermOf(int Stem) const;
  // The index's entry for the stem, if it holds it.
  const std::optional<TIndexTerm>& Held(int Stem) const;

  // Text -> when it was wanted, to keep the newest.
  QHash<QString, quint64> FWanted;
  quint64 FStamp = 0;
  qsizetype FWantedCount = 0;
  bool FChanged = false;           // FWanted may differ from the last build started
  QHash<QString, quint64> FBuilt;  // what the last build started from
  std::shared_ptr<const TData> FData;
  std::shared_ptr<const TData> FOld;  // freed by the next worker
  struct TJob;
  std::shared_ptr<TJob> FJob;
  std::thread FWorker;
  // Per stem of FData, once asked: the index's entry for it, if it holds it.
  TTermTables FIndex;
  mutable std::vector<std::optional<TIndexTerm>> FHeld;
  mutable std::vector<char> FAsked;
  mutable QMultiHash<qint64, int> FStemOfId;  // an index term id -> the stems asked
  mutable QHash<qint64, int> FExtraDf;        // an index term id -> overlay questions holding it
  std::optional<TSynonymMap> FNext;           // a build asked for while one was under way
};

}  // namespace mrimbot
