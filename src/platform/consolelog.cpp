// SPDX-License-Identifier: MIT
#include "platform/consolelog.h"

namespace {

constexpr int TabWidth = 8;
constexpr unsigned char Bel = 0x07, Can = 0x18, Sub = 0x1A, Esc = 0x1B, Del = 0x7F;

std::string LineEnd = "\n";

// The cursor as tracked; columns and rows count from 1.
int Column = 1;
int Row = 1;

// The current line: its first Written columns have gone out already (bytes
// from a device, written as they came); LogLine holds the columns after
// them, overwritten where the cursor moves back.
std::string LogLine;
int Written = 0;

// The CR or LF that ended the last line of a stream: the other one right
// after it belongs to the same line end.
unsigned char OpenLineEnd = 0;

// Where the log stands in an escape sequence: after ESC, in the
// intermediate bytes of ESC ( B and the like, in a control sequence
// (ESC [ ... final byte), or in a string (ESC ] ... BEL, ESC P ... ESC \).
enum class T_ESC_STATE { None, Escape, Intermediate, Control, String, StringEscape } EscState = T_ESC_STATE::None;

void EndLogLine(std::string& Out) {
  const size_t Last = LogLine.find_last_not_of(' ');
  LogLine.erase(Last == std::string::npos ? 0 : Last + 1);
  Out += LogLine;
  Out += LineEnd;
  LogLine.clear();
  Written = 0;
}

void NextLine(std::string& Out) {
  EndLogLine(Out);
  Column = 1;
  ++Row;
}

void PutLogChar(char Ch) {
  // A cell that has gone out cannot be overwritten.
  if (Column > Written) {
    const size_t At = static_cast<size_t>(Column - 1 - Written);
    if (LogLine.size() <= At) {
      LogLine.resize(At + 1, ' ');
    }
    LogLine[At] = Ch;
  }
  ++Column;
}

bool IsText(unsigned char Ch) { return Ch >= 0x20 && Ch != Del; }

int NextTabStop() { return ((Column - 1) / TabWidth + 1) * TabWidth + 1; }

bool OpensString(unsigned char Ch) { return Ch == ']' || Ch == 'P' || Ch == 'X' || Ch == '^' || Ch == '_'; }

// A byte after ESC, in the intermediate bytes or in a control sequence.
// Other control characters act there as they would outside, as on a
// terminal; a byte beyond ASCII ends a broken sequence and is text again.
bool InSequence(unsigned char Ch) {
  if (Ch == Esc) {
    EscState = T_ESC_STATE::Escape;
    return true;
  }
  if (Ch == Can || Ch == Sub) {
    EscState = T_ESC_STATE::None;
    return true;
  }
  if (Ch < 0x20) {
    return false;
  }
  if (Ch > Del) {
    EscState = T_ESC_STATE::None;
    return false;
  }
  if (Ch == Del) {
    return true;
  }
  switch (EscState) {
    case T_ESC_STATE::Escape:
      EscState = Ch == '['         ? T_ESC_STATE::Control
                 : OpensString(Ch) ? T_ESC_STATE::String
                 : Ch < 0x30       ? T_ESC_STATE::Intermediate
                                   : T_ESC_STATE::None;
      break;
    case T_ESC_STATE::Intermediate: EscState = Ch < 0x30 ? EscState : T_ESC_STATE::None; break;
    default: EscState = Ch < 0x40 ? EscState : T_ESC_STATE::None;
  }
  return true;
}

// A byte of a string (a title, a device control string): all of it goes,
// up to BEL or ESC \.
bool InString(unsigned char Ch) {
  if (EscState == T_ESC_STATE::StringEscape && Ch != Esc) {
    if (Ch == '\\') {
      EscState = T_ESC_STATE::None;
      return true;
    }
    // The ESC ended the string and begins a sequence of its own.
    EscState = T_ESC_STATE::Escape;
    return InSequence(Ch);
  }
  if (Ch == Esc) {
    EscState = T_ESC_STATE::StringEscape;
  } else if (Ch == Bel || Ch == Can || Ch == Sub) {
    EscState = T_ESC_STATE::None;
  }
  return true;
}

// Escape sequences, whole, have no place in a log: true when Ch is part of
// one.
bool SkipEscape(unsigned char Ch) {
  switch (EscState) {
    case T_ESC_STATE::None:
      if (Ch == Esc) {
        EscState = T_ESC_STATE::Escape;
        return true;
      }
      return false;
    case T_ESC_STATE::String:
    case T_ESC_STATE::StringEscape: return InString(Ch);
    default: return InSequence(Ch);
  }
}

// A backspace or a tab moves the cursor, never back before column Floor;
// false for any other byte.
bool MovesCursor(unsigned char Ch, int Floor) {
  if (Ch == '\b') {
    Column = Column > Floor ? Column - 1 : Floor;
    return true;
  }
  if (Ch == '\t') {
    Column = NextTabStop();
    return true;
  }
  return false;
}

void LogChar(unsigned char Ch, std::string& Out) {
  if (SkipEscape(Ch) || MovesCursor(Ch, 1)) {
    return;
  }
  if (Ch == '\n') {
    NextLine(Out);
  } else if (Ch == '\r') {
    Column = 1;
  } else if (IsText(Ch)) {
    PutLogChar(static_cast<char>(Ch));
  }
}

// The part of the line not yet written goes out; blanks are held back
// until something follows them on the line.
void WriteLineSoFar(std::string& Out) {
  const size_t Last = LogLine.find_last_not_of(' ');
  if (Last != std::string::npos) {
    Out.append(LogLine, 0, Last + 1);
    Written += static_cast<int>(Last + 1);
  }
  LogLine.clear();
}

void StreamChar(unsigned char Ch, std::string& Out) {
  if (SkipEscape(Ch)) {
    return;
  }
  const unsigned char Before = OpenLineEnd;
  OpenLineEnd = 0;
  if (MovesCursor(Ch, Written + 1)) {
    return;
  }
  if (Ch == '\r' || Ch == '\n') {
    if (Before == 0 || Before == Ch) {
      NextLine(Out);
      OpenLineEnd = Ch;
    }
  } else if (Ch == ' ') {
    ++Column;  // held back until something follows on the line
  } else if (IsText(Ch)) {
    Out.append(static_cast<size_t>(Column - 1 - Written), ' ');
    Out += static_cast<char>(Ch);
    Written = Column;
    ++Column;
  }
}

}  // namespace

void LogLineEnd(std::string_view End) { LineEnd = End; }

void LogText(std::string_view Text, std::string& Out) {
  OpenLineEnd = 0;
  for (const char Ch : Text) {
    LogChar(static_cast<unsigned char>(Ch), Out);
  }
}

void LogStream(std::string_view Bytes, std::string& Out) {
  WriteLineSoFar(Out);
  Column = Column > Written ? Column : Written + 1;
  for (const char Ch : Bytes) {
    StreamChar(static_cast<unsigned char>(Ch), Out);
  }
}

void LogMoveCursor(int NewColumn, int NewRow, std::string& Out) {
  for (; Row < NewRow; ++Row) {
    EndLogLine(Out);
  }
  Column = NewColumn < 1 ? 1 : NewColumn;
}

void LogEndPartialLine(std::string& Out) {
  if (!LogLine.empty() || Written > 0) {
    EndLogLine(Out);
  }
}

void LogClearScreen(std::string& Out) {
  LogEndPartialLine(Out);
  Column = 1;
  Row = 1;
}

int LogColumn() { return Column; }

int LogRow() { return Row; }
