/*
 * Clears two capability bits from the calling thread's effective set and restores the saved set
 * later, through raw capget and capset calls. FDropped tells the destructor whether there is
 * anything to restore. Since the calls act on the current thread, the object must be destroyed on
 * the thread that made it.
 */
#include "tests/support/file_access_override.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mrimbot::test {
namespace {

// Both capability numbers are below 32, so their bits lie in Data[0].
constexpr unsigned OverrideBits = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

bool Get(__user_cap_data_struct (&Data)[2]) {
  __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &Header, Data) == 0;
}

bool Set(__user_cap_data_struct (&Data)[2]) {
  __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &Header, Data) == 0;
}

}  // namespace

TWithoutFileOverride::TWithoutFileOverride() {
  __user_cap_data_struct Data[2] = {};
  if (!Get(Data)) return;
  FEffective[0] = Data[0].effective;
  FEffective[1] = Data[1].effective;
  if ((Data[0].effective & OverrideBits) == 0) {
    // Nothing to drop: FDropped stays false and the destructor leaves the set alone.
    FHold = true;
    return;
  }
  Data[0].effective &= ~OverrideBits;
  FDropped = Set(Data);
  FHold = FDropped;
}

TWithoutFileOverride::~TWithoutFileOverride() {
  if (!FDropped) return;
  __user_cap_data_struct Data[2] = {};
  if (!Get(Data)) return;
  Data[0].effective = FEffective[0];
  Data[1].effective = FEffective[1];
  Set(Data);
}

void DropFileOverrideBeforeExec() {
  // Root's capabilities after exec are limited by the bounding set.
  ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
  ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
}

}  // namespace mrimbot::test
