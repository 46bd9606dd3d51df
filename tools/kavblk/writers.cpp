// SPDX-License-Identifier: MIT
#include "writers.h"

#include <algorithm>

#include "image.h"

namespace {

// Turns an image, a list of segments with address and data, into the bytes of a HEX, S-record or
// binary file. For the two text formats ForEachPiece cuts the segments, RecordBytes lays out a
// record's bytes, and AppendRecord adds the checksum and turns them into text. WriteSRec and
// WriteBinary need a non-empty image in ascending address order, because they take its bounds from
// the segments at its ends.
constexpr size_t RecordData = 16;

// Lead, then the bytes as hex pairs, then the checksum that makes the bytes
// sum to 0 (Intel HEX) or to 0xFF (S-records), then a line feed.
void AppendRecord(std::vector<uint8_t>& Out, const char* Lead, const uint8_t* Bytes, size_t Count, bool bOnes) {
  static const char Digits[] = "0123456789ABCDEF";
  unsigned Sum = 0;
  for (const char* p = Lead; *p != 0; ++p) {
    Out.push_back(static_cast<uint8_t>(*p));
  }
  // Runs one turn more than Count, and the last one emits the checksum. The Intel HEX end record
  // 00 00 00 01 sums to 1 and gets FF; the S0 header 03 00 00 gets FC. An Intel HEX sum of 0 gives
  // 0x100, which the cast cuts to 00.
  for (size_t i = 0; i <= Count; ++i) {
    const uint8_t Byte = i < Count ? Bytes[i] : static_cast<uint8_t>(bOnes ? ~Sum : 0x100 - (Sum & 0xFF));
    Sum += Byte;
    Out.push_back(static_cast<uint8_t>(Digits[Byte >> 4]));
    Out.push_back(static_cast<uint8_t>(Digits[Byte & 0xF]));
  }
  Out.push_back('\n');
}

// A record's bytes before its checksum: Count, then the Width address bytes
// (big-endian), then for Intel HEX the Type, then the data.
std::vector<uint8_t> RecordBytes(uint32_t Adress, size_t Width, int Type, const uint8_t* Data, size_t Count) {
  std::vector<uint8_t> Bytes;
  // A negative Type marks an S-record, whose type stands in the lead instead of among the bytes.
  const bool bIHex = Type >= 0;
  // S-records count the address and checksum bytes too: 16 data bytes behind a 2-byte address give
  // 0x13, against 0x10 in Intel HEX.
  Bytes.push_back(static_cast<uint8_t>(Count + (bIHex ? 0 : Width + 1)));
  for (size_t i = Width; i-- > 0;) {
    Bytes.push_back(static_cast<uint8_t>(Adress >> (8 * i)));
  }
  if (bIHex) {
    Bytes.push_back(static_cast<uint8_t>(Type));
  }
  Bytes.insert(Bytes.end(), Data, Data + Count);
  return Bytes;
}

// Calls Work(Adress, Data, Count) for each piece of at most RecordData bytes,
// cut also where bCutAt64K asks at every 64 KiB boundary.
template <typename T_WORK>
void ForEachPiece(const std::vector<T_SEGMENT>& Image, bool bCutAt64K, T_WORK Work) {
  for (const T_SEGMENT& Segment : Image) {
    for (size_t Done = 0; Done < Segment.Data.size();) {
      const uint32_t Adress = static_cast<uint32_t>(Segment.Adress + Done);
      size_t Count = std::min(RecordData, Segment.Data.size() - Done);
      if (bCutAt64K) {
        // At 0xFFF8 only 8 bytes are left before the boundary, so a piece of 16 is cut to 8. The
        // count stays at least 1, so the loop always moves on.
        Count = std::min<size_t>(Count, 0x10000 - (Adress & 0xFFFF));
      }
      Work(Adress, Segment.Data.data() + Done, Count);
      Done += Count;
    }
  }
}

}  // namespace

std::vector<uint8_t> WriteIHex(const std::vector<T_SEGMENT>& Image) {
  std::vector<uint8_t> Out;
  // Readers of Intel HEX start with an upper half of 0, so an image below 64 KiB needs no address
  // record.
  uint32_t Upper = 0;
  ForEachPiece(Image, true, [&](uint32_t Adress, const uint8_t* Data, size_t Count) {
    // A first piece at 0x08000000 is preceded by ":020000040800F2"; its data record then carries
    // only the low 16 bits.
    if (Adress >> 16 != Upper) {
      Upper = Adress >> 16;
      const uint8_t Base[2] = {static_cast<uint8_t>(Upper >> 8), static_cast<uint8_t>(Upper)};
      const std::vector<uint8_t> Record = RecordBytes(0, 2, 4, Base, 2);
      AppendRecord(Out, ":", Record.data(), Record.size(), false);
    }
    const std::vector<uint8_t> Record = RecordBytes(Adress & 0xFFFF, 2, 0, Data, Count);
    AppendRecord(Out, ":", Record.data(), Record.size(), false);
  });
  const std::vector<uint8_t> End = RecordBytes(0, 2, 1, nullptr, 0);
  AppendRecord(Out, ":", End.data(), End.size(), false);
  return Out;
}

std::vector<uint8_t> WriteSRec(const std::vector<T_SEGMENT>& Image) {
  const T_SEGMENT& Last = Image.back();
  const uint64_t Highest = Last.Adress + Last.Data.size() - 1;
  const size_t Width = Highest <= 0xFFFF ? 2 : Highest <= 0xFFFFFF ? 3 : 4;
  // Widths 2, 3 and 4 give the data types S1, S2 and S3 and the end types S9, S8 and S7.
  const char Data[] = {'S', static_cast<char>('0' + Width - 1), 0};
  const char End[] = {'S', static_cast<char>('9' - (Width - 2)), 0};
  std::vector<uint8_t> Out;
  const std::vector<uint8_t> Header = RecordBytes(0, 2, -1, nullptr, 0);
  AppendRecord(Out, "S0", Header.data(), Header.size(), true);
  uint32_t Records = 0;
  ForEachPiece(Image, false, [&](uint32_t Adress, const uint8_t* Bytes, size_t Count) {
    const std::vector<uint8_t> Record = RecordBytes(Adress, Width, -1, Bytes, Count);
    AppendRecord(Out, Data, Record.data(), Record.size(), true);
    ++Records;
  });
  // The count travels in the address field, which is 3 bytes wide at most here, so above 0xFFFFFF
  // records no count is written.
  if (Records <= 0xFFFFFF) {
    const bool bShort = Records <= 0xFFFF;
    const std::vector<uint8_t> Count = RecordBytes(Records, bShort ? 2 : 3, -1, nullptr, 0);
    AppendRecord(Out, bShort ? "S5" : "S6", Count.data(), Count.size(), true);
  }
  const std::vector<uint8_t> Stop = RecordBytes(0, Width, -1, nullptr, 0);
  AppendRecord(Out, End, Stop.data(), Stop.size(), true);
  return Out;
}

bool WriteBinary(const std::vector<T_SEGMENT>& Image, std::vector<uint8_t>& Out, std::string& Fault) {
  const uint32_t Base = Image.front().Adress;
  // One past the last byte, in 64 bits because an image that ends at 0xFFFFFFFF makes it
  // 0x100000000.
  const uint64_t End = Image.back().Adress + uint64_t{Image.back().Data.size()};
  if (End - Base > MaxBinarySpan) {
    Fault = "the image spans " + std::to_string(End - Base) + " bytes, " + Hex32(Base) + " to " + Hex32(End - 1) +
            "; a binary of more than " + std::to_string(MaxBinarySpan >> 20) + " MiB is not written";
    return false;
  }
  // Sized only after the span check; each segment then replaces the fill at its distance from
  // Base.
  Out.assign(static_cast<size_t>(End - Base), 0xFF);
  for (const T_SEGMENT& Segment : Image) {
    std::copy(Segment.Data.begin(), Segment.Data.end(), Out.begin() + (Segment.Adress - Base));
  }
  return true;
}
