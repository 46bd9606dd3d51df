// SPDX-License-Identifier: MIT
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "platform/recordfile.h"

namespace {

// Output files over Win32 handles, kept in T_OUT_FILE as an integer with -1 for closed. Opening,
// writing and closing share that field, and a failure leaves its reason in the thread's last
// error, which OutFault must read before another call replaces it.
HANDLE Handle(const T_OUT_FILE& File) { return reinterpret_cast<HANDLE>(File.h); }

}  // namespace

bool OutOpen(T_OUT_FILE& File, const char* Path) {
  const HANDLE h =
      CreateFileA(Path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  File.h = h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
  return File.h != -1;
}

bool OutWrite(T_OUT_FILE& File, const char* Data, size_t Size) {
  while (Size > 0 && File.h != -1) {
    // WriteFile counts in a DWORD, so a larger size_t is cut up: 150000 bytes are offered as
    // 65536, 65536 and 18928 when each write is complete.
    const DWORD Chunk = Size > 65536 ? 65536 : static_cast<DWORD>(Size);
    DWORD Done = 0;
    if (!WriteFile(Handle(File), Data, Chunk, &Done, nullptr) || Done == 0) {
      return false;
    }
    Data += Done;
    Size -= Done;
  }
  return Size == 0;
}

bool OutClose(T_OUT_FILE& File) {
  if (File.h == -1) {
    return true;
  }
  const HANDLE h = Handle(File);
  File.h = -1;
  return CloseHandle(h) != 0;
}

// rename() refuses a target that exists on Windows.
bool OutRename(const char* From, const char* To) {
  return MoveFileExA(From, To, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void OutRemove(const char* Path) { DeleteFileA(Path); }

const char* OutFault() {
  // Static, so the text outlives the call; the next call overwrites it.
  static char Text[256];
  // Taken first, because a failing FormatMessageA sets an error of its own.
  const DWORD Error = GetLastError();
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Error, 0, Text, sizeof Text,
                     nullptr) == 0) {
    std::snprintf(Text, sizeof Text, "error %lu", static_cast<unsigned long>(Error));
  }
  // The system's texts end in a full stop and a line end.
  for (size_t n = std::strlen(Text); n > 0 && (Text[n - 1] == '\r' || Text[n - 1] == '\n' || Text[n - 1] == '.'); --n) {
    Text[n - 1] = '\0';
  }
  return Text;
}
