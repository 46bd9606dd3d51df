// SPDX-License-Identifier: MIT
// Test fixtures: block files and list files built in a temporary folder,
// and runs of the korband program with its output and status.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct TestBlock {
  uint32_t Adress;
  Bytes Data;
};

// Data of a first block carrying an information record: version v1.v2, a
// zero checksum and Text with its 0 byte, at the record place for Adress,
// padded with Fill up to Size bytes (at least the record itself).
Bytes InfoData(uint32_t Adress, uint8_t v1, uint8_t v2, const std::string& Text, size_t Size = 0, uint8_t Fill = 0x5A);

// Size bytes counting up from Seed.
Bytes Pattern(size_t Size, uint8_t Seed = 0);

// The bytes of a block file made of the blocks, in order.
Bytes BlockFile(const std::vector<TestBlock>& Blocks);

// Where the information record lies in the first block's data: 4 bytes
// further in at the two load addresses whose images begin with a jump
// vector.
uint32_t RecordOffset(uint32_t Adress);

// The file checksum as korband stamps it: the sum of all bytes with the two
// stored bytes counted as 0, stored little-endian at Offset + 18.
uint16_t ExpectedCRC(const Bytes& File);
void Stamp(Bytes& File);
size_t CRCPos(const Bytes& File);

// The frame the download sends for each block of the file, after its D and
// ACK: the length (4 bytes, big-endian), the block as it stands in the file,
// its 16-bit byte sum (2 bytes, big-endian). Ends at a block cut short.
std::vector<Bytes> BlockFrames(const Bytes& File);

// The file set of the download tests: a boot file whose second block is a
// small one at an odd address, and a parameter file.
Bytes BootFile();
Bytes ParamFile();

// A block file named as a list names it, and a set of them.
struct NamedFile {
  std::string Name;
  Bytes Content;
};
using FileSet = std::vector<NamedFile>;

// BOOT.BLK and PARAM.BLK.
FileSet SmallSet();

// Every byte of the set's files, in the list's order: the image a device
// that loaded them all holds.
Bytes SetImage(const FileSet& Set);

// A file set of one firmware image: a stamped file with a record and
// further blocks of BlockSize data bytes following the first.
Bytes Firmware(uint32_t Adress, size_t Blocks, size_t BlockSize, const std::string& Text);

// A case's name as a test's name: its letters and digits, each word after
// the first begun with a capital ("bad checksum" gives "badChecksum").
std::string CaseTestName(const std::string& Words);

// Looks at Condition every few milliseconds until it holds (true) or
// TimeoutMs has passed (false): a wait for what another side does, as
// long as it takes on a loaded machine and no longer.
bool WaitUntil(const std::function<bool()>& Condition, int TimeoutMs = 10000);

// A fresh folder, removed with everything in it at the end of the test.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path(const std::string& Name) const;
  void Write(const std::string& Name, const Bytes& Content) const;
  void WriteText(const std::string& Name, const std::string& Content) const;
  Bytes Read(const std::string& Name) const;

  std::string Root;
};

// Writes the set's files into Dir and the list fw.lst naming them.
void WriteSet(const TempDir& Dir, const FileSet& Set);

// Writes a file that the program under test opens through a path with a
// drive letter and backslashes, and returns that path: on Linux the whole
// path is one file name in Dir ("C:\\IMG\\noext"); korband.exe under wine
// reaches Dir/Folder/Name through drive Z:, which wine maps to "/".
std::string WriteDosPathFile(const TempDir& Dir, const std::string& Folder, const std::string& Name,
                             const Bytes& Content);

struct RunResult {
  int Status = -1;     // exit status, or 128 + signal
  std::string Output;  // standard output and error, as written
  std::vector<std::string> Lines() const;
};

// Runs in the child just before the program starts, to change what it
// starts with (a standard descriptor, a signal, a limit); only
// async-signal-safe calls.
using ChildPrepare = std::function<void()>;

struct RunOptions {
  std::string Dir;             // working folder
  std::string Input;           // standard input; /dev/null when empty
  bool bUnprivileged = false;  // run as an ordinary user (when run as root)
  int TimeoutS = 60;
  ChildPrepare Prepare;
};

// Options for a run in Dir.
RunOptions In(const std::string& Dir);

// In a forked child: standard input from InFd, output and errors to OutFd,
// every signal at its default action and none blocked, the working folder
// and (when bUnprivileged and root) the user changed, Prepare run, then the
// program run with the words.
[[noreturn]] void ExecChild(const std::string& Program, const std::vector<std::string>& Words, const std::string& Dir,
                            bool bUnprivileged, int InFd, int OutFd, const ChildPrepare& Prepare);

// The program to run: Program itself, or, for a run as an ordinary user
// made by root, a copy that user can reach, since the build folder may lie
// in a private home folder. Each program is copied once per test process;
// the copies go at its end.
std::string RunnableBy(const std::string& Program, bool bUnprivileged);

// A child's output on Fd until the child and every holder of the other end
// have closed it; after TimeoutS the child is killed and a note added.
std::string ReadUntilEnd(int Fd, pid_t Child, int TimeoutS);

// Waits for the child's end: its exit status, or 128 + the signal that
// ended it.
int EndOfChild(pid_t Child);

// Runs a program with the words; output goes to a pipe (not a terminal).
RunResult RunProgram(const std::string& Program, const std::vector<std::string>& Words, const RunOptions& Options);

// Runs the korband program under test: the Linux program built beside the
// tests, or korband.exe under wine (its output read through PlainLog).
RunResult RunKorband(const std::vector<std::string>& Words, const RunOptions& Options);

// true when the program under test is korband.exe run by wine.
bool KorbandUnderWine();

// The program that runs korband with Words, and the words it is given: the
// Linux program, or wine with the path of korband.exe in front.
std::string KorbandProgram();
std::vector<std::string> KorbandWords(const std::vector<std::string>& Words);

// korband's output to a pipe or a file as the Linux program writes it: from
// korband.exe every line must end in CR LF, read as "\n".
std::string PlainLog(const std::string& Output);

// The port word that names the serial device at Device: Device itself, or
// under wine a COM port of the wine prefix linked to it ("\\.\COM12"),
// unlinked at the end of the test.
struct PortName {
  explicit PortName(const std::string& Device);
  ~PortName();
  PortName(const PortName&) = delete;
  PortName& operator=(const PortName&) = delete;

  std::string Word;
  std::string Link;  // the dosdevices link under wine
};

// false when runs as an ordinary user cannot be made: as root the fixture
// becomes nobody for them, and wine refuses a prefix nobody does not own
// (the wine suite is then run as an ordinary user).
bool UnprivilegedRunsPossible();

// The banner lines every run begins with.
std::vector<std::string> BannerLines();

// Lines after the banner.
std::vector<std::string> AfterBanner(const RunResult& Result);

// The usage text's lines.
std::vector<std::string> UsageLines();

// The lines of First, then those of Then.
std::vector<std::string> Concat(std::vector<std::string> First, const std::vector<std::string>& Then);
