// SPDX-License-Identifier: MIT
#include "korband/monitor.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "korband/link.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/runend.h"

namespace {

constexpr int32_t QuietMs = 500;
constexpr int64_t LastWordsMs = 5000;

// At most this much is shown at a time, so that a device that never stops
// sending neither fills the memory nor keeps the keys from being read.
constexpr size_t PieceSize = 4096;

void ShowReceived(int16_t Port) {
  std::string Received;
  while (Received.size() < PieceSize) {
    const int16_t ch = ReadByte(Port);
    if (ch == -1) {
      break;
    }
    Received += static_cast<char>(ch);
  }
  WriteReceived(Received);
}

// Keys from a pipe or a file end long before the device has answered the
// last of them: what it still sends is shown until it has been quiet for
// a while.
void ShowUntilQuiet(int16_t Port) {
  const int64_t Start = MonotonicMs();
  for (int64_t Left = LastWordsMs; Left > 0; Left = Start + LastWordsMs - MonotonicMs()) {
    if (!WaitForPort(Port, static_cast<int32_t>(std::min<int64_t>(QuietMs, Left)))) {
      return;
    }
    ShowReceived(Port);
  }
}

// Q in any case is the way out and never reaches the device.
void SendKey(int16_t Port) {
  const int ch = ReadKey();
  if (ch < 0) {
    ShowUntilQuiet(Port);
    EndProcess(EXIT_DONE);
  }
  if (std::toupper(ch) == 'Q') {
    EndProcess(EXIT_DONE);
  }
  WriteByte(Port, static_cast<uint8_t>(ch));
}

}  // namespace

void Monitor(int16_t Port) {
  WriteHeading("Monitor V01.01 (Q -> Quit)");
  InitPort(Port);
  DrainPort(Port);
  ConsoleKeysRaw();
  for (;;) {
    WaitForPortOrKey(Port);
    if (KeyWaiting()) {
      SendKey(Port);
    }
    ShowReceived(Port);
  }
}
