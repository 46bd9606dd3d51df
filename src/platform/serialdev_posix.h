// SPDX-License-Identifier: MIT
// The POSIX serial device as the implementation and the shared pool
// (serialdev_common.cpp) see it.
#pragma once

#include <termios.h>

#if defined(__linux__)
#include <linux/serial.h>
#endif

#include "platform/serialdev_pool.h"

#if defined(__linux__)
using T_SERIAL_INFO = serial_struct;
#else
struct T_SERIAL_INFO {};
#endif

struct T_SERIAL_DEV {
  // Read by SerialRestore inside a signal handler: -1 once given back.
  volatile int Fd = -1;
  termios Saved{};
  int SavedModem = 0;
  bool bModem = false;  // the device has modem lines (a pseudo-terminal has none)
  T_SERIAL_INFO SavedInfo{};
  // Set before low latency is turned on, so that a break in between puts
  // SavedInfo back.
  volatile bool bLowLatency = false;
};

inline bool DevInUse(const T_SERIAL_DEV& Dev) { return Dev.Fd >= 0; }
