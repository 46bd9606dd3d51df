// SPDX-License-Identifier: MIT
// What Intel HEX and S-records share: lines of hex digit pairs, each pair a
// byte, read line by line with their numbers for the messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"
#include "source.h"

// Decodes Digits, which begin in Column of their line, as hex pairs into
// Bytes, and gives their Sum modulo 256; false with the fault in Fault for a
// character that is no hex digit or an odd count.
bool HexPairs(std::string_view Digits, size_t Column, std::vector<uint8_t>& Bytes, unsigned& Sum, std::string& Fault);

// Calls Work(Line, Place, What) on every line of input Input that is not
// empty, in order, until it returns false: with the fault of that line in
// What, or with What empty and Fault set.
template <typename T_WORK>
bool ForEachRecordLine(T_SOURCE& Source, uint32_t Input, T_IMAGE& Image, std::string& Fault, T_WORK Work) {
  std::string_view Line;
  std::string What;
  while (NextLine(Source, Line, Fault)) {
    const T_PLACE Place{Input, Source.Number};
    if (!Line.empty() && !Work(Line, Place, What)) {
      if (!What.empty()) {
        Fault = FaultAt(Image, Place, What);
      }
      return false;
    }
  }
  return Fault.empty();
}

// A record's bytes must be as many as its count says: Count is the count
// field, Size the bytes the line holds and Expected those the count asks for.
bool RecordFillsLine(size_t Count, size_t Size, size_t Expected, const char* Unit, std::string& What);

// The sum of the record's bytes before its checksum byte, modulo 256.
unsigned SumBeforeChecksum(const std::vector<uint8_t>& Record);

// "0x5A"
std::string Hex2(unsigned Value);
