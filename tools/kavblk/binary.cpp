// SPDX-License-Identifier: MIT
#include "readers.h"

// Adds the whole file to the image as one chunk starting at Base.
bool ReadBinary(std::span<const uint8_t> Content, uint32_t Input, uint32_t Base, T_IMAGE& Image, std::string& Fault) {
  return AddChunk(Image, Base, Content.data(), Content.size(), {Input, 0}, Fault);
}
