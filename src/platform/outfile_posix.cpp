// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/outfile.h"

std::FILE* CreateNewFile(const std::string& Path) {
  // 0666 leaves the permissions to the umask, as for any file the user makes.
  const int h = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (h < 0) {
    return nullptr;
  }
  std::FILE* pFile = fdopen(h, "wb");
  if (pFile == nullptr) {
    const int Error = errno;
    close(h);
    unlink(Path.c_str());
    errno = Error;
  }
  return pFile;
}

long ProcessId() { return static_cast<long>(getpid()); }
