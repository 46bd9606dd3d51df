// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/outfile.h"

// Opens a new file for binary writing; _O_EXCL checks and creates in one step, so two runs never
// share a name.
std::FILE* CreateNewFile(const std::string& Path) {
  const int h = _open(Path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (h < 0) {
    return nullptr;
  }
  std::FILE* pFile = _fdopen(h, "wb");
  if (pFile == nullptr) {
    // _close and _unlink may overwrite the errno the caller reads.
    const int Error = errno;
    _close(h);
    _unlink(Path.c_str());
    errno = Error;
  }
  return pFile;
}

long ProcessId() { return static_cast<long>(_getpid()); }
