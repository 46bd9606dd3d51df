// SPDX-License-Identifier: MIT
#include <cerrno>
#include <ctime>

#include "platform/clock.h"

namespace {

timespec Now() {
  timespec Ts{};
  clock_gettime(CLOCK_MONOTONIC, &Ts);
  return Ts;
}

}  // namespace

int64_t MonotonicMs() {
  const timespec Ts = Now();
  return static_cast<int64_t>(Ts.tv_sec) * 1000 + Ts.tv_nsec / 1000000;
}

void Pause(unsigned Milliseconds) {
  timespec Until = Now();
  Until.tv_sec += Milliseconds / 1000;
  Until.tv_nsec += static_cast<long>(Milliseconds % 1000) * 1000000;
  // The carry keeps tv_nsec under one second, as clock_nanosleep requires: 1500 ms after 10.7 s
  // gives 11 s and 1200000000 ns, stored as 12.2 s.
  if (Until.tv_nsec >= 1000000000) {
    Until.tv_sec += 1;
    Until.tv_nsec -= 1000000000;
  }
  // The deadline is absolute, so a sleep resumed after a signal does not lengthen the pause.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &Until, nullptr) == EINTR) {
  }
}
