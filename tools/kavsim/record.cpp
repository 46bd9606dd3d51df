// SPDX-License-Identifier: MIT
#include "record.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Keeps two optional output files, where a null handle means the file was not asked for and turns
// writes to it into no-ops. Write errors are not checked at each write but gathered when the files
// are closed.
std::FILE* hImage = nullptr;
std::FILE* hWireLog = nullptr;
T_DIRECTION LastDirection = T_DIRECTION::None;
std::string ImageName;
std::string WireLogName;

bool OpenRecord(const std::string& Path, std::FILE*& hFile, std::string& Name) {
  if (Path.empty()) {
    return true;
  }
  hFile = std::fopen(Path.c_str(), "wb");
  if (hFile == nullptr) {
    std::fprintf(stderr, "kavsim: cannot write %s: %s\n", Path.c_str(), std::strerror(errno));
    return false;
  }
  Name = Path;
  return true;
}

bool CloseRecord(std::FILE*& hFile, const std::string& Name) {
  if (hFile == nullptr) {
    return true;
  }
  // Read before fclose, which ends the stream; fclose itself can fail while flushing buffered
  // data.
  const bool bGood = std::ferror(hFile) == 0;
  const bool bClosed = std::fclose(hFile) == 0;
  hFile = nullptr;
  if (bGood && bClosed) {
    return true;
  }
  std::fprintf(stderr, "kavsim: writing %s failed\n", Name.c_str());
  return false;
}

}  // namespace

bool OpenRecords(const std::string& ImagePath, const std::string& WireLogPath) {
  return OpenRecord(ImagePath, hImage, ImageName) && OpenRecord(WireLogPath, hWireLog, WireLogName);
}

// Starts a new line when the direction changes: host 44, device 06, host 45 gives "> 44", "< 06",
// "> 45".
void LogWireByte(T_DIRECTION Direction, uint8_t Byte) {
  if (hWireLog == nullptr) {
    return;
  }
  if (Direction == LastDirection) {
    std::fprintf(hWireLog, " %02X", Byte);
    return;
  }
  if (LastDirection != T_DIRECTION::None) {
    std::fputc('\n', hWireLog);
  }
  std::fprintf(hWireLog, "%s %02X", Direction == T_DIRECTION::FromHost ? ">" : "<", Byte);
  LastDirection = Direction;
}

// Images are appended without a separator.
void SaveImage(const uint8_t* Image, size_t Size) {
  if (hImage != nullptr) {
    std::fwrite(Image, 1, Size, hImage);
  }
}

bool CloseRecords() {
  if (hWireLog != nullptr && LastDirection != T_DIRECTION::None) {
    std::fputc('\n', hWireLog);
  }
  // Stored first so that a failure here does not keep the wire log from being closed.
  const bool bImage = CloseRecord(hImage, ImageName);
  return CloseRecord(hWireLog, WireLogName) && bImage;
}
