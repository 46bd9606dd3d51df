// SPDX-License-Identifier: MIT
#include "korband/regionmap.h"

#include <iterator>
#include <new>

#include "platform/console.h"
#include "platform/runend.h"

namespace {
std::pmr::monotonic_buffer_resource Arena;
}  // namespace

T_MEM_LIST MemList(&Arena);

namespace {

using T_NODE = T_MEM_LIST::iterator;

// Links a new region in front of Before; the only allocation of the map.
T_NODE GetNewBlock(T_NODE Before, const T_BLK_INFO* pBlk, const std::string& FileName) {
  // In 64 bits: a region reaching 0xFFFFFFFF ends at 2^32, not at 0.
  T_MEM_CONTROL Region{pBlk->Adress, uint64_t{pBlk->Adress} + pBlk->Size, {}};
  FileName.copy(Region.FileName, sizeof Region.FileName - 1);
  try {
    return MemList.emplace_hint(Before, pBlk->Adress, Region);
  } catch (const std::bad_alloc&) {
    WriteText("malloc Error !!! \n\r");
    EndProcess(EXIT_REGION);
  }
}

T_MEM_CONTROL& Region(T_NODE p) { return p->second; }

}  // namespace

void InsertBlk(const T_BLK_INFO* pBlk, const std::string& FileName) {
  const uint32_t Adress = pBlk->Adress;
  // No region starts below the block: it goes in front of the first one.
  if (MemList.empty() || Adress <= MemList.begin()->first) {
    const T_NODE pOldFirst = MemList.begin();
    const T_NODE pNew = GetNewBlock(pOldFirst, pBlk, FileName);
    if (pOldFirst != MemList.end() && Region(pNew).EndAdr > Region(pOldFirst).StartAdr) {
      ErrorMsgOverlap(Region(pNew), Region(pOldFirst));
    }
    return;
  }
  const T_NODE p1 = MemList.lower_bound(Adress);  // first region not below
  const T_NODE p2 = std::prev(p1);                // nearest region below
  if (Region(p2).EndAdr == Adress && Region(p2).FileName == FileName) {
    Region(p2).EndAdr += pBlk->Size;
    if (p1 != MemList.end() && Region(p2).EndAdr > Region(p1).StartAdr) {
      ErrorMsgOverlap(Region(p2), Region(p1));
    }
    return;
  }
  const T_NODE p3 = GetNewBlock(p1, pBlk, FileName);
  if (p1 == MemList.end()) {
    if (Region(p2).EndAdr > Region(p3).StartAdr) {
      ErrorMsgOverlap(Region(p2), Region(p3));
    }
    return;
  }
  // Between two regions, touching either neighbour counts as overlap.
  if (Region(p3).StartAdr <= Region(p2).EndAdr) {
    ErrorMsgOverlap(Region(p2), Region(p3));
  }
  if (Region(p3).EndAdr >= Region(p1).StartAdr) {
    ErrorMsgOverlap(Region(p3), Region(p1));
  }
}

void CreateBlkList(const T_BLK_FILE& File) {
  const std::string Name = ShortName(File.Path);
  ForEachBlkInfo(File, [&Name](const T_BLK_INFO& BlkInfo) { InsertBlk(&BlkInfo, Name); });
}

void ErrorMsgOverlap(const T_MEM_CONTROL& p1, const T_MEM_CONTROL& p2) {
  WriteText("\n\r");
  WriteText("Overlap :\n\r");
  PrintF("  %s at %08llX\n\r", ShownText(p1.FileName).c_str(), static_cast<unsigned long long>(p1.EndAdr));
  WriteText("with\n\r");
  PrintF("  %s at %08lX\n\r", ShownText(p2.FileName).c_str(), static_cast<unsigned long>(p2.StartAdr));
  EndProcess(EXIT_REGION);
}

void DispList() {
  constexpr size_t Chunk = 64 * 1024;
  std::string Out = "Start    End      Name\n\r";
  char Line[64];
  for (const auto& [Start, p] : MemList) {
    const int Length = std::snprintf(Line, sizeof Line, "%08lX %08lX ", static_cast<unsigned long>(p.StartAdr),
                                     static_cast<unsigned long>(static_cast<uint32_t>(p.EndAdr - 1)));
    Out.append(Line, static_cast<size_t>(Length));
    Out += ShownText(p.FileName);
    Out += "\n\r";
    // Written in large pieces: a map can hold a million regions.
    if (Out.size() >= Chunk) {
      WriteText(Out);
      Out.clear();
    }
  }
  WriteText(Out);
}

void FreeListMem() {
  MemList.clear();
  Arena.release();
}
