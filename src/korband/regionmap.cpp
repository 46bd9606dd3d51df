#include "korband/regionmap.h"

#include <cstring>
#include <iterator>
#include <new>

#include "korband/lifecycle.h"
#include "platform/console.h"

namespace {
std::pmr::monotonic_buffer_resource Arena;
}  // namespace

T_MEM_LIST MemList(&Arena);

namespace {

using T_NODE = T_MEM_LIST::iterator;

// Links a new region in front of Before; the only allocation of the map.
T_NODE GetNewBlock(T_NODE Before, const T_BLK_INFO* pBlk, const std::string& FileName) {
  T_MEM_CONTROL Region{pBlk->Adress, pBlk->Adress + pBlk->Size, {}};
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

namespace {

// The walk reads only headers, scattered through the file; a window of the
// file read in large pieces saves a seek and a read for every block.
struct T_HEADER_WINDOW {
  static constexpr size_t Size = 64 * 1024;
  uint8_t Bytes[Size];
  uint64_t Start = 0;
  size_t Length = 0;
};

void ReadHeader(std::FILE* h, T_HEADER_WINDOW& Window, uint64_t Ofs, uint8_t* Header) {
  if (Ofs < Window.Start || Ofs + BlkHeaderSize > Window.Start + Window.Length) {
    SeekBlk(h, Ofs);
    Window.Start = Ofs;
    Window.Length = std::fread(Window.Bytes, 1, sizeof Window.Bytes, h);
    if (Window.Length < BlkHeaderSize) {
      BlkReadError(h);
    }
  }
  std::memcpy(Header, Window.Bytes + (Ofs - Window.Start), BlkHeaderSize);
}

}  // namespace

void CreateBlkList(std::FILE* h, const std::string& FileName) {
  const std::string Name = ShortName(FileName);
  const uint64_t Length = FileLength(h);
  static T_HEADER_WINDOW Window;
  Window.Length = 0;
  uint64_t Ofs = 0;
  while (Ofs < Length) {
    uint8_t Header[BlkHeaderSize];
    if (Length - Ofs < BlkHeaderSize) {
      BlkReadError(h);
    }
    ReadHeader(h, Window, Ofs, Header);
    const T_BLK_INFO BlkInfo = DecodeBlkInfo(Header);
    if (BlkInfo.Size > Length - Ofs - BlkHeaderSize) {
      BlkReadError(h);
    }
    InsertBlk(&BlkInfo, Name);
    Ofs += BlkHeaderSize + BlkInfo.Size;
  }
}

void ErrorMsgOverlap(const T_MEM_CONTROL& p1, const T_MEM_CONTROL& p2) {
  WriteText("\n\r");
  WriteText("Overlap :\n\r");
  PrintF("  %s at %08lX\n\r", p1.FileName, static_cast<unsigned long>(p1.EndAdr));
  WriteText("with\n\r");
  PrintF("  %s at %08lX\n\r", p2.FileName, static_cast<unsigned long>(p2.StartAdr));
  EndProcess(EXIT_REGION);
}

void DispList() {
  constexpr size_t Chunk = 64 * 1024;
  std::string Out = "Start    End      Name\n\r";
  char Line[64];
  for (const auto& [Start, p] : MemList) {
    const int Length = std::snprintf(Line, sizeof Line, "%08lX %08lX ", static_cast<unsigned long>(p.StartAdr),
                                     static_cast<unsigned long>(p.EndAdr - 1));
    Out.append(Line, static_cast<size_t>(Length));
    Out += p.FileName;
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
