#pragma once
// Pending-item lists of the client: sent messages awaiting their delivery
// status, queued contact operations, and contacts that are typing. They hold
// a handful of entries, so plain vectors with linear scans are the right fit.

#include <cstdint>
#include <string>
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

// Sent text messages keyed by the Seq their packet carried.
class TIDManager {
 public:
  int Add(const std::string& EMail, uint32_t MsgID);
  int IndexOf(uint32_t MsgID) const;
  // Out of range: nothing happens and Item is left as it was.
  void Extract(int Index, TItemID& Item);
  int Count() const { return static_cast<int>(FItems.size()); }

 private:
  std::vector<TItemID> FItems;
};

// First-in, first-out queue of contact operations awaiting acknowledgement.
class TContactManager {
 public:
  void Push(const TItemContact& Item) { FItems.push_back(Item); }
  bool HasItems() const { return !FItems.empty(); }
  void Pop(TItemContact& Item);

 private:
  std::vector<TItemContact> FItems;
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
};
