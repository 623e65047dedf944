#pragma once

// Words of one root that the stemmer leaves apart («оформить» / «оформление»
// stem to «оформ» / «оформлен», «записаться» / «запись» to «записа» /
// «зап»): two words meet when they begin with the same MinRootLetters
// letters or more, and their stems part no earlier than two letters before
// the shorter one ends or the stem of one begins the other word. Short roots
// never meet this way («стол» / «столица»). Words of two roots that differ
// only in their last letters may («перевод» / «перевозка»): such a meeting
// counts for less than the word itself. A verb's prefix is looked past
// («бронирование» / «забронировать»).

#include <QString>
#include <QStringView>
#include <utility>
#include <vector>

namespace mrimbot {

inline constexpr qsizetype MinRootLetters = 5;

struct TWordForm {
  QString Word;  // folded (FoldAnswerWord)
  QString Stem;
};

bool ShareRoot(const TWordForm& A, const TWordForm& B);

// The forms a known word is filed under: itself and, past a verb's prefix,
// its bare form; none for a word too short to share a root.
std::vector<TWordForm> RootForms(const TWordForm& Form);

// The known words, to find those of a message's word's root.
class TRootIndex {
 public:
  void Clear() { FSorted.clear(); }
  // A word of each known stem, with the caller's id for it.
  void Add(const TWordForm& Form, int Id);
  // One of RootForms() as it is, for an index built from entries read
  // elsewhere.
  void AddForm(const TWordForm& Form, int Id) { FSorted.push_back({Form, Id}); }
  void Finish();
  // The ids of the known words that share a root with Form (but not its
  // stem), at most Max of them, the longest shared beginning first.
  std::vector<int> Near(const TWordForm& Form, std::size_t Max = 3) const;

 private:
  struct TEntry {
    TWordForm Form;
    int Id;
  };
  std::vector<TEntry> FSorted;  // by word
};

}  // namespace mrimbot
