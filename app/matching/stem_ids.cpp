/*
 * Linear probing over a table of ids whose text stays in the caller's list, so Insert, Find and
 * Grow must all be given that same list.
 */
#include "app/matching/stem_ids.h"

#include <QHash>

namespace mrimbot {

void TStemIds::Insert(const std::vector<QString>& Stems, qint32 Id) {
  // At most half full: a miss (most words of a message) ends soon.
  if ((FCount + 1) * 2 > FSlots.size()) Grow(Stems);
  // The length is a power of two, so a mask picks the slot: of 1024 slots, hash 1030 starts at 6.
  const std::size_t Mask = FSlots.size() - 1;
  std::size_t I = qHash(Stems[static_cast<std::size_t>(Id)]) & Mask;
  while (FSlots[I] >= 0) I = (I + 1) & Mask;
  FSlots[I] = Id;
  ++FCount;
}

qint32 TStemIds::Find(const std::vector<QString>& Stems, QStringView Stem) const {
  if (FSlots.empty()) return -1;
  const std::size_t Mask = FSlots.size() - 1;
  // Ends because Insert leaves at least half the slots empty.
  for (std::size_t I = qHash(Stem) & Mask;; I = (I + 1) & Mask) {
    const qint32 Id = FSlots[I];
    if (Id < 0) return -1;
    if (static_cast<std::size_t>(Id) < Stems.size() && Stems[static_cast<std::size_t>(Id)] == Stem)
      return Id;
  }
}

void TStemIds::Grow(const std::vector<QString>& Stems) {
  std::vector<qint32> Old = std::move(FSlots);
  FSlots.assign(Old.empty() ? 1024 : Old.size() * 2, -1);
  FCount = 0;
  for (const qint32 Id : Old)
    if (Id >= 0) Insert(Stems, Id);
}

}  // namespace mrimbot
