// SPDX-License-Identifier: MIT
// The plain log the console writes when its output is not a terminal (a
// file, a pipe, a CI log): each line as a terminal would finally show it,
// trailing blanks dropped, no escape sequences of any kind (ESC [ ... m,
// ESC ] ... BEL, ESC P ... ESC \, ESC ( B, ...). The log tracks its own
// cursor; moving it back can only overwrite the current line, never lines
// already written. Shared by every platform's console; only the line end
// differs.
#pragma once

#include <string>
#include <string_view>

// The text that ends each finished line ("\n" by default).
void LogLineEnd(std::string_view LineEnd);

// Takes console text; finished lines are appended to Out.
void LogText(std::string_view Text, std::string& Out);

// Takes bytes received from a device: they go out as they come, so that
// neither time nor memory is spent on a line that never ends. Each CR, LF,
// CR LF or LF CR ends a line, so text a CR would have overwritten is kept;
// only blanks that may still turn out to be trailing are held back.
void LogStream(std::string_view Bytes, std::string& Out);

// Moves the log's cursor; rows ahead end the lines between.
void LogMoveCursor(int Column, int Row, std::string& Out);

// Ends a partial current line (before a cleared screen and at exit).
void LogEndPartialLine(std::string& Out);

// Ends a partial line and starts again in the top left corner.
void LogClearScreen(std::string& Out);

int LogColumn();
int LogRow();
