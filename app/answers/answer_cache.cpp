/*
 * A list holds the answers in order of use, and a hash index finds them through keys that view the
 * strings inside the list's nodes. Find moves a hit to the front; Store inserts there after
 * evicting from the back until both bounds hold.
 */
#include "app/answers/answer_cache.h"

#include <utility>

namespace mrimbot {

namespace {

std::size_t Cost(std::string_view Inmess, const TAnswerCache::TAnswer& Answer) {
  // The strings and roughly what the list node and the map's entry take.
  return Inmess.size() + Answer.OtvetCp1251.size() + 128;
}

}  // namespace

TAnswerCache::TAnswerCache(std::size_t MaxEntries, std::size_t MaxBytes)
    : FMaxEntries(MaxEntries), FMaxBytes(MaxBytes) {}

const TAnswerCache::TAnswer* TAnswerCache::Find(std::string_view Inmess) {
  const auto Found = FIndex.find(Inmess);
  if (Found == FIndex.end()) return nullptr;
  // The node moves, its strings stay where they are: the key stays valid.
  FOrder.splice(FOrder.begin(), FOrder, Found->second);
  return &Found->second->Answer;
}

void TAnswerCache::Store(std::string_view Inmess, TAnswer Answer) {
  const std::size_t Bytes = Cost(Inmess, Answer);
  // With the default 4 MiB, an entry costing over 524288 bytes is not kept.
  if (FMaxEntries == 0 || Bytes > FMaxBytes / 8) return;
  if (const auto Old = FIndex.find(Inmess); Old != FIndex.end()) {
    const auto Node = Old->second;
    FBytes -= Cost(Node->Inmess, Node->Answer);
    // The index goes first: its key views the string that erasing the node frees.
    FIndex.erase(Old);
    FOrder.erase(Node);
  }
  while (!FOrder.empty() && (FIndex.size() >= FMaxEntries || FBytes + Bytes > FMaxBytes))
    EvictOldest();
  FOrder.push_front(TEntry{std::string(Inmess), std::move(Answer)});
  // The key must view the node's own copy, since the caller's Inmess may not outlive the call.
  FIndex.emplace(FOrder.front().Inmess, FOrder.begin());
  FBytes += Bytes;
}

void TAnswerCache::Clear() {
  FIndex.clear();
  FOrder.clear();
  FBytes = 0;
}

void TAnswerCache::EvictOldest() {
  const TEntry& Oldest = FOrder.back();
  FBytes -= Cost(Oldest.Inmess, Oldest.Answer);
  FIndex.erase(Oldest.Inmess);
  FOrder.pop_back();
}

}  // namespace mrimbot
