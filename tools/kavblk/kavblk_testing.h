// SPDX-License-Identifier: MIT
// What kavblk's tests share: random images with gaps, the blocks of a block
// file as the tests read them, and runs of kavblk and of the reference tools
// (srec_cat, objcopy, ld, gcc) in a test's folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"

// Ascending runs of bytes with gaps between them.
using Segments = std::vector<TestBlock>;

inline bool operator==(const TestBlock& a, const TestBlock& b) { return a.Adress == b.Adress && a.Data == b.Data; }

// Count runs of 16 to MaxSize bytes from a fixed Seed, between Lowest and
// Highest (the last address of the image at most Highest).
Segments RandomImage(uint32_t Seed, size_t Count, size_t MaxSize, uint32_t Lowest, uint32_t Highest);

struct BlkBlock {
  uint32_t Adress;
  uint32_t Size;
  bool operator==(const BlkBlock&) const = default;
};

// The blocks of a block file, and its image with touching blocks joined.
struct BlkLayout {
  std::vector<BlkBlock> Blocks;
  Segments Image;
};
BlkLayout ReadBlocks(const Bytes& File);

RunResult Kavblk(const TempDir& Dir, const std::vector<std::string>& Words);

// Runs a reference tool in Dir; a failed run fails the test.
void Tool(const TempDir& Dir, const char* Program, const std::vector<std::string>& Words);

// Writes each run as its own raw binary and gives srec_cat's words to read
// them all at their addresses.
std::vector<std::string> SegmentInputs(const TempDir& Dir, const Segments& Image);

// The image of srec_cat's inputs (a file and its format, -intel or
// -motorola, or SegmentInputs) as Intel HEX in one fixed form, so that two
// files of the same image compare equal.
Bytes Canonical(const TempDir& Dir, std::vector<std::string> Inputs);

// The block file with its stored checksum set to 0, as the inputs of the
// tests have it, and the stored checksum.
Bytes Unstamped(const Bytes& File, uint16_t& Stored);

// Sets the place of the checksum in the image's first run to 0 (the runs
// are at least 16 bytes long).
void ClearChecksum(Segments& Image);

std::string Hex(uint32_t Value);

// The merged image of several runs (touching runs joined).
Segments Joined(Segments Image);
