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

std::vector<T_CHUNK> InAddressOrder(const T_IMAGE& Image) {
  std::vector<T_CHUNK> Chunks = Image.Chunks;
  const auto Lower = [](const T_CHUNK& a, const T_CHUNK& b) { return a.Adress < b.Adress; };
  // Toolchains write in address order; the sort is for the files that do not.
  if (!std::is_sorted(Chunks.begin(), Chunks.end(), Lower)) {
    std::stable_sort(Chunks.begin(), Chunks.end(), Lower);
  }
  return Chunks;
}

// Bytes [Chunk.Adress, End) are in Segment already, put there by Reach (the
// chunk that reaches furthest, so covers them all); they must agree.
bool SameBytes(const T_IMAGE& Image, const T_SEGMENT& Segment, const T_CHUNK& Chunk, const T_CHUNK& Reach,
               uint64_t End, std::string& Fault) {
  const uint8_t* pOld = Segment.Data.data() + (Chunk.Adress - Segment.Adress);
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
    case T_FORMAT::SRec:
      return Input.Name + ":" + std::to_string(Place.Where);
    case T_FORMAT::Elf:
      return Input.Name + ": program header " + std::to_string(Place.Where);
    case T_FORMAT::Blk:
      return Input.Name + ": block " + std::to_string(Place.Where);
    case T_FORMAT::Binary:
      break;
  }
  return Input.Name;
}

std::string FaultAt(const T_IMAGE& Image, T_PLACE Place, const std::string& What) {
  return PlaceText(Image, Place) + ": " + What;
}

bool AddChunk(T_IMAGE& Image, uint64_t Adress, const uint8_t* Bytes, size_t Size, T_PLACE Place,
              std::string& Fault) {
  if (Adress >= AddressSpace || Size > AddressSpace - Adress) {
    Fault = FaultAt(Image, Place, "data at " + Hex32(Adress) + " runs past 0xFFFFFFFF");
    return false;
  }
  if (Size > 0) {
    Image.Chunks.push_back({static_cast<uint32_t>(Adress), Size, Image.Pool.size(), Place});
    Image.Pool.insert(Image.Pool.end(), Bytes, Bytes + Size);
  }
  return true;
}

bool MergeImage(const T_IMAGE& Image, T_MERGED& Merged, std::string& Fault) {
  const std::vector<T_CHUNK> Chunks = InAddressOrder(Image);
  if (Chunks.empty()) {
    Fault = "no data in the input";
    return false;
  }
  Merged.Segments.clear();
  Merged.First = Chunks.front().Place;
  const T_CHUNK* pReach = nullptr;
  uint64_t End = 0;  // one past the last byte of the last segment
  for (const T_CHUNK& Chunk : Chunks) {
    const uint64_t ChunkEnd = uint64_t{Chunk.Adress} + Chunk.Size;
    if (pReach == nullptr || Chunk.Adress > End) {
      Merged.Segments.push_back({Chunk.Adress, {}});
    } else if (!SameBytes(Image, Merged.Segments.back(), Chunk, *pReach, std::min(End, ChunkEnd), Fault)) {
      return false;
    }
    if (pReach == nullptr || ChunkEnd > End) {
      const uint64_t From = std::max<uint64_t>(End, Chunk.Adress) - Chunk.Adress;
      const uint8_t* pBytes = Image.Pool.data() + Chunk.At;
      Merged.Segments.back().Data.insert(Merged.Segments.back().Data.end(), pBytes + From, pBytes + Chunk.Size);
      pReach = &Chunk;
      End = ChunkEnd;
    }
  }
  return true;
}
