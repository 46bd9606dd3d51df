// SPDX-License-Identifier: MIT
// The download end to end: korband against the device simulator on a
// pseudo-terminal, with the exchange read back from the simulator's wire log
// and the image it received.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <chrono>
#include <cstdio>

#include <atomic>
#include <functional>
#include <thread>

#include "terminal.h"

namespace {

using Lines = std::vector<std::string>;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string Hex(const Bytes& Data) {
  std::string Text;
  for (const uint8_t Byte : Data) {
    char Two[4];
    std::snprintf(Two, sizeof Two, "%s%02X", Text.empty() ? "" : " ", Byte);
    Text += Two;
  }
  return Text;
}

// The wire log lines of every block frame of the files, as the device must
// see them: D, ACK, big-endian length, image, big-endian sum, ACK ACK.
Lines Frames(const FileSet& Set) {
  Lines Wire;
  for (const NamedFile& F : Set) {
    for (const Bytes& Frame : BlockFrames(F.Content)) {
      Wire.insert(Wire.end(), {"> 44", "< 06", "> " + Hex(Frame), "< 06 06"});
    }
  }
  return Wire;
}

struct SimRun {
  RunResult Result;
  Lines Wire;
  Bytes Image;
  int64_t Ms = 0;
};

// korband run by the simulator with its pseudo-terminal as the port, the
// list and Words after it.
SimRun RunSim(const TempDir& Dir, const Lines& SimOptions, const Lines& Words, bool bUnprivileged = false) {
  Lines Args = {"--wire-log", Dir.Path("wire.txt"), "--image", Dir.Path("image.blk")};
  Args = Concat(Args, SimOptions);
  Args = Concat(Args, {"--", RunnableBy(KORBAND_EXE, bUnprivileged), "{port}", "fw.lst"});
  Args = Concat(Args, Words);
  RunOptions Options = In(Dir.Root);
  Options.bUnprivileged = bUnprivileged;
  SimRun Run;
  const int64_t Start = NowMs();
  Run.Result = RunProgram(KAVSIM_EXE, Args, Options);
  Run.Ms = NowMs() - Start;
  const std::string Wire(reinterpret_cast<const char*>(Dir.Read("wire.txt").data()), Dir.Read("wire.txt").size());
  RunResult AsLines;
  AsLines.Output = Wire;
  Run.Wire = AsLines.Lines();
  Run.Image = Dir.Read("image.blk");
  return Run;
}

// A Line ending in "*" stands for every line that begins with what precedes
// it: a hang-up reaches korband as a read of nothing or as a failed read or
// write, whichever comes first, each with its own reason.
bool Shows(const RunResult& Result, const std::string& Line) {
  const Lines All = AfterBanner(Result);
  if (!Line.empty() && Line.back() == '*') {
    const std::string Start = Line.substr(0, Line.size() - 1);
    return std::any_of(All.begin(), All.end(), [&](const std::string& Got) { return Got.rfind(Start, 0) == 0; });
  }
  return std::find(All.begin(), All.end(), Line) != All.end();
}

std::string VersionLine(const char* Shown, uint8_t v1, uint8_t v2, const Bytes& Content, const char* Text) {
  char Line[80];
  std::snprintf(Line, sizeof Line, "%sV%02X.%02X 0x%04X %s", Shown, v1, v2, ExpectedCRC(Content), Text);
  return Line;
}

const Lines Opening = {"> 44", "< 06", "> 45", "< 06"};

struct ExchangeCase {
  const char* Name;
  FileSet Set;
  Lines Sim;
  Lines Words;  // after the list
  int Status;
  Lines Shown;  // lines that must be shown
  Lines Wire;   // the whole exchange, or its beginning when bWhole is false
  bool bWhole;
  bool bImage;  // the device received every block of the files
  // The least the run takes on the real clock, where a wait of its own
  // shows (every wait's length is tested on the fake clock).
  int64_t MinMs = 0;
};

// Listed by its name.
void PrintTo(const ExchangeCase& C, std::ostream* Out) { *Out << C.Name; }

void RunExchange(const ExchangeCase& C) {
  TempDir Dir;
  WriteSet(Dir, C.Set);
  const SimRun Run = RunSim(Dir, C.Sim, C.Words);
  EXPECT_EQ(Run.Result.Status, C.Status) << C.Name << "\n" << Run.Result.Output;
  for (const std::string& Line : C.Shown) {
    EXPECT_TRUE(Shows(Run.Result, Line)) << C.Name << ": no line \"" << Line << "\" in\n" << Run.Result.Output;
  }
  if (C.Shown.empty() || C.Shown.front() != "Switch to 38400 ...") {
    EXPECT_EQ(Run.Result.Output.find("Switch to 38400"), std::string::npos) << C.Name;
  }
  const size_t Compared = C.bWhole ? Run.Wire.size() : std::min(Run.Wire.size(), C.Wire.size());
  EXPECT_EQ(Lines(Run.Wire.begin(), Run.Wire.begin() + static_cast<long>(Compared)), C.Wire) << C.Name;
  if (C.bImage) {
    EXPECT_EQ(Run.Image, SetImage(C.Set)) << C.Name;
  }
  EXPECT_GE(Run.Ms, C.MinMs) << C.Name;
}

class DownloadExchange : public testing::TestWithParam<ExchangeCase> {};

TEST_P(DownloadExchange, OnTheWire) { RunExchange(GetParam()); }

std::string CaseName(const testing::TestParamInfo<ExchangeCase>& Info) { return CaseTestName(Info.param.Name); }

const Lines Loaded = {"Erasing Flash  OK !!!", "Loading :     BOOT.BLK Status : OK !!!",
                      "Loading :    PARAM.BLK Status : OK !!!", "All OK !!!"};

const Lines Whole = Concat(Concat(Opening, Frames(SmallSet())), {"> 1B"});
const Lines FirstFrame = Concat(Opening, {"> 44", "< 06", Frames(SmallSet())[2]});

// The real clock's wiring: the speed change's wait of about 2.2 s, then
// the closing 2 s. (The rest of the words and answers are tested in this
// process, exchange_test.cpp; the whole exchange at 9600 below.)
INSTANTIATE_TEST_SUITE_P(LoadsEveryBlock, DownloadExchange,
                         testing::Values(ExchangeCase{"HIGH unanswered",
                                                      SmallSet(),
                                                      {"--no-pace", "--high", "silent"},
                                                      {"HIGH"},
                                                      0,
                                                      Loaded,
                                                      {"> 44", "< 06", "> 46 45", "< 06"},
                                                      false,
                                                      true,
                                                      4190}),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(LinkFaultsEndTheRun, DownloadExchange,
                         testing::Values(ExchangeCase{"BAD CHAR",
                                                      SmallSet(),
                                                      {"--no-pace", "--fault", "4:byte=15"},
                                                      {},
                                                      254,
                                                      {"    BAD CHAR !!!21"},
                                                      Concat(FirstFrame, {"< 15 06"}),
                                                      true,
                                                      false},
                                         ExchangeCase{"hang-up mid-download",
                                                      SmallSet(),
                                                      {"--no-pace", "--fault", "5:hangup"},
                                                      {},
                                                      254,
                                                      {"    PORT ERROR !!! *"},
                                                      FirstFrame,
                                                      false,
                                                      false},
                                         // The spinner has turned meanwhile; its column is cleared first.
                                         ExchangeCase{"hang-up while erasing",
                                                      SmallSet(),
                                                      {"--no-pace", "--erase-ms", "500", "--fault", "2:hangup"},
                                                      {},
                                                      254,
                                                      {"Erasing Flash", "    PORT ERROR !!! *"},
                                                      {"> 44", "< 06", "> 45"},
                                                      false,
                                                      false,
                                                      400}),
                         CaseName);

// The whole exchange and listing at 9600, on a device that takes the line's
// time for every byte, the files read-only to the user who runs the
// download.
TEST(Download, FrameAndListingOfASmallSet) {
  TempDir Dir;
  const FileSet Small = SmallSet();
  WriteSet(Dir, Small);
  for (const NamedFile& F : Small) {
    chmod(Dir.Path(F.Name).c_str(), 0444);
  }
  const SimRun Run = RunSim(Dir, {}, {}, true);
  ASSERT_EQ(Run.Result.Status, 0) << Run.Result.Output;
  EXPECT_EQ(Run.Wire, Whole);
  // The block at 0x00012345 holding AA BB CC.
  EXPECT_NE(std::find(Run.Wire.begin(), Run.Wire.end(), "> 00 00 00 0B 45 23 01 00 03 00 00 00 AA BB CC 02 9D"),
            Run.Wire.end());
  EXPECT_EQ(Run.Image, SetImage(Small));
  const Lines Expected = {"Download to KAV2",
                          "----------------",
                          "",
                          VersionLine("    BOOT.BLK ", 0x02, 0x15, Small[0].Content, "boot"),
                          VersionLine("   PARAM.BLK ", 0x01, 0x00, Small[1].Content, "param"),
                          "",
                          "Erasing Flash  OK !!!",
                          "Loading :     BOOT.BLK Status : OK !!!",
                          "Loading :    PARAM.BLK Status : OK !!!",
                          "",
                          "All OK !!!",
                          ""};
  EXPECT_EQ(AfterBanner(Run.Result), Expected);
}

}  // namespace

namespace {

// A good set behind a file fault: the fault must end the run in the
// checking pass, before the port is even opened.
struct FileFaultCase {
  const char* Name;
  FileSet Set;  // the list names these files in this order
  int Status;
  std::string Last;                               // the end of the last line shown
  std::function<void(const TempDir&)> Then = {};  // what is changed after the set is written
};

// Listed by its name.
void PrintTo(const FileFaultCase& C, std::ostream* Out) { *Out << C.Name; }

class DownloadFileFault : public testing::TestWithParam<FileFaultCase> {};

TEST_P(DownloadFileFault, ComesBeforeThePort) {
  const FileFaultCase& C = GetParam();
  TempDir Dir;
  WriteSet(Dir, C.Set);
  if (C.Then) {
    C.Then(Dir);
  }
  const RunResult Result = RunKorband({"/dev/no-such-port", "fw.lst"}, In(Dir.Root));
  EXPECT_EQ(Result.Status, C.Status) << Result.Output;
  EXPECT_EQ(Result.Output.find("Can't open Port"), std::string::npos) << Result.Output;
  Lines All = Result.Lines();
  while (!All.empty() && All.back().empty()) {
    All.pop_back();
  }
  ASSERT_FALSE(All.empty());
  EXPECT_EQ(All.back(), C.Last) << Result.Output;
}

Bytes BigThird() {
  Bytes Big = BlockFile(
      {{0x00300000, InfoData(0x00300000, 1, 0, "big")}, {0x00310000, Pattern(16)}, {0x00320000, Pattern(2000)}});
  Stamp(Big);
  return Big;
}

Bytes BadSum() {
  Bytes Bad = Firmware(0x00300000, 2, 64, "sum");
  Bad.back() ^= 1;
  return Bad;
}

const NamedFile Boot = SmallSet()[0];

INSTANTIATE_TEST_SUITE_P(
    Faults, DownloadFileFault,
    testing::Values(
        FileFaultCase{"Overlap", {Boot, {"OVER.BLK", Firmware(0x00800000, 1, 64, "over")}}, 253, "  BOOT at 00800000"},
        FileFaultCase{"BadChecksum", {Boot, {"SUM.BLK", BadSum()}}, 254, "     SUM.BLK Bad CheckSum !!!"},
        FileFaultCase{"LaterBlockTooBig", {Boot, {"BIG.BLK", BigThird()}}, 254, "    illegal Blocksize !!!"},
        FileFaultCase{"MissingFile",
                      {Boot, {"GONE.BLK", {}}},
                      254,
                      "    Can't open File : GONE.BLK",
                      [](const TempDir& Dir) { unlink(Dir.Path("GONE.BLK").c_str()); }},
        FileFaultCase{"AFolderAsAFile",
                      {Boot, {"DIR.BLK", {}}},
                      254,
                      "    Can't open File : DIR.BLK",
                      [](const TempDir& Dir) {
                        unlink(Dir.Path("DIR.BLK").c_str());
                        mkdir(Dir.Path("DIR.BLK").c_str(), 0700);
                      }},
        FileFaultCase{"NoRoomForTheRecord",
                      {Boot, {"SHORT.BLK", BlockFile({{0x00300000, Bytes(11, 0)}})}},
                      254,
                      "    No Info Record : SHORT.BLK"},
        FileFaultCase{
            "OverlapAtTheTopOfMemory",
            {Boot, {"A.BLK", Firmware(0xFFFFFC00, 1, 0x400, "a")}, {"B.BLK", Firmware(0xFFFFFE00, 1, 0x20, "b")}},
            253,
            "  B at FFFFFE00"},
        // Nothing to load: the device would be erased for nothing.
        FileFaultCase{"EmptyList", {}, 254, "    No BLK-File listed in : fw.lst"},
        FileFaultCase{"OnlyEmptyLines",
                      {},
                      254,
                      "    No BLK-File listed in : fw.lst",
                      [](const TempDir& Dir) { Dir.WriteText("fw.lst", "\r\n\n\r\n"); }},
        FileFaultCase{"OnlyACtrlZ",
                      {Boot},
                      254,
                      "    No BLK-File listed in : fw.lst",
                      [](const TempDir& Dir) {
                        Dir.WriteText("fw.lst",
                                      "\x1a"
                                      "BOOT.BLK\r\n");
                      }}),
    [](const testing::TestParamInfo<FileFaultCase>& Info) { return Info.param.Name; });

// What another program has done to the port, or what the port word names
// instead: the run ends after the checking pass, before anything is sent.
struct PortCase {
  const char* Name;
  // Gives the port's path.
  std::function<std::string(const Pty&, const TempDir&)> Port;
  bool bUnprivileged;
  std::string Reason;
  std::string Advice;  // the line after the reason; "" when none
};

// Listed by its name.
void PrintTo(const PortCase& C, std::ostream* Out) { *Out << C.Name; }

class PortThatCannotBeOpened : public testing::TestWithParam<PortCase> {};

TEST_P(PortThatCannotBeOpened, EndsTheRunBeforeAnythingIsSent) {
  const PortCase& C = GetParam();
  TempDir Dir;
  WriteSet(Dir, SmallSet());
  Pty Port;
  const std::string Path = C.Port(Port, Dir);
  RunOptions Options = In(Dir.Root);
  Options.bUnprivileged = C.bUnprivileged;
  const RunResult Result = RunKorband({Path, "fw.lst"}, Options);
  EXPECT_EQ(Result.Status, 254);
  Lines All = AfterBanner(Result);
  if (!C.Advice.empty()) {
    ASSERT_FALSE(All.empty()) << Result.Output;
    EXPECT_EQ(All.back(), C.Advice);
    All.pop_back();
  }
  ASSERT_GE(All.size(), 4u) << Result.Output;
  EXPECT_EQ(All[All.size() - 4], VersionLine("   PARAM.BLK ", 0x01, 0x00, SmallSet()[1].Content, "param"));
  EXPECT_EQ(All.back(), "    Can't open Port : " + Path + " - " + C.Reason);
  EXPECT_EQ(ReadFor(Port.Master, 50), "");
}

const char* const Dialout =
    "    To use serial ports, join group dialout: sudo usermod -aG dialout $USER, then log in again";

INSTANTIATE_TEST_SUITE_P(
    Ports, PortThatCannotBeOpened,
    testing::Values(PortCase{"Missing", [](const Pty&, const TempDir& Dir) { return Dir.Path("ttyUSB9"); }, false,
                             "No such file or directory", ""},
                    PortCase{"LockedByAnotherProgram",
                             [](const Pty& P, const TempDir&) {
                               EXPECT_EQ(flock(P.Slave, LOCK_EX | LOCK_NB), 0);
                               return P.Path;
                             },
                             false, "in use by another program", ""},
                    PortCase{"HeldExclusively",
                             [](const Pty& P, const TempDir&) {
                               EXPECT_EQ(ioctl(P.Slave, TIOCEXCL), 0);
                               return P.Path;
                             },
                             true, "in use by another program", ""},
                    PortCase{"NotASerialDevice", [](const Pty&, const TempDir& Dir) { return Dir.Path("fw.lst"); },
                             false, "Inappropriate ioctl for device", ""},
                    PortCase{"NotPermitted",
                             [](const Pty& P, const TempDir&) {
                               EXPECT_EQ(chmod(P.Path.c_str(), 0), 0);
                               return P.Path;
                             },
                             true, "Permission denied", Dialout}),
    [](const testing::TestParamInfo<PortCase>& Info) { return Info.param.Name; });

}  // namespace

namespace {

// The simulator serving on its own port.
struct Device {
  LiveRun Sim;
  std::string Path;

  Device(const TempDir& Dir, const Lines& Options) {
    SpawnOptions Where;
    Where.Dir = Dir.Root;
    Sim = Spawn(KAVSIM_EXE, Concat(Options, {"--idle-s", "30"}), Where);
    const std::string First = ReadFor(Sim.Out, 5000, "\n");
    Path = First.substr(0, First.find('\n'));
    EXPECT_FALSE(Path.empty()) << "no port from the simulator";
  }
  ~Device() {
    kill(Sim.Pid, SIGTERM);
    std::string Rest;
    Finish(Sim, Rest);
  }
};

// A device played by the test on a line it keeps open after the run (the
// simulator leaves at the ESC, before korband puts the port back): it
// acknowledges contact and every block frame, and answers the erase with
// EraseReply (none when 0).
struct PlayedDevice {
  Pty Line;
  std::thread Player;
  std::atomic<bool> bStop = false;
  std::atomic<bool> bErasing = false;  // the erase was asked for

  explicit PlayedDevice(uint8_t EraseReply) {
    Player = std::thread([this, EraseReply] {
      bool bInFrame = false;
      Bytes Frame;
      size_t Left = 0;
      while (!bStop) {
        for (const char Ch : ReadSome(Line.Master, 20)) {
          const uint8_t Byte = static_cast<uint8_t>(Ch);
          if (bInFrame) {
            Frame.push_back(Byte);
            if (Frame.size() == 4) {
              Left = (static_cast<size_t>(Frame[0]) << 24 | Frame[1] << 16 | Frame[2] << 8 | Frame[3]) + 2;
            } else if (Frame.size() > 4 && --Left == 0) {
              Frame.clear();
              bInFrame = false;
              Send(Line.Master, "\x06\x06");
            }
          } else if (Byte == 0x44) {
            Send(Line.Master, "\x06");
            bInFrame = bErasing;
          } else if (Byte == 0x45) {
            bErasing = true;
            if (EraseReply != 0) {
              Send(Line.Master, std::string(1, static_cast<char>(EraseReply)));
            }
          }
        }
      }
    });
  }
  void Stop() {
    bStop = true;
    if (Player.joinable()) {
      Player.join();
    }
  }
  ~PlayedDevice() { Stop(); }
};

// A download of one small file: the device answers the erase with
// EraseReply, or, when korband is to be ended by Signals (sent in order
// while it waits for the erase), not at all. At the end the port must be
// as found and free again, and the run's status Status.
void EndsWithThePortBack(const std::string& Name, uint8_t EraseReply, const std::vector<int>& Signals, int Status,
                         const ChildPrepare& Prepare = {}) {
  TempDir Dir;
  WriteSet(Dir, {{"FW.BLK", Firmware(0x1000, 1, 16, "fw")}});
  PlayedDevice D(EraseReply);
  MakeCooked(D.Line.Slave);
  const termios Before = Settings(D.Line.Slave);
  SpawnOptions Options;
  Options.Dir = Dir.Root;
  Options.Prepare = Prepare;
  LiveRun K = SpawnKorband({D.Line.Path, "fw.lst"}, Options);
  std::string Output;
  if (!Signals.empty()) {
    EXPECT_TRUE(WaitUntil([&D] { return D.bErasing.load(); })) << Name << ": no erase asked for";
    // While korband holds the port, no other program gets in.
    const RunResult Second = RunKorband({D.Line.Path, "fw.lst"}, In(Dir.Root));
    EXPECT_TRUE(Shows(Second, "    Can't open Port : " + D.Line.Path + " - in use by another program"))
        << Name << "\n"
        << Second.Output;
    EXPECT_EQ(OpenAsUser(D.Line.Path), EBUSY) << Name;
    for (const int Signal : Signals) {
      kill(K.Pid, Signal);
    }
  }
  EXPECT_EQ(Finish(K, Output), Status) << Name << "\n" << Output;
  EXPECT_TRUE(SameSettings(Settings(D.Line.Slave), Before)) << Name;
  EXPECT_EQ(flock(D.Line.Slave, LOCK_EX | LOCK_NB), 0) << Name << ": still locked";
  EXPECT_EQ(OpenAsUser(D.Line.Path), 0) << Name << ": still exclusive";
}

// The run's end as the device's answer to the erase makes it.
struct EndCase {
  const char* Name;
  uint8_t EraseReply;
  int Status;
};

// Listed by its name.
void PrintTo(const EndCase& C, std::ostream* Out) { *Out << C.Name; }

class PortIsPutBackAsFound : public testing::TestWithParam<EndCase> {};

TEST_P(PortIsPutBackAsFound, AtTheEnd) {
  EndsWithThePortBack(GetParam().Name, GetParam().EraseReply, {}, GetParam().Status);
}

INSTANTIATE_TEST_SUITE_P(Ends, PortIsPutBackAsFound,
                         testing::Values(EndCase{"NormalEnd", 0x06, 0}, EndCase{"ErrorEnd", 0x15, 254}),
                         [](const testing::TestParamInfo<EndCase>& Info) { return Info.param.Name; });

// Every signal that would end korband puts the port back first, then ends
// it as it would have (the shell sees 128 + its number).
class DownloadEndedBy : public testing::TestWithParam<int> {};

TEST_P(DownloadEndedBy, PutsThePortBack) {
  ExpectEndBySignal();
  EndsWithThePortBack(SignalName(GetParam()), 0, {GetParam()}, 128 + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Signals, DownloadEndedBy, testing::ValuesIn(EndingSignals()),
                         [](const testing::TestParamInfo<int>& Info) { return SignalName(Info.param); });

// Started by nohup, korband leaves a hang-up to the program that asked
// for it to be ignored.
TEST(Download, SignalIgnoredAtStartStaysIgnored) {
  EndsWithThePortBack("SIGHUP ignored", 0, {SIGHUP, SIGTERM}, 128 + SIGTERM, [] { signal(SIGHUP, SIG_IGN); });
}

// Output that cannot be written does not stop the work: the download
// loads every block, and only then does the run end with 254, saying why
// on standard error.
struct UnwritableCase {
  const char* Name;
  bool bDownload;  // else DispReg
  // What standard output is, given the folder's log file.
  std::function<void(const std::string&)> Output;
  std::string Reason;
};

// Listed by its name.
void PrintTo(const UnwritableCase& C, std::ostream* Out) { *Out << C.Name; }

class UnwritableOutput : public testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableOutput, EndsWith254AfterTheWork) {
  const UnwritableCase& C = GetParam();
  TempDir Dir;
  const FileSet Small = SmallSet();
  WriteSet(Dir, Small);
  const std::string LogPath = Dir.Path("log");
  std::string Errors;
  int Status = -1;
  {
    Device D(Dir, {"--no-pace", "--image", Dir.Path("image.blk")});
    SpawnOptions Options;
    Options.Dir = Dir.Root;
    Options.Prepare = [&C, LogPath] { C.Output(LogPath); };
    LiveRun K = SpawnKorband(C.bDownload ? Lines{D.Path, "fw.lst"} : Lines{"DispReg", "fw.lst"}, Options);
    Status = Finish(K, Errors);
  }
  EXPECT_EQ(Status, 254) << Errors;
  EXPECT_EQ(Errors, "Can't write Output : " + C.Reason + "\n");
  if (C.bDownload) {
    EXPECT_EQ(Dir.Read("image.blk"), SetImage(Small)) << "not every block loaded";
  }
}

void FullDisk(const std::string&) { dup2(open("/dev/full", O_WRONLY), STDOUT_FILENO); }

void ClosedPipe(const std::string&) {
  int Pipe[2];
  if (pipe(Pipe) == 0) {
    close(Pipe[0]);
    dup2(Pipe[1], STDOUT_FILENO);
  }
}

void FileAtSizeLimit(const std::string& LogPath) {
  const rlimit Small{100, 100};
  setrlimit(RLIMIT_FSIZE, &Small);
  dup2(open(LogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, UnwritableOutput,
    testing::Values(UnwritableCase{"DispRegToAFullDisk", false, FullDisk, "No space left on device"},
                    UnwritableCase{"DownloadToAFullDisk", true, FullDisk, "No space left on device"},
                    UnwritableCase{"DispRegToAClosedPipe", false, ClosedPipe, "Broken pipe"},
                    UnwritableCase{"DispRegToAFileAtTheSizeLimit", false, FileAtSizeLimit, "File too large"}),
    [](const testing::TestParamInfo<UnwritableCase>& Info) { return Info.param.Name; });

}  // namespace
