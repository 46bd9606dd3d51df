// SPDX-License-Identifier: MIT
// The options in front of the command words, and the result record of the
// file commands, run as a user runs them (by korband.exe under wine too).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>

#include "fixture.h"
#include "records.h"

namespace {

using Lines = std::vector<std::string>;
using Fields = std::map<std::string, std::string>;

const Lines Usage = UsageLines();

bool Has(const Lines& All, const std::string& Line) { return std::find(All.begin(), All.end(), Line) != All.end(); }

// fw.lst: one good file; -x.lst the same list; over.lst two files in one
// place; gone.lst a file that is not there.
void MakeFiles(const TempDir& Dir) {
  Dir.Write("A.BLK", Firmware(0x00100000, 2, 64, "a"));
  Dir.Write("B.BLK", Firmware(0x00100000, 1, 64, "b"));
  Dir.WriteText("fw.lst", "A.BLK\r\n");
  Dir.WriteText("-x.lst", "A.BLK\r\n");
  Dir.WriteText("over.lst", "A.BLK\r\nB.BLK\r\n");
  Dir.WriteText("gone.lst", "GONE.BLK\r\n");
}

struct OptionCase {
  const char* Name;
  Lines Words;
  int Status;
  Lines Shown;              // the lines after the banner (or of the whole output)
  bool bBanner;             // the run shows the banner
  Fields Record;            // fields of r.json, when the words ask for it
  bool bSome = false;       // Shown are only some of the lines
  bool bAsDispVer = false;  // Shown are those of DispVer fw.lst without options
};

// Listed by its name.
void PrintTo(const OptionCase& C, std::ostream* Out) { *Out << C.Name; }

// The lines after the banner of DispVer fw.lst without options.
Lines DispVerShown() {
  TempDir Plain;
  MakeFiles(Plain);
  return AfterBanner(RunKorband({"DispVer", "fw.lst"}, In(Plain.Root)));
}

std::vector<OptionCase> OptionCases() {
  const std::string Version = "korband " KORBAND_VERSION;
  const Lines Help = {"Options (before the command words; -- ends them):", "Exit statuses:",
                      "  --trace FILE      every byte both ways, each stage and each wait, to FILE"};
  return {
      {"-h", {"-h"}, 0, Help, false, {}, true},
      {"--help, the command words ignored", {"--help", "DispVer", "fw.lst"}, 0, Help, false, {}, true},
      {"-V", {"-V"}, 0, {Version, BannerLines()[1]}, false, {}},
      {"--version", {"--version"}, 0, {Version, BannerLines()[1]}, false, {}},
      {"an unknown option wins",
       {"--version", "--bogus"},
       255,
       Concat({"   Unknown option : --bogus", ""}, Usage),
       true,
       {}},
      {"unknown option",
       {"--bogus", "DispVer", "fw.lst"},
       255,
       Concat({"   Unknown option : --bogus", ""}, Usage),
       true,
       {}},
      {"a file option without its file", {"--trace"}, 255, {"   No file after option : --trace"}, true, {}, true},
      {"-- before a list named -x.lst", {"--", "DispVer", "-x.lst"}, 0, {}, true, {}, false, true},
      {"a list named -x.lst after the command word", {"DispVer", "-x.lst"}, 0, {}, true, {}, false, true},
      {"after -- a word with - is a command word", {"--", "-x.lst"}, 255, Usage, true, {}},
      {"options after the command words are words", {"DispVer", "fw.lst", "--no-clear"}, 255, Usage, true, {}},
      {"--no-clear: the same log", {"--no-clear", "DispVer", "fw.lst"}, 0, {}, true, {}, false, true},
      {"DispVer",
       {"--result", "r.json", "DispVer", "fw.lst"},
       0,
       {},
       true,
       {{"command", "\"DispVer\""},
        {"list", "\"fw.lst\""},
        {"outcome", "\"ok\""},
        {"stage", "\"check\""},
        {"port", "null"},
        {"speed", "null"},
        {"bytes_sent", "0"},
        {"signal", "null"}},
       false,
       true},
      {"SetCRC with a trace",
       {"--trace", "t.txt", "--result", "r.json", "SetCRC", "fw.lst"},
       0,
       {},
       true,
       {{"command", "\"SetCRC\""}, {"outcome", "\"ok\""}},
       true},
      {"DispReg of an overlap",
       {"--result", "r.json", "DispReg", "over.lst"},
       253,
       {"Overlap :"},
       true,
       {{"command", "\"DispReg\""}, {"outcome", "\"overlap\""}, {"stage", "\"check\""}},
       true},
      {"no list",
       {"--result", "r.json", "DispVer", "none.lst"},
       254,
       {"    No File : none.lst"},
       true,
       {{"outcome", "\"list\""}, {"stage", "\"check\""}},
       true},
      {"a listed file missing",
       {"--result", "r.json", "DispVer", "gone.lst"},
       254,
       {"    Can't open File : GONE.BLK"},
       true,
       {{"outcome", "\"file\""}, {"stage", "\"check\""}},
       true},
      {"wrong command words",
       {"--result", "r.json", "com3", "fw.lst"},
       255,
       Usage,
       true,
       {{"command", "null"}, {"outcome", "\"usage\""}, {"stage", "null"}}},
      {"an unknown option after the record",
       {"--result", "r.json", "--bogus"},
       255,
       Concat({"   Unknown option : --bogus", ""}, Usage),
       true,
       {{"outcome", "\"usage\""}}},
      {"a record in a folder",
       {"--result", ".", "DispVer", "fw.lst"},
       254,
       {"    Can't write File : . - a folder"},
       true,
       {},
       true},
  };
}

class CommandLineOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(CommandLineOptions, ComeBeforeTheCommandWords) {
  const OptionCase& C = GetParam();
  const Lines Want = C.bAsDispVer ? DispVerShown() : C.Shown;
  TempDir Dir;
  MakeFiles(Dir);
  const RunResult Result = RunKorband(C.Words, In(Dir.Root));
  EXPECT_EQ(Result.Status, C.Status) << Result.Output;
  const Lines All = Result.Lines();
  EXPECT_EQ(All.size() > 1 && All[0].empty() && All[1] == BannerLines()[1], C.bBanner) << Result.Output;
  const Lines Shown = C.bBanner ? AfterBanner(Result) : All;
  if (!C.bSome) {
    EXPECT_EQ(Shown, Want);
  }
  for (const std::string& Line : Want) {
    EXPECT_TRUE(Has(Shown, Line)) << "no line \"" << Line << "\" in\n" << Result.Output;
  }
  const bool bAsked = std::find(C.Words.begin(), C.Words.end(), "r.json") != C.Words.end();
  EXPECT_EQ(!FileText(Dir.Path("r.json")).empty(), bAsked && !C.Record.empty());
  EXPECT_TRUE(FileText(Dir.Path("r.json.tmp")).empty()) << "temporary record left";
  if (C.Record.empty()) {
    return;
  }
  const Fields Record = ReadRecord(Dir.Path("r.json"));
  for (const auto& [Key, Value] : C.Record) {
    EXPECT_EQ(Record.count(Key) ? Record.at(Key) : "(none)", Value) << Key;
  }
}

INSTANTIATE_TEST_SUITE_P(Words, CommandLineOptions, testing::ValuesIn(OptionCases()),
                         [](const testing::TestParamInfo<OptionCase>& Info) { return CaseTestName(Info.param.Name); });

// A record cannot be written where no folder is: refused before the
// command runs, so nothing is done that the record would not tell.
struct UnwritableRecordCase {
  const char* Name;
  const char* Option;
};

// Listed by its name.
void PrintTo(const UnwritableRecordCase& C, std::ostream* Out) { *Out << C.Name; }

class CommandLineRecord : public testing::TestWithParam<UnwritableRecordCase> {};

TEST_P(CommandLineRecord, ThatCannotBeWrittenIsRefused) {
  TempDir Dir;
  MakeFiles(Dir);
  const RunResult Result = RunKorband({GetParam().Option, "no-such-folder/r.json", "SetCRC", "fw.lst"}, In(Dir.Root));
  EXPECT_EQ(Result.Status, 254);
  const Lines Shown = AfterBanner(Result);
  ASSERT_FALSE(Shown.empty());
  EXPECT_EQ(Shown[1].rfind("    Can't write File : no-such-folder/r.json - ", 0), 0u) << Result.Output;
  EXPECT_EQ(Shown.size(), 2u) << "the command ran\n" << Result.Output;
}

INSTANTIATE_TEST_SUITE_P(Options, CommandLineRecord,
                         testing::Values(UnwritableRecordCase{"Trace", "--trace"},
                                         UnwritableRecordCase{"Result", "--result"}),
                         [](const testing::TestParamInfo<UnwritableRecordCase>& Info) { return Info.param.Name; });

// The ports this machine has, as the program finds them: under wine the
// COM ports of its prefix.
TEST(CommandLine, ListPortsOnThisMachine) {
  TempDir Dir;
  const RunResult Result = RunKorband({"--list-ports"}, In(Dir.Root));
  EXPECT_EQ(Result.Status, 0) << Result.Output;
  const Lines All = Result.Lines();
  ASSERT_FALSE(All.empty());
  for (const std::string& Line : All) {
    const bool bPort = Line.rfind(KorbandUnderWine() ? "\\\\.\\COM" : "/dev/", 0) == 0;
    EXPECT_TRUE(bPort || All == Lines{"No serial ports found"}) << Result.Output;
  }
}

}  // namespace
