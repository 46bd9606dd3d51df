// SPDX-License-Identifier: MIT
// The traffic trace and the result record of downloads, held against
// kavsim's wire log and image of the same exchange; several downloads at
// once as on a production line; the last words of a break.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <ostream>
#include <sstream>

#include "platform/portlist.h"
#include "records.h"
#include "terminal.h"

namespace {

using Lines = std::vector<std::string>;
using Fields = std::map<std::string, std::string>;

// Takes a by value and returns the copy, so calls can be nested and shared constants such as
// Loading stay unchanged.
Lines Join(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Borrows the line splitting of RunResult, so that traces and wire logs are split just as a
// program's output is.
Lines TextLines(const std::string& Text) {
  RunResult AsLines;
  AsLines.Output = Text;
  return AsLines.Lines();
}

// A boot file of three blocks and a parameter file of one.
const Bytes Boot = Firmware(0x00800000, 3, 100, "boot");
const Bytes Param = Firmware(0x00200000, 1, 64, "param");

// The order in fw.lst matters: BothFiles, the stages in Loading and the image expected of a good
// download follow it, BOOT.BLK first.
void WriteFileSet(const TempDir& Dir) {
  Dir.Write("BOOT.BLK", Boot);
  Dir.Write("PARAM.BLK", Param);
  Dir.WriteText("fw.lst", "BOOT.BLK\r\nPARAM.BLK\r\n");
}

// The result is compared as text with the record's own, so the order of the keys, the missing
// spaces and the four upper-case hex digits of the checksum all count. Path goes in as it is: a
// name that needs JSON escapes must be passed already escaped.
std::string FileJson(const std::string& Path, const Bytes& Content) {
  char Json[128];
  std::snprintf(Json, sizeof Json, R"({"path":"%s","version":"01.00","checksum":"%04X","size":%zu})", Path.c_str(),
                ExpectedCRC(Content), Content.size());
  return Json;
}

// A JSON array of the items, joined by commas.
std::string JsonArray(std::initializer_list<std::string> Items) {
  std::string Array = "[";
  for (const std::string& Item : Items) {
    // The size is 1 only while the array is a lone "[", so the first item gets no comma: a and b
    // become [a,b], and no items give [].
    Array.append(Array.size() > 1 ? "," : "").append(Item);
  }
  return Array.append("]");
}

// Built from Boot and Param when the program starts, so it must stay below them: constants of one
// source file are initialised in the order they are written.
const std::string BothFiles = JsonArray({FileJson("BOOT.BLK", Boot), FileJson("PARAM.BLK", Param)});

// What one download leaves behind, named Name in Dir.
struct Session {
  int Status = -1;
  std::string Output, Wire, Trace;
  Bytes Image;
  Fields Record;
};

// kavsim, unpaced, running korband with a trace and a result record.
Lines SimArgs(const TempDir& Dir, const std::string& Name, const Lines& SimOptions, const Lines& Words) {
  // Words before "--" are kavsim's own, those after it are the korband command line. The wire log
  // and the image get full paths, while the trace and the result are bare names, so the run must
  // have Dir as its working directory.
  Lines Args =
      Join({"--no-pace", "--wire-log", Dir.Path(Name + ".wire"), "--image", Dir.Path(Name + ".img")}, SimOptions);
  // Words come after the list name, for instance "high", with which the record is expected to show
  // speed 38400.
  return Join(
      Join(Args, {"--", KORBAND_EXE, "--trace", Name + ".trace", "--result", Name + ".json", "{port}", "fw.lst"}),
      Words);
}

// Reads the files once and does not wait for them, so the run must have ended before this is
// called. Name must be the one given to SimArgs.
Session Collect(const TempDir& Dir, const std::string& Name, int Status, const std::string& Output) {
  Session S;
  S.Status = Status;
  S.Output = Output;
  S.Wire = FileText(Dir.Path(Name + ".wire"));
  S.Trace = FileText(Dir.Path(Name + ".trace"));
  S.Image = Dir.Read(Name + ".img");
  S.Record = ReadRecord(Dir.Path(Name + ".json"));
  return S;
}

// The files are always named "s", so a second download in the same Dir would use the same names:
// take a new TempDir for each.
Session Download(const TempDir& Dir, const Lines& SimOptions, const Lines& Words = {}) {
  const RunResult Run = RunProgram(KAVSIM_EXE, SimArgs(Dir, "s", SimOptions, Words), In(Dir.Root));
  return Collect(Dir, "s", Run.Status, Run.Output);
}

// Counts what korband sent as the simulator saw it, which makes it an independent check of
// bytes_sent in the record.
size_t HostBytes(const std::string& Wire) {
  size_t Count = 0;
  for (const std::string& Line : TextLines(Wire)) {
    if (Line.rfind("> ", 0) == 0) {
      // After the ">" a byte takes three characters, a space and two hex digits: "> 44" has 4
      // characters, and (4 - 1) / 3 = 1 byte.
      Count += (Line.size() - 1) / 3;
    }
  }
  return Count;
}

// Checks just the fields named in Expected; others in the record are ignored. Values are raw JSON
// text, so a string keeps its quotes and differs from null or a number. A missing key shows up as
// "(none)" instead of throwing.
void ExpectFields(const Fields& Record, const Fields& Expected, const std::string& Name) {
  for (const auto& [Key, Value] : Expected) {
    EXPECT_EQ(Record.count(Key) ? Record.at(Key) : "(none)", Value) << Name << ": " << Key;
  }
}

// The stages from the erase on, as the file set makes them: a "file" and three blocks for
// BOOT.BLK, then a "file" and one block for PARAM.BLK. What comes before the erase is put in front
// by the test case.
const Lines Loading = {"erase", "load", "file", "block", "block", "block", "file", "block", "close"};

// Sim goes to kavsim and Words to the end of korband's command line. Stages is the whole expected
// sequence, and Speed is the record's number as text.
struct TraceCase {
  const char* Name;
  Lines Sim;
  Lines Words;
  Lines Stages;
  const char* Speed;
};

// Listed by its name.
void PrintTo(const TraceCase& C, std::ostream* Out) { *Out << C.Name; }

class TracedDownload : public testing::TestWithParam<TraceCase> {};

// One download seen from both ends: korband's trace and record are held against the log kavsim
// kept of the same bytes.
TEST_P(TracedDownload, ByteLinesAreTheWireLogOfTheSameDownload) {
  const TraceCase& C = GetParam();
  TempDir Dir;
  WriteFileSet(Dir);
  const Session S = Download(Dir, C.Sim, C.Words);
  ASSERT_EQ(S.Status, 0) << C.Name << "\n" << S.Output;
  // Two empty texts would be equal, so the wire log must hold something before the comparison
  // below means anything.
  EXPECT_FALSE(S.Wire.empty()) << C.Name;
  EXPECT_EQ(TraceByteLines(Dir.Path("s.trace")), S.Wire) << C.Name << "\n" << S.Trace;
  EXPECT_EQ(TraceStages(S.Trace), C.Stages) << C.Name << "\n" << S.Trace;
  // Block 2 starts one block of 100 bytes after the file's start: 00800000 + 64 hex = 00800064.
  EXPECT_NE(S.Trace.find("= block 2 at 00800064, 100 bytes\n"), std::string::npos) << C.Name;
  // The text of a trace line starts after 18 characters, which are skipped here and in the other
  // checks of the last line.
  EXPECT_EQ(TextLines(S.Trace).back().substr(18), "! end ok") << C.Name;
  ExpectFields(S.Record,
               {{"command", "\"download\""},
                {"list", "\"fw.lst\""},
                {"files", BothFiles},
                {"speed", C.Speed},
                {"bytes_sent", std::to_string(HostBytes(S.Wire))},
                {"outcome", "\"ok\""},
                {"stage", "\"close\""},
                {"file", "null"},
                {"block", "null"},
                {"reason", "null"},
                {"signal", "null"}},
               C.Name);
  // The number of the pseudo-terminal differs from run to run, so only the start is compared; the
  // opening quote belongs to the raw JSON value.
  EXPECT_EQ(S.Record.at("port").rfind("\"/dev/pts/", 0), 0u) << C.Name << ": " << S.Record.at("port");
  EXPECT_GT(std::stod(S.Record.at("seconds")), 2.0) << C.Name << ": the closing pause is part of the run";
}

// The download with a speed request is traced on the fake clock
// (clock_test.cpp); the same trace end to end through the simulator:
INSTANTIATE_TEST_SUITE_P(Speeds, TracedDownload,
                         testing::Values(TraceCase{"At9600", {}, {}, Join({"contact", "open"}, Loading), "9600"}),
                         [](const testing::TestParamInfo<TraceCase>& Info) { return Info.param.Name; });

// Every line but the last of each: what the device sent after the fault
// may or may not have been read.
void ExpectSameBytesBeforeTheFault(const std::string& TraceBytes, const std::string& Wire, const std::string& Name) {
  Lines Traced = TextLines(TraceBytes);
  Lines Logged = TextLines(Wire);
  // Taking the last line off an empty list is undefined, so this must come first. A failed ASSERT
  // leaves this helper only; the calling test goes on.
  ASSERT_FALSE(Traced.empty() || Logged.empty()) << Name;
  Traced.pop_back();
  Logged.pop_back();
  EXPECT_EQ(Traced, Logged) << Name;
}

// Record must hold an "outcome": the test also derives the expected last line of the trace from
// it.
struct FaultCase {
  const char* Name;
  Lines Sim;
  Fields Record;
};

// Listed by its name.
void PrintTo(const FaultCase& C, std::ostream* Out) { *Out << C.Name; }

class RecordedFault : public testing::TestWithParam<FaultCase> {};

// (The timeout's record is tested on the fake clock.)
TEST_P(RecordedFault, AndWhereItStruck) {
  const FaultCase& C = GetParam();
  TempDir Dir;
  WriteFileSet(Dir);
  const Session S = Download(Dir, C.Sim);
  EXPECT_EQ(S.Status, 254) << S.Output;
  ExpectFields(S.Record, {{"command", "\"download\""}, {"files", BothFiles}, {"signal", "null"}}, C.Name);
  ExpectFields(S.Record, C.Record, C.Name);
  ExpectSameBytesBeforeTheFault(TraceByteLines(Dir.Path("s.trace")), S.Wire, C.Name);
  const std::string Last = TextLines(S.Trace).back();
  const std::string Outcome = C.Record.at("outcome");
  // Outcome still has its two quotes. For "bad-char" it is 10 characters long, so 6 + 10 - 2 = 14
  // are compared, the length of "! end bad-char". Whatever follows the outcome on that line is
  // left unchecked.
  EXPECT_EQ(Last.substr(18, 6 + Outcome.size() - 2), "! end " + Outcome.substr(1, Outcome.size() - 2)) << S.Trace;
}

// The number in front of the colon moves the fault along the exchange: 1 strikes in the contact, 2
// in the erase, 4 in the first block, 13 in the second file. The record's stage stays "load"
// throughout the blocks, with the file and the block in fields of their own; block numbers start
// again at 1 in each file.
INSTANTIATE_TEST_SUITE_P(
    EachLinkFault, RecordedFault,
    testing::Values(
        FaultCase{"BadCharAtTheContact",
                  {"--fault", "1:byte=15"},
                  {{"outcome", "\"bad-char\""}, {"stage", "\"contact\""}, {"file", "null"}, {"block", "null"}}},
        FaultCase{"HangUpAtTheErase",
                  {"--fault", "2:hangup"},
                  {{"outcome", "\"port-error\""}, {"stage", "\"erase\""}, {"file", "null"}}},
        FaultCase{"BadCharInTheFirstBlock",
                  {"--fault", "4:byte=15"},
                  {{"outcome", "\"bad-char\""},
                   {"stage", "\"load\""},
                   {"file", "\"BOOT.BLK\""},
                   {"block", "1"},
                   {"reason", "null"}}},
        FaultCase{"HangUpAfterTheThirdBlocksFrame",
                  {"--fault", "10:hangup"},
                  {{"outcome", "\"port-error\""}, {"stage", "\"load\""}, {"file", "\"BOOT.BLK\""}, {"block", "3"}}},
        FaultCase{"BadCharInTheSecondFile",
                  {"--fault", "13:byte=15"},
                  {{"outcome", "\"bad-char\""}, {"stage", "\"load\""}, {"file", "\"PARAM.BLK\""}, {"block", "1"}}}),
    [](const testing::TestParamInfo<FaultCase>& Info) { return Info.param.Name; });

struct EarlyFaultCase {
  const char* Name;
  bool bBadSum;
  Fields Record;
};

// Listed by its name.
void PrintTo(const EarlyFaultCase& C, std::ostream* Out) { *Out << C.Name; }

class RecordedEarlyFault : public testing::TestWithParam<EarlyFaultCase> {};

// The port is a name in the test's own folder that nothing creates. The bad checksum is still the
// outcome reported with such a port, which shows that the files are checked before the port is
// opened.
TEST_P(RecordedEarlyFault, IsFoundBeforeThePortIsUsed) {
  const EarlyFaultCase& C = GetParam();
  TempDir Dir;
  WriteFileSet(Dir);
  if (C.bBadSum) {
    Bytes Bad = Param;
    // One flipped bit changes the content but not the size. It is done on a copy, as BothFiles and
    // the other tests rely on Param.
    Bad.back() ^= 1;
    Dir.Write("PARAM.BLK", Bad);
  }
  const std::string Port = Dir.Path("ttyUSB9");
  const RunResult Result = RunKorband({"--result", "r.json", "--trace", "t.txt", Port, "fw.lst"}, In(Dir.Root));
  EXPECT_EQ(Result.Status, 254) << Result.Output;
  const Fields Record = ReadRecord(Dir.Path("r.json"));
  ExpectFields(Record, {{"port", "\"" + Port + "\""}}, C.Name);
  ExpectFields(Record, C.Record, C.Name);
  EXPECT_EQ(TraceByteLines(Dir.Path("t.txt")), "");
}

// A file enters the record once it has passed its check: with PARAM.BLK spoiled, "files" holds
// BOOT.BLK alone.
INSTANTIATE_TEST_SUITE_P(Faults, RecordedEarlyFault,
                         testing::Values(EarlyFaultCase{"NoSuchPort",
                                                        false,
                                                        {{"outcome", "\"port-open\""},
                                                         {"stage", "\"contact\""},
                                                         {"files", BothFiles},
                                                         {"speed", "null"},
                                                         {"reason", "\"No such file or directory\""},
                                                         {"bytes_sent", "0"}}},
                                         EarlyFaultCase{"BadChecksum",
                                                        true,
                                                        {{"outcome", "\"checksum\""},
                                                         {"stage", "\"check\""},
                                                         {"files", JsonArray({FileJson("BOOT.BLK", Boot)})}}}),
                         [](const testing::TestParamInfo<EarlyFaultCase>& Info) { return Info.param.Name; });

// A device or a pipe is no place for a record: refused before it is
// opened, so that a mistyped name cannot reach a serial port.
struct NotAFileCase {
  const char* Name;
  const char* Option;
  // A relative path is taken from the run's folder, where the test makes the FIFO.
  const char* Path;
};

// Listed by its name.
void PrintTo(const NotAFileCase& C, std::ostream* Out) { *Out << C.Name; }

class RecordsOutsideOrdinaryFiles : public testing::TestWithParam<NotAFileCase> {};

TEST_P(RecordsOutsideOrdinaryFiles, AreRefused) {
  const NotAFileCase& C = GetParam();
  TempDir Dir;
  WriteFileSet(Dir);
  // Nobody reads this FIFO, so a plain open for writing would block: a korband that opened it
  // before looking at its type would hang here.
  ASSERT_EQ(mkfifo(Dir.Path("fifo").c_str(), 0600), 0);
  const RunResult Result = RunKorband({C.Option, C.Path, "DispVer", "fw.lst"}, In(Dir.Root));
  EXPECT_EQ(Result.Status, 254);
  const Lines Shown = AfterBanner(Result);
  // The whole output after the banner is compared, so this also shows that DispVer printed
  // nothing.
  EXPECT_EQ(Shown, Lines({"", std::string("    Can't write File : ") + C.Path + " - not a regular file"}));
}

INSTANTIATE_TEST_SUITE_P(Files, RecordsOutsideOrdinaryFiles,
                         testing::Values(NotAFileCase{"TraceToADevice", "--trace", "/dev/null"},
                                         NotAFileCase{"ResultToAFifo", "--result", "fifo"}),
                         [](const testing::TestParamInfo<NotAFileCase>& Info) { return Info.param.Name; });

// Names as the list and the command line give them, whatever bytes they
// hold: the record stays valid JSON, and UTF-8 stays as it is.
TEST(Records, NamesAreWrittenAsJsonStrings) {
  TempDir Dir;
  WriteFileSet(Dir);
  // A quote, a backslash, a control character, an é in UTF-8 and a byte that is not valid UTF-8. A
  // hex escape swallows any hex digits that follow it, so the spaces and the dot after the escapes
  // are needed.
  const std::string Name = "a \"q\" \\ \x01 \xc3\xa9 \xff.blk";
  Dir.Write(Name, Boot);
  Dir.WriteText("odd.lst", Name + "\r\n");
  // The port does not exist, so the run ends with 254, but by then the files have been checked and
  // are in the record; no device is needed.
  const RunResult Result = RunKorband({"--result", "r.json", Dir.Path("ttyUSB9"), "odd.lst"}, In(Dir.Root));
  EXPECT_EQ(Result.Status, 254) << Result.Output;
  const Fields Record = ReadRecord(Dir.Path("r.json"));
  // As python3 writes the same text; the byte FF stands for U+00FF.
  EXPECT_EQ(Record.count("files") ? Record.at("files") : "",
            JsonArray({FileJson(R"(a \"q\" \\ \u0001 é ÿ.blk)", Boot)}));
}

// kavsim serving a port of its own until the test ends it.
struct ServedDevice {
  LiveRun Sim;
  std::string Path;

  // Returns once kavsim has printed its first line, the path of its port, or after 5 seconds
  // without one.
  explicit ServedDevice(const Lines& Options) {
    Sim = Spawn(KAVSIM_EXE, Join(Options, {"--no-pace", "--idle-s", "30"}), SpawnOptions{});
    const std::string First = ReadFor(Sim.Out, 5000, "\n");
    Path = First.substr(0, First.find('\n'));
  }
  ~ServedDevice() {
    // The signal must go first, since Finish waits for the process to end.
    kill(Sim.Pid, SIGTERM);
    std::string Rest;
    Finish(Sim, Rest);
  }
};

bool WaitForText(const std::string& Path, const std::string& Text) {
  return WaitUntil([&] { return FileText(Path).find(Text) != std::string::npos; }, 5000);
}

// The erase is stretched to 60 seconds so that the signal is sure to strike while korband waits
// for it.
TEST(Records, BreakDuringTheErase) {
  for (const int Signal : {SIGINT, SIGTERM, SIGHUP}) {
    // Gives the name without its prefix, "INT" for SIGINT, hence the "SIG" put in front of it
    // below.
    const std::string Name = sigabbrev_np(Signal);
    TempDir Dir;
    WriteFileSet(Dir);
    ServedDevice Device({"--erase-ms", "60000"});
    SpawnOptions Options;
    Options.Dir = Dir.Root;
    LiveRun K = SpawnKorband({"--trace", "t.txt", "--result", "r.json", Device.Path, "fw.lst"}, Options);
    // A signal sent before this line is in the trace could strike at an earlier stage and give
    // another record.
    ASSERT_TRUE(WaitForText(Dir.Path("t.txt"), "= erase")) << Name;
    kill(K.Pid, Signal);
    std::string Output;
    EXPECT_EQ(Finish(K, Output), 128 + Signal) << Name << "\n" << Output;
    const Lines Shown = TextLines(Output);
    // The next check steps back two lines from the end, which needs at least two to be there.
    ASSERT_GE(Shown.size(), 2u) << Output;
    EXPECT_EQ(Lines(Shown.end() - 2, Shown.end()), Lines({"", "    INTERRUPTED !!! SIG" + Name})) << Output;
    ExpectFields(ReadRecord(Dir.Path("r.json")),
                 {{"outcome", "\"interrupted\""},
                  {"signal", "\"SIG" + Name + "\""},
                  {"stage", "\"erase\""},
                  {"bytes_sent", "2"},
                  {"files", BothFiles},
                  {"speed", "9600"}},
                 Name);
    const std::string Trace = FileText(Dir.Path("t.txt"));
    EXPECT_EQ(TraceByteLines(Dir.Path("t.txt")), "> 44\n< 06\n> 45\n") << Trace;
    EXPECT_EQ(TextLines(Trace).back().substr(18), "! end interrupted SIG" + Name + " (erase)") << Trace;
    EXPECT_FALSE(std::filesystem::exists(Dir.Path("r.json.tmp"))) << Name;
  }
}

// Four devices loaded at once, one korband a port, each with its own trace
// and record; the third device refuses a frame.
TEST(ProductionLine, FourDownloadsAtOnce) {
  TempDir Dir;
  WriteFileSet(Dir);
  const std::vector<Lines> Faults = {{}, {}, {"--fault", "4:byte=15"}, {}};
  std::vector<LiveRun> Runs;
  SpawnOptions Options;
  Options.Dir = Dir.Root;
  // All four are started before the first is waited for, so that they run side by side. The number
  // in the name keeps their files apart in the one folder.
  for (size_t i = 0; i < Faults.size(); ++i) {
    Runs.push_back(Spawn(KAVSIM_EXE, SimArgs(Dir, "line" + std::to_string(i), Faults[i], {"high"}), Options));
  }
  std::vector<std::string> Ports;
  for (size_t i = 0; i < Runs.size(); ++i) {
    const std::string Name = "line" + std::to_string(i);
    std::string Output;
    const int Status = Finish(Runs[i], Output, 60);
    const Session S = Collect(Dir, Name, Status, Output);
    const bool bGood = Faults[i].empty();
    EXPECT_EQ(S.Status, bGood ? 0 : 254) << Name << "\n" << S.Output;
    ExpectFields(S.Record, {{"outcome", bGood ? "\"ok\"" : "\"bad-char\""}, {"files", BothFiles}, {"speed", "38400"}},
                 Name);
    Ports.push_back(S.Record.at("port"));
    // The run with the fault is left out: its trace and wire log may differ in the last line, and
    // its image is not complete.
    if (bGood) {
      EXPECT_EQ(TraceByteLines(Dir.Path(Name + ".trace")), S.Wire) << Name;
      // The image holds the files in the order of the list, although PARAM.BLK has the lower
      // address.
      Bytes Both = Boot;
      Both.insert(Both.end(), Param.begin(), Param.end());
      EXPECT_EQ(S.Image, Both) << Name;
    }
  }
  // std::unique finds only neighbouring duplicates, so the ports are sorted first; it returns the
  // end if no port appears twice.
  std::sort(Ports.begin(), Ports.end());
  EXPECT_EQ(std::unique(Ports.begin(), Ports.end()), Ports.end()) << "two runs on one port";
}

// On a terminal a person gets more than a log shows: the ports there are
// when a port cannot be opened. (The download's rate, and the screen left
// uncleared when asked, are tested in this process: exchange_test.cpp.)
TEST(OnATerminal, PortsFound) {
  TempDir Dir;
  WriteFileSet(Dir);
  Pty Terminal(false);
  SpawnOptions Options;
  Options.Dir = Dir.Root;
  Options.pTerminal = &Terminal;
  LiveRun K = SpawnKorband({Dir.Path("ttyUSB9"), "fw.lst"}, Options);
  std::string Screen;
  EXPECT_EQ(Finish(K, Screen), 254) << Screen;
  // This is the terminal sequence that clears the screen.
  EXPECT_NE(Screen.find("\x1b[2J"), std::string::npos) << Screen;
  // The test makes the same list for itself, so it holds on a machine with ports and on one
  // without.
  const std::vector<std::string> Ports = ListSerialPorts(T_PORT_ROOTS{});
  const std::string First = Ports.empty() ? "No serial ports found" : Ports.front();
  const size_t Found = Screen.find("    Ports found :");
  ASSERT_NE(Found, std::string::npos) << Screen;
  // The search starts at the heading, so that the port has to be listed below it.
  EXPECT_NE(Screen.find("      " + First, Found), std::string::npos) << Screen;
}

}  // namespace
