// SPDX-License-Identifier: MIT
// The monotonic clock.
#pragma once

#include <cstdint>

// Ticks of 1/18.2 s on a monotonic clock (arbitrary origin).
int32_t TickCount();

// Milliseconds on the same monotonic clock.
int64_t MonotonicMs();

// Returns after at least Milliseconds.
void Pause(unsigned Milliseconds);
