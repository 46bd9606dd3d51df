// SPDX-License-Identifier: MIT
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/consolelog.h"
#include "platform/keys_win32.h"
#include "platform/process.h"

namespace {

HANDLE hOut = INVALID_HANDLE_VALUE;
HANDLE hIn = INVALID_HANDLE_VALUE;
bool bConsoleOut = false;  // output is a console screen buffer
bool bConsoleIn = false;   // keys come from a console input buffer

std::string Out;

DWORD SavedKeyMode = 0;
bool bKeysSaved = false;

// Codes of keys already read but not yet handed out: the second code of an
// extended key, and the repeats of a held key.
std::string PendingKeys;

bool bOutputFailed = false;

void WriteAll(const char* Data, size_t Length) {
  // A program started without standard output writes to nothing, as to the
  // null device.
  if (hOut == nullptr || hOut == INVALID_HANDLE_VALUE) {
    return;
  }
  while (Length > 0) {
    const DWORD Chunk = static_cast<DWORD>(std::min<size_t>(Length, 1 << 16));
    DWORD Done = 0;
    if (!WriteFile(hOut, Data, Chunk, &Done, nullptr) || Done == 0) {
      bOutputFailed = true;  // output closed or broken: nothing more can be shown
      return;
    }
    Data += Done;
    Length -= Done;
  }
}

void FlushOut() {
  WriteAll(Out.data(), Out.size());
  Out.clear();
}

void AppendConsoleText(std::string_view Text) {
  for (const char Ch : Text) {
    if (Ch == '\n') {
      Out += '\r';
    }
    Out += Ch;
  }
}

CONSOLE_SCREEN_BUFFER_INFO ScreenInfo() {
  CONSOLE_SCREEN_BUFFER_INFO Info{};
  GetConsoleScreenBufferInfo(hOut, &Info);
  return Info;
}

SHORT Clamp(int Value, SHORT Limit) { return static_cast<SHORT>(std::clamp(Value, 0, std::max<int>(Limit - 1, 0))); }

void ClearConsole() {
  const CONSOLE_SCREEN_BUFFER_INFO Info = ScreenInfo();
  const DWORD Cells = static_cast<DWORD>(Info.dwSize.X) * static_cast<DWORD>(Info.dwSize.Y);
  const COORD Home{0, 0};
  DWORD Done = 0;
  FillConsoleOutputCharacterA(hOut, ' ', Cells, Home, &Done);
  FillConsoleOutputAttribute(hOut, Info.wAttributes, Cells, Home, &Done);
  SMALL_RECT Window{0, 0, static_cast<SHORT>(Info.srWindow.Right - Info.srWindow.Left),
                    static_cast<SHORT>(Info.srWindow.Bottom - Info.srWindow.Top)};
  SetConsoleWindowInfo(hOut, TRUE, &Window);
  SetConsoleCursorPosition(hOut, Home);
}

// The second code a DOS keyboard read gave for a key without a character,
// by the key's scan code: plain (Shift alike), with Ctrl, with Alt (0 for
// none).
struct T_EXTENDED_KEY {
  unsigned char Scan;
  unsigned char Plain, Ctrl, Alt;
};

// The cursor block and the keypad with Num Lock off.
constexpr T_EXTENDED_KEY CursorKeys[] = {
    {0x47, 0x47, 0x77, 0x97},  // Home
    {0x48, 0x48, 0x8D, 0x98},  // Up
    {0x49, 0x49, 0x84, 0x99},  // Page Up
    {0x4B, 0x4B, 0x73, 0x9B},  // Left
    {0x4C, 0x4C, 0x8F, 0x00},  // keypad 5
    {0x4D, 0x4D, 0x74, 0x9D},  // Right
    {0x4F, 0x4F, 0x75, 0x9F},  // End
    {0x50, 0x50, 0x91, 0xA0},  // Down
    {0x51, 0x51, 0x76, 0xA1},  // Page Down
    {0x52, 0x52, 0x92, 0xA2},  // Insert
    {0x53, 0x53, 0x93, 0xA3},  // Delete
};

constexpr unsigned char ScanF1 = 0x3B, ScanF10 = 0x44, ScanF11 = 0x57, ScanF12 = 0x58;
constexpr unsigned char ScanDigit1 = 0x02, ScanEquals = 0x0D;
constexpr char Extended = '\x00', Enhanced = '\xE0';

struct T_MODIFIERS {
  bool bShift, bCtrl, bAlt;
};

T_MODIFIERS Modifiers(DWORD State) {
  return {(State & SHIFT_PRESSED) != 0, (State & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0,
          (State & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0};
}

std::string TwoCodes(char Lead, unsigned Code) { return {Lead, static_cast<char>(Code)}; }

std::string FunctionKey(unsigned Scan, T_MODIFIERS Mod) {
  if (Scan >= ScanF1 && Scan <= ScanF10) {
    const unsigned Shift = Mod.bAlt ? 0x2D : Mod.bCtrl ? 0x23 : Mod.bShift ? 0x19 : 0;
    return TwoCodes(Extended, Scan + Shift);
  }
  if (Scan == ScanF11 || Scan == ScanF12) {
    const unsigned Base = Mod.bAlt ? 0x8B : Mod.bCtrl ? 0x89 : Mod.bShift ? 0x87 : 0x85;
    return TwoCodes(Enhanced, Base + (Scan - ScanF11));
  }
  return {};
}

std::string CursorKey(unsigned Scan, T_MODIFIERS Mod, bool bEnhanced) {
  for (const T_EXTENDED_KEY& Key : CursorKeys) {
    if (Key.Scan != Scan) {
      continue;
    }
    // Alt with the keypad types a character by its number, not a key.
    if (Mod.bAlt) {
      return Key.Alt == 0 || !bEnhanced ? std::string() : TwoCodes(Extended, Key.Alt);
    }
    return TwoCodes(bEnhanced ? Enhanced : Extended, Mod.bCtrl ? Key.Ctrl : Key.Plain);
  }
  return {};
}

// Alt with a character key gives 0 and the key's scan code (the digit row
// has codes of its own); AltGr (Ctrl and Alt) types characters.
std::string AltKey(unsigned Scan, T_MODIFIERS Mod, char Ch) {
  if (!Mod.bAlt || Mod.bCtrl || Ch == 0 || Scan == 0) {
    return {};
  }
  return TwoCodes(Extended, Scan >= ScanDigit1 && Scan <= ScanEquals ? Scan + 0x76 : Scan);
}

// The codes a key press gives, as a DOS program read them: one character,
// or 0 or 0xE0 and a second code; nothing for Shift, Ctrl and the like.
std::string KeyCodes(const KEY_EVENT_RECORD& Key) {
  const unsigned Scan = Key.wVirtualScanCode;
  const T_MODIFIERS Mod = Modifiers(Key.dwControlKeyState);
  const char Ch = Key.uChar.AsciiChar;
  const bool bEnhanced = (Key.dwControlKeyState & ENHANCED_KEY) != 0;
  std::string Codes = FunctionKey(Scan, Mod);
  if (Codes.empty() && Ch == 0) {
    Codes = CursorKey(Scan, Mod, bEnhanced);
  }
  if (Codes.empty()) {
    Codes = AltKey(Scan, Mod, Ch);
  }
  if (Codes.empty() && Ch != 0) {
    Codes.push_back(Ch);
  }
  // Some consoles leave the character of a lone Esc key empty.
  if (Codes.empty() && Key.wVirtualKeyCode == VK_ESCAPE) {
    Codes.push_back('\x1b');
  }
  return Codes;
}

std::string EventCodes(const INPUT_RECORD& Record) {
  if (Record.EventType != KEY_EVENT || !Record.Event.KeyEvent.bKeyDown) {
    return {};
  }
  const std::string Codes = KeyCodes(Record.Event.KeyEvent);
  std::string Repeated;
  for (WORD i = 0; i < std::max<WORD>(Record.Event.KeyEvent.wRepeatCount, 1); ++i) {
    Repeated += Codes;
  }
  return Repeated;
}

// Takes console input events until one gives key codes (or none is left,
// unless bWait); false when the input has ended or failed.
bool FillPendingKeys(bool bWait) {
  while (PendingKeys.empty()) {
    INPUT_RECORD Record;
    DWORD Count = 0;
    if (!bWait && (!GetNumberOfConsoleInputEvents(hIn, &Count) || Count == 0)) {
      return true;
    }
    if (!ReadConsoleInputA(hIn, &Record, 1, &Count) || Count == 0) {
      return false;
    }
    PendingKeys = EventCodes(Record);
  }
  return true;
}

int StreamReadKey() {
  unsigned char Ch = 0;
  DWORD Got = 0;
  return ReadFile(hIn, &Ch, 1, &Got, nullptr) && Got == 1 ? Ch : -1;
}

int TakePendingKey() {
  const int Key = static_cast<unsigned char>(PendingKeys.front());
  PendingKeys.erase(0, 1);
  return Key;
}

void RestoreKeysAtExit() { ConsoleKeysRestore(); }

}  // namespace

T_KEYS KeysState(HANDLE hIn) {
  DWORD Mode = 0;
  if (GetConsoleMode(hIn, &Mode)) {
    return T_KEYS::Console;
  }
  if (GetFileType(hIn) != FILE_TYPE_PIPE) {
    return T_KEYS::Ready;
  }
  DWORD Available = 0;
  if (!PeekNamedPipe(hIn, nullptr, 0, nullptr, &Available, nullptr) || Available > 0) {
    return T_KEYS::Ready;
  }
  return T_KEYS::Pipe;
}

void ConsoleInit() {
  hOut = GetStdHandle(STD_OUTPUT_HANDLE);
  hIn = GetStdHandle(STD_INPUT_HANDLE);
  DWORD Mode = 0;
  bConsoleOut = GetConsoleMode(hOut, &Mode) != 0;
  bConsoleIn = GetConsoleMode(hIn, &Mode) != 0;
  LogLineEnd("\r\n");
}

void ClearScreen() {
  if (bConsoleOut) {
    ClearConsole();
  } else {
    LogClearScreen(Out);
  }
  FlushOut();
}

int CursorColumn() { return bConsoleOut ? ScreenInfo().dwCursorPosition.X + 1 : LogColumn(); }

int CursorRow() { return bConsoleOut ? ScreenInfo().dwCursorPosition.Y + 1 : LogRow(); }

void MoveCursor(int Column, int Row) {
  if (bConsoleOut) {
    const CONSOLE_SCREEN_BUFFER_INFO Info = ScreenInfo();
    SetConsoleCursorPosition(hOut, COORD{Clamp(Column - 1, Info.dwSize.X), Clamp(Row - 1, Info.dwSize.Y)});
  } else {
    LogMoveCursor(Column, Row, Out);
  }
  FlushOut();
}

void WriteText(std::string_view Text) {
  if (bConsoleOut) {
    AppendConsoleText(Text);
  } else {
    LogText(Text, Out);
  }
  FlushOut();
}

void WriteReceived(std::string_view Bytes) {
  if (bConsoleOut) {
    WriteText(Bytes);
    return;
  }
  LogStream(Bytes, Out);
  FlushOut();
}

bool ConsoleIsTerminal() { return bConsoleOut; }

// A log has not written its partial line yet; a console shows it.
void ConsoleBreakLine(const char* Text) {
  WriteAll("\r\n\r\n", bConsoleOut ? 4 : 2);
  WriteAll(Text, std::strlen(Text));
  WriteAll("\r\n", 2);
}

void ConsoleFlush() {
  if (!bConsoleOut) {
    LogEndPartialLine(Out);
  }
  FlushOut();
}

const char* ConsoleFault() { return bOutputFailed ? "the output cannot be written" : nullptr; }

void ConsoleKeysRaw() {
  if (bKeysSaved || !bConsoleIn || !GetConsoleMode(hIn, &SavedKeyMode)) {
    return;
  }
  bKeysSaved = true;
  std::atexit(RestoreKeysAtExit);
  AddBreakHook(ConsoleKeysRestore);
  // Ctrl-C stays the break key (processed input); no line editing, no echo.
  const DWORD Raw =
      (SavedKeyMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) | ENABLE_PROCESSED_INPUT;
  SetConsoleMode(hIn, Raw);
}

void ConsoleKeysRestore() {
  if (bKeysSaved) {
    SetConsoleMode(hIn, SavedKeyMode);
  }
}

bool KeyWaiting() {
  if (!bConsoleIn) {
    return KeysState(hIn) != T_KEYS::Pipe;
  }
  return FillPendingKeys(false) ? !PendingKeys.empty() : true;
}

int ReadKey() {
  if (PendingKeys.empty() && bConsoleIn && !FillPendingKeys(true)) {
    return -1;
  }
  return PendingKeys.empty() ? StreamReadKey() : TakePendingKey();
}
