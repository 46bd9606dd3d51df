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

#include "korband/blockformat.h"

// The one block buffer; also the read buffer of the checksum pass.
extern T_BLK Blk;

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
