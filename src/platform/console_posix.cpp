// SPDX-License-Identifier: MIT
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/consolelog.h"
#include "platform/process.h"

namespace {

constexpr int DefaultWidth = 80;
constexpr int TabWidth = 8;

bool bTerminal = false;
int Width = DefaultWidth;

// The terminal's cursor as tracked; columns and rows count from 1.
int Column = 1;
int Row = 1;
// A terminal leaves the cursor on the last column after writing there and
// wraps only when the next character arrives.
bool bPendingWrap = false;

std::string Out;

termios SavedKeys{};
bool bKeysSaved = false;

char OutputFault[128] = "";

void NoteOutputFault(int Error) {
  if (OutputFault[0] == '\0') {
    std::snprintf(OutputFault, sizeof OutputFault, "%s", std::strerror(Error));
  }
}

void WriteAll(const char* Data, size_t Length) {
  while (Length > 0) {
    const ssize_t Done = write(STDOUT_FILENO, Data, Length);
    if (Done < 0 && errno == EINTR) {
      continue;
    }
    if (Done <= 0) {
      // Output closed or broken: nothing more can be shown.
      NoteOutputFault(Done < 0 ? errno : EIO);
      return;
    }
    Data += Done;
    Length -= static_cast<size_t>(Done);
  }
}

void FlushOut() {
  WriteAll(Out.data(), Out.size());
  Out.clear();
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
  } else {
    LogClearScreen(Out);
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
  if (!bTerminal) {
    return LogColumn();
  }
  SettleWrap();
  return Column;
}

int CursorRow() {
  if (!bTerminal) {
    return LogRow();
  }
  SettleWrap();
  return Row;
}

void MoveCursor(int NewColumn, int NewRow) {
  if (!bTerminal) {
    LogMoveCursor(NewColumn, NewRow, Out);
    FlushOut();
    return;
  }
  NewColumn = std::max(1, std::min(NewColumn, Width));
  AppendMove('A', Row - NewRow);
  AppendMove('B', NewRow - Row);
  Out += '\r';
  AppendMove('C', NewColumn - 1);
  Row = NewRow;
  Column = NewColumn;
  bPendingWrap = false;
  // Held back until the next text: a redraw in place (spinner, progress)
  // then reaches the terminal in one write.
}

void WriteText(std::string_view Text) {
  if (bTerminal) {
    for (const char Ch : Text) {
      TerminalChar(static_cast<unsigned char>(Ch));
    }
  } else {
    LogText(Text, Out);
  }
  FlushOut();
}

void WriteReceived(std::string_view Bytes) {
  if (bTerminal) {
    WriteText(Bytes);
    return;
  }
  LogStream(Bytes, Out);
  FlushOut();
}

bool ConsoleIsTerminal() { return bTerminal; }

// A log has not written its partial line yet; a terminal shows it.
void ConsoleBreakLine(const char* Text) {
  const std::string_view End = bTerminal ? "\r\n" : "\n";
  if (bTerminal) {
    WriteAll(End.data(), End.size());
  }
  WriteAll(End.data(), End.size());
  WriteAll(Text, std::strlen(Text));
  WriteAll(End.data(), End.size());
}

void ConsoleFlush() {
  if (!bTerminal) {
    LogEndPartialLine(Out);
  }
  FlushOut();
}

const char* ConsoleFault() { return OutputFault[0] != '\0' ? OutputFault : nullptr; }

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
