// SPDX-License-Identifier: MIT
#include <string>

#include "platform/console.h"
#include "platform/portlist.h"

// Prints what ListSerialPorts finds under the default roots; for an empty list the loop after the
// message does nothing.
void ShowSerialPorts(const char* Indent) {
  const std::vector<std::string> Ports = ListSerialPorts(T_PORT_ROOTS{});
  if (Ports.empty()) {
    WriteText(Indent);
    WriteText("No serial ports found\n\r");
  }
  for (const std::string& Line : Ports) {
    WriteText(Indent);
    WriteText(Line);
    WriteText("\n\r");
  }
}
