#include "platform/consolelog.h"

namespace {

constexpr int TabWidth = 8;

std::string LineEnd = "\n";

// The cursor as tracked; columns and rows count from 1.
int Column = 1;
int Row = 1;

// The line being built, overwritten where the cursor moves back.
std::string LogLine;
enum class T_ESC_STATE { None, Escape, Sequence } EscState = T_ESC_STATE::None;

void EndLogLine(std::string& Out) {
  const size_t Last = LogLine.find_last_not_of(' ');
  LogLine.erase(Last == std::string::npos ? 0 : Last + 1);
  Out += LogLine;
  Out += LineEnd;
  LogLine.clear();
}

void PutLogChar(char Ch) {
  const size_t At = static_cast<size_t>(Column - 1);
  if (LogLine.size() <= At) {
    LogLine.resize(At + 1, ' ');
  }
  LogLine[At] = Ch;
  ++Column;
}

// Escape sequences received by the monitor have no place in a log.
bool SkipEscape(unsigned char Ch) {
  switch (EscState) {
    case T_ESC_STATE::Escape:
      EscState = Ch == '[' ? T_ESC_STATE::Sequence : T_ESC_STATE::None;
      return true;
    case T_ESC_STATE::Sequence:
      if (Ch >= 0x40 && Ch <= 0x7E) {
        EscState = T_ESC_STATE::None;
      }
      return true;
    case T_ESC_STATE::None:
      if (Ch == 0x1B) {
        EscState = T_ESC_STATE::Escape;
        return true;
      }
      return false;
  }
  return false;
}

void LogChar(unsigned char Ch, std::string& Out) {
  if (SkipEscape(Ch)) {
    return;
  }
  switch (Ch) {
    case '\n':
      EndLogLine(Out);
      Column = 1;
      ++Row;
      return;
    case '\r':
      Column = 1;
      return;
    case '\b':
      Column = Column > 1 ? Column - 1 : 1;
      return;
    case '\t':
      Column = ((Column - 1) / TabWidth + 1) * TabWidth + 1;
      return;
    default:
      if (Ch >= 0x20 && Ch != 0x7F) {
        PutLogChar(static_cast<char>(Ch));
      }
  }
}

}  // namespace

void LogLineEnd(std::string_view End) { LineEnd = End; }

void LogText(std::string_view Text, std::string& Out) {
  for (const char Ch : Text) {
    LogChar(static_cast<unsigned char>(Ch), Out);
  }
}

void LogMoveCursor(int NewColumn, int NewRow, std::string& Out) {
  for (; Row < NewRow; ++Row) {
    EndLogLine(Out);
  }
  Column = NewColumn < 1 ? 1 : NewColumn;
}

void LogEndPartialLine(std::string& Out) {
  if (!LogLine.empty()) {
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
