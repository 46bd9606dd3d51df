// SPDX-License-Identifier: MIT
#include "source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Hands out an input through a sliding buffer, in which the bytes from At up to End are read but
// not yet taken. NextLine takes them a line at a time and ReadRest gathers them all; both call
// Refill, which moves the remainder to the front and reads on behind it. Fault must be empty on
// entry, since an ordinary end and a failure are told apart by it.
constexpr size_t Piece = size_t{1} << 20;

bool Blank(char Ch) { return Ch == ' ' || Ch == '\t' || Ch == '\r'; }

uint64_t KnownLength(std::FILE* hFile) {
  // A pipe cannot seek; it gets length 0, which ReadRest takes as unknown.
  if (std::fseek(hFile, 0, SEEK_END) != 0) {
    std::clearerr(hFile);
    return 0;
  }
  const long Length = std::ftell(hFile);
  std::rewind(hFile);
  return Length > 0 ? static_cast<uint64_t>(Length) : 0;
}

// Reads on behind the bytes not yet taken (moved to the front, the buffer
// grown when they fill it); false at the end or, with Fault set, on a fault.
bool Refill(T_SOURCE& Source, std::string& Fault) {
  if (Source.hFile == nullptr) {
    return false;
  }
  std::memmove(Source.Buffer.data(), Source.Buffer.data() + Source.At, Source.End - Source.At);
  Source.End -= Source.At;
  Source.At = 0;
  // Without growing a full buffer, fread would be asked for 0 bytes and its 0 taken for the end of
  // the file.
  if (Source.End == Source.Buffer.size()) {
    Source.Buffer.resize(std::max(2 * Source.Buffer.size(), Piece));
  }
  const size_t Read =
      std::fread(Source.Buffer.data() + Source.End, 1, Source.Buffer.size() - Source.End, Source.hFile.get());
  Source.End += Read;
  Source.Total += Read;
  if (Source.Total > MaxInputSize) {
    Fault = Source.Path + ": larger than " + std::to_string(MaxInputSize >> 20) + " MiB";
    return false;
  }
  if (Read == 0) {
    if (std::ferror(Source.hFile.get())) {
      Fault = Source.Path + ": can't read: " + std::strerror(errno);
    }
    Source.hFile.reset();
    return false;
  }
  return true;
}

}  // namespace

bool OpenSource(const std::string& Path, T_SOURCE& Source, std::string& Fault) {
  Source.Path = Path;
  Source.hFile.reset(std::fopen(Path.c_str(), "rb"));
  if (Source.hFile == nullptr) {
    Fault = Path + ": can't open: " + std::strerror(errno);
    return false;
  }
  Source.Length = KnownLength(Source.hFile.get());
  Source.Buffer.resize(Piece);
  // The result is ignored because an empty file gives false too; only Fault marks a failure.
  Refill(Source, Fault);
  return Fault.empty();
}

void BytesSource(std::span<const uint8_t> Bytes, T_SOURCE& Source) {
  Source.Buffer.assign(Bytes.begin(), Bytes.end());
  Source.Length = Source.Total = Source.End = Bytes.size();
}

std::span<const uint8_t> Head(const T_SOURCE& Source) {
  return {Source.Buffer.data() + Source.At, Source.End - Source.At};
}

bool ReadRest(T_SOURCE& Source, std::string& Fault) {
  if (Source.Length > 0 && Source.Length < MaxInputSize) {
    // The extra byte lets the last read find the end without doubling the buffer: a 3 MiB file
    // fills all but one byte.
    Source.Buffer.resize(std::max<size_t>(Source.Buffer.size(), static_cast<size_t>(Source.Length) + 1));
  }
  while (Refill(Source, Fault)) {
  }
  return Fault.empty();
}

bool NextLine(T_SOURCE& Source, std::string_view& Line, std::string& Fault) {
  // Bytes once searched are not searched again, however long the line.
  size_t Searched = 0;
  const uint8_t* pEnd = nullptr;
  for (;;) {
    const size_t From = Source.At + Searched;
    if (From < Source.End) {
      pEnd = static_cast<const uint8_t*>(std::memchr(Source.Buffer.data() + From, '\n', Source.End - From));
    }
    // Counted from At, so it still holds after Refill has moved the bytes to the front.
    Searched = Source.End - Source.At;
    if (pEnd != nullptr || !Refill(Source, Fault)) {
      break;
    }
  }
  if (!Fault.empty() || Source.At == Source.End) {
    return false;
  }
  const size_t Stop = pEnd != nullptr ? static_cast<size_t>(pEnd - Source.Buffer.data()) : Source.End;
  // Line points into Buffer, so it is valid only until the next Refill.
  Line = {reinterpret_cast<const char*>(Source.Buffer.data() + Source.At), Stop - Source.At};
  while (!Line.empty() && Blank(Line.back())) {
    Line.remove_suffix(1);
  }
  // A last line without a line feed leaves At equal to End, so the next call returns false.
  Source.At = pEnd != nullptr ? Stop + 1 : Stop;
  ++Source.Number;
  return true;
}
