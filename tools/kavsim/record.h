// SPDX-License-Identifier: MIT
// What the simulator keeps of a session: the wire log (every byte, in the
// order it crossed the line) and the block file of the images it accepted.
// Both are written as the session goes, so memory stays bounded however
// long the host talks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class T_DIRECTION { None, FromHost, FromDevice };

// Opens (and truncates) the files asked for; an empty path asks for none.
// Reports a failure on stderr.
bool OpenRecords(const std::string& ImagePath, const std::string& WireLogPath);

void LogWireByte(T_DIRECTION Direction, uint8_t Byte);

void SaveImage(const uint8_t* Image, size_t Size);

// Ends the last log line and closes both files; false (reported) when
// anything could not be written.
bool CloseRecords();
