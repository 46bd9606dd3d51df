// SPDX-License-Identifier: MIT
// The traffic trace (--trace FILE): one line an event, plain text for grep
// and diff. Each line begins with the seconds since the port was opened
// (0.000 before) and the baud rate in force (0 before the port is open),
// then a mark:
//   > 44 00 0B ...   bytes to the device, in hex
//   < 06             bytes from the device
//   = erase          a stage (open, contact, speed, erase, file, block, close)
//   ~ wait ...       a wait for the device and how it ended
//   ! end ok         how the run ended
// Bytes that follow each other in one direction stay on one line, however
// they were read or written and whatever happened in between; the lines of
// the events in between follow that line. So the byte lines, taken out with
//   grep -oP '^ *[0-9.]+ +[0-9]+ \K[<>] .*'
// are the lines of kavsim's --wire-log for the same exchange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Creates (or empties) the trace file; false when it cannot.
bool TraceOpen(const std::string& Path);

// true while a trace is being written.
bool TraceOn();

// Bytes that crossed the line; Mark is '>' (to the device) or '<'.
void TraceBytes(char Mark, const uint8_t* Bytes, size_t Count);

// An event at this moment.
void TraceLine(char Mark, std::string_view Text);

// Writes the last line and closes the trace.
void TraceClose(std::string_view LastLine);

// The same from a break handler: what is held back, if it can be taken,
// then "! end interrupted" with the break's name and the stage.
// Async-signal-safe.
void TraceBreak(const char* Name, const char* Stage);
