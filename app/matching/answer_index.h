#pragma once

// The tables the matcher reads beside otvets, which itself stays as it is:
//   otvet_keys        normalised key -> inmess, for the normalized stage
//   otvet_fts         id (1..n in text order), inmess, its stems, and the
//                     engine's full-text index
//                     (SQLite FTS5 with the stemming tokenizer; PostgreSQL
//                     to_tsvector('russian') under a GIN index)
//   otvet_terms       stem -> its id (0..m-1 in byte order), the number of
//                     questions holding it, for ranking, and a word of
//                     theirs that stems to it
//   otvet_docs        question id -> its stems as (term id, count) pairs,
//                     packed, their words, and whether it is a menu choice:
//                     a candidate is scored from one row
//   otvet_near        hash of a stem with one letter dropped -> stem, to
//                     meet a typo
//   otvet_roots       the words of the stems by their letters (and past a
//                     verb's prefix), to find the stems of a word's root
//   otvet_index_meta  what the index was built from (a fingerprint of
//                     otvets' inmess column), so a changed table is noticed;
//                     on SQLite also "changed", which triggers on otvets set
//                     when any program changes the questions
//   otvet_rules       the operator's rules (kept by "rules", never rebuilt)
//   otvet_synonyms    the operator's synonyms (kept by "synonyms", never
//                     rebuilt)
// mrimbot-answers builds them; the bot only reads. A small index is read into
// memory whole; a large one is read per message (answer_index_reader.h).

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <cstdint>

#include "app/answers/database.h"

namespace mrimbot {

class TStemmer;

inline constexpr const char* ReindexCommand = "mrimbot-answers reindex";
// The layout of the index tables; an index of another layout is rebuilt by
// the same command.
inline constexpr int AnswerIndexFormat = 4;

// What otvets' questions were when an index was built: their number and an
// order-free hash of their texts. The answers (otvet) are not part of it,
// since the index never holds them.
struct TInmessFingerprint {
  qint64 Rows = 0;
  quint64 Hash = 0;
  bool operator==(const TInmessFingerprint&) const = default;
  QString ToText() const;
  static TInmessFingerprint FromText(const QString& Text);
};

bool ReadInmessFingerprint(const QSqlDatabase& Db, TInmessFingerprint& Out, QString& Error);

// PostgreSQL: creates the change log otvet_changes and the triggers on
// otvets that fill it (one entry per row inserted, changed or deleted by any
// program; a truncate is a null text), when missing. Bots follow the log.
bool EnsureChangeLog(const QSqlDatabase& Db, QString& Error);

// Creates otvet_rules when it is missing.
bool EnsureRulesTable(const QSqlDatabase& Db, QString& Error);

// The stems of a stored question as the index holds them: stop words left
// out, each stem once, in text order; Words, when given, gets the word each
// came from.
QStringList QuestionStems(TStemmer& Stemmer, const QString& Inmess, QStringList* Words = nullptr);

// Rebuilds every index table from otvets in one transaction (and creates
// otvet_rules and otvet_synonyms when missing). Questions = distinct inmess texts indexed.
// On SQLite the stemming tokenizer must be registered on Db.
bool RebuildAnswerIndex(const QSqlDatabase& Db, qint64& Questions, QString& Error);

// True when the index tables exist (the meta row is there).
bool HasAnswerIndex(const QSqlDatabase& Db);

}  // namespace mrimbot
