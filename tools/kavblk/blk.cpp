// SPDX-License-Identifier: MIT
// Block files read back for --to: unlike korband's reader, every fault is
// given back to the caller, and blocks may come in any order.
#include "readers.h"

bool ReadBlkInput(std::span<const uint8_t> Content, uint32_t Input, T_IMAGE& Image, std::string& Fault) {
  size_t At = 0;
  for (uint32_t Number = 1; At < Content.size(); ++Number) {
    const T_PLACE Place{Input, Number};
    const size_t Left = Content.size() - At;
    if (Left < BlkHeaderSize) {
      Fault = FaultAt(Image, Place, "the header is cut short by the end of the file");
      return false;
    }
    const T_BLK_INFO Info = DecodeBlkInfo(Content.data() + At);
    if (Info.Size > MaxBlkSize) {
      Fault = FaultAt(Image, Place, "illegal Blocksize " + std::to_string(Info.Size) + ", more than 1024");
      return false;
    }
    if (Left - BlkHeaderSize < Info.Size) {
      Fault = FaultAt(Image, Place, "the data is cut short by the end of the file");
      return false;
    }
    if (!AddChunk(Image, Info.Adress, Content.data() + At + BlkHeaderSize, Info.Size, Place, Fault)) {
      return false;
    }
    At += BlkHeaderSize + Info.Size;
  }
  return true;
}
