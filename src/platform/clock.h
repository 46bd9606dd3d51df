// SPDX-License-Identifier: MIT
// The monotonic clock.
#pragma once

#include <cstdint>

// Milliseconds on a monotonic clock (arbitrary origin).
int64_t MonotonicMs();

// Returns after at least Milliseconds.
void Pause(unsigned Milliseconds);
