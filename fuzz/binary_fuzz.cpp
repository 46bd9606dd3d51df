// SPDX-License-Identifier: MIT
// kavblk's raw binary reader: the first 4 bytes are the base address, the
// rest the binary; the image it gives written back (see convert_check.h).
#include <cstddef>
#include <cstdint>

#include "convert_check.h"
#include "korband/blockformat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 4) {
    CheckConversion({Data + 4, Size - 4}, T_FORMAT::Binary, GetLE32(Data));
  }
  return 0;
}
