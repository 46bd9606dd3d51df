// SPDX-License-Identifier: MIT
// The monitor: a plain terminal on a serial port at 9600 baud.
#pragma once

#include <cstdint>

// Keys go to the device one byte each, received bytes to the screen. Never
// returns: Q (or q), which is not sent, or the end of the keyboard's input
// ends the run with status 0.
[[noreturn]] void Monitor(int16_t Port);
