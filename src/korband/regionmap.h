// SPDX-License-Identifier: MIT
// The region map: the memory regions a file set occupies, sorted by start
// address, with contiguous blocks of one file merged and overlaps refused.
#pragma once

#include <cstdint>
#include <map>
#include <memory_resource>
#include <string>

#include "korband/blockfile.h"

struct T_MEM_CONTROL {
  uint32_t StartAdr;
  uint64_t EndAdr;   // one past the last address: 2^32 for a region that reaches 0xFFFFFFFF
  char FileName[9];  // name part of the block file, at most 8 characters
};

// Keyed by StartAdr. Equal keys occur only for empty regions entered in
// front of the first one; a new entry goes before its equals.
// Its nodes come from an arena: a map of a million regions is built and
// freed without a million trips through the general allocator.
using T_MEM_LIST = std::pmr::multimap<uint32_t, T_MEM_CONTROL>;

// The map of the whole run: it only grows, across all files of a command.
extern T_MEM_LIST MemList;

// Enters every block of the file under its short name. A block that cannot
// be read whole ends the run.
void CreateBlkList(const T_BLK_FILE& File);

// Enters one block [Adress, Adress + Size); ends the run on overlap.
void InsertBlk(const T_BLK_INFO* pBlk, const std::string& FileName);

// Reports that region p1 collides with region p2 and ends the run.
[[noreturn]] void ErrorMsgOverlap(const T_MEM_CONTROL& p1, const T_MEM_CONTROL& p2);

// Prints the map: start, last address and name of each region.
void DispList();

// Empties the map (exit hook).
void FreeListMem();
