// SPDX-License-Identifier: MIT
#include "fixture.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

// Builds firmware files and the frames expected from them, lays them out in temporary folders, and
// runs programs as child processes whose output and status the tests examine. The file builders
// depend on each other's layout: InfoData places the version record, CRCPos finds its checksum
// field again through the same RecordOffset, and Stamp fills it in once the content is complete.
// RunProgram forks, ExecChild prepares the child, and ReadUntilEnd and EndOfChild collect what it
// leaves. RunKorband adds what a run under Wine needs, so the same tests serve both ways of
// running.
uint32_t RecordOffset(uint32_t Adress) { return Adress == 0 || Adress == 0x00800000 ? 4 : 0; }

namespace {

// Needs four bytes from At on. The cast keeps a top byte of 0x80 or more from being shifted into
// the sign of an int.
uint32_t LE32(const Bytes& File, size_t At) {
  return File[At] | File[At + 1] << 8 | File[At + 2] << 16 | static_cast<uint32_t>(File[At + 3]) << 24;
}

void PutBE(Bytes& Out, uint32_t Value, int Count) {
  for (int i = Count - 1; i >= 0; --i) {
    Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
  }
}

void PutLE32(Bytes& Out, uint32_t Value) {
  for (int i = 0; i < 4; ++i) {
    Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
  }
}

}  // namespace

// The two zero bytes after v2 are the checksum field. They lie 10 bytes into the record, and 18
// with the block's 8-byte header, which is the position CRCPos counts on.
Bytes InfoData(uint32_t Adress, uint8_t v1, uint8_t v2, const std::string& Text, size_t Size, uint8_t Fill) {
  Bytes Data(RecordOffset(Adress) + 8, Fill);
  Data.push_back(v1);
  Data.push_back(v2);
  Data.push_back(0);
  Data.push_back(0);
  Data.insert(Data.end(), Text.begin(), Text.end());
  Data.push_back(0);
  // Size is a minimum: a long Text makes the block larger instead of being cut.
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

// Looks at the first block alone, which must hold an InfoData record: 18 for a block at
// 0x00200000, 22 for one at 0x00800000.
size_t CRCPos(const Bytes& File) { return RecordOffset(LE32(File, 0)) + 18; }

// The low 16 bits of the sum of all bytes. Leaving out the checksum's own two bytes gives the same
// result before and after Stamp.
uint16_t ExpectedCRC(const Bytes& File) {
  const size_t At = CRCPos(File);
  uint32_t Sum = 0;
  for (size_t i = 0; i < File.size(); ++i) {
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

// A frame is the length, the block with its header as it stands in the file, and the sum of those
// block bytes. Length and sum are big-endian, while the header inside stays little-endian. AA BB
// CC at 0x00012345 gives length 0000000B and sum 029D, 17 bytes in all.
std::vector<Bytes> BlockFrames(const Bytes& File) {
  std::vector<Bytes> Frames;
  for (size_t At = 0; At + 8 <= File.size();) {
    const uint32_t Size = LE32(File, At + 4);
    // Subtracting can't wrap, as the loop condition has ensured At + 8 bytes. A block cut short
    // ends the list, and the frames before it are kept.
    if (Size > File.size() - At - 8) {
      break;
    }
    const auto Image = File.begin() + static_cast<long>(At);
    const auto End = Image + static_cast<long>(8 + Size);
    uint16_t Sum = 0;
    std::for_each(Image, End, [&Sum](uint8_t Byte) { Sum = static_cast<uint16_t>(Sum + Byte); });
    Bytes Frame;
    PutBE(Frame, Size + 8, 4);
    Frame.insert(Frame.end(), Image, End);
    PutBE(Frame, Sum, 2);
    Frames.push_back(Frame);
    At += 8 + Size;
  }
  return Frames;
}

Bytes BootFile() {
  Bytes Boot = BlockFile({{0x00800000, InfoData(0x00800000, 0x02, 0x15, "boot")}, {0x00012345, {0xAA, 0xBB, 0xCC}}});
  Stamp(Boot);
  return Boot;
}

Bytes ParamFile() { return Firmware(0x00200000, 2, 64, "param"); }

FileSet SmallSet() { return {{"BOOT.BLK", BootFile()}, {"PARAM.BLK", ParamFile()}}; }

Bytes SetImage(const FileSet& Set) {
  Bytes All;
  for (const NamedFile& F : Set) {
    All.insert(All.end(), F.Content.begin(), F.Content.end());
  }
  return All;
}

// GoogleTest takes letters, digits and underscores in a test name, so "touching at the end, other
// file" becomes touchingAtTheEndOtherFile. Cases of one suite must still differ once punctuation
// is gone.
std::string CaseTestName(const std::string& Words) {
  std::string Name;
  bool bNewWord = false;
  for (const char Ch : Words) {
    if (std::isalnum(static_cast<unsigned char>(Ch))) {
      Name += bNewWord && !Name.empty() ? static_cast<char>(std::toupper(static_cast<unsigned char>(Ch))) : Ch;
      bNewWord = false;
    } else {
      bNewWord = Ch == ' ';
    }
  }
  return Name;
}

// Runs on real time, not on the fake clock. The condition is tested before the deadline, so it
// gets one try even with a timeout of 0.
bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  while (!Condition()) {
    if (std::chrono::steady_clock::now() >= Deadline) {
      return false;
    }
    usleep(2000);
  }
  return true;
}

Bytes Firmware(uint32_t Adress, size_t Blocks, size_t BlockSize, const std::string& Text) {
  std::vector<TestBlock> List{{Adress, InfoData(Adress, 1, 0, Text, BlockSize)}};
  // Counts from the first block's real size, which may exceed BlockSize, so the blocks follow each
  // other without gap or overlap: 64 bytes at 0x00200000 put the next one at 0x00200040.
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
  // mkdtemp replaces the X's in place, so Template holds the real name afterwards.
  if (mkdtemp(Template.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  Root = Template;
  // Readable and writable by the ordinary user of unprivileged runs.
  fs::permissions(Root, fs::perms::all);
}

TempDir::~TempDir() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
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

void WriteSet(const TempDir& Dir, const FileSet& Set) {
  std::string List;
  for (const NamedFile& F : Set) {
    Dir.Write(F.Name, F.Content);
    List += F.Name + "\r\n";
  }
  Dir.WriteText("fw.lst", List);
}

std::string WriteDosPathFile(const TempDir& Dir, const std::string& Folder, const std::string& Name,
                             const Bytes& Content) {
  // Outside Wine a backslash is an ordinary character, so the whole DOS path becomes the name of a
  // single file in Dir. Under Wine the folder is real and is reached through drive Z:, the root of
  // the file system.
  if (!KorbandUnderWine()) {
    const std::string Path = "C:\\" + Folder + "\\" + Name;
    Dir.Write(Path, Content);
    return Path;
  }
  fs::create_directories(Dir.Path(Folder));
  Dir.Write(Folder + "/" + Name, Content);
  std::string Path = "Z:" + Dir.Path(Folder + "/" + Name);
  std::replace(Path.begin(), Path.end(), '/', '\\');
  return Path;
}

std::vector<std::string> RunResult::Lines() const {
  std::vector<std::string> Result;
  std::istringstream In(Output);
  for (std::string Line; std::getline(In, Line);) {
    Result.push_back(Line);
  }
  return Result;
}

namespace {

// Signals as a program started from a shell meets them, whatever the test
// run itself was started with (a background job ignores Ctrl-C).
void DefaultSignals() {
  // Ignored signals and the signal mask survive execv, so both are reset here. SIGKILL and SIGSTOP
  // refuse the change, which does no harm.
  for (int Signal = 1; Signal < NSIG; ++Signal) {
    signal(Signal, SIG_DFL);
  }
  sigset_t None;
  sigemptyset(&None);
  sigprocmask(SIG_SETMASK, &None, nullptr);
}

constexpr fs::perms Reachable = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec;

// The programs copied for the ordinary user, in a folder of their own.
struct ProgramCopies {
  std::string Folder;
  pid_t Owner = 0;  // forked children leave the copies alone
  std::vector<std::pair<std::string, std::string>> Made;

  // A forked child that ends through exit runs this destructor too, and without the check of the
  // process it would delete the copies still in use by the parent.
  ~ProgramCopies() {
    if (!Folder.empty() && getpid() == Owner) {
      std::error_code Ignored;
      fs::remove_all(Folder, Ignored);
    }
  }

  std::string CopyOf(const std::string& Program) {
    for (const auto& [Original, Copy] : Made) {
      if (Original == Program) {
        return Copy;
      }
    }
    if (Folder.empty()) {
      std::string Template = (fs::temp_directory_path() / "korband-programs-XXXXXX").string();
      if (mkdtemp(Template.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
      }
      Folder = Template;
      Owner = getpid();
      fs::permissions(Folder, Reachable);
    }
    // The running number keeps programs of the same file name from different folders apart.
    const std::string Copy = Folder + "/" + std::to_string(Made.size()) + "-" + fs::path(Program).filename().string();
    fs::copy_file(Program, Copy);
    fs::permissions(Copy, Reachable);
    Made.emplace_back(Program, Copy);
    return Copy;
  }
};

}  // namespace

// A copy is needed just when root starts a program for the ordinary user, who may have no access
// to the original's folder. The copies last until the test process ends.
std::string RunnableBy(const std::string& Program, bool bUnprivileged) {
  if (!bUnprivileged || geteuid() != 0) {
    return Program;
  }
  static ProgramCopies Copies;
  return Copies.CopyOf(Program);
}

[[noreturn]] void ExecChild(const std::string& Program, const std::vector<std::string>& Words, const std::string& Dir,
                            bool bUnprivileged, int InFd, int OutFd, const ChildPrepare& Prepare) {
  // The descriptors made by dup2 stay open across execv, while the close-on-exec originals
  // disappear.
  dup2(InFd, STDIN_FILENO);
  dup2(OutFd, STDOUT_FILENO);
  dup2(OutFd, STDERR_FILENO);
  DefaultSignals();
  if (!Dir.empty() && chdir(Dir.c_str()) != 0) {
    _exit(126);
  }
  if (bUnprivileged && geteuid() == 0) {
    constexpr gid_t Nogroup = 65534;
    constexpr uid_t Nobody = 65534;
    // The group has to change first: once the user is no longer root, setgid would be refused.
    if (setgid(Nogroup) != 0 || setuid(Nobody) != 0) {
      _exit(126);
    }
  }
  // Runs with the final folder, user and signal settings, just before the program takes over.
  if (Prepare) {
    Prepare();
  }
  std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
  for (const std::string& Word : Words) {
    Argv.push_back(const_cast<char*>(Word.c_str()));
  }
  Argv.push_back(nullptr);
  execv(Program.c_str(), Argv.data());
  // Reached when execv fails. _exit leaves out the exit handlers and buffered output inherited
  // from the test process.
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

}  // namespace

// Output ends when the last holder of the pipe's write end closes it, which may be a process the
// child started. After a timeout the child is killed but not yet reaped; EndOfChild still has to
// follow.
std::string ReadUntilEnd(int Fd, pid_t Child, int TimeoutS) {
  std::string Output;
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TimeoutS);
  char Buffer[4096];
  for (;;) {
    const auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    if (Left.count() <= 0) {
      kill(Child, SIGKILL);
      Output += "\n[test: killed after timeout]\n";
      return Output;
    }
    pollfd Wait{Fd, POLLIN, 0};
    // A timeout or an interrupting signal leads back to the deadline check, which decides whether
    // to go on.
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

int EndOfChild(pid_t Child) {
  int Status = 0;
  waitpid(Child, &Status, 0);
  // Death by a signal is reported as a shell does it: SIGKILL, number 9, gives 137.
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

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
  // Done before the fork, so that the parent owns the copies and can use them again for later
  // runs.
  const std::string Runnable = RunnableBy(Program, Options.bUnprivileged);
  const pid_t Child = fork();
  if (Child == 0) {
    ExecChild(Runnable, Words, Options.Dir, Options.bUnprivileged, InFd, Pipe[1], Options.Prepare);
  }
  // While the parent held this end open, the read would never see the end of the output.
  close(Pipe[1]);
  close(InFd);
  RunResult Result;
  // Reading comes before waiting: a child with more output than the pipe holds would block, and
  // waitpid with it.
  Result.Output = ReadUntilEnd(Pipe[0], Child, Options.TimeoutS);
  close(Pipe[0]);
  Result.Status = EndOfChild(Child);
  return Result;
}

bool KorbandUnderWine() { return *KORBAND_RUNNER != '\0'; }

bool UnprivilegedRunsPossible() { return !KorbandUnderWine() || geteuid() != 0; }

std::string KorbandProgram() { return KorbandUnderWine() ? KORBAND_RUNNER : KORBAND_EXE; }

// Goes together with KorbandProgram: under Wine the runner is the program started, and the
// executable becomes its first word.
std::vector<std::string> KorbandWords(const std::vector<std::string>& Words) {
  std::vector<std::string> All;
  if (KorbandUnderWine()) {
    All.push_back(KORBAND_EXE);
  }
  All.insert(All.end(), Words.begin(), Words.end());
  return All;
}

std::string PlainLog(const std::string& Output) {
  if (!KorbandUnderWine()) {
    return Output;
  }
  std::string Lines;
  for (size_t i = 0; i < Output.size(); ++i) {
    // Drops a CR just in front of an LF; a lone CR stays, as it is part of what the program
    // printed.
    if (Output[i] == '\r' && i + 1 < Output.size() && Output[i + 1] == '\n') {
      continue;
    }
    if (Output[i] == '\n' && (i == 0 || Output[i - 1] != '\r')) {
      ADD_FAILURE() << "line end without CR at byte " << i << " of:\n" << Output;
    }
    Lines += Output[i];
  }
  return Lines;
}

RunResult RunKorband(const std::vector<std::string>& Words, const RunOptions& Options) {
  RunResult Result = RunProgram(KorbandProgram(), KorbandWords(Words), Options);
  Result.Output = PlainLog(Result.Output);
  return Result;
}

namespace {

// Wine's COM ports are the links in the prefix's dosdevices folder; these
// numbers are left to the tests.
constexpr int FirstTestCom = 10;
constexpr int LastTestCom = 250;

std::string WinePrefix() {
  const char* Prefix = std::getenv("WINEPREFIX");
  const char* Home = std::getenv("HOME");
  return Prefix != nullptr ? Prefix : std::string(Home != nullptr ? Home : "") + "/.wine";
}

}  // namespace

PortName::PortName(const std::string& Device) : Word(Device) {
  if (!KorbandUnderWine()) {
    return;
  }
  // Taking a free number is one symlink call, so tests running at the same
  // time never share a port.
  for (int Com = FirstTestCom; Com <= LastTestCom; ++Com) {
    const std::string Candidate = WinePrefix() + "/dosdevices/com" + std::to_string(Com);
    // Any failure moves on to the next number, not just a name already taken, so a missing
    // dosdevices folder shows up as no free port.
    if (symlink(Device.c_str(), Candidate.c_str()) == 0) {
      Link = Candidate;
      Word = "\\\\.\\COM" + std::to_string(Com);
      return;
    }
  }
  ADD_FAILURE() << "no free COM port in " << WinePrefix();
}

PortName::~PortName() {
  // Link is empty outside Wine and when no number was free, so nothing is removed that wasn't made
  // here.
  if (!Link.empty()) {
    unlink(Link.c_str());
  }
}

std::vector<std::string> BannerLines() {
  return {"", "KAV Firmware Download Utility V02.20 (korband project)",
          "------------------------------------------------------", ""};
}

std::vector<std::string> UsageLines() {
  return {"   Usage   : KORBAND.EXE <COM> <FILE> <SPEED>",
          "",
          "   COM     : COM1, COM2",
          "   FILE    : Configuration File",
          "   SPEED   : Force high downloadspeed (38400)",
          "",
          "   Example : KORBAND.EXE COM1 TESSLAR.CFG HIGH"};
}

std::vector<std::string> Concat(std::vector<std::string> First, const std::vector<std::string>& Then) {
  First.insert(First.end(), Then.begin(), Then.end());
  return First;
}

std::vector<std::string> AfterBanner(const RunResult& Result) {
  std::vector<std::string> Lines = Result.Lines();
  const std::vector<std::string> Banner = BannerLines();
  // The banner is removed only as a whole. If one line differs, all lines stay and the caller's
  // comparison shows them.
  if (Lines.size() >= Banner.size() && std::equal(Banner.begin(), Banner.end(), Lines.begin())) {
    Lines.erase(Lines.begin(), Lines.begin() + static_cast<long>(Banner.size()));
  }
  return Lines;
}
