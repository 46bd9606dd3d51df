// SPDX-License-Identifier: MIT
// The link to the device: the only way the download and the monitor reach
// the serial driver. Waits are bounded; anything but an acknowledgement in
// time ends the run.
#pragma once

#include <cstdint>
#include <string_view>

#include "korband/blockfile.h"

constexpr uint8_t ACK = 0x06;

// Time limits of WaitForChar, in units of 20 ticks of 1/18.2 s.
constexpr int16_t AckTimeOut = 15;   // about 16.5 s
constexpr int16_t SpeedTimeOut = 2;  // about 2.2 s

// The port number that stands for the device at Path.
int16_t NamePortDevice(std::string_view Path);

// Opens the port at 9600 baud, 8 data bits, 1 stop bit, no parity, and
// drains it.
void InitPort(int16_t Port);

// The same line at 38400 baud.
void SetHighSpeed(int16_t Port);

// The next byte received (0-255), or -1 at once when none is there.
int16_t ReadByte(int16_t Port);

// Reads and drops bytes until none is left.
void DrainPort(int16_t Port);

void WriteStr(int16_t Port, const uint8_t* Str, int16_t Size);
void WriteByte(int16_t Port, uint8_t Byte);

// The first byte to arrive within TimeOut units, or -1. Once the wait has
// lasted a tenth of a second, a spinner turns in the two columns at the
// cursor; it is erased at the end (and the columns cleared on a timeout).
int16_t WaitForChar(int16_t Port, int16_t TimeOut);

// Returns when an ACK arrives within AckTimeOut units; otherwise reports
// "TIMEOUT" or "BAD CHAR" and ends the run with status 254.
void WaitForACK(int16_t Port);

// Waits without limit until the port has a byte or the keyboard a key.
void WaitForPortOrKey(int16_t Port);

// Waits at most TimeoutMs for a byte; true when one can be read.
bool WaitForPort(int16_t Port, int32_t TimeoutMs);

// Sends one block in its frame: D, ACK, the big-endian length, the block's
// image as in the file, the big-endian block checksum, ACK, ACK. Returns 0.
int16_t SendBlk(int16_t Port, const T_BLK* pBlk);
