#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/console.h"
#include "platform/process.h"

namespace {

constexpr int DefaultWidth = 80;
constexpr int TabWidth = 8;

bool bTerminal = false;
int Width = DefaultWidth;

// The cursor as tracked; columns and rows count from 1.
int Column = 1;
int Row = 1;
// A terminal leaves the cursor on the last column after writing there and
// wraps only when the next character arrives.
bool bPendingWrap = false;

// Plain log: the line being built, overwritten where the cursor moves back.
std::string LogLine;
enum class T_ESC_STATE { None, Escape, Sequence } EscState = T_ESC_STATE::None;

std::string Out;

termios SavedKeys{};
bool bKeysSaved = false;

void WriteAll(const char* Data, size_t Length) {
  while (Length > 0) {
    const ssize_t Done = write(STDOUT_FILENO, Data, Length);
    if (Done < 0 && errno == EINTR) {
      continue;
    }
    if (Done <= 0) {
      return;  // output closed or broken: nothing more can be shown
    }
    Data += Done;
    Length -= static_cast<size_t>(Done);
  }
}

void FlushOut() {
  WriteAll(Out.data(), Out.size());
  Out.clear();
}

void EndLogLine() {
  const size_t Last = LogLine.find_last_not_of(' ');
  LogLine.erase(Last == std::string::npos ? 0 : Last + 1);
  Out += LogLine;
  Out += '\n';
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

void LogChar(unsigned char Ch) {
  if (SkipEscape(Ch)) {
    return;
  }
  switch (Ch) {
    case '\n':
      EndLogLine();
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

bool IsUtf8Continuation(unsigned char Ch) { return (Ch & 0xC0) == 0x80; }

void TerminalChar(unsigned char Ch) {
  switch (Ch) {
    case '\n':
      Out += "\r\n";
      Column = 1;
      ++Row;
      bPendingWrap = false;
      return;
    case '\r':
      Column = 1;
      bPendingWrap = false;
      break;
    case '\b':
      Column = Column > 1 ? Column - 1 : 1;
      bPendingWrap = false;
      break;
    case '\t':
      Column = std::min(Width, ((Column - 1) / TabWidth + 1) * TabWidth + 1);
      bPendingWrap = false;
      break;
    default:
      if (Ch >= 0x20 && Ch != 0x7F && !IsUtf8Continuation(Ch)) {
        if (bPendingWrap) {
          Column = 1;
          ++Row;
          bPendingWrap = false;
        }
        if (Column == Width) {
          bPendingWrap = true;
        } else {
          ++Column;
        }
      }
  }
  Out += static_cast<char>(Ch);
}

void AppendMove(char Direction, int Count) {
  if (Count > 0) {
    Out += "\x1b[" + std::to_string(Count) + Direction;
  }
}

void RestoreKeysAtExit() { ConsoleKeysRestore(); }

bool GetKeySettings(termios& Settings) {
  int Result;
  do {
    Result = tcgetattr(STDIN_FILENO, &Settings);
  } while (Result < 0 && errno == EINTR);
  return Result == 0;
}

void SetKeySettings(const termios& Settings) {
  while (tcsetattr(STDIN_FILENO, TCSANOW, &Settings) < 0 && errno == EINTR) {
  }
}

}  // namespace

void ConsoleInit() {
  bTerminal = isatty(STDOUT_FILENO) == 1;
  winsize Size{};
  if (bTerminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &Size) == 0 && Size.ws_col > 0) {
    Width = Size.ws_col;
  }
}

void ClearScreen() {
  if (bTerminal) {
    Out += "\x1b[H\x1b[2J";
  } else if (!LogLine.empty()) {
    EndLogLine();
  }
  Column = 1;
  Row = 1;
  bPendingWrap = false;
  FlushOut();
}

// A pending wrap is carried out before the cursor is reported, so that the
// position names the cell the next character goes to, and a later move back
// there finds the row that character went to.
void SettleWrap() {
  if (bTerminal && bPendingWrap) {
    Out += "\r\n";
    Column = 1;
    ++Row;
    bPendingWrap = false;
    FlushOut();
  }
}

int CursorColumn() {
  SettleWrap();
  return Column;
}

int CursorRow() {
  SettleWrap();
  return Row;
}

void MoveCursor(int NewColumn, int NewRow) {
  NewColumn = std::max(1, bTerminal ? std::min(NewColumn, Width) : NewColumn);
  if (bTerminal) {
    AppendMove('A', Row - NewRow);
    AppendMove('B', NewRow - Row);
    Out += '\r';
    AppendMove('C', NewColumn - 1);
    Row = NewRow;
    // Held back until the next text: a redraw in place (spinner, progress)
    // then reaches the terminal in one write.
  } else {
    // A log cannot take back lines already written; it only moves forward.
    for (; Row < NewRow; ++Row) {
      EndLogLine();
    }
    FlushOut();
  }
  Column = NewColumn;
  bPendingWrap = false;
}

void WriteText(std::string_view Text) {
  for (const char Ch : Text) {
    if (bTerminal) {
      TerminalChar(static_cast<unsigned char>(Ch));
    } else {
      LogChar(static_cast<unsigned char>(Ch));
    }
  }
  FlushOut();
}

void PrintF(const char* Format, ...) {
  char Small[256];
  va_list Args;
  va_start(Args, Format);
  va_list Again;
  va_copy(Again, Args);
  const int Length = std::vsnprintf(Small, sizeof Small, Format, Args);
  va_end(Args);
  if (Length < 0) {
    va_end(Again);
    return;
  }
  if (static_cast<size_t>(Length) < sizeof Small) {
    WriteText(std::string_view(Small, static_cast<size_t>(Length)));
  } else {
    std::string Large(static_cast<size_t>(Length) + 1, '\0');
    std::vsnprintf(Large.data(), Large.size(), Format, Again);
    Large.pop_back();
    WriteText(Large);
  }
  va_end(Again);
}

void ConsoleFlush() {
  if (!bTerminal && !LogLine.empty()) {
    EndLogLine();
  }
  FlushOut();
}

void ConsoleKeysRaw() {
  if (bKeysSaved || isatty(STDIN_FILENO) != 1) {
    return;
  }
  if (!GetKeySettings(SavedKeys)) {
    return;
  }
  bKeysSaved = true;
  std::atexit(RestoreKeysAtExit);
  AddBreakHook(ConsoleKeysRestore);
  termios Raw = SavedKeys;
  Raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
  Raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | IXOFF | ISTRIP);
  // Ctrl-C stays the break key; Ctrl-\ and Ctrl-Z become keys for the
  // device, so no signal leaves the terminal raw behind a stopped program.
  Raw.c_cc[VQUIT] = _POSIX_VDISABLE;
  Raw.c_cc[VSUSP] = _POSIX_VDISABLE;
  Raw.c_cc[VMIN] = 1;
  Raw.c_cc[VTIME] = 0;
  SetKeySettings(Raw);
}

void ConsoleKeysRestore() {
  if (bKeysSaved) {
    SetKeySettings(SavedKeys);
  }
}

bool KeyWaiting() {
  pollfd Key{STDIN_FILENO, POLLIN, 0};
  return poll(&Key, 1, 0) > 0;
}

int ReadKey() {
  unsigned char Ch = 0;
  ssize_t Got;
  do {
    Got = read(STDIN_FILENO, &Ch, 1);
  } while (Got < 0 && errno == EINTR);
  return Got == 1 ? Ch : -1;
}
