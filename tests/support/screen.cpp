// SPDX-License-Identifier: MIT
#include "screen.h"

#include <algorithm>

namespace {

// Row and Col count from 0, and Cols must be at least 1. Lines holds rows only as far as Line()
// has reached them, so the cursor may stand below the last one.
struct T_SCREEN {
  size_t Cols;
  size_t MaxRows;  // 0: no limit
  std::vector<std::string> Lines{""};
  size_t Row = 0;
  size_t Col = 0;
  bool bPendingWrap = false;

  size_t LimitRow(size_t Wanted) const { return MaxRows == 0 ? Wanted : std::min(Wanted, MaxRows - 1); }

  std::string& Line() {
    if (Lines.size() <= Row) {
      Lines.resize(Row + 1);
    }
    return Lines[Row];
  }

  void Put(char Ch) {
    // With 80 columns the 80th character leaves Col at 79 and the 81st starts the next row; a CR
    // in between cancels the wrap, so a full line can be redrawn in place.
    if (bPendingWrap) {
      Col = 0;
      Row = LimitRow(Row + 1);
      bPendingWrap = false;
    }
    std::string& Text = Line();
    // A cursor moved past the end of the text leaves a gap, filled with blanks.
    if (Text.size() <= Col) {
      Text.resize(Col + 1, ' ');
    }
    Text[Col] = Ch;
    if (Col + 1 == Cols) {
      bPendingWrap = true;
    } else {
      ++Col;
    }
  }

  void Control(const std::string& Params, char Final) {
    std::vector<size_t> Values{0};
    for (const char Ch : Params) {
      if (Ch == ';') {
        Values.push_back(0);
      } else if (Ch >= '0' && Ch <= '9') {
        Values.back() = Values.back() * 10 + static_cast<size_t>(Ch - '0');
      }
    }
    // A missing or zero parameter counts as 1, so a bare H goes to the top left and "5;10" to Row
    // 4, Col 9.
    auto Param = [&Values](size_t Index) { return Index < Values.size() && Values[Index] > 0 ? Values[Index] : 1; };
    bPendingWrap = false;
    switch (Final) {
      case 'A': Row -= std::min(Row, Param(0)); break;
      case 'B': Row = LimitRow(Row + Param(0)); break;
      case 'C': Col = std::min(Cols - 1, Col + Param(0)); break;
      case 'D': Col -= std::min(Col, Param(0)); break;
      case 'G': Col = std::min(Cols, Param(0)) - 1; break;
      case 'H':
        Row = LimitRow(Param(0) - 1);
        Col = std::min(Cols, Param(1)) - 1;
        break;
      case 'J': Lines.assign(1, ""); break;
      case 'K': Line().resize(std::min(Line().size(), Col)); break;
      default: break;  // modes and colours leave the text alone
    }
  }

  void Feed(const std::string& Bytes) {
    for (size_t i = 0; i < Bytes.size(); ++i) {
      const char Ch = Bytes[i];
      if (Ch == '\x1b' && i + 1 < Bytes.size() && Bytes[i + 1] == '[') {
        size_t End = i + 2;
        // Parameters run up to the first byte from 0x40 to 0x7E; a sequence cut short passes 0 as
        // Final, which changes no text.
        while (End < Bytes.size() && !(Bytes[End] >= 0x40 && Bytes[End] <= 0x7E)) {
          ++End;
        }
        Control(Bytes.substr(i + 2, End - i - 2), End < Bytes.size() ? Bytes[End] : '\0');
        i = End;
      } else if (Ch == '\r') {
        Col = 0;
        bPendingWrap = false;
      } else if (Ch == '\n') {
        Row = LimitRow(Row + 1);
      } else if (Ch == '\b') {
        Col -= Col > 0 ? 1 : 0;
      } else if (static_cast<unsigned char>(Ch) >= 0x20) {
        Put(Ch);
      }
    }
  }
};

}  // namespace

std::vector<std::string> ScreenLines(const std::string& Bytes, size_t Cols, size_t Rows) {
  T_SCREEN Screen{Cols, Rows};
  Screen.Feed(Bytes);
  std::vector<std::string> Shown = Screen.Lines;
  for (std::string& Line : Shown) {
    // For a row of blanks only, npos + 1 is 0 and the whole row is erased.
    Line.erase(Line.find_last_not_of(' ') + 1);
  }
  while (!Shown.empty() && Shown.back().empty()) {
    Shown.pop_back();
  }
  return Shown;
}
