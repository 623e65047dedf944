// A page's crash journal is read back from the working folder at start:
// whatever bytes it holds (cut short by a crash, damaged, not ours at all),
// folding it must end, and may only give back bytes the journal holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "app/files/page_journal.h"

namespace {

void Check(bool Condition) {
  if (!Condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  // The first bytes choose the page file's size; the rest is the journal,
  // after the heading half of the time so the records are reached.
  std::size_t FileSize = 0;
  const std::size_t Taken = Size < sizeof FileSize ? Size : sizeof FileSize;
  std::memcpy(&FileSize, Data, Taken);
  std::string Journal;
  if (FileSize & 1) Journal = "mrimbot page journal 1\n";
  Journal.append(reinterpret_cast<const char*>(Data) + Taken, Size - Taken);
  const mrimbot::TFileIdentity None;
  const mrimbot::TPageJournal::TFold Fold =
      mrimbot::TPageJournal::FoldBytes(Journal, FileSize >> 1, (FileSize & 2) ? &None : nullptr);
  Check(Fold.Found);
  Check(Fold.Entries >= 0);
  Check(Fold.Bytes.size() <= Journal.size());
  Check(Fold.Entries > 0 || Fold.Bytes.empty());
  return 0;
}
