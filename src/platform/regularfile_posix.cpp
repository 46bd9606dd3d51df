// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/regularfile.h"

std::FILE* OpenRegularFile(const char* Path, bool bWrite, uint64_t& Size) {
  // Opening some devices has effects of its own, so the name is looked at
  // first; the open itself does not wait (a FIFO swapped in meanwhile would
  // block it until a writer came) and what it opened is looked at again.
  struct stat Info {};
  if (stat(Path, &Info) != 0 || !S_ISREG(Info.st_mode)) {
    return nullptr;
  }
  const int Fd = open(Path, (bWrite ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0) {
    return nullptr;
  }
  std::FILE* h = nullptr;
  if (fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode)) {
    h = fdopen(Fd, bWrite ? "r+b" : "rb");
  }
  if (h == nullptr) {
    close(Fd);
    return nullptr;
  }
  Size = static_cast<uint64_t>(Info.st_size);
  return h;
}
