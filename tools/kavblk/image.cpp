// SPDX-License-Identifier: MIT
#include "image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint64_t AddressSpace = uint64_t{1} << 32;

std::string Hex8(uint8_t Value) {
  char Text[8];
  std::snprintf(Text, sizeof Text, "0x%02X", Value);
  return Text;
}

// Bytes [Chunk.Adress, End) were defined before by Reach, the chunk that
// reaches furthest so far and so covers them all; they must agree.
bool SameBytes(const T_IMAGE& Image, const T_CHUNK& Chunk, const T_CHUNK& Reach, uint64_t End, std::string& Fault) {
  const uint8_t* pOld = Image.Pool.data() + Reach.At + (Chunk.Adress - Reach.Adress);
  const uint8_t* pNew = Image.Pool.data() + Chunk.At;
  const size_t Count = static_cast<size_t>(End - Chunk.Adress);
  if (std::memcmp(pOld, pNew, Count) == 0) {
    return true;
  }
  size_t i = 0;
  while (pOld[i] == pNew[i]) {
    ++i;
  }
  Fault = FaultAt(Image, Chunk.Place,
                  Hex32(Chunk.Adress + i) + " is " + Hex8(pNew[i]) + " here but " + Hex8(pOld[i]) + " at " +
                      PlaceText(Image, Reach.Place));
  return false;
}

// A segment as the chunks [First, Last] in address order make it: from
// First's address to the furthest end.
struct T_SPAN {
  size_t First, Last;
  uint64_t End;
};

// Checks every byte defined twice and finds the segments, without copying.
bool FindSpans(const T_IMAGE& Image, const std::vector<T_CHUNK>& Chunks, std::vector<T_SPAN>& Spans,
               std::string& Fault) {
  size_t Reach = 0;
  for (size_t i = 0; i < Chunks.size(); ++i) {
    const T_CHUNK& Chunk = Chunks[i];
    const uint64_t End = uint64_t{Chunk.Adress} + Chunk.Size;
    if (Spans.empty() || Chunk.Adress > Spans.back().End) {
      Spans.push_back({i, i, End});
      Reach = i;
      continue;
    }
    if (!SameBytes(Image, Chunk, Chunks[Reach], std::min(End, Spans.back().End), Fault)) {
      return false;
    }
    Spans.back().Last = i;
    if (End > Spans.back().End) {
      Spans.back().End = End;
      Reach = i;
    }
  }
  return true;
}

// A span whose chunks stand in the pool as in memory is a piece of the pool:
// so it is for a file written in address order without bytes defined twice.
bool InPool(const std::vector<T_CHUNK>& Chunks, const T_SPAN& Span) {
  const T_CHUNK& First = Chunks[Span.First];
  for (size_t i = Span.First + 1; i <= Span.Last; ++i) {
    if (Chunks[i].At < First.At || Chunks[i].At - First.At != Chunks[i].Adress - First.Adress) {
      return false;
    }
  }
  return true;
}

// The bytes of a span: each chunk adds what lies beyond the ones before it.
std::vector<uint8_t> Gather(const T_IMAGE& Image, const std::vector<T_CHUNK>& Chunks, const T_SPAN& Span) {
  const uint32_t Adress = Chunks[Span.First].Adress;
  std::vector<uint8_t> Data;
  Data.reserve(static_cast<size_t>(Span.End - Adress));
  for (size_t i = Span.First; i <= Span.Last; ++i) {
    const uint64_t Have = uint64_t{Adress} + Data.size();
    const T_CHUNK& Chunk = Chunks[i];
    if (uint64_t{Chunk.Adress} + Chunk.Size > Have) {
      const uint8_t* pBytes = Image.Pool.data() + Chunk.At;
      Data.insert(Data.end(), pBytes + (Have - Chunk.Adress), pBytes + Chunk.Size);
    }
  }
  return Data;
}

}  // namespace

std::string Hex32(uint64_t Value) {
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%08llX", static_cast<unsigned long long>(Value));
  return Text;
}

std::string PlaceText(const T_IMAGE& Image, T_PLACE Place) {
  const T_INPUT& Input = Image.Inputs[Place.Input];
  switch (Input.Format) {
    case T_FORMAT::IHex:
    case T_FORMAT::SRec: return Input.Name + ":" + std::to_string(Place.Where);
    case T_FORMAT::Elf: return Input.Name + ": program header " + std::to_string(Place.Where);
    case T_FORMAT::Blk: return Input.Name + ": block " + std::to_string(Place.Where);
    case T_FORMAT::Binary: break;
  }
  return Input.Name;
}

std::string FaultAt(const T_IMAGE& Image, T_PLACE Place, const std::string& What) {
  return PlaceText(Image, Place) + ": " + What;
}

bool AddChunk(T_IMAGE& Image, uint64_t Adress, const uint8_t* Bytes, size_t Size, T_PLACE Place, std::string& Fault) {
  if (Adress >= AddressSpace || Size > AddressSpace - Adress) {
    Fault = FaultAt(Image, Place, "data at " + Hex32(Adress) + " runs past 0xFFFFFFFF");
    return false;
  }
  // Pieces of at most 2 GiB, so that every size fits a chunk's.
  constexpr size_t MaxPiece = size_t{1} << 31;
  for (size_t Done = 0; Done < Size;) {
    const size_t Piece = std::min(Size - Done, MaxPiece);
    Image.Chunks.push_back(
        {static_cast<uint32_t>(Adress + Done), static_cast<uint32_t>(Piece), Image.Pool.size(), Place});
    Image.Pool.insert(Image.Pool.end(), Bytes + Done, Bytes + Done + Piece);
    Done += Piece;
  }
  return true;
}

bool MergeImage(const T_IMAGE& Image, T_MERGED& Merged, std::string& Fault) {
  if (Image.Chunks.empty()) {
    Fault = "no data in the input";
    return false;
  }
  const auto Lower = [](const T_CHUNK& a, const T_CHUNK& b) { return a.Adress < b.Adress; };
  // Toolchains write in address order; a copy is sorted for the files that do not.
  std::vector<T_CHUNK> Sorted;
  const bool bInOrder = std::is_sorted(Image.Chunks.begin(), Image.Chunks.end(), Lower);
  if (!bInOrder) {
    Sorted = Image.Chunks;
    std::stable_sort(Sorted.begin(), Sorted.end(), Lower);
  }
  const std::vector<T_CHUNK>& Chunks = bInOrder ? Image.Chunks : Sorted;
  std::vector<T_SPAN> Spans;
  if (!FindSpans(Image, Chunks, Spans, Fault)) {
    return false;
  }
  Merged.Segments.clear();
  Merged.Gathered.clear();
  for (const T_SPAN& Span : Spans) {
    const T_CHUNK& First = Chunks[Span.First];
    const size_t Size = static_cast<size_t>(Span.End - First.Adress);
    if (InPool(Chunks, Span)) {
      Merged.Segments.push_back({First.Adress, {Image.Pool.data() + First.At, Size}});
    } else {
      // A moved vector keeps its bytes where they are.
      Merged.Gathered.push_back(Gather(Image, Chunks, Span));
      Merged.Segments.push_back({First.Adress, Merged.Gathered.back()});
    }
  }
  Merged.First = Chunks.front().Place;
  return true;
}
