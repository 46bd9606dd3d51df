// What Intel HEX and S-records share: lines of hex digit pairs, each pair a
// byte, read line by line with their numbers for the messages.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image.h"

// Walks the lines of a text; a line's end (LF, CR LF) and trailing blanks
// are not part of it.
struct T_LINES {
  std::string_view Text;
  size_t At = 0;
  uint32_t Number = 0;
};

// The next line and its number; false at the end of the text.
bool NextLine(T_LINES& Lines, std::string_view& Line);

// Decodes Digits, which begin in Column of their line, as hex pairs into
// Bytes, and gives their Sum modulo 256; false with the fault in Fault for a
// character that is no hex digit or an odd count.
bool HexPairs(std::string_view Digits, size_t Column, std::vector<uint8_t>& Bytes, unsigned& Sum,
              std::string& Fault);

// Calls Work(Line, Place, What) on every line of input Input that is not
// empty, in order, until it returns false: with the fault of that line in
// What, or with What empty and Fault set.
template <typename T_WORK>
bool ForEachRecordLine(std::span<const uint8_t> Content, uint32_t Input, T_IMAGE& Image, std::string& Fault,
                       T_WORK Work) {
  T_LINES Lines{{reinterpret_cast<const char*>(Content.data()), Content.size()}};
  std::string_view Line;
  std::string What;
  while (NextLine(Lines, Line)) {
    const T_PLACE Place{Input, Lines.Number};
    if (!Line.empty() && !Work(Line, Place, What)) {
      if (!What.empty()) {
        Fault = FaultAt(Image, Place, What);
      }
      return false;
    }
  }
  return true;
}

// A record's bytes must be as many as its count says: Count is the count
// field, Size the bytes the line holds and Expected those the count asks for.
bool RecordFillsLine(size_t Count, size_t Size, size_t Expected, const char* Unit, std::string& What);

// The sum of the record's bytes before its checksum byte, modulo 256.
unsigned SumBeforeChecksum(const std::vector<uint8_t>& Record);

// "0x5A"
std::string Hex2(unsigned Value);
