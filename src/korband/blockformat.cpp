// SPDX-License-Identifier: MIT
#include "korband/blockformat.h"

#include <algorithm>
#include <cstring>

// The shift moves the whole record: a first block at 0x00800000 has its checksum at file offset 4
// + 8 + 10 = 22, one at 0x00010000 at 18.
uint32_t InfoOffset(uint32_t Adress) { return Adress == 0x00000000 || Adress == 0x00800000 ? 4 : 0; }

T_BLK_INFO DecodeBlkInfo(const uint8_t* Header) { return {GetLE32(Header), GetLE32(Header + 4)}; }

void EncodeBlkInfo(const T_BLK_INFO& Info, uint8_t* Header) {
  for (int i = 0; i < 4; ++i) {
    Header[i] = static_cast<uint8_t>(Info.Adress >> (8 * i));
    Header[4 + i] = static_cast<uint8_t>(Info.Size >> (8 * i));
  }
}

void EncodeBlkHeader(const T_BLK* pBlk, uint8_t* Header) { EncodeBlkInfo({pBlk->Adress, pBlk->Size}, Header); }

// Eight bytes at a time, added in four 16-bit lanes of two bytes each, which
// are emptied before they can overflow: the sum of a 64 MB file set is a
// pass over memory, not a byte loop.
uint16_t AddToSum(uint16_t Sum, const uint8_t* Bytes, size_t Count) {
  // Masks every other byte of a word; the shift by 8 brings the rest into the same lanes, so a
  // lane grows by at most 510 per word. Byte order does not matter to a sum.
  constexpr uint64_t EvenBytes = 0x00FF00FF00FF00FF;
  constexpr size_t WordsPerEmptying = 128;  // 128 * 2 * 255 < 65536
  uint64_t Wide = Sum;
  size_t i = 0;
  while (Count - i >= 8) {
    // Only whole words are taken here: with Count 20, Stop is 16 and the byte loop below adds the
    // last 4.
    const size_t Stop = i + std::min((Count - i) / 8, WordsPerEmptying) * 8;
    uint64_t Lanes = 0;
    for (; i < Stop; i += 8) {
      uint64_t Word;
      // Copied because Bytes may stand at an address not aligned for a 64-bit read.
      std::memcpy(&Word, Bytes + i, sizeof Word);
      Lanes += (Word & EvenBytes) + ((Word >> 8) & EvenBytes);
    }
    Wide += (Lanes & 0xFFFF) + ((Lanes >> 16) & 0xFFFF) + ((Lanes >> 32) & 0xFFFF) + (Lanes >> 48);
  }
  for (; i < Count; ++i) {
    Wide += Bytes[i];
  }
  return static_cast<uint16_t>(Wide);
}

uint16_t ImageCRC(const std::vector<uint8_t>& File) {
  const uint32_t At = CRCFileOffset(InfoOffset(GetLE32(File.data())));
  return CRCLessStored(AddToSum(0, File.data(), File.size()), GetLE16(&File[At]));
}

void StampCRC(std::vector<uint8_t>& File) {
  // The stored bytes count as 0, so stamping a file again gives the same value.
  const uint16_t CRC = ImageCRC(File);
  const uint32_t At = CRCFileOffset(InfoOffset(GetLE32(File.data())));
  File[At] = static_cast<uint8_t>(CRC);
  File[At + 1] = static_cast<uint8_t>(CRC >> 8);
}

namespace {

// The data bytes of the block that begins at Adress with Left bytes to go.
uint32_t BlockLength(uint64_t Adress, uint64_t Left, uint32_t BlockSize, bool bAlign) {
  // With bAlign, BlockSize 1024 and Adress 0x3F0, Room is 16, so the next block begins at 0x400.
  const uint64_t Room = bAlign ? BlockSize - Adress % BlockSize : BlockSize;
  return static_cast<uint32_t>(Left < Room ? Left : Room);
}

void AppendBlock(std::vector<uint8_t>& File, uint32_t Adress, const uint8_t* Data, uint32_t Size) {
  uint8_t Header[BlkHeaderSize];
  EncodeBlkInfo({Adress, Size}, Header);
  File.insert(File.end(), Header, Header + BlkHeaderSize);
  File.insert(File.end(), Data, Data + Size);
}

}  // namespace

std::vector<uint8_t> WriteBlkFile(const std::vector<T_SEGMENT>& Image, uint32_t BlockSize, bool bAlign) {
  size_t Total = 0;
  for (const T_SEGMENT& Segment : Image) {
    // An upper bound: aligned cuts can leave a short block at both ends. 1026 bytes from 0x3FF
    // make blocks of 1, 1024 and 1, which is 1026 / 1024 + 2 = 3 headers.
    Total += Segment.Data.size() + (Segment.Data.size() / BlockSize + 2) * BlkHeaderSize;
  }
  std::vector<uint8_t> File;
  File.reserve(Total);
  for (const T_SEGMENT& Segment : Image) {
    // An empty segment yields no block, and no block spans two segments.
    for (size_t Done = 0; Done < Segment.Data.size();) {
      const uint64_t Adress = uint64_t{Segment.Adress} + Done;
      const uint32_t Size = BlockLength(Adress, Segment.Data.size() - Done, BlockSize, bAlign);
      AppendBlock(File, static_cast<uint32_t>(Adress), Segment.Data.data() + Done, Size);
      Done += Size;
    }
  }
  return File;
}
