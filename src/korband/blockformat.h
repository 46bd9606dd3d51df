// SPDX-License-Identifier: MIT
// The block file format itself, free of any file or console: block headers,
// the information record's place, the 16-bit sums, and the writing of a
// memory image as block file bytes. Shared by korband and kavblk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

constexpr uint32_t MaxBlkSize = 1024;
constexpr uint32_t BlkHeaderSize = 8;

struct T_BLK_INFO {
  uint32_t Adress;
  uint32_t Size;
};

struct T_BLK {
  uint32_t Adress;
  uint32_t Size;
  uint8_t Data[MaxBlkSize];
  uint16_t CRC;  // sum of the header and data bytes; not stored in the file
};

// The place of the information record in the first block's data: shifted by
// 4 for the two load addresses whose images begin with a jump vector.
uint32_t InfoOffset(uint32_t Adress);

// Where the record's fields stand within Data, counted from Offset.
constexpr uint32_t RecVersion = 8;
constexpr uint32_t RecCRC = 10;
constexpr uint32_t RecText = 12;
// File offset of the stored checksum: the record's place plus the header.
inline uint32_t CRCFileOffset(uint32_t Offset) { return Offset + BlkHeaderSize + RecCRC; }

// A first block holds the record when its data reaches the text.
inline bool HasInfoRecord(const T_BLK_INFO& First) { return First.Size >= InfoOffset(First.Adress) + RecText; }

inline uint32_t GetLE32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Decodes the 8 header bytes as they stand in the file.
T_BLK_INFO DecodeBlkInfo(const uint8_t* Header);
// The 8 header bytes of a block in the file's byte order.
void EncodeBlkInfo(const T_BLK_INFO& Info, uint8_t* Header);
// The 8 header bytes of *pBlk in the file's byte order.
void EncodeBlkHeader(const T_BLK* pBlk, uint8_t* Header);

// Adds bytes to a running 16-bit sum.
uint16_t AddToSum(uint16_t Sum, const uint8_t* Bytes, size_t Count);

// The file checksum from the sum of every byte of the file: the two stored
// checksum bytes are taken out again, so that they count as 0.
inline uint16_t CRCLessStored(uint16_t Sum, uint16_t Stored) {
  return static_cast<uint16_t>(Sum - (Stored & 0xFF) - (Stored >> 8));
}

// The checksum a block file held in memory must store. File begins with a
// first block that holds the record (HasInfoRecord).
uint16_t ImageCRC(const std::vector<uint8_t>& File);

// Writes ImageCRC into the file's record, low byte first.
void StampCRC(std::vector<uint8_t>& File);

// Bytes at consecutive addresses of the device's memory, held elsewhere.
struct T_SEGMENT {
  uint32_t Adress;
  std::span<const uint8_t> Data;
};

// The block file of an image: the segments (ascending, apart from each other,
// none past 0xFFFFFFFF) cut into blocks of at most BlockSize (1 to 1024) data
// bytes, and with bAlign also at every multiple of BlockSize. The record and
// its checksum stand as the data has them.
std::vector<uint8_t> WriteBlkFile(const std::vector<T_SEGMENT>& Image, uint32_t BlockSize, bool bAlign);
