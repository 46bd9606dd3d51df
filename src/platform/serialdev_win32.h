// SPDX-License-Identifier: MIT
// The Windows serial device as the implementation and the shared pool
// (serialdev_common.cpp) see it.
#pragma once

#include <windows.h>
// Names of the system's port capabilities, unused here; the layer's own
// parity names are the same words.
#undef PARITY_NONE
#undef PARITY_ODD
#undef PARITY_EVEN

#include "platform/serialdev_pool.h"

constexpr DWORD RxChunk = 1024;

struct T_SERIAL_DEV {
  // Read by SerialRestore from the break handler: invalid once given back.
  volatile HANDLE h = INVALID_HANDLE_VALUE;
  DCB Saved{};
  COMMTIMEOUTS SavedTimeouts{};
  // One read is kept going, so that its completion is what a wait waits
  // for. Its bytes are handed out by SerialRead.
  OVERLAPPED Rx{};
  bool bRxPending = false;
  uint8_t RxBuf[RxChunk];
  DWORD RxHave = 0;
  DWORD RxTaken = 0;
  // Where a read finds nothing at once, a receive event is waited for.
  OVERLAPPED Event{};
  DWORD EventMask = 0;
  bool bEventPending = false;
  OVERLAPPED Tx{};
};

inline bool DevInUse(const T_SERIAL_DEV& Dev) { return Dev.h != INVALID_HANDLE_VALUE; }
