#pragma once

// The full-text stage's ranking, as pure functions of a message and the term
// tables an index reader hands over (no database): which stems of the
// message the index knows, how a typo is read as a known stem, which terms
// find the candidates, and how each candidate question scores. Testable and
// tunable without an engine; the matcher feeds it and the reader asks the
// engine.

#include <QString>
#include <QStringList>
#include <QStringView>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app/matching/stemmer.h"

namespace mrimbot {

// A stem as the index holds it: its id, how many questions hold it, and a
// stored word that stems to it (what the engine is asked for).
struct TIndexTerm {
  qint64 Id = 0;
  int Df = 1;
  QString Word;
};

// One stem of a message the index knows. A word of the message may stand
// for several (its own stem, a typo's reading, stems of its root): they
// share its Slot, and a question meets the word through the best of them.
struct TMessageTerm {
  QString Word;  // what the engine is asked for
  TIndexTerm Term;
  bool Corrected = false;  // a guess: a typo's reading or a stem of its root
  int Slot = 0;
  double Factor = 1;  // how sure the reading is
};

struct TMessageTerms {
  std::vector<TMessageTerm> Known;
  int Uncorrected = 0;  // words no question holds, not even one letter off
  int Slots = 0;
  QStringList Groups;  // the synonym groups the message's words stand for
  // Words no question holds, folded: those of Uncorrected and the short ones
  // that may be a stop word misspelt.
  QStringList Unknown;
  int UncorrectedVerbs = 0;  // of Uncorrected, those in a verb's form
  // The message speaks to the business («вы», «у вас», «к вам», «ваш»).
  bool Addressed = false;
  // The slots (of the first 64) whose word as written names a deed: a verb's
  // form or an infinitive («проехать»).
  quint64 DeedSlots = 0;
};

// A candidate question: its id and the ids and document frequencies of its
// stems.
struct TCandidateTerms {
  qint64 Id = 0;
  std::vector<TIndexTerm> Terms;  // Word: a stored word of the stem
  // A menu choice (only numbers): answered as the whole message, never
  // found inside one.
  bool MenuChoice = false;
  // Phrases of the operator's synonym groups the question says in several
  // words («сколько стоит»): the group's term, and which of Terms it
  // stands for. A message meets them through any phrase of the group.
  struct TGroup {
    qint64 Id = 0;
    std::vector<int> Covers;
  };
  std::vector<TGroup> Groups;
};

struct TScoredQuestion {
  qint64 Id = 0;
  double Score = 0;
};

// How a scorer's caller reads the index for it.
struct TTermTables {
  // The stem's entry, if a question holds it.
  std::function<std::optional<TIndexTerm>(const QString& Stem)> Find;
  // Known stems that may be one letter off Stem (a superset; the scorer
  // checks the distance), with their entries.
  std::function<void(const QString& Stem, std::vector<std::pair<QString, TIndexTerm>>& Near)> Near;
  // Known stems of Word's root (see word_roots.h), Stem itself left out.
  std::function<void(const QString& Word, const QString& Stem, std::vector<TIndexTerm>& Out)> Roots;
  // The operator's synonyms; stems (in text order) with the phrases of a
  // group replaced by the group's term, and the words to ask for one.
  std::function<QStringList(const QStringList& Stems, std::vector<qsizetype>* From)> ApplySynonyms;
  std::function<QStringList(const QString& GroupTerm)> GroupWords;
  std::function<QString(const QString& GroupTerm)> DescribeGroup;
  qint64 Documents = 0;
};

namespace scorer {

// A question is a sentence, not a letter: the stages after the key read at
// most this much of a message, so a huge one costs no more than a long one.
inline constexpr qsizetype MaxScanChars = 4096;
inline constexpr qsizetype MaxWords = 64;

// How many letters a stem may be off to be read as a known one; none for a
// stem without a letter.
int TypoAllowance(const QString& Stem);
// Optimal string alignment distance, stopping early above Max.
int EditDistance(const QString& A, const QString& B, int Max);
// FNV-1a over UTF-16 code units.
quint64 Hash64(QStringView Text);
// The hashes under which a typo's neighbourhood finds Stem: the stem itself
// and the stem with each letter dropped; for a stem too short to correct
// only itself (a longer word may be it with a letter too many), and none
// for a number.
std::vector<quint64> DeletionHashes(const QString& Stem);
// The weight of a stem held by Df of Documents questions.
double TermWeight(qint64 Documents, int Df);

// The message's stems the index knows (typos read as known stems), and the
// count of words it does not know at all.
TMessageTerms MessageTerms(QStringView Text, TStemmer& Stemmer, const TTermTables& Tables);

// The terms that find the candidates: the rarest ones, as few as give a
// small set; the rarest one always.
std::vector<TMessageTerm> QueryTerms(const TMessageTerms& Message, const TTermTables& Tables);

// The best two candidates (the best first), ties to the lower id.
std::vector<TScoredQuestion> RankCandidates(const TMessageTerms& Message,
                                            const std::vector<TCandidateTerms>& Candidates,
                                            qint64 Documents);

}  // namespace scorer
}  // namespace mrimbot
