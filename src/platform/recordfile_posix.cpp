// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/recordfile.h"

// Each call here goes straight to the system with no buffer in between, and a failure leaves its
// reason in errno, which OutFault turns into text, so ask before another call changes it.
bool OutOpen(T_OUT_FILE& File, const char* Path) {
  // Never waits for a reader, should the name have become a pipe.
  const int Fd = open(Path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  File.h = Fd;
  return Fd >= 0;
}

bool OutWrite(T_OUT_FILE& File, const char* Data, size_t Size) {
  while (Size > 0 && File.h >= 0) {
    const ssize_t Done = write(static_cast<int>(File.h), Data, Size);
    if (Done < 0 && errno == EINTR) {
      continue;
    }
    if (Done <= 0) {
      return false;
    }
    // A write may take only part: if 60 of 100 bytes went, the next turn offers the other 40.
    Data += Done;
    Size -= static_cast<size_t>(Done);
  }
  return Size == 0;
}

bool OutClose(T_OUT_FILE& File) {
  if (File.h < 0) {
    return true;
  }
  const int Fd = static_cast<int>(File.h);
  // Given up even if close fails, so a later call cannot close a number reused since.
  File.h = -1;
  return close(Fd) == 0;
}

bool OutRename(const char* From, const char* To) { return rename(From, To) == 0; }

void OutRemove(const char* Path) { unlink(Path); }

const char* OutFault() { return std::strerror(errno); }
