// SPDX-License-Identifier: MIT
// The console: all program output and the keyboard go through here.
//
// On a terminal, text is shown at once. On POSIX the cursor is moved with
// ANSI sequences and the layer tracks it itself (taking the terminal width
// into account) instead of asking the terminal; the Windows console is
// asked and moved through its own API. On anything else (a file, a pipe, a
// CI log) it writes a plain log: each line as a terminal would finally show
// it, no escape sequences, "\n" line ends (CR LF on Windows).
#pragma once

#include <string_view>

// Decides between terminal and plain log; call once before any output.
void ConsoleInit();

// Empties the screen and puts the cursor in the top left corner.
void ClearScreen();

// The cursor's column and row, counted from 1, after all text written so far.
int CursorColumn();
int CursorRow();

// The next text is written from (Column, Row). The move itself may be held
// back until that text (or ConsoleFlush), so that a redraw in place goes
// out in one piece.
void MoveCursor(int Column, int Row);

// Writes text at the cursor; a line feed moves to the start of the next line.
void WriteText(std::string_view Text);
void PrintF(const char* Format, ...) __attribute__((format(printf, 1, 2)));

// A command's title line, underlined with as many "-" as it has characters.
void WriteHeading(std::string_view Title);

// Writes bytes received from a device at the cursor: on a terminal as
// WriteText does, in the plain log as they come (LogStream).
void WriteReceived(std::string_view Bytes);

// true when the output is a terminal (a console), not a plain log.
bool ConsoleIsTerminal();

// Writes Text on a line of its own after an empty one, past anything the
// console holds back: the last words of a break. Async-signal-safe.
void ConsoleBreakLine(const char* Text);

// Completes a partial last line of the plain log (exit hook).
void ConsoleFlush();

// Why some output could not be written (a full disk, a closed pipe), or
// nullptr when all of it was. The program goes on regardless, so that its
// work is done; the end of the run reports it.
const char* ConsoleFault();

// Keyboard for a terminal session: keys unbuffered, without echo and without
// input translation; Ctrl-C still raises the break signal. The previous
// settings are put back at exit and on a break.
void ConsoleKeysRaw();

// Puts the keyboard back as found; only async-signal-safe calls.
void ConsoleKeysRestore();

// true when a key can be read without waiting.
bool KeyWaiting();

// The next key code (0-255) without echo, or -1 when the input has ended.
int ReadKey();
