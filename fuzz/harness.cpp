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

#include "../tests/fixture.h"
#include "korband/frontend.h"
#include "lifecycle_fuzz.h"
#include "platform/console.h"
#include "rs232/rs232.h"

namespace {

constexpr uint32_t MaxBlkSize = 1024;
constexpr size_t HeaderSize = 8;
constexpr uint64_t TopOfMemory = uint64_t{1} << 32;

std::string Sandbox;

// The program's output: /dev/null, or a pseudo-terminal whose screen the
// harness throws away after each run.
int hNull = -1;
int hScreen = -1;
int hTerminal = -1;

// Every stream the program opens during a run: the program leaves some open
// when a fault ends the run, as the end of the process closes them.
bool bInRun = false;
std::vector<std::FILE*> Open;

void LeaveSandbox() {
  std::error_code Ignored;
  std::filesystem::remove_all(Sandbox, Ignored);
}

uint32_t LE32(const T_BYTES& File, size_t At) {
  return File[At] | File[At + 1] << 8 | File[At + 2] << 16 | static_cast<uint32_t>(File[At + 3]) << 24;
}

void PutBE(T_BYTES& Out, uint32_t Value, int Bytes) {
  for (int i = Bytes - 1; i >= 0; --i) {
    Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
  }
}

// The place of the stored checksum: 4 bytes further in for the two load
// addresses whose images begin with a jump vector.
size_t CRCAt(const T_BYTES& File) {
  const uint32_t Adress = LE32(File, 0);
  return (Adress == 0 || Adress == 0x00800000 ? 4 : 0) + HeaderSize + 10;
}

uint16_t SumWithoutStamp(const T_BYTES& File, size_t At) {
  uint32_t Sum = 0;
  for (size_t i = 0; i < File.size(); ++i) {
    Sum += i == At || i == At + 1 ? 0 : File[i];
  }
  return static_cast<uint16_t>(Sum);
}

// The first block has room for the information record up to its text.
bool HasRecord(const T_BYTES& File) {
  return File.size() >= HeaderSize && LE32(File, 4) >= CRCAt(File) - HeaderSize + 2 && File.size() >= CRCAt(File) + 2;
}

// Memory ends at 0xFFFFFFFF: no block's data runs past it.
bool EachBlock(const T_BYTES& File, T_BYTES* pFrames) {
  size_t At = 0;
  while (At < File.size()) {
    if (File.size() - At < HeaderSize) {
      return false;
    }
    const uint32_t Size = LE32(File, At + 4);
    if (Size > MaxBlkSize || Size > File.size() - At - HeaderSize || uint64_t{LE32(File, At)} + Size > TopOfMemory) {
      return false;
    }
    if (pFrames != nullptr) {
      const auto Image = File.begin() + static_cast<long>(At);
      const auto End = Image + static_cast<long>(HeaderSize + Size);
      uint32_t Sum = 0;
      std::for_each(Image, End, [&Sum](uint8_t Byte) { Sum += Byte; });
      pFrames->push_back(0x44);
      PutBE(*pFrames, static_cast<uint32_t>(HeaderSize + Size), 4);
      pFrames->insert(pFrames->end(), Image, End);
      PutBE(*pFrames, static_cast<uint16_t>(Sum), 2);
    }
    At += HeaderSize + Size;
  }
  return true;
}

}  // namespace

extern "C" std::FILE* __real_fopen(const char* Path, const char* Mode);
extern "C" int __real_fclose(std::FILE* h);

extern "C" std::FILE* __wrap_fopen(const char* Path, const char* Mode) {
  std::FILE* h = __real_fopen(Path, Mode);
  if (bInRun && h != nullptr) {
    Open.push_back(h);
  }
  return h;
}

extern "C" std::FILE* __real_fdopen(int Fd, const char* Mode);

extern "C" std::FILE* __wrap_fdopen(int Fd, const char* Mode) {
  std::FILE* h = __real_fdopen(Fd, Mode);
  if (bInRun && h != nullptr) {
    Open.push_back(h);
  }
  return h;
}

extern "C" int __wrap_fclose(std::FILE* h) {
  Open.erase(std::remove(Open.begin(), Open.end(), h), Open.end());
  return __real_fclose(h);
}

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
  hNull = open("/dev/null", O_WRONLY);
  hScreen = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (hNull < 0 || hScreen < 0 || grantpt(hScreen) != 0 || unlockpt(hScreen) != 0) {
    Fault("cannot make the program's output");
  }
  // Non-blocking: a screen that fills up drops output instead of stopping the run.
  hTerminal = open(ptsname(hScreen), O_WRONLY | O_NOCTTY | O_NONBLOCK);
  if (hTerminal < 0) {
    Fault("cannot open the program's terminal");
  }
  ShowOnTerminal(false);
}

void ShowOnTerminal(bool bTerminal) {
  dup2(bTerminal ? hTerminal : hNull, STDOUT_FILENO);
  ConsoleInit();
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
  utimensat(AT_FDCWD, InSandbox(Name).c_str(), Times, 0);
}

bool Unwritten(const std::string& Name) {
  struct stat Info {};
  return stat(InSandbox(Name).c_str(), &Info) == 0 && Info.st_mtim.tv_sec == LongPast.tv_sec &&
         Info.st_mtim.tv_nsec == LongPast.tv_nsec;
}

int RunKorband(const std::vector<std::string>& Words) {
  std::vector<std::string> Args = {"korband"};
  Args.insert(Args.end(), Words.begin(), Words.end());
  std::vector<char*> Argv;
  for (std::string& Arg : Args) {
    Argv.push_back(Arg.data());
  }
  Argv.push_back(nullptr);
  InitBackUpStruc();
  bInRun = true;
  int Status = -1;
  try {
    RunCommandLine(static_cast<int>(Args.size()), Argv.data());
    EndProcess(EXIT_DONE);
  } catch (const T_RUN_END& End) {
    Status = End.Status;
  }
  bInRun = false;
  while (!Open.empty()) {
    __wrap_fclose(Open.back());
  }
  char Screen[4096];
  while (read(hScreen, Screen, sizeof Screen) > 0) {
  }
  return Status;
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
    const size_t At = CRCAt(File);
    if (SumWithoutStamp(File, At) != (File[At] | File[At + 1] << 8)) {
      return false;
    }
    EachBlock(File, &Out);
  }
  Out.push_back(0x1B);
  return true;
}

bool ReadableBlocks(const T_BYTES& File) { return EachBlock(File, nullptr); }

bool Stamped(const T_BYTES& File, T_BYTES& Out) {
  if (!HasRecord(File)) {
    return false;
  }
  const size_t At = CRCAt(File);
  const uint16_t Sum = SumWithoutStamp(File, At);
  Out = File;
  Out[At] = static_cast<uint8_t>(Sum);
  Out[At + 1] = static_cast<uint8_t>(Sum >> 8);
  return true;
}

T_BYTES BootFile() {
  Bytes Boot = BlockFile({{0x00800000, InfoData(0x00800000, 0x02, 0x15, "boot")}, {0x00012345, {0xAA, 0xBB, 0xCC}}});
  Stamp(Boot);
  return Boot;
}

T_BYTES ParamFile() { return Firmware(0x00200000, 2, 64, "param"); }

void Fault(const char* What) {
  std::fprintf(stderr, "fuzz: %s\n", What);
  std::abort();
}
