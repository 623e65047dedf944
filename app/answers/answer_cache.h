#pragma once

// Recent answers of the lookup, by the message's own bytes. Most messages to
// a bot ask the same few questions again, and a hit costs no trip through
// the database's tree, however large the table. Its owner clears it whenever
// the table may have changed; the least recently asked goes first when full.

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

namespace mrimbot {

class TAnswerCache {
 public:
  struct TAnswer {
    std::string OtvetCp1251;
    bool Found = false;  // a row matched (its otvet may be empty)
  };

  // Bounds on what is kept: answers past an eighth of MaxBytes are not.
  explicit TAnswerCache(std::size_t MaxEntries = 4096, std::size_t MaxBytes = 4 << 20);

  // The answer kept for Inmess, or nullptr; a hit becomes the most recent.
  const TAnswer* Find(std::string_view Inmess);
  void Store(std::string_view Inmess, TAnswer Answer);
  void Clear();

  std::size_t Size() const { return FIndex.size(); }

 private:
  struct TEntry {
    std::string Inmess;
    TAnswer Answer;
  };

  void EvictOldest();

  const std::size_t FMaxEntries;
  const std::size_t FMaxBytes;
  std::size_t FBytes = 0;
  std::list<TEntry> FOrder;  // most recent first; the keys below point into it
  std::unordered_map<std::string_view, std::list<TEntry>::iterator> FIndex;
};

}  // namespace mrimbot
