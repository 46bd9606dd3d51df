// SPDX-License-Identifier: MIT
// The list reader on any text: the entries it gives must be the lines of
// the text up to a Ctrl-Z, without carriage returns, in pieces of at most
// 79 characters, empty ones skipped; a text with a 0 byte before a Ctrl-Z
// must be refused as a whole.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "korband/blockfile.h"
#include "run_end.h"

namespace {

using T_LINES = std::vector<std::string>;

constexpr size_t Piece = 79;

T_LINES Expected(const uint8_t* Data, size_t Size) {
  T_LINES Lines;
  std::string Line;
  auto EndLine = [&] {
    for (size_t At = 0; At < Line.size(); At += Piece) {
      Lines.push_back(Line.substr(At, Piece));
    }
    Line.clear();
  };
  for (size_t i = 0; i < Size && Data[i] != 0x1A; ++i) {
    if (Data[i] == '\n') {
      EndLine();
    } else if (Data[i] != '\r') {
      Line += static_cast<char>(Data[i]);
    }
  }
  EndLine();
  return Lines;
}

bool HoldsNul(const uint8_t* Data, size_t Size) {
  const uint8_t* End = std::find(Data, Data + Size, 0x1A);
  return std::find(Data, End, 0) != End;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeSandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  WriteFile("fw.lst", T_BYTES(Data, Data + Size));
  T_LINES Got;
  int Status = 0;
  try {
    ForEachListLine(ReadList(InSandbox("fw.lst")), [&Got](const std::string& Line) { Got.push_back(Line); });
  } catch (const T_RUN_END& End) {
    Status = End.Status;
  }
  if (HoldsNul(Data, Size)) {
    if (Status != 254) {
      Fault("a list with a 0 byte in a line was not refused");
    }
  } else if (Status != 0 || Got != Expected(Data, Size)) {
    Fault("the list reader's entries are not the lines of the list");
  }
  return 0;
}
