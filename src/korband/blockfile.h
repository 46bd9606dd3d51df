// SPDX-License-Identifier: MIT
// Firmware block files: the block reader, the information record, the
// file checksum, short names, and the list file.
//
// A block file is a sequence of blocks, each a little-endian 32-bit address
// and size followed by that many data bytes (at most 1024). The first block
// carries the information record: version, file checksum and a text.
//
// A block file is read whole into memory and every check works on those
// bytes: what a command has checked is what it uses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "korband/blockformat.h"

// What a command holds of the block files at once: one file, and the whole
// file set of a download.
constexpr uint64_t MaxHeldBytes = 256u << 20;

// The one block buffer.
extern T_BLK Blk;

// A block file as read, with the place of the next block to read.
struct T_BLK_FILE {
  std::string Path;  // as listed
  std::vector<uint8_t> Bytes;
  size_t Pos = 0;
};

// Opens a block file named by a list line, or ends the run with "Can't open
// File" (also for anything but a regular file). Size: the file's length.
std::FILE* OpenBlkFile(const std::string& Path, bool bWrite, uint64_t& Size);

// Reads the open file whole; a file of more than Room bytes ends the run
// with "BLK-File too large".
T_BLK_FILE ReadBlkFile(std::FILE* hBlk, const std::string& Path, uint64_t Size, uint64_t Room);

// Opens a block file, with bShowName shows its name columns
// (DispFileName), reads it whole and closes it.
T_BLK_FILE LoadBlkFile(const std::string& Path, bool bShowName, uint64_t Room = MaxHeldBytes);

// Reports a block file that cannot be read (a block cut short, one that runs
// past the top of memory) and ends the run.
[[noreturn]] void BlkReadError();

// The header of the block at Pos. A block that cannot be read whole (its
// header or data cut short by the end of the file, or its data running past
// 0xFFFFFFFF) ends the run.
T_BLK_INFO BlkInfoAt(const T_BLK_FILE& File, size_t Pos);

// Calls Visit with the header of each block, in file order.
template <typename T_VISIT>
void ForEachBlkInfo(const T_BLK_FILE& File, T_VISIT Visit) {
  for (size_t Pos = 0; Pos < File.Bytes.size();) {
    const T_BLK_INFO Info = BlkInfoAt(File, Pos);
    Visit(Info);
    Pos += BlkHeaderSize + Info.Size;
  }
}

// Reads the block at File.Pos into *pBlk, computes its checksum and moves on
// to the next. A block that cannot be read whole or a size over 1024 ends
// the run.
void ReadBlk(T_BLK_FILE& File, T_BLK* pBlk);

bool AtEnd(const T_BLK_FILE& File);

// Reads the first block into Blk; one without room for the information
// record ends the run with "No Info Record". Returns the record's place.
uint32_t ReadFirstBlk(T_BLK_FILE& File);

// Checks every block, the first as ReadFirstBlk does, the others for what
// ReadBlk would refuse, so that no fault of the file is left to show later.
// Returns the record's place.
uint32_t CheckEveryBlk(T_BLK_FILE& File);

// The 16-bit sum of every byte of the file.
uint16_t SumFile(const T_BLK_FILE& File);

// The file checksum as it must be stored: the sum of every byte of the file,
// the two bytes of the stored checksum counted as 0.
uint16_t FileCRC(const T_BLK_FILE& File, uint32_t Offset);

// The checksum stored in the information record.
uint16_t StoredCRC(const T_BLK_FILE& File, uint32_t Offset);

// Splits a DOS or POSIX path into its name (without extension) and its
// extension (with its leading "."); drive and directories are dropped.
void SplitFileName(std::string_view Path, std::string_view& Name, std::string_view& Ext);

// The name part, cut to 8 characters: the key of a file's regions.
std::string ShortName(std::string_view Path);

// Text from a file as it may go to the console: control characters are
// shown as ".", so that no name or record steers the terminal.
std::string ShownText(std::string_view Text);

// Prints name and extension columns ("%8s%4s ").
void DispFileName(std::string_view Path);

// The text of the information record, bounded by the block's data.
std::string InfoText(const T_BLK* pBlk, uint32_t Offset);

// A list file: one block file path per line.
struct T_LIST_FILE {
  std::string Name;  // as given
  std::string Text;  // up to a Ctrl-Z, without carriage returns
};

// The most a list file may hold (up to a Ctrl-Z that ends it).
constexpr size_t MaxListSize = 16u << 20;

// Reads the whole list once. A list that cannot be read ends the run with
// "No File", one over MaxListSize or with a 0 byte in a line with a message
// of its own.
T_LIST_FILE ReadList(const std::string& ConfigName);

// The entry at Pos, moved on past it: at most 79 characters, empty ones
// skipped. false at the end of the list.
bool NextListLine(const T_LIST_FILE& List, size_t& Pos, std::string& ConfigLine);

// Calls Work for each entry, in list order.
template <typename T_WORK>
void ForEachListLine(const T_LIST_FILE& List, T_WORK Work) {
  size_t Pos = 0;
  std::string ConfigLine;
  while (NextListLine(List, Pos, ConfigLine)) {
    Work(ConfigLine);
  }
}
