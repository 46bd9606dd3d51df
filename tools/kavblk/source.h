// SPDX-License-Identifier: MIT
// An input's bytes as its reader takes them: a text line by line, read in
// pieces so that a large HEX file is never held whole, or the whole content
// for the formats that need it (ELF, raw binary, block files).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Inputs larger than this are refused: a device's image is far smaller, and
// a file that never ends (a device such as /dev/zero) must not fill memory.
constexpr uint64_t MaxInputSize = uint64_t{256} << 20;

struct T_SOURCE {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> hFile{nullptr, std::fclose};  // empty once read to its end
  std::string Path;
  uint64_t Length = 0;  // the file's length where it has one (a pipe has none)
  uint64_t Total = 0;   // bytes read
  std::vector<uint8_t> Buffer;
  size_t At = 0;        // the first byte not yet taken
  size_t End = 0;       // one past the last byte read
  uint32_t Number = 0;  // lines taken
};

// Opens the file and reads its first piece, from which its format shows.
bool OpenSource(const std::string& Path, T_SOURCE& Source, std::string& Fault);

// Bytes held in memory, as a source.
void BytesSource(std::span<const uint8_t> Bytes, T_SOURCE& Source);

// The bytes read and not yet taken: after OpenSource the file's beginning,
// after ReadRest its whole content.
std::span<const uint8_t> Head(const T_SOURCE& Source);

// Reads the rest of the file.
bool ReadRest(T_SOURCE& Source, std::string& Fault);

// The next line, without its end (LF, CR LF) and trailing blanks, and counts
// it; false at the end, or with Fault set when the file cannot be read on.
bool NextLine(T_SOURCE& Source, std::string_view& Line, std::string& Fault);
