// SPDX-License-Identifier: MIT
// Intel HEX: ":" then hex pairs: count, 16-bit address, type, count data
// bytes, and a checksum that makes the record's bytes sum to 0.
#include "readers.h"
#include "textrecords.h"

namespace {

constexpr size_t Overhead = 5;  // count, address, type, checksum
constexpr size_t DataAt = 4;

enum : uint8_t { Data = 0, EndOfFile = 1, SegmentBase = 2, SegmentStart = 3, LinearBase = 4, LinearStart = 5 };

bool DecodeRecord(std::string_view Line, std::vector<uint8_t>& Record, std::string& What) {
  if (Line.front() != ':') {
    What = "the line does not begin with ':'";
    return false;
  }
  unsigned Sum = 0;
  if (!HexPairs(Line.substr(1), 2, Record, Sum, What)) {
    return false;
  }
  if (Record.empty()) {
    What = "empty record";
    return false;
  }
  if (!RecordFillsLine(Record[0], Record.size(), Record[0] + Overhead, "data bytes", What)) {
    return false;
  }
  if (Sum != 0) {
    What = "bad checksum " + Hex2(Record.back()) + ", the record needs " + Hex2(0x100 - SumBeforeChecksum(Record));
    return false;
  }
  return true;
}

bool NeedsCount(const std::vector<uint8_t>& Record, size_t Count, const char* Kind, std::string& What) {
  if (Record[0] != Count) {
    What =
        std::string(Kind) + " record with " + std::to_string(Record[0]) + " data bytes, not " + std::to_string(Count);
    return false;
  }
  return true;
}

uint32_t Word(const std::vector<uint8_t>& Record, size_t At) { return Record[At] << 8 | Record[At + 1]; }

struct T_STATE {
  uint64_t Base = 0;  // from the last extended address record
  bool bEnd = false;
};

// Addresses go on linearly from the base, in either addressing mode, as the
// reference tools read them; past 0xFFFFFFFF is a fault.
bool ApplyRecord(const std::vector<uint8_t>& Record, T_PLACE Place, T_STATE& State, T_IMAGE& Image, std::string& What,
                 std::string& Fault) {
  switch (Record[3]) {
    case Data: return AddChunk(Image, State.Base + Word(Record, 1), Record.data() + DataAt, Record[0], Place, Fault);
    case EndOfFile: State.bEnd = NeedsCount(Record, 0, "end-of-file", What); break;
    case SegmentBase:
      if (NeedsCount(Record, 2, "extended segment address", What)) {
        State.Base = uint64_t{Word(Record, DataAt)} << 4;
      }
      break;
    case LinearBase:
      if (NeedsCount(Record, 2, "extended linear address", What)) {
        State.Base = uint64_t{Word(Record, DataAt)} << 16;
      }
      break;
    case SegmentStart:
    case LinearStart: NeedsCount(Record, 4, "start address", What); break;
    default: What = "unknown record type " + Hex2(Record[3]);
  }
  return What.empty();
}

}  // namespace

bool ReadIHex(T_SOURCE& Source, uint32_t Input, T_IMAGE& Image, std::string& Fault) {
  std::vector<uint8_t> Record;
  T_STATE State;
  return ForEachRecordLine(Source, Input, Image, Fault, [&](std::string_view Line, T_PLACE Place, std::string& What) {
    if (State.bEnd) {
      What = "a record after the end-of-file record";
      return false;
    }
    return DecodeRecord(Line, Record, What) && ApplyRecord(Record, Place, State, Image, What, Fault);
  });
}
