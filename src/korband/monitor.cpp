#include "korband/monitor.h"

#include <cctype>
#include <string>

#include "korband/frontend.h"
#include "korband/lifecycle.h"
#include "korband/link.h"
#include "platform/console.h"

namespace {

// Q in any case is the way out and never reaches the device.
void SendKey(int16_t Port) {
  const int ch = ReadKey();
  if (ch < 0 || std::toupper(ch) == 'Q') {
    EndProcess(EXIT_DONE);
  }
  WriteByte(Port, static_cast<uint8_t>(ch));
}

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
