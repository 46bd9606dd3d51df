// Firmware block files: the block reader, the information record, the
// file checksum, short names, and the walk over a list file.
//
// A block file is a sequence of blocks, each a little-endian 32-bit address
// and size followed by that many data bytes (at most 1024). The first block
// carries the information record: version, file checksum and a text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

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

// The one block buffer; also the read buffer of the checksum pass.
extern T_BLK Blk;

// The place of the information record in the first block's data: shifted by
// 4 for the two load addresses whose images begin with a jump vector.
uint32_t InfoOffset(uint32_t Adress);

// Where the record's fields stand within Data, counted from Offset.
constexpr uint32_t RecVersion = 8;
constexpr uint32_t RecCRC = 10;
constexpr uint32_t RecText = 12;
// File offset of the stored checksum: the record's place plus the header.
inline uint32_t CRCFileOffset(uint32_t Offset) { return Offset + BlkHeaderSize + RecCRC; }

inline uint32_t GetLE32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint16_t GetLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Decodes the 8 header bytes as they stand in the file.
T_BLK_INFO DecodeBlkInfo(const uint8_t* Header);
// The 8 header bytes of *pBlk in the file's byte order.
void EncodeBlkHeader(const T_BLK* pBlk, uint8_t* Header);

// Opens a block file named by a list line, or ends the run with
// "Can't open File".
std::FILE* OpenBlkFile(const std::string& Path, bool bWrite);

// Reads the block at the file position into *pBlk and computes its checksum.
// A cut-short block, a failed read or a size over 1024 ends the run.
void ReadBlk(std::FILE* hBlk, T_BLK* pBlk);

// Reports a block file that cannot be read, closes it and ends the run.
[[noreturn]] void BlkReadError(std::FILE* hBlk);

// The file's length in bytes; the position is left at the end.
uint64_t FileLength(std::FILE* hBlk);

// Positions the file, or ends the run as a read fault.
void SeekBlk(std::FILE* hBlk, uint64_t Position);

// The 16-bit sum of every byte of the file, read in 1024-byte pieces.
uint16_t SumFile(std::FILE* hBlk);

// The file checksum as it must be stored: the sum of every byte of the file,
// the two bytes of the stored checksum counted as 0.
uint16_t FileCRC(std::FILE* hBlk, uint32_t Offset);

// The checksum stored in the information record.
uint16_t StoredCRC(std::FILE* hBlk, uint32_t Offset);

// Adds bytes to a running 16-bit sum.
uint16_t AddToSum(uint16_t Sum, const uint8_t* Bytes, size_t Count);

// Splits a DOS or POSIX path into its name (without extension) and its
// extension (with its leading "."); drive and directories are dropped.
void SplitFileName(std::string_view Path, std::string_view& Name, std::string_view& Ext);

// The name part, cut to 8 characters: the key of a file's regions.
std::string ShortName(std::string_view Path);

// Prints name and extension columns ("%8s%4s ").
void DispFileName(std::string_view Path);

// The text of the information record, bounded by the block's data; control
// characters are shown as ".".
std::string InfoText(const T_BLK* pBlk, uint32_t Offset);

// A list file: one block file path per line.
struct T_LIST_FILE {
  std::FILE* h = nullptr;
  bool bEnd = false;  // a Ctrl-Z was met
  std::string Name;   // as given, for the report of a failed read
};

// Opens the list, or ends the run with "No File" (also for a list that
// cannot be read, such as a folder).
T_LIST_FILE OpenList(const std::string& ConfigName);

// Reads the next entry of at most 79 characters; false at the end. A read
// that fails ends the run with "No File".
bool ReadListLine(T_LIST_FILE& List, std::string& ConfigLine);

// Starts the list again from its first line.
void RewindList(T_LIST_FILE& List);

void CloseList(T_LIST_FILE& List);

// Calls Work for each non-empty entry, in list order.
template <typename T_WORK>
void ForEachListLine(T_LIST_FILE& List, T_WORK Work) {
  std::string ConfigLine;
  while (ReadListLine(List, ConfigLine)) {
    if (!ConfigLine.empty()) {
      Work(ConfigLine);
    }
  }
}
