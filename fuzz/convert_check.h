// SPDX-License-Identifier: MIT
// What the fuzz targets of kavblk's readers check after a read: the merge,
// and that what the writers make of the image reads back as the same image.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "image.h"

// Reads Content as an input of Format (a raw binary at Base) and checks the
// image: its segments ascending and apart, and the block file, Intel HEX and
// S-records written from it read back as the same segments. A broken
// promise aborts with a line beginning "fuzz:".
void CheckConversion(std::span<const uint8_t> Content, T_FORMAT Format, uint32_t Base = 0);
