// SPDX-License-Identifier: MIT
// Motorola S-records: "S", the type digit, then hex pairs: count (of the
// bytes after it), address (2, 3 or 4 bytes by type), data, and a checksum
// that makes the bytes from the count on sum to 0xFF.
#include "readers.h"
#include "textrecords.h"

namespace {

constexpr size_t NoType = 0;

// Address bytes of each record type; NoType for S4, which does not exist.
constexpr size_t AddressBytes[10] = {2, 2, 3, 4, NoType, 2, 3, 4, 3, 2};

struct T_STATE {
  uint32_t DataRecords = 0;
  bool bEnd = false;
};

// The record's type, or -1 for a line that is no S-record of a known type.
int RecordType(std::string_view Line, std::string& What) {
  if (Line.front() != 'S') {
    What = "the line does not begin with 'S'";
    return -1;
  }
  const int Type = Line.size() > 1 && Line[1] >= '0' && Line[1] <= '9' ? Line[1] - '0' : -1;
  if (Type < 0 || AddressBytes[Type] == NoType) {
    What = "unknown record type '" + std::string(Line.substr(0, 2)) + "'";
    return -1;
  }
  return Type;
}

bool DecodeRecord(std::string_view Line, size_t Width, std::vector<uint8_t>& Record, std::string& What) {
  unsigned Sum = 0;
  if (!HexPairs(Line.substr(2), 3, Record, Sum, What)) {
    return false;
  }
  if (Record.empty()) {
    What = "empty record";
    return false;
  }
  if (!RecordFillsLine(Record[0], Record.size(), Record[0] + size_t{1}, "bytes", What)) {
    return false;
  }
  if (Record[0] < Width + 1) {
    What = "record of " + std::to_string(Record[0]) + " bytes is too short for its address";
    return false;
  }
  if (Sum != 0xFF) {
    What = "bad checksum " + Hex2(Record.back()) + ", the record needs " + Hex2(~SumBeforeChecksum(Record));
    return false;
  }
  return true;
}

uint32_t Address(const std::vector<uint8_t>& Record, size_t Width) {
  uint32_t Value = 0;
  for (size_t i = 1; i <= Width; ++i) {
    Value = Value << 8 | Record[i];
  }
  return Value;
}

bool ApplyRecord(const std::vector<uint8_t>& Record, int Type, T_PLACE Place, T_STATE& State, T_IMAGE& Image,
                 std::string& What, std::string& Fault) {
  const size_t Width = AddressBytes[Type];
  const uint32_t Value = Address(Record, Width);
  if (Type >= 1 && Type <= 3) {
    ++State.DataRecords;
    return AddChunk(Image, Value, Record.data() + 1 + Width, Record.size() - 2 - Width, Place, Fault);
  }
  if ((Type == 5 || Type == 6) && Value != State.DataRecords) {
    What = "the count record gives " + std::to_string(Value) + " data records, but " +
           std::to_string(State.DataRecords) + " precede it";
    return false;
  }
  State.bEnd = Type >= 7;
  return true;
}

}  // namespace

bool ReadSRec(T_SOURCE& Source, uint32_t Input, T_IMAGE& Image, std::string& Fault) {
  std::vector<uint8_t> Record;
  T_STATE State;
  return ForEachRecordLine(Source, Input, Image, Fault, [&](std::string_view Line, T_PLACE Place, std::string& What) {
    if (State.bEnd) {
      What = "a record after the end record";
      return false;
    }
    const int Type = RecordType(Line, What);
    return Type >= 0 && DecodeRecord(Line, AddressBytes[Type], Record, What) &&
           ApplyRecord(Record, Type, Place, State, Image, What, Fault);
  });
}
