#include "client/pending_lists.h"

int TIDManager::Add(const std::string& EMail, uint32_t MsgID) {
  FItems.push_back(TItemID{MsgID, EMail});
  return static_cast<int>(FItems.size()) - 1;
}

int TIDManager::IndexOf(uint32_t MsgID) const {
  for (size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I].MsgID == MsgID) return static_cast<int>(I);
  return -1;
}

void TIDManager::Extract(int Index, TItemID& Item) {
  if (Index < 0 || Index >= Count()) return;
  Item = FItems[static_cast<size_t>(Index)];
  FItems.erase(FItems.begin() + Index);
}

void TContactManager::Pop(TItemContact& Item) {
  if (FItems.empty()) return;
  Item = FItems.front();
  FItems.erase(FItems.begin());
}

int TPrintManager::IndexOf(const std::string& EMail) const {
  for (size_t I = 0; I < FItems.size(); ++I)
    if (FItems[I].EMail == EMail) return static_cast<int>(I);
  return -1;
}

int TPrintManager::Add(const std::string& EMail, uint32_t MsgID) {
  if (IndexOf(EMail) != -1) return -1;
  size_t Slot = 0;
  while (Slot < FItems.size() && !FItems[Slot].Free) ++Slot;
  if (Slot == FItems.size()) FItems.emplace_back();
  FItems[Slot] = TPrintItem{false, MsgID, EMail};
  return static_cast<int>(Slot);
}

void TPrintManager::Release(int Index, TPrintItem& Item) {
  if (Index < 0 || Index >= Count()) return;
  TPrintItem& Slot = FItems[static_cast<size_t>(Index)];
  Item = Slot;
  Slot = TPrintItem{true, 0, {}};
}
