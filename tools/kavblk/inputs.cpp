// SPDX-License-Identifier: MIT
#include "inputs.h"

#include <algorithm>
#include <cstring>

#include "readers.h"

namespace {

// A record of 16 data bytes takes 44 characters.
constexpr uint64_t HexLinePerChunk = 44;

bool Blank(uint8_t Ch) { return Ch == ' ' || Ch == '\t' || Ch == '\r' || Ch == '\n'; }

// Elf, Binary and Blk come here, as ReadInput takes the text formats itself, so the default below
// means Blk. Base goes to ReadBinary alone.
bool ReadWhole(T_SOURCE& Source, uint32_t Input, uint32_t Base, T_IMAGE& Image, std::string& Fault) {
  if (!ReadRest(Source, Fault)) {
    return false;
  }
  const std::span<const uint8_t> Content = Head(Source);
  Image.Pool.reserve(Image.Pool.size() + Content.size());
  switch (Image.Inputs[Input].Format) {
    case T_FORMAT::Elf: return ReadElf(Content, Input, Image, Fault);
    case T_FORMAT::Binary: return ReadBinary(Content, Input, Base, Image, Fault);
    default: return ReadBlkInput(Content, Input, Image, Fault);
  }
}

// Text takes two digits a byte, and a line a record: room made at once
// spares the copies of growing.
void MakeRoomForText(uint64_t Length, T_IMAGE& Image) {
  // A record of 44 characters makes room for 22 pool bytes and one chunk, more than its 16 data
  // bytes need. The cap bounds what a large Length can reserve.
  const uint64_t Known = std::min(Length, MaxInputSize);
  Image.Pool.reserve(Image.Pool.size() + static_cast<size_t>(Known / 2));
  Image.Chunks.reserve(Image.Chunks.size() + static_cast<size_t>(Known / HexLinePerChunk));
}

}  // namespace

// Blk is not among the results: a block file is not told apart from a raw binary here.
T_FORMAT RecogniseFormat(std::span<const uint8_t> Head) {
  // Two literals, since in a single one the escape would take the E as a further hex digit.
  if (Head.size() >= 4 && std::memcmp(Head.data(),
                                      "\x7F"
                                      "ELF",
                                      4) == 0) {
    return T_FORMAT::Elf;
  }
  size_t i = 0;
  while (i < Head.size() && Blank(Head[i])) {
    ++i;
  }
  if (i < Head.size() && Head[i] == ':') {
    return T_FORMAT::IHex;
  }
  if (i + 1 < Head.size() && Head[i] == 'S' && Head[i + 1] >= '0' && Head[i + 1] <= '9') {
    return T_FORMAT::SRec;
  }
  return T_FORMAT::Binary;
}

bool ReadInput(T_SOURCE& Source, uint32_t Input, uint32_t Base, T_IMAGE& Image, std::string& Fault) {
  // Earlier inputs may have filled the image already, so only growth shows that this one gave
  // data.
  const size_t Before = Image.Chunks.size();
  bool bRead = false;
  switch (Image.Inputs[Input].Format) {
    case T_FORMAT::IHex:
      MakeRoomForText(Source.Length, Image);
      bRead = ReadIHex(Source, Input, Image, Fault);
      break;
    case T_FORMAT::SRec:
      MakeRoomForText(Source.Length, Image);
      bRead = ReadSRec(Source, Input, Image, Fault);
      break;
    default: bRead = ReadWhole(Source, Input, Base, Image, Fault);
  }
  // AddChunk enters nothing for zero bytes, so a reader can succeed without data, as for a HEX
  // file with just an end record.
  if (bRead && Image.Chunks.size() == Before) {
    Fault = Image.Inputs[Input].Name + ": no data in it";
    return false;
  }
  return bRead;
}
