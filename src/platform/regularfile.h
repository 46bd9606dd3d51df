// SPDX-License-Identifier: MIT
// Opening a file that must be an ordinary file on disk: a name that turns
// out to be a folder, a device, a pipe or a socket is refused without
// waiting for it and without reading from it.
#pragma once

#include <cstdint>
#include <cstdio>

// Opens Path for reading (and with bWrite also for writing) as a binary
// stream and gives its length in Size. nullptr when it cannot be opened or
// is not a regular file.
std::FILE* OpenRegularFile(const char* Path, bool bWrite, uint64_t& Size);
