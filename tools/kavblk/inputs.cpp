#include "inputs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "readers.h"

namespace {

using T_FILE = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

bool Blank(uint8_t Ch) { return Ch == ' ' || Ch == '\t' || Ch == '\r' || Ch == '\n'; }

// The file's length where it has one (a pipe has none): read in one piece.
size_t KnownLength(std::FILE* hFile) {
  if (std::fseek(hFile, 0, SEEK_END) != 0) {
    std::clearerr(hFile);
    return 0;
  }
  const long Length = std::ftell(hFile);
  std::rewind(hFile);
  return Length > 0 ? static_cast<size_t>(std::min<uint64_t>(Length, MaxInputSize)) : 0;
}

}  // namespace

bool ReadWholeFile(const std::string& Path, std::vector<uint8_t>& Content, std::string& Fault) {
  const T_FILE hFile(std::fopen(Path.c_str(), "rb"), std::fclose);
  if (hFile == nullptr) {
    Fault = Path + ": can't open: " + std::strerror(errno);
    return false;
  }
  // One byte more than the length, so that the end shows without a resize.
  Content.resize(KnownLength(hFile.get()) + 1);
  size_t Got = 0;
  for (;;) {
    if (Got == Content.size()) {
      if (Got > MaxInputSize) {
        Fault = Path + ": larger than " + std::to_string(MaxInputSize >> 20) + " MiB";
        return false;
      }
      Content.resize(std::max<size_t>(2 * Got, 1 << 16));
    }
    const size_t Read = std::fread(Content.data() + Got, 1, Content.size() - Got, hFile.get());
    if (Read == 0) {
      break;
    }
    Got += Read;
  }
  if (std::ferror(hFile.get())) {
    Fault = Path + ": can't read: " + std::strerror(errno);
    return false;
  }
  Content.resize(Got);
  return true;
}

T_FORMAT RecogniseFormat(std::span<const uint8_t> Content) {
  if (Content.size() >= 4 && std::memcmp(Content.data(), "\x7F" "ELF", 4) == 0) {
    return T_FORMAT::Elf;
  }
  size_t i = 0;
  while (i < Content.size() && Blank(Content[i])) {
    ++i;
  }
  if (i < Content.size() && Content[i] == ':') {
    return T_FORMAT::IHex;
  }
  if (i + 1 < Content.size() && Content[i] == 'S' && Content[i + 1] >= '0' && Content[i + 1] <= '9') {
    return T_FORMAT::SRec;
  }
  return T_FORMAT::Binary;
}

bool ReadInput(std::span<const uint8_t> Content, uint32_t Input, uint32_t Base, T_IMAGE& Image, std::string& Fault) {
  const size_t Before = Image.Chunks.size();
  // Text takes two digits a byte; the other formats hold their bytes as they are.
  const T_FORMAT Format = Image.Inputs[Input].Format;
  const bool bText = Format == T_FORMAT::IHex || Format == T_FORMAT::SRec;
  Image.Pool.reserve(Image.Pool.size() + (bText ? Content.size() / 2 : Content.size()));
  if (bText) {
    // A record a line: the chunks are made without a copy as they grow.
    Image.Chunks.reserve(Image.Chunks.size() + std::count(Content.begin(), Content.end(), '\n') + 1);
  }
  bool bRead = false;
  switch (Format) {
    case T_FORMAT::IHex:
      bRead = ReadIHex(Content, Input, Image, Fault);
      break;
    case T_FORMAT::SRec:
      bRead = ReadSRec(Content, Input, Image, Fault);
      break;
    case T_FORMAT::Elf:
      bRead = ReadElf(Content, Input, Image, Fault);
      break;
    case T_FORMAT::Binary:
      bRead = ReadBinary(Content, Input, Base, Image, Fault);
      break;
    case T_FORMAT::Blk:
      bRead = ReadBlkFile(Content, Input, Image, Fault);
      break;
  }
  if (bRead && Image.Chunks.size() == Before) {
    Fault = Image.Inputs[Input].Name + ": no data in it";
    return false;
  }
  return bRead;
}
