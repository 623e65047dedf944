#pragma once

// The ids of a whole index's stems by their text, for the term tables kept
// in memory: an open-addressed table of ids into the stems themselves, a
// fraction of the memory of a hash of strings (which holds a string and a
// bucket per stem beside the list that already holds them).

#include <QString>
#include <QStringView>
#include <cstdint>
#include <vector>

namespace mrimbot {

class TStemIds {
 public:
  void Clear() {
    FSlots.clear();
    FCount = 0;
  }
  // Stems[Id] is the stem; it is not in the table yet.
  void Insert(const std::vector<QString>& Stems, qint32 Id);
  // The id of Stem among Stems (the same list it was filled from), -1 when
  // none.
  qint32 Find(const std::vector<QString>& Stems, QStringView Stem) const;

 private:
  void Grow(const std::vector<QString>& Stems);

  std::vector<qint32> FSlots;  // -1: empty; a power of two long
  std::size_t FCount = 0;
};

}  // namespace mrimbot
