#pragma once
// Pending-item lists of the client: sent messages awaiting their delivery
// status, queued contact operations, and contacts that are typing. A server
// decides how long they get (a flood of typing notices, statuses that never
// come), so lookups are indexed and the sent list is capped.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

inline constexpr uint32_t cfGroup = 0x2;

struct TItemID {
  uint32_t MsgID = 0;
  std::string EMail;
};

struct TItemContact {
  uint32_t Flags = 0;
  uint32_t GroupID = 0;
  std::string EMail;  // for a group entry: the group's name
  std::string Nick;
};

struct TPrintItem {
  bool Free = false;
  uint32_t MsgID = 0;
  std::string EMail;
};

// Sent text messages keyed by the Seq their packet carried, in the order
// sent. Past Cap entries the oldest is dropped: its status never came.
class TIDManager {
 public:
  static constexpr size_t kDefaultCap = 65536;
  explicit TIDManager(size_t Cap = kDefaultCap) : FCap(Cap < 1 ? 1 : Cap) {}

  int Add(const std::string& EMail, uint32_t MsgID);
  // Index among the entries, first match in the order sent; -1 when none.
  int IndexOf(uint32_t MsgID) const;
  // Out of range: nothing happens and Item is left as it was.
  void Extract(int Index, TItemID& Item);
  // IndexOf and Extract in one step, without a scan: false (Item untouched)
  // when no entry has MsgID.
  bool Take(uint32_t MsgID, TItemID& Item);
  void Clear();
  int Count() const { return static_cast<int>(FLive); }

 private:
  struct TSlot {
    TItemID Item;
    uint64_t NextSame = 0;  // position of the next entry with this MsgID; 0: none
    bool Live = true;
  };
  // Positions count from 1 since the list was made; FSlots[0] is FBase.
  TSlot& At(uint64_t Pos) { return FSlots[static_cast<size_t>(Pos - FBase)]; }
  void Remove(uint64_t Pos);
  void DropDeadFront();

  size_t FCap;
  std::deque<TSlot> FSlots;
  uint64_t FBase = 1;
  size_t FLive = 0;
  // MsgID -> positions of its first and last live entries.
  std::unordered_map<uint32_t, std::pair<uint64_t, uint64_t>> FByID;
};

// First-in, first-out queue of contact operations awaiting acknowledgement.
class TContactManager {
 public:
  void Push(const TItemContact& Item) { FItems.push_back(Item); }
  bool HasItems() const { return !FItems.empty(); }
  void Pop(TItemContact& Item);

 private:
  std::deque<TItemContact> FItems;
};

// Typing contacts, one slot each. Slots are never removed or moved: a slot's
// index names its timer for the list's whole life.
class TPrintManager {
 public:
  bool HasItems() const { return !FItems.empty(); }
  // Exact, case-sensitive; free slots (empty EMail) are not skipped.
  int IndexOf(const std::string& EMail) const;
  // -1 when EMail already has a slot (its MsgID stays); else the slot taken.
  int Add(const std::string& EMail, uint32_t MsgID);
  void Release(int Index, TPrintItem& Item);
  int Count() const { return static_cast<int>(FItems.size()); }

 private:
  std::vector<TPrintItem> FItems;
  std::unordered_map<std::string, int> FByEMail;  // non-empty addresses
  std::set<int> FEmpty;                           // slots whose EMail is empty
  std::set<int> FFree;
};
