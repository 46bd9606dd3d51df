// SPDX-License-Identifier: MIT
// kavblk's S-record reader on any bytes, and the image it gives written back
// (see convert_check.h).
#include <cstddef>
#include <cstdint>

#include "convert_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 0) {
    CheckConversion({Data, Size}, T_FORMAT::SRec);
  }
  return 0;
}
