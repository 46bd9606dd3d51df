// SPDX-License-Identifier: MIT
// The writers of --to: an image as Intel HEX, S-records or a raw binary,
// so that a block file can be looked at and compared with ordinary tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "korband/blockformat.h"

// Records of 16 data bytes that never cross a 64 KiB boundary (so either
// addressing mode reads them alike), extended linear address records where
// the upper half of the address changes, and the end-of-file record.
std::vector<uint8_t> WriteIHex(const std::vector<T_SEGMENT>& Image);

// An S0 header, data records of the type the highest address needs (S1, S2
// or S3) with 16 data bytes each, the S5 or S6 count and the end record.
std::vector<uint8_t> WriteSRec(const std::vector<T_SEGMENT>& Image);

// A binary wider than this is refused: one far block would otherwise make a
// file of gigabytes.
constexpr uint64_t MaxBinarySpan = uint64_t{256} << 20;

// From the lowest address to the highest, gaps filled with 0xFF.
bool WriteBinary(const std::vector<T_SEGMENT>& Image, std::vector<uint8_t>& Out, std::string& Fault);
