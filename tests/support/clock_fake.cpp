// SPDX-License-Identifier: MIT
// A clock that moves only when the program waits: a wait costs no real
// time, so a fuzz input or a test that runs into every time limit still
// runs fast, and a test can tell each wait's length to the millisecond.
#include "fake_device.h"
#include "platform/clock.h"

namespace {
int64_t NowMs = 0;
}  // namespace

void AdvanceClock(int64_t Ms) { NowMs += Ms; }

int64_t MonotonicMs() { return NowMs; }

void Pause(unsigned Milliseconds) { AdvanceClock(Milliseconds); }
