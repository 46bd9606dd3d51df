#include <windows.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "platform/portlist.h"

namespace {

// COM2 before COM10.
std::tuple<size_t, std::string> SortKey(const std::string& Line) { return {Line.find(' '), Line}; }

}  // namespace

// The system keeps a value for every COM port that a driver has made, the
// device's name and its COM name.
std::vector<std::string> ListSerialPorts(const T_PORT_ROOTS&) {
  std::vector<std::string> Lines;
  HKEY hKey = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &hKey) != ERROR_SUCCESS) {
    return Lines;
  }
  for (DWORD i = 0;; ++i) {
    char Device[256];
    BYTE Com[256];
    DWORD DeviceSize = sizeof Device;
    DWORD ComSize = sizeof Com - 1;
    DWORD Type = 0;
    const LONG Got = RegEnumValueA(hKey, i, Device, &DeviceSize, nullptr, &Type, Com, &ComSize);
    if (Got == ERROR_NO_MORE_ITEMS) {
      break;
    }
    if (Got != ERROR_SUCCESS || Type != REG_SZ) {
      continue;
    }
    Com[ComSize] = 0;
    const std::string Name(reinterpret_cast<const char*>(Com));
    Lines.push_back("\\\\.\\" + Name.substr(0, Name.find('\0')) + "  " + Device);
  }
  RegCloseKey(hKey);
  std::sort(Lines.begin(), Lines.end(), [](const std::string& a, const std::string& b) { return SortKey(a) < SortKey(b); });
  return Lines;
}

const char* PortWordsHelp() {
  return "  com1, com2        COM1 and COM2\n\r"
         "  \\\\.\\COMn          any serial port by its device name: \\\\.\\COM7 (see --list-ports)\n\r";
}
