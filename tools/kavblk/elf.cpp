// SPDX-License-Identifier: MIT
// ELF files as a flash programmer takes them: the file bytes of every
// loadable segment at its physical address. Zero-fill (memory size beyond
// file size) is left out: the program's start-up code makes it.
#include <algorithm>

#include "readers.h"

namespace {

constexpr uint8_t Magic[4] = {0x7F, 'E', 'L', 'F'};
constexpr uint32_t Loadable = 1;             // PT_LOAD
constexpr uint32_t CountElsewhere = 0xFFFF;  // PN_XNUM: the count is in a section header

// Where the fields stand in the file header and in a program header, for the
// 32-bit (index 0) and the 64-bit form (index 1).
struct T_LAYOUT {
  size_t HeaderSize, PhOff, PhEntSize, PhNum;
  size_t EntrySize, Type, Offset, PAddr, FileSz, Word;
};
constexpr T_LAYOUT Layouts[2] = {
    {52, 0x1C, 0x2A, 0x2C, 32, 0, 4, 12, 16, 4},
    {64, 0x20, 0x36, 0x38, 56, 0, 8, 24, 32, 8},
};

struct T_ELF {
  std::span<const uint8_t> Content;
  const T_LAYOUT* pLayout;
  bool bBig;
};

// The unsigned field of Width bytes at At, in the file's byte order.
uint64_t Field(const T_ELF& Elf, size_t At, size_t Width) {
  uint64_t Value = 0;
  for (size_t i = 0; i < Width; ++i) {
    const uint8_t Byte = Elf.Content[At + (Elf.bBig ? i : Width - 1 - i)];
    Value = Value << 8 | Byte;
  }
  return Value;
}

// Reads the identification and checks that the file header is all there.
bool OpenElf(std::span<const uint8_t> Content, T_ELF& Elf, std::string& What) {
  if (Content.size() < 16 || !std::equal(Magic, Magic + 4, Content.begin())) {
    What = "not an ELF file";
    return false;
  }
  const uint8_t Class = Content[4];
  const uint8_t Order = Content[5];
  if (Class != 1 && Class != 2) {
    What = "unknown ELF class " + std::to_string(Class);
  } else if (Order != 1 && Order != 2) {
    What = "unknown ELF byte order " + std::to_string(Order);
  } else if (Content.size() < Layouts[Class - 1].HeaderSize) {
    What = "the ELF header is cut short";
  }
  Elf = {Content, &Layouts[Class == 2 ? 1 : 0], Order == 2};
  return What.empty();
}

// Checks that the program header table lies in the file.
bool TableInFile(const T_ELF& Elf, uint64_t Offset, uint64_t EntrySize, uint64_t Count, std::string& What) {
  const uint64_t Size = Elf.Content.size();
  if (Count == CountElsewhere) {
    What = "more program headers than the ELF header counts";
  } else if (Count > 0 && EntrySize < Elf.pLayout->EntrySize) {
    What = "program headers of " + std::to_string(EntrySize) + " bytes, fewer than " +
           std::to_string(Elf.pLayout->EntrySize);
  } else if (Count > 0 && (Offset > Size || (Size - Offset) / EntrySize < Count)) {
    What = "the program header table lies outside the file";
  }
  return What.empty();
}

bool AddSegment(const T_ELF& Elf, size_t At, T_PLACE Place, T_IMAGE& Image, std::string& Fault) {
  const T_LAYOUT& L = *Elf.pLayout;
  if (Field(Elf, At + L.Type, 4) != Loadable) {
    return true;
  }
  const uint64_t Offset = Field(Elf, At + L.Offset, L.Word);
  const uint64_t FileSz = Field(Elf, At + L.FileSz, L.Word);
  if (FileSz == 0) {
    return true;
  }
  if (Offset > Elf.Content.size() || FileSz > Elf.Content.size() - Offset) {
    Fault = FaultAt(Image, Place, "points outside the file");
    return false;
  }
  return AddChunk(Image, Field(Elf, At + L.PAddr, L.Word), Elf.Content.data() + Offset, static_cast<size_t>(FileSz),
                  Place, Fault);
}

}  // namespace

bool ReadElf(std::span<const uint8_t> Content, uint32_t Input, T_IMAGE& Image, std::string& Fault) {
  T_ELF Elf;
  std::string What;
  uint64_t Offset = 0, EntrySize = 0, Count = 0;
  if (OpenElf(Content, Elf, What)) {
    Offset = Field(Elf, Elf.pLayout->PhOff, Elf.pLayout->Word);
    EntrySize = Field(Elf, Elf.pLayout->PhEntSize, 2);
    Count = Field(Elf, Elf.pLayout->PhNum, 2);
  }
  if (!What.empty() || !TableInFile(Elf, Offset, EntrySize, Count, What)) {
    Fault = Image.Inputs[Input].Name + ": " + What;
    return false;
  }
  for (uint32_t i = 0; i < Count; ++i) {
    if (!AddSegment(Elf, static_cast<size_t>(Offset + i * EntrySize), {Input, i}, Image, Fault)) {
      return false;
    }
  }
  return true;
}
