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

void ShowReceived(int16_t Port) {
  std::string Received;
  for (int16_t ch = ReadByte(Port); ch != -1; ch = ReadByte(Port)) {
    Received += static_cast<char>(ch);
  }
  WriteText(Received);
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
