// SPDX-License-Identifier: MIT
#include <windows.h>

#include "platform/clock.h"

namespace {

int64_t CounterFrequency() {
  LARGE_INTEGER Frequency;
  QueryPerformanceFrequency(&Frequency);
  return Frequency.QuadPart;
}

}  // namespace

int64_t MonotonicMs() {
  static const int64_t Frequency = CounterFrequency();
  LARGE_INTEGER Count;
  QueryPerformanceCounter(&Count);
  // Whole seconds and the rest apart, so the product cannot overflow.
  return Count.QuadPart / Frequency * 1000 + Count.QuadPart % Frequency * 1000 / Frequency;
}

void Pause(unsigned Milliseconds) {
  // Sleep may wake a little early (timer granularity); sleep again for what
  // is left until the deadline has passed.
  const int64_t Until = MonotonicMs() + Milliseconds;
  for (int64_t Now = MonotonicMs(); Now < Until; Now = MonotonicMs()) {
    Sleep(static_cast<DWORD>(Until - Now));
  }
}
