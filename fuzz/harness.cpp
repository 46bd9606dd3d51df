// SPDX-License-Identifier: MIT
#include "harness.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fixture.h"

namespace {

// Gives the fuzz targets a temporary folder with file access inside it, and a model of the block
// format to hold the program against. MakeSandbox has to run first, because InSandbox builds paths
// from the folder name it sets. The model works on plain bytes: ReadableBlocks walks the chain of
// headers, HasRecord asks whether the checksum has room, and DownloadBytes joins both with the
// fixture's frames to predict what a device receives.
constexpr uint32_t MaxBlkSize = 1024;
constexpr size_t HeaderSize = 8;
constexpr uint64_t TopOfMemory = uint64_t{1} << 32;

std::string Sandbox;

// Runs as an exit handler, so it takes the error code form of remove_all, which reports a failed
// removal without throwing.
void LeaveSandbox() {
  std::error_code Ignored;
  std::filesystem::remove_all(Sandbox, Ignored);
}

// Low byte first: 00 00 80 00 gives 0x00800000. The top byte is made unsigned before its shift,
// since 0x80 and above would reach the sign bit of an int. The caller ensures that four bytes are
// there.
uint32_t LE32(const T_BYTES& File, size_t At) {
  return File[At] | File[At + 1] << 8 | File[At + 2] << 16 | static_cast<uint32_t>(File[At + 3]) << 24;
}

// The first block has room for the information record up to its text.
bool HasRecord(const T_BYTES& File) {
  // CRCPos counts from the start of the file but the block's length counts data only, hence the 8
  // taken off; the 2 is the checksum itself. The file's size is tested as well because a header
  // can claim more than follows.
  return File.size() >= HeaderSize && LE32(File, 4) >= CRCPos(File) - HeaderSize + 2 && File.size() >= CRCPos(File) + 2;
}

}  // namespace

void MakeSandbox() {
  std::string Template = (std::filesystem::temp_directory_path() / "korband-fuzz-XXXXXX").string();
  if (mkdtemp(Template.data()) == nullptr) {
    Fault("cannot make a folder for the files");
  }
  Sandbox = Template;
  // The lists name files by full path, in lines of at most 79 characters.
  if (InSandbox("PARAM.BLK").size() > 79) {
    Fault("the temporary folder's path is too long for a list line");
  }
  std::atexit(LeaveSandbox);
  ShowOn(SHOWN_NOWHERE);
}

std::string InSandbox(const std::string& Name) { return Sandbox + "/" + Name; }

void WriteFile(const std::string& Name, const T_BYTES& Content) {
  std::ofstream(InSandbox(Name), std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(Content.data()), static_cast<std::streamsize>(Content.size()));
}

void WriteList(const std::string& Name, const std::vector<std::string>& Files) {
  std::string Text;
  for (const std::string& File : Files) {
    Text += InSandbox(File) + "\r\n";
  }
  WriteFile(Name, T_BYTES(Text.begin(), Text.end()));
}

T_BYTES ReadFile(const std::string& Name) {
  std::ifstream In(InSandbox(Name), std::ios::binary);
  return T_BYTES(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

namespace {
constexpr timespec LongPast = {1000000000, 0};
}  // namespace

void MarkUnwritten(const std::string& Name) {
  const timespec Times[2] = {LongPast, LongPast};
  // Both times are set, but Unwritten compares only the modification time, which reading leaves
  // alone.
  utimensat(AT_FDCWD, InSandbox(Name).c_str(), Times, 0);
}

bool Unwritten(const std::string& Name) {
  struct stat Info {};
  return stat(InSandbox(Name).c_str(), &Info) == 0 && Info.st_mtim.tv_sec == LongPast.tv_sec &&
         Info.st_mtim.tv_nsec == LongPast.tv_nsec;
}

bool DownloadBytes(const std::vector<T_BYTES>& Files, bool bHigh, T_BYTES& Out) {
  Out = {0x44};
  if (bHigh) {
    Out.push_back(0x46);
  }
  Out.push_back(0x45);
  if (Files.empty()) {
    return false;
  }
  for (const T_BYTES& File : Files) {
    if (!HasRecord(File) || !ReadableBlocks(File)) {
      return false;
    }
    const size_t At = CRCPos(File);
    // The stored checksum has its low byte first: 34 12 stands for 0x1234.
    if (ExpectedCRC(File) != (File[At] | File[At + 1] << 8)) {
      return false;
    }
    // Every frame has its own 0x44 before it, while the closing 0x1B comes once, after the last
    // file.
    for (const T_BYTES& Frame : BlockFrames(File)) {
      Out.push_back(0x44);
      Out.insert(Out.end(), Frame.begin(), Frame.end());
    }
  }
  Out.push_back(0x1B);
  return true;
}

// Memory ends at 0xFFFFFFFF: no block's data runs past it.
bool ReadableBlocks(const T_BYTES& File) {
  size_t At = 0;
  while (At < File.size()) {
    if (File.size() - At < HeaderSize) {
      return false;
    }
    const uint32_t Size = LE32(File, At + 4);
    // The remaining length is compared by subtraction, which cannot wrap after the header test
    // above. A block of 16 bytes at 0xFFFFFFF0 ends exactly at the top and passes; 17 bytes there
    // fail.
    if (Size > MaxBlkSize || Size > File.size() - At - HeaderSize || uint64_t{LE32(File, At)} + Size > TopOfMemory) {
      return false;
    }
    At += HeaderSize + Size;
  }
  return true;
}

bool Stamped(const T_BYTES& File, T_BYTES& Out) {
  if (!HasRecord(File)) {
    return false;
  }
  Out = File;
  Stamp(Out);
  return true;
}

void Fault(const char* What) {
  std::fprintf(stderr, "fuzz: %s\n", What);
  std::abort();
}
