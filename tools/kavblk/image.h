// SPDX-License-Identifier: MIT
// The memory image kavblk builds: every run of bytes an input defines, with
// the place that defined it, merged into ascending segments once all inputs
// are read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korband/blockformat.h"

enum class T_FORMAT { IHex, SRec, Elf, Binary, Blk };

struct T_INPUT {
  std::string Name;
  T_FORMAT Format;
};

// Where bytes came from: a line of a text format, a program header of an ELF
// file, a block of a block file (counted from 1), or a whole raw binary.
struct T_PLACE {
  uint32_t Input;  // index into T_IMAGE::Inputs
  uint32_t Where;
};

// One a record: kept small, as a large HEX file has a million of them.
struct T_CHUNK {
  uint32_t Adress;
  uint32_t Size;
  size_t At;  // the first byte in T_IMAGE::Pool
  T_PLACE Place;
};

struct T_IMAGE {
  std::vector<T_INPUT> Inputs;
  std::vector<uint8_t> Pool;  // the bytes of every chunk, in input order
  std::vector<T_CHUNK> Chunks;
};

// The place as a message names it: "app.hex:12", "app.elf: program header
// 2", "app.blk: block 3" or "app.bin".
std::string PlaceText(const T_IMAGE& Image, T_PLACE Place);

// "PLACE: What", the form of every fault of an input.
std::string FaultAt(const T_IMAGE& Image, T_PLACE Place, const std::string& What);

// Enters Size bytes at Adress, which an input may have computed beyond 32
// bits: bytes past 0xFFFFFFFF are a fault.
bool AddChunk(T_IMAGE& Image, uint64_t Adress, const uint8_t* Bytes, size_t Size, T_PLACE Place, std::string& Fault);

struct T_MERGED {
  std::vector<T_SEGMENT> Segments;  // ascending, apart from each other
  T_PLACE First;                    // the place of the lowest byte
  // The bytes of the segments that are not a piece of the image's pool.
  std::vector<std::vector<uint8_t>> Gathered;
};

// Merges the chunks; the segments may show bytes of the image's pool, which
// must outlive them. A byte defined twice with the same value is taken once;
// with two values it is a fault that names both places. An image without a
// byte is a fault too.
bool MergeImage(const T_IMAGE& Image, T_MERGED& Merged, std::string& Fault);

// "0x0000ABCD"
std::string Hex32(uint64_t Value);
