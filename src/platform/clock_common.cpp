// SPDX-License-Identifier: MIT
// The clock operations that are the same on every platform.
#include "platform/clock.h"

int32_t TickCount() {
  // Counted from the first call so that the 32-bit count cannot overflow
  // within any run.
  static const int64_t Origin = MonotonicMs();
  return static_cast<int32_t>((MonotonicMs() - Origin) * 182 / 10000);
}
