#pragma once

// The operator's synonyms (table otvet_synonyms): groups of words or short
// phrases that mean the same to the business («цена|стоимость|сколько
// стоит»), kept by "mrimbot-answers synonyms", never rebuilt by reindex. The
// matcher reads them beside its index; a message then meets a stored
// question through any phrase of a group.

#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <vector>

namespace mrimbot {

class TStemmer;

// A phrase is at most this many words; a group at most this many phrases.
inline constexpr qsizetype MaxSynonymWords = 4;
inline constexpr qsizetype MaxSynonymPhrases = 16;

struct TSynonymGroup {
  qint64 Id = 0;
  QStringList Phrases;  // as the operator wrote them
};

// Creates otvet_synonyms when it is missing.
bool EnsureSynonymsTable(const QSqlDatabase& Db, QString& Error);

// The phrases of Parts (each may itself hold phrases separated by '|'),
// trimmed, checked: at least two that differ once folded and stemmed, each
// of 1..MaxSynonymWords words that are not all stop words. False with the
// reason otherwise.
bool ParseSynonymGroup(const QStringList& Parts, TStemmer& Stemmer, TSynonymGroup& Group,
                       QString& Error);

// The stems a phrase stands for, in order (stop words left out), as the
// matcher compares them.
QStringList SynonymStems(const QString& Phrase, TStemmer& Stemmer);

// Every stored group, in id order. A stored group that no longer parses
// (written by another program) is left out and named in Skipped.
bool ReadSynonyms(const QSqlDatabase& Db, TStemmer& Stemmer, std::vector<TSynonymGroup>& Groups,
                  QStringList& Skipped, QString& Error);

// How a group is stored: its phrases joined by '|'.
QString JoinedSynonyms(const TSynonymGroup& Group);

// The groups as the matcher applies them: each phrase's stems stand for one
// term of the group's own, in stored questions and messages alike, so that
// «стоимость доставки» meets «сколько стоит доставка».
class TSynonymMap {
 public:
  void Build(const std::vector<TSynonymGroup>& Groups, TStemmer& Stemmer);
  bool IsEmpty() const { return FStarts.isEmpty(); }
  // Stems (in text order) with every phrase of a group replaced by the
  // group's term; where phrases of several lengths begin at one stem the
  // longest wins, where a stem is in several groups the first group does.
  // From, when given, gets for each term the index of its first stem.
  QStringList Apply(const QStringList& Stems, std::vector<qsizetype>* From = nullptr) const;
  // A group's term: no stem looks like one.
  static bool IsGroupTerm(QStringView Term) { return Term.startsWith(u'#'); }
  // The words to ask a full-text engine for in place of a group's term: a
  // word of each phrase (its longest, usually the rarest).
  QStringList WordsOf(const QString& Term) const { return FWords.value(Term); }
  // The group's phrases as the operator wrote them, for explain.
  QString Describe(const QString& Term) const { return FNames.value(Term); }

 private:
  struct TPhrase {
    QStringList Stems;
    QString Term;
  };
  QHash<QString, std::vector<TPhrase>> FStarts;  // first stem -> phrases, longest first
  QHash<QString, QStringList> FWords;
  QHash<QString, QString> FNames;
};

}  // namespace mrimbot
