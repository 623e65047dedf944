/*
 * Keeps sent messages, contact operations and typing contacts in memory. Sent messages sit in a
 * deque addressed by ever-growing positions, so those stored in the hash map stay valid while the
 * front is popped. Removal out of order only marks a slot dead; dead slots leave once they reach
 * the front. Typing contacts hold fixed slots that are reused after release.
 */
#include "client/pending_lists.h"

int TIDManager::Add(const std::string& EMail, uint32_t MsgID) {
  // The front entry is always live, so this drops the oldest; entries
  // answered out of order count too, so the array stays bounded.
  while (!FSlots.empty() && (FLive >= FCap || FSlots.size() >= 2 * FCap)) Remove(FBase);
  const uint64_t Pos = FBase + FSlots.size();
  FSlots.push_back(TSlot{TItemID{MsgID, EMail}, 0, true});
  ++FLive;
  // A new id gets Pos as both first and last entry; a repeated one is linked behind its last
  // entry, so lookups still find the oldest.
  const auto [It, New] = FByID.try_emplace(MsgID, Pos, Pos);
  if (!New) {
    At(It->second.second).NextSame = Pos;
    It->second.second = Pos;
  }
  return static_cast<int>(FLive) - 1;
}

int TIDManager::IndexOf(uint32_t MsgID) const {
  const auto It = FByID.find(MsgID);
  if (It == FByID.end()) return -1;
  int Index = 0;
  for (uint64_t Pos = FBase; Pos < It->second.first; ++Pos)
    if (FSlots[static_cast<size_t>(Pos - FBase)].Live) ++Index;
  return Index;
}

void TIDManager::Extract(int Index, TItemID& Item) {
  if (Index < 0 || Index >= Count()) return;
  for (uint64_t Pos = FBase;; ++Pos) {
    // Dead slots skip the decrement, so only live ones count: with live, dead, live and Index 1,
    // the third slot is taken. The range check above guarantees that the loop ends.
    if (!At(Pos).Live || Index-- > 0) continue;
    Item = At(Pos).Item;
    Remove(Pos);
    return;
  }
}

bool TIDManager::Take(uint32_t MsgID, TItemID& Item) {
  const auto It = FByID.find(MsgID);
  if (It == FByID.end()) return false;
  const uint64_t Pos = It->second.first;
  Item = At(Pos).Item;
  Remove(Pos);
  return true;
}

void TIDManager::Remove(uint64_t Pos) {
  TSlot& Slot = At(Pos);
  auto It = FByID.find(Slot.Item.MsgID);
  // Unlink from the chain of entries with this MsgID (usually alone in it).
  if (It->second.first == Pos) {
    if (Slot.NextSame == 0)
      FByID.erase(It);
    else
      It->second.first = Slot.NextSame;
  } else {
    uint64_t Prev = It->second.first;
    while (At(Prev).NextSame != Pos) Prev = At(Prev).NextSame;
    At(Prev).NextSame = Slot.NextSame;
    if (It->second.second == Pos) It->second.second = Prev;
  }
  Slot.Live = false;
  Slot.Item.EMail = std::string();
  --FLive;
  // Must come last, since it may destroy the slot that Slot refers to. With positions 1 to 3,
  // removing 2 leaves a hole; removing 1 then pops both and FBase becomes 3.
  DropDeadFront();
}

void TIDManager::DropDeadFront() {
  while (!FSlots.empty() && !FSlots.front().Live) {
    FSlots.pop_front();
    ++FBase;
  }
}

void TIDManager::Clear() {
  // Moving FBase past the old entries keeps positions from being reused after a clear.
  FBase += FSlots.size();
  FSlots.clear();
  FByID.clear();
  FLive = 0;
}

void TContactManager::Pop(TItemContact& Item) {
  if (FItems.empty()) return;
  Item = std::move(FItems.front());
  FItems.pop_front();
}

int TPrintManager::IndexOf(const std::string& EMail) const {
  if (EMail.empty()) return FEmpty.empty() ? -1 : *FEmpty.begin();
  const auto It = FByEMail.find(EMail);
  return It == FByEMail.end() ? -1 : It->second;
}

int TPrintManager::Add(const std::string& EMail, uint32_t MsgID) {
  if (IndexOf(EMail) != -1) return -1;
  int Slot = 0;
  if (FFree.empty()) {
    Slot = static_cast<int>(FItems.size());
    FItems.emplace_back();
  } else {
    Slot = *FFree.begin();
    FFree.erase(FFree.begin());
    // A free slot is in FEmpty as well, because its EMail is empty; left there, it would still be
    // found as an empty address.
    FEmpty.erase(Slot);
  }
  FItems[static_cast<size_t>(Slot)] = TPrintItem{false, MsgID, EMail};
  if (EMail.empty())
    FEmpty.insert(Slot);
  else
    FByEMail.emplace(EMail, Slot);
  return Slot;
}

void TPrintManager::Release(int Index, TPrintItem& Item) {
  if (Index < 0 || Index >= Count()) return;
  TPrintItem& Slot = FItems[static_cast<size_t>(Index)];
  Item = Slot;
  if (!Slot.EMail.empty()) FByEMail.erase(Slot.EMail);
  Slot = TPrintItem{true, 0, {}};
  FEmpty.insert(Index);
  FFree.insert(Index);
}
