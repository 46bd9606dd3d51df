// SPDX-License-Identifier: MIT
#include "textrecords.h"

#include <array>
#include <cstdio>

namespace {

// Turns hex text into bytes through a 256-entry table built at compile time, and supplies the
// checks and message parts that record readers share. HexPairs decodes its digits in one pass
// without stopping at a bad one; only if one turned up does FirstBadDigit search again for its
// place, and Shown makes it printable.
constexpr int8_t NoDigit = -1;

constexpr std::array<int8_t, 256> DigitTable() {
  std::array<int8_t, 256> Table{};
  for (size_t i = 0; i < Table.size(); ++i) {
    Table[i] = NoDigit;
  }
  for (int i = 0; i < 10; ++i) {
    Table['0' + i] = static_cast<int8_t>(i);
  }
  for (int i = 0; i < 6; ++i) {
    Table['A' + i] = static_cast<int8_t>(10 + i);
    Table['a' + i] = static_cast<int8_t>(10 + i);
  }
  return Table;
}

constexpr std::array<int8_t, 256> Digit = DigitTable();

std::string Shown(char Ch) {
  char Text[16];
  const auto Byte = static_cast<unsigned char>(Ch);
  std::snprintf(Text, sizeof Text, Byte >= 0x20 && Byte < 0x7F ? "'%c'" : "byte 0x%02X", Byte);
  return Text;
}

// Digits must hold a bad digit, as nothing else stops the loop.
size_t FirstBadDigit(std::string_view Digits) {
  size_t i = 0;
  while (Digit[static_cast<unsigned char>(Digits[i])] != NoDigit) {
    ++i;
  }
  return i;
}

}  // namespace

bool HexPairs(std::string_view Digits, size_t Column, std::vector<uint8_t>& Bytes, unsigned& Sum, std::string& Fault) {
  Bytes.resize(Digits.size() / 2);
  Sum = 0;
  // One pass for the common case; a bad digit sets the sign bit of Bad.
  int Bad = Digits.size() % 2 == 0 ? 0 : Digit[static_cast<unsigned char>(Digits.back())];
  for (size_t i = 0; i < Bytes.size(); ++i) {
    const int High = Digit[static_cast<unsigned char>(Digits[2 * i])];
    const int Low = Digit[static_cast<unsigned char>(Digits[2 * i + 1])];
    Bad |= High | Low;
    // The masks keep a NoDigit of -1 from spreading beyond its half of the byte; Bad has already
    // recorded it. "5A" gives 5 << 4 | 10, which is 0x5A.
    Bytes[i] = static_cast<uint8_t>((High & 0xF) << 4 | (Low & 0xF));
    Sum += Bytes[i];
  }
  Sum &= 0xFF;
  if (Bad < 0) {
    const size_t i = FirstBadDigit(Digits);
    // With Column 3, a bad digit at index 2 is reported in column 5.
    Fault = "bad hex digit " + Shown(Digits[i]) + " in column " + std::to_string(Column + i);
    return false;
  }
  if (Digits.size() % 2 != 0) {
    Fault = "odd number of hex digits";
    return false;
  }
  return true;
}

bool RecordFillsLine(size_t Count, size_t Size, size_t Expected, const char* Unit, std::string& What) {
  if (Size != Expected) {
    What = "record of " + std::to_string(Count) + " " + Unit +
           (Size < Expected ? " is longer than its line" : " ends before its line");
    return false;
  }
  return true;
}

unsigned SumBeforeChecksum(const std::vector<uint8_t>& Record) {
  unsigned Sum = 0;
  // Written as i + 1 so that an empty record gives 0; size() - 1 would wrap.
  for (size_t i = 0; i + 1 < Record.size(); ++i) {
    Sum += Record[i];
  }
  return Sum & 0xFF;
}

std::string Hex2(unsigned Value) {
  char Text[8];
  // The mask lets a caller pass a complement: ~0x13 is shown as 0xEC.
  std::snprintf(Text, sizeof Text, "0x%02X", Value & 0xFF);
  return Text;
}
