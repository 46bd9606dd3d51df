// SPDX-License-Identifier: MIT
// korband.exe under wine on serial lines: wine's COM ports are linked to
// pseudo-terminals, on which kavsim or the test plays the device.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <ostream>
#include <regex>
#include <sstream>

#include "records.h"
#include "screen.h"
#include "terminal.h"

namespace {

using Lines = std::vector<std::string>;

// How wine hands a program ended by Ctrl-C to Linux: the low byte of
// STATUS_CONTROL_C_EXIT (0xC000013A).
constexpr int ControlCStatus = 0x3A;

// kavsim serving a pseudo-terminal of its own; its image and wire log go
// to Dir.
struct Sim {
  Sim(const TempDir& Dir, const std::string& Name, std::vector<std::string> Args) {
    Image = Dir.Path(Name + ".img");
    Wire = Dir.Path(Name + ".wire");
    Args.insert(Args.end(), {"--no-pace", "--idle-s", "30", "--image", Image, "--wire-log", Wire});
    R = Spawn(KAVSIM_EXE, Args, SpawnOptions{});
    const std::string First = ReadFor(R.Out, 5000, "\n");
    Path = First.substr(0, First.find('\n'));
  }
  int End() {
    std::string Output;
    return Finish(R, Output);
  }
  LiveRun R;
  std::string Path, Image, Wire;
};

struct Session {
  int Status = -1;
  std::string Output;
  int64_t Ms = 0;
  std::string Image, Wire;
};

Session Timed(const std::function<RunResult()>& Run) {
  const auto Start = std::chrono::steady_clock::now();
  const RunResult Result = Run();
  const auto Took = std::chrono::steady_clock::now() - Start;
  return {Result.Status, Result.Output, std::chrono::duration_cast<std::chrono::milliseconds>(Took).count(), "", ""};
}

// One download into a fresh kavsim by korband.exe (bWine) or by the Linux
// program, with the port word in front of Words.
Session Download(const TempDir& Dir, bool bWine, const std::vector<std::string>& SimArgs,
                 const std::vector<std::string>& Words, const std::vector<std::string>& Options = {}) {
  Sim Device(Dir, bWine ? "wine" : "linux", SimArgs);
  PortName Port(Device.Path);
  std::vector<std::string> All = Options;
  All.push_back(bWine ? Port.Word : Device.Path);
  All.insert(All.end(), Words.begin(), Words.end());
  Session S =
      Timed([&] { return bWine ? RunKorband(All, In(Dir.Root)) : RunProgram(KORBAND_LINUX_EXE, All, In(Dir.Root)); });
  EXPECT_EQ(Device.End(), 0) << "kavsim";
  S.Image = FileText(Device.Image);
  S.Wire = FileText(Device.Wire);
  return S;
}

void WriteFileSet(const TempDir& Dir) {
  Dir.Write("BOOT.BLK", Firmware(0x00800000, 2, 300, "boot"));
  Dir.Write("APP.BLK", Firmware(0x00010000, 4, 1024, "application"));
  Dir.WriteText("fw.lst", "BOOT.BLK\r\nAPP.BLK\r\n");
}

struct SameCase {
  const char* Name;
  std::vector<std::string> SimArgs;
  std::vector<std::string> Words;
};

// Listed by its name.
void PrintTo(const SameCase& C, std::ostream* Out) { *Out << C.Name; }

class WineDownloadAsLinux : public testing::TestWithParam<SameCase> {};

TEST_P(WineDownloadAsLinux, SendsWhatTheLinuxProgramSends) {
  const SameCase& C = GetParam();
  TempDir Dir;
  WriteFileSet(Dir);
  const Session Wine = Download(Dir, true, C.SimArgs, C.Words);
  const Session Linux = Download(Dir, false, C.SimArgs, C.Words);
  EXPECT_EQ(Wine.Status, 0) << Wine.Output;
  EXPECT_EQ(Wine.Output, Linux.Output);
  EXPECT_NE(Wine.Output.find("All OK !!!"), std::string::npos);
  EXPECT_EQ(Wine.Wire, Linux.Wire);
  EXPECT_EQ(Wine.Image, FileText(Dir.Path("BOOT.BLK")) + FileText(Dir.Path("APP.BLK")));
}

INSTANTIATE_TEST_SUITE_P(Speeds, WineDownloadAsLinux,
                         testing::Values(SameCase{"At9600", {}, {"fw.lst"}},
                                         SameCase{"HighSpeed", {}, {"fw.lst", "HIGH"}},
                                         // The wait ends at its limit.
                                         SameCase{"HighSpeedUnanswered", {"--high", "silent"}, {"fw.lst", "high"}}),
                         [](const testing::TestParamInfo<SameCase>& Info) { return Info.param.Name; });

// The trace's bytes are the wire log, and the record says what the Linux
// program's says, but for the port's name, the time taken and the system's
// words for a port fault.
struct RecordCase {
  const char* Name;
  std::vector<std::string> SimArgs;
};

// Listed by its name.
void PrintTo(const RecordCase& C, std::ostream* Out) { *Out << C.Name; }

class WineDownloadRecord : public testing::TestWithParam<RecordCase> {};

TEST_P(WineDownloadRecord, TraceAndRecordAsOnLinux) {
  const std::vector<std::string>& SimArgs = GetParam().SimArgs;
  TempDir Dir;
  WriteFileSet(Dir);
  std::map<std::string, std::string> Records[2];
  for (const bool bWine : {true, false}) {
    const std::string Name = bWine ? "wine" : "linux";
    const Session S =
        Download(Dir, bWine, SimArgs, {"fw.lst", "high"}, {"--trace", Name + ".trace", "--result", Name + ".json"});
    EXPECT_EQ(S.Status, SimArgs.empty() ? 0 : 254) << Name << "\n" << S.Output;
    if (SimArgs.empty()) {
      EXPECT_EQ(TraceByteLines(Dir.Path(Name + ".trace")), S.Wire) << Name;
    }
    Records[bWine] = ReadRecord(Dir.Path(Name + ".json"));
    for (const char* Field : {"port", "seconds", "reason"}) {
      Records[bWine].erase(Field);
    }
  }
  EXPECT_EQ(Records[true], Records[false]);
  EXPECT_EQ(Records[true]["outcome"], SimArgs.empty() ? "\"ok\"" : "\"port-error\"");
}

INSTANTIATE_TEST_SUITE_P(Runs, WineDownloadRecord,
                         testing::Values(RecordCase{"AllLoaded", {}},
                                         RecordCase{"HangUpInsideABlock", {"--fault", "5:hangup"}}),
                         [](const testing::TestParamInfo<RecordCase>& Info) { return Info.param.Name; });

struct PortFaultCase {
  const char* Name;
  std::vector<std::string> SimArgs;  // none: no device at all
  std::string Message;
};

// Listed by its name.
void PrintTo(const PortFaultCase& C, std::ostream* Out) { *Out << C.Name; }

class WinePortFault : public testing::TestWithParam<PortFaultCase> {};

TEST_P(WinePortFault, EndsWith254) {
  const PortFaultCase& C = GetParam();
  TempDir Dir;
  WriteFileSet(Dir);
  const Session S = C.SimArgs.empty() ? Timed([&] {
    return RunKorband({"\\\\.\\COM251", "fw.lst"}, In(Dir.Root));
  })
                                      : Download(Dir, true, C.SimArgs, {"fw.lst"});
  EXPECT_EQ(S.Status, 254) << S.Output;
  const size_t At = S.Output.find(C.Message);
  ASSERT_NE(At, std::string::npos) << S.Output;
  // The reason follows: the system's text.
  const size_t From = At + C.Message.size();
  EXPECT_FALSE(S.Output.substr(From, S.Output.find('\n', From) - From).empty()) << S.Output;
  // Found at once, not after the 16.5 s limit of a missing reply.
  EXPECT_LT(S.Ms, 8000);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WinePortFault,
    testing::Values(PortFaultCase{"no such port", {}, "\n    Can't open Port : \\\\.\\COM251 - "},
                    PortFaultCase{"hang-up after the contact", {"--fault", "2:hangup"}, "\n\n    PORT ERROR !!! "},
                    PortFaultCase{"hang-up inside a block", {"--fault", "5:hangup"}, "\n\n    PORT ERROR !!! "}),
    [](const testing::TestParamInfo<PortFaultCase>& Info) { return CaseTestName(Info.param.Name); });

constexpr unsigned short TermRows = 40, TermCols = 80;

// A user's terminal of a known size, for korband.exe's console.
struct Console {
  Console() {
    winsize Size{TermRows, TermCols, 0, 0};
    ioctl(Terminal.Master, TIOCSWINSZ, &Size);
  }
  Lines Shown() const { return ScreenLines(Raw, TermCols, TermRows); }
  Pty Terminal{false};
  std::string Raw;
};

Lines LogLines(const std::string& Log) {
  Lines Result;
  std::istringstream In(Log);
  for (std::string Line; std::getline(In, Line);) {
    Result.push_back(Line);
  }
  while (!Result.empty() && Result.back().empty()) {
    Result.pop_back();
  }
  return Result;
}

TEST(WineConsole, DownloadScreenEndsAsTheLinuxLog) {
  TempDir Dir;
  WriteFileSet(Dir);
  const Session Linux = Download(Dir, false, {}, {"fw.lst", "high"});
  Sim Device(Dir, "console", {});
  PortName Port(Device.Path);
  Console Con;
  SpawnOptions Options;
  Options.Dir = Dir.Root;
  Options.pTerminal = &Con.Terminal;
  LiveRun R = SpawnKorband({Port.Word, "fw.lst", "high"}, Options);
  EXPECT_EQ(Finish(R, Con.Raw), 0);
  EXPECT_EQ(Device.End(), 0);
  // The spinner and the percentages were drawn over in place: what stays
  // on the screen is what the log keeps, and the rate a console shows.
  Lines Shown = Con.Shown();
  ASSERT_FALSE(Shown.empty()) << Con.Raw;
  EXPECT_TRUE(std::regex_match(Shown.back(), std::regex("[0-9]+ bytes sent in [0-9]+\\.[0-9]{3} s: [0-9]+ bytes/s")))
      << Shown.back();
  Shown.pop_back();
  while (!Shown.empty() && Shown.back().empty()) {
    Shown.pop_back();
  }
  EXPECT_EQ(Shown, LogLines(Linux.Output)) << Con.Raw;
}

// The monitor on a console, the test playing the device on Port.
struct WineMonitor : Console {
  WineMonitor() {
    MakeCooked(Port.Slave);
    Before = Settings(Port.Slave);
    SpawnOptions Options;
    Options.pTerminal = &Terminal;
    R = SpawnKorband({"M" + Name.Word}, Options);
  }
  // A key that reaches the device shows that the monitor listens; wine's
  // first start on a small machine can take long.
  void Listening() {
    Send(Terminal.Master, "#");
    EXPECT_EQ(ReadFor(Port.Master, 60000, "#"), "#");
  }
  int End() { return Finish(R, Raw); }
  // The line as the monitor found it, as far as a Windows program sees a
  // line: speed, frame and flow control.
  void ExpectLineBack() {
    const termios Now = Settings(Port.Slave);
    EXPECT_EQ(cfgetospeed(&Now), cfgetospeed(&Before));
    const tcflag_t Frame = CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS;
    EXPECT_EQ(Now.c_cflag & Frame, Before.c_cflag & Frame);
    EXPECT_EQ(Now.c_iflag & (IXON | IXOFF), Before.c_iflag & (IXON | IXOFF));
  }
  Pty Port;
  PortName Name{Port.Path};
  termios Before{};
  LiveRun R;
};

struct KeysCase {
  const char* Name;
  Lines Keys;        // typed one by one
  std::string Wire;  // what the device receives
  int Status;
};

// Listed by its name.
void PrintTo(const KeysCase& C, std::ostream* Out) { *Out << C.Name; }

class WineMonitorKeys : public testing::TestWithParam<KeysCase> {};

TEST_P(WineMonitorKeys, GoOutAsTheKeyboardGivesThem) {
  const KeysCase& C = GetParam();
  WineMonitor M;
  M.Listening();
  const termios Running = Settings(M.Port.Slave);
  EXPECT_EQ(cfgetospeed(&Running), B9600);
  EXPECT_EQ(Running.c_cflag & (CSIZE | CSTOPB | PARENB | CRTSCTS), CS8);
  EXPECT_EQ(Running.c_iflag & (IXON | IXOFF), 0u);
  for (const std::string& Key : C.Keys) {
    Send(M.Terminal.Master, Key);
  }
  EXPECT_EQ(ReadFor(M.Port.Master, 3000, C.Wire), C.Wire);
  EXPECT_EQ(M.End(), C.Status);
  EXPECT_EQ(ReadFor(M.Port.Master, 200), "") << "sent after the keys";
  M.ExpectLineBack();
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WineMonitorKeys,
    testing::Values(
        KeysCase{"letters, Enter, Ctrl-S and Ctrl-Q, then q", {"A", "b", "\r", "\x13", "\x11", "q"}, "Ab\r\x13\x11", 0},
        KeysCase{"F10 gives 0 and its code, then Q quits", {"\x1b[21~", "Q"}, std::string("\x00\x44", 2), 0},
        KeysCase{"Page Down gives 0 and then 0x51, which quits", {"\x1b[6~"}, std::string(1, '\0'), 0},
        KeysCase{"Ctrl-C ends the run and is not sent", {"\x03"}, "", ControlCStatus}),
    [](const testing::TestParamInfo<KeysCase>& Info) { return CaseTestName(Info.param.Name); });

TEST(WineMonitor, ReceivedBytesReachTheScreen) {
  WineMonitor M;
  M.Listening();
  Send(M.Port.Master, "hello\r\nworld\r!");
  M.Raw += ReadFor(M.Terminal.Master, 3000, "!");
  Send(M.Terminal.Master, "q");
  EXPECT_EQ(M.End(), 0);
  const Lines Shown = M.Shown();
  ASSERT_GE(Shown.size(), 2u) << M.Raw;
  // A line feed goes to the next line, a carriage return to its start.
  EXPECT_EQ(Lines(Shown.end() - 2, Shown.end()), (Lines{"hello", "!orld"})) << M.Raw;
}

}  // namespace
