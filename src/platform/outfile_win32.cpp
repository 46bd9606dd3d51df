// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>

#include "platform/outfile.h"

namespace {

std::string SystemReason(DWORD Code) {
  char Text[256];
  const DWORD Length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Code, 0,
                                      Text, sizeof Text, nullptr);
  std::string Reason(Text, Length);
  while (!Reason.empty() && (Reason.back() == '\n' || Reason.back() == '\r' || Reason.back() == '.')) {
    Reason.pop_back();
  }
  return Reason.empty() ? "Windows error " + std::to_string(Code) : Reason;
}

}  // namespace

std::FILE* CreateNewFile(const std::string& Path) {
  const int h = _open(Path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (h < 0) {
    return nullptr;
  }
  std::FILE* pFile = _fdopen(h, "wb");
  if (pFile == nullptr) {
    const int Error = errno;
    _close(h);
    _unlink(Path.c_str());
    errno = Error;
  }
  return pFile;
}

long ProcessId() { return static_cast<long>(_getpid()); }

// rename() refuses a target that exists on Windows.
bool MoveOverFile(const std::string& TempPath, const std::string& Target, std::string& Reason) {
  if (!MoveFileExA(TempPath.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Reason = SystemReason(GetLastError());
    return false;
  }
  return true;
}
