#include "inputs.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "readers.h"

namespace {

using T_FILE = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

bool Blank(uint8_t Ch) { return Ch == ' ' || Ch == '\t' || Ch == '\r' || Ch == '\n'; }

}  // namespace

bool ReadWholeFile(const std::string& Path, std::vector<uint8_t>& Content, std::string& Fault) {
  const T_FILE hFile(std::fopen(Path.c_str(), "rb"), std::fclose);
  if (hFile == nullptr) {
    Fault = Path + ": can't open: " + std::strerror(errno);
    return false;
  }
  Content.clear();
  uint8_t Piece[1 << 16];
  size_t Got;
  while ((Got = std::fread(Piece, 1, sizeof Piece, hFile.get())) > 0) {
    if (Content.size() + Got > MaxInputSize) {
      Fault = Path + ": larger than " + std::to_string(MaxInputSize >> 20) + " MiB";
      return false;
    }
    Content.insert(Content.end(), Piece, Piece + Got);
  }
  if (std::ferror(hFile.get())) {
    Fault = Path + ": can't read: " + std::strerror(errno);
    return false;
  }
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
  bool bRead = false;
  switch (Image.Inputs[Input].Format) {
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
