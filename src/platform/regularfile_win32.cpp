// SPDX-License-Identifier: MIT
#include <io.h>
#include <windows.h>

#include "platform/regularfile.h"

std::FILE* OpenRegularFile(const char* Path, bool bWrite, uint64_t& Size) {
  std::FILE* h = std::fopen(Path, bWrite ? "r+b" : "rb");
  if (h == nullptr) {
    return nullptr;
  }
  // Device names (NUL, CON, COM1) and pipes open as streams too.
  const HANDLE File = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(h)));
  LARGE_INTEGER Length{};
  if (GetFileType(File) != FILE_TYPE_DISK || !GetFileSizeEx(File, &Length)) {
    std::fclose(h);
    return nullptr;
  }
  Size = static_cast<uint64_t>(Length.QuadPart);
  return h;
}
