/*
 * Builds firmware files in memory, keeps them in scratch directories and runs programs on them as
 * child processes, for the tests to compare what comes out. A firmware file is put together from
 * blocks and gets its checksum last, because the sum covers the headers and data of every block. A
 * run forks, reads standard output and standard error through one pipe until it closes or the time
 * is up, and only then collects the exit status.
 */
#include "fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Shared by InfoData, which lays the record out, and CRCPos, which finds it again; both must use
// the same shift.
uint32_t RecordOffset(uint32_t Adress) { return Adress == 0 || Adress == 0x00800000 ? 4 : 0; }

void PutLE32(Bytes& Out, uint32_t Value) {
  for (int i = 0; i < 4; ++i) {
    Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
  }
}

}  // namespace

// Size is a minimum: a long Text makes the block larger. With Adress 0x1000 and the text "esc" the
// record takes 8 + 4 + 3 + 1 = 16 bytes, and Fill pads it to Size.
Bytes InfoData(uint32_t Adress, uint8_t v1, uint8_t v2, const std::string& Text, size_t Size, uint8_t Fill) {
  Bytes Data(RecordOffset(Adress) + 8, Fill);
  Data.push_back(v1);
  Data.push_back(v2);
  // These two zero bytes hold the place of the checksum that Stamp writes later.
  Data.push_back(0);
  Data.push_back(0);
  Data.insert(Data.end(), Text.begin(), Text.end());
  Data.push_back(0);
  if (Data.size() < Size) {
    Data.resize(Size, Fill);
  }
  return Data;
}

Bytes Pattern(size_t Size, uint8_t Seed) {
  Bytes Data(Size);
  for (size_t i = 0; i < Size; ++i) {
    Data[i] = static_cast<uint8_t>(Seed + i * 7);
  }
  return Data;
}

Bytes BlockFile(const std::vector<TestBlock>& Blocks) {
  Bytes File;
  for (const TestBlock& Block : Blocks) {
    PutLE32(File, Block.Adress);
    PutLE32(File, static_cast<uint32_t>(Block.Data.size()));
    File.insert(File.end(), Block.Data.begin(), Block.Data.end());
  }
  return File;
}

// The first block's header takes 8 bytes, and in its data 8 fill bytes and two version bytes
// precede the checksum: 18 in all, or 22 for a file at address 0. File must start with a block
// made by InfoData.
size_t CRCPos(const Bytes& File) {
  const uint32_t Adress = File[0] | File[1] << 8 | File[2] << 16 | static_cast<uint32_t>(File[3]) << 24;
  return RecordOffset(Adress) + 18;
}

uint16_t ExpectedCRC(const Bytes& File) {
  const size_t At = CRCPos(File);
  uint32_t Sum = 0;
  for (size_t i = 0; i < File.size(); ++i) {
    // The checksum's own bytes are left out, so the result is the same before and after stamping.
    if (i != At && i != At + 1) {
      Sum += File[i];
    }
  }
  return static_cast<uint16_t>(Sum);
}

void Stamp(Bytes& File) {
  const uint16_t CRC = ExpectedCRC(File);
  File[CRCPos(File)] = static_cast<uint8_t>(CRC);
  File[CRCPos(File) + 1] = static_cast<uint8_t>(CRC >> 8);
}

Bytes Firmware(uint32_t Adress, size_t Blocks, size_t BlockSize, const std::string& Text) {
  std::vector<TestBlock> List{{Adress, InfoData(Adress, 1, 0, Text, BlockSize)}};
  // Taken from the real size, as a long Text can push the first block past BlockSize. Blocks of 64
  // bytes from 0x1000 follow at 0x1040, 0x1080 and so on.
  uint32_t Next = Adress + static_cast<uint32_t>(List[0].Data.size());
  for (size_t i = 1; i < Blocks; ++i) {
    List.push_back({Next, Pattern(BlockSize, static_cast<uint8_t>(i))});
    Next += static_cast<uint32_t>(BlockSize);
  }
  Bytes File = BlockFile(List);
  Stamp(File);
  return File;
}

TempDir::TempDir() {
  std::string Template = (fs::temp_directory_path() / "korband-test-XXXXXX").string();
  if (mkdtemp(Template.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  Root = Template;
  // Readable and writable by the ordinary user of unprivileged runs.
  fs::permissions(Root, fs::perms::all);
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure without throwing, which a destructor must not
  // do.
  std::error_code Ignored;
  fs::remove_all(Root, Ignored);
}

std::string TempDir::Path(const std::string& Name) const { return Root + "/" + Name; }

void TempDir::Write(const std::string& Name, const Bytes& Content) const {
  std::ofstream Out(Path(Name), std::ios::binary | std::ios::trunc);
  Out.write(reinterpret_cast<const char*>(Content.data()), static_cast<std::streamsize>(Content.size()));
}

void TempDir::WriteText(const std::string& Name, const std::string& Content) const {
  Write(Name, Bytes(Content.begin(), Content.end()));
}

Bytes TempDir::Read(const std::string& Name) const {
  std::ifstream In(Path(Name), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

std::vector<std::string> RunResult::Lines() const {
  std::vector<std::string> Result;
  std::istringstream In(Output);
  for (std::string Line; std::getline(In, Line);) {
    Result.push_back(Line);
  }
  return Result;
}

// Runs in the forked child and leaves through _exit, so the parent's exit handlers and buffered
// output are not run a second time. A relative Program is looked up from Dir, since the directory
// changes first.
[[noreturn]] void ExecChild(const std::string& Program, const std::vector<std::string>& Words, const std::string& Dir,
                            bool bUnprivileged, int InFd, int OutFd) {
  dup2(InFd, STDIN_FILENO);
  dup2(OutFd, STDOUT_FILENO);
  dup2(OutFd, STDERR_FILENO);
  if (!Dir.empty() && chdir(Dir.c_str()) != 0) {
    _exit(126);
  }
  if (bUnprivileged && geteuid() == 0) {
    constexpr gid_t Nogroup = 65534;
    constexpr uid_t Nobody = 65534;
    // The group goes first: once the user is changed, the right to change the group is gone.
    if (setgid(Nogroup) != 0 || setuid(Nobody) != 0) {
      _exit(126);
    }
  }
  std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
  for (const std::string& Word : Words) {
    Argv.push_back(const_cast<char*>(Word.c_str()));
  }
  Argv.push_back(nullptr);
  execv(Program.c_str(), Argv.data());
  _exit(127);
}

namespace {

int InputFd(const std::string& Input, const TempDir& Scratch) {
  if (Input.empty()) {
    return open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  Scratch.WriteText("stdin", Input);
  return open(Scratch.Path("stdin").c_str(), O_RDONLY | O_CLOEXEC);
}

std::string ReadUntilEnd(int Fd, pid_t Child, int TimeoutS) {
  std::string Output;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutS);
  char Buffer[4096];
  for (;;) {
    const auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    if (Left.count() <= 0) {
      kill(Child, SIGKILL);
      Output += "\n[test: killed after timeout]\n";
      return Output;
    }
    pollfd Wait{Fd, POLLIN, 0};
    // A timeout or an interrupting signal just loops; the fixed deadline above decides when to
    // give up.
    if (poll(&Wait, 1, static_cast<int>(Left.count())) <= 0) {
      continue;
    }
    const ssize_t Got = read(Fd, Buffer, sizeof Buffer);
    if (Got <= 0) {
      return Output;
    }
    Output.append(Buffer, static_cast<size_t>(Got));
  }
}

}  // namespace

RunOptions In(const std::string& Dir) {
  RunOptions Options;
  Options.Dir = Dir;
  return Options;
}

RunResult RunProgram(const std::string& Program, const std::vector<std::string>& Words, const RunOptions& Options) {
  TempDir Scratch;
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const int InFd = InputFd(Options.Input, Scratch);
  const pid_t Child = fork();
  if (Child == 0) {
    ExecChild(Program, Words, Options.Dir, Options.bUnprivileged, InFd, Pipe[1]);
  }
  // While the parent holds the writing end too, the read would never see the end of the output.
  close(Pipe[1]);
  close(InFd);
  RunResult Result;
  Result.Output = ReadUntilEnd(Pipe[0], Child, Options.TimeoutS);
  close(Pipe[0]);
  int Status = 0;
  waitpid(Child, &Status, 0);
  // A death by signal is told as the shell does: SIGKILL, 9, becomes 137.
  Result.Status = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
  return Result;
}

RunResult RunKorband(const std::vector<std::string>& Words, const RunOptions& Options) {
  return RunProgram(KORBAND_EXE, Words, Options);
}

std::vector<std::string> BannerLines() {
  return {"", "KAV Firmware Download Utility V02.20 (korband project)",
          "------------------------------------------------------", ""};
}

std::vector<std::string> AfterBanner(const RunResult& Result) {
  std::vector<std::string> Lines = Result.Lines();
  const std::vector<std::string> Banner = BannerLines();
  // The size is checked first because std::equal would read past the end of a shorter output.
  // Output without the whole banner comes back untouched.
  if (Lines.size() >= Banner.size() && std::equal(Banner.begin(), Banner.end(), Lines.begin())) {
    Lines.erase(Lines.begin(), Lines.begin() + static_cast<long>(Banner.size()));
  }
  return Lines;
}
