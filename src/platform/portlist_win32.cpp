// SPDX-License-Identifier: MIT
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/portlist.h"

namespace {

// COM2 before COM10.
std::tuple<size_t, std::string> SortKey(const std::string& Line) {
  return {std::min(Line.find(' '), Line.size()), Line};
}

bool ComName(const char* Name) {
  if (std::strncmp(Name, "COM", 3) != 0 || Name[3] == '\0') {
    return false;
  }
  for (const char* p = Name + 3; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') {
      return false;
    }
  }
  return true;
}

// Every DOS device name the system knows, each ended by a 0 byte.
std::vector<char> DosDeviceNames() {
  constexpr DWORD MaxSize = 1u << 22;
  for (DWORD Size = 1u << 16; Size <= MaxSize; Size *= 2) {
    std::vector<char> Names(Size);
    const DWORD Got = QueryDosDeviceA(nullptr, Names.data(), Size);
    if (Got != 0) {
      Names.resize(Got);
      return Names;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      break;
    }
  }
  return {};
}

}  // namespace

// The COM names among the system's DOS device names, each with the device
// it stands for. (Only kernel32's calls: korband.exe needs no other DLL.)
std::vector<std::string> ListSerialPorts(const T_PORT_ROOTS&) {
  std::vector<std::string> Lines;
  const std::vector<char> Names = DosDeviceNames();
  for (size_t At = 0; At < Names.size() && Names[At] != '\0'; At += std::strlen(&Names[At]) + 1) {
    const char* Name = &Names[At];
    char Target[1024];
    if (ComName(Name)) {
      const bool bTarget = QueryDosDeviceA(Name, Target, sizeof Target) != 0;
      Lines.push_back(std::string("\\\\.\\") + Name + (bTarget ? std::string("  ") + Target : ""));
    }
  }
  std::sort(Lines.begin(), Lines.end(),
            [](const std::string& a, const std::string& b) { return SortKey(a) < SortKey(b); });
  return Lines;
}

const char* PortWordsHelp() {
  return "  com1, com2        COM1 and COM2\n\r"
         "  \\\\.\\COMn          any serial port by its device name: \\\\.\\COM7 (see --list-ports)\n\r";
}
