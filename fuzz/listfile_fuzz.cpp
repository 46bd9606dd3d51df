// The list reader on any text: the entries it gives must be the lines of
// the text up to a Ctrl-Z, without carriage returns, in pieces of at most
// 79 characters, empty ones skipped; and the same again after a rewind.
#include <cstdint>
#include <string>
#include <vector>

#include "harness.h"
#include "korband/blockfile.h"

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

T_LINES ReadAll(T_LIST_FILE& List) {
  T_LINES Lines;
  ForEachListLine(List, [&Lines](const std::string& Line) { Lines.push_back(Line); });
  return Lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeSandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  WriteFile("fw.lst", T_BYTES(Data, Data + Size));
  T_LIST_FILE List = OpenList(InSandbox("fw.lst"));
  const T_LINES First = ReadAll(List);
  RewindList(List);
  const T_LINES Again = ReadAll(List);
  CloseList(List);
  if (First != Expected(Data, Size)) {
    Fault("the list reader's entries are not the lines of the list");
  }
  if (Again != First) {
    Fault("a rewound list gives other entries");
  }
  return 0;
}
