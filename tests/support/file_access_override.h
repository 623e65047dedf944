#pragma once
// Root reads and writes any file whatever its mode bits, so a test of a
// file the bot may not read would be skipped where tests run as root. These
// take that override away: from the calling thread for a while, or from a
// child process for good.

namespace mrimbot::test {

// Drops CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH from the calling thread's
// effective set while it lives (the permitted set keeps them, so they come
// back at the end). Other threads keep theirs.
class TWithoutFileOverride {
 public:
  TWithoutFileOverride();
  ~TWithoutFileOverride();
  TWithoutFileOverride(const TWithoutFileOverride&) = delete;
  TWithoutFileOverride& operator=(const TWithoutFileOverride&) = delete;

  // True when mode bits now hold for this thread: not root, or dropped.
  bool ModeBitsHold() const { return FHold; }

 private:
  bool FDropped = false;
  bool FHold = false;
  unsigned FEffective[2] = {0, 0};
};

// For a child process between fork and exec (QProcess's child process
// modifier): the program it runs never has the override. Async-signal-safe.
void DropFileOverrideBeforeExec();

}  // namespace mrimbot::test
