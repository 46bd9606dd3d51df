// SPDX-License-Identifier: MIT
// The serial device operations that are the same on every platform.
#include <cstring>

#ifdef _WIN32
#include "platform/serialdev_win32.h"
#else
#include "platform/serialdev_posix.h"
#endif

namespace {

constexpr int MaxDevs = 4;
T_SERIAL_DEV Devs[MaxDevs];

char FaultText[FaultRoom] = "";

}  // namespace

void SetFault(const char* Text) {
  std::strncpy(FaultText, Text, sizeof FaultText - 1);
  FaultText[sizeof FaultText - 1] = '\0';
}

T_SERIAL_DEV* FreeDev() {
  for (T_SERIAL_DEV& Dev : Devs) {
    if (!DevInUse(Dev)) {
      return &Dev;
    }
  }
  SetFault("too many open devices");
  return nullptr;
}

const char* SerialFault() { return FaultText; }
