// SPDX-License-Identifier: MIT
// The download's exchange, listing and outcomes where no real line is
// needed: korband in this process on a device that answers each write,
// each write checked byte for byte. (The download end to end through the
// simulator on a pseudo-terminal: download_test.cpp.)
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "fakerun.h"

namespace {

using Lines = std::vector<std::string>;

// The lines of a run's log.
Lines LogLines(const FakeRun& R) {
  RunResult AsRun;
  AsRun.Output = R.Run.Screen;
  return AsRun.Lines();
}

bool HasLine(const Lines& All, const std::string& Line) { return std::find(All.begin(), All.end(), Line) != All.end(); }

const Lines Loaded = {"Erasing Flash  OK !!!", "Loading :     BOOT.BLK Status : OK !!!",
                      "Loading :    PARAM.BLK Status : OK !!!", "All OK !!!"};

// A whole download as the third word and the device's answer to the speed
// request decide it.
struct WholeCase {
  const char* Name;
  FileSet Set;
  Lines Words;                      // after the list
  std::vector<T_BYTES> SpeedReply;  // when the speed is asked for
  Lines Shown;
  bool bSwitched;
};

// Listed by its name.
void PrintTo(const WholeCase& C, std::ostream* Out) { *Out << C.Name; }

class FakeExchange : public testing::TestWithParam<WholeCase> {};

TEST_P(FakeExchange, SendsEveryBlock) {
  const WholeCase& C = GetParam();
  TempDir Dir;
  WriteSet(Dir, C.Set);
  ReplyingDevice(Answers(BlockCount(C.Set), C.SpeedReply));
  ShowOn(SHOWN_IN_LOG);
  const FakeRun R = RunFakeDownload(Dir, C.Words);
  EXPECT_EQ(R.Run.Status, 0) << R.Run.Screen;
  EXPECT_EQ(WrittenBytes(R), DownloadWrites(C.Set, !C.SpeedReply.empty()));
  const Lines All = LogLines(R);
  for (const std::string& Line : C.Shown) {
    EXPECT_TRUE(HasLine(All, Line)) << "no line \"" << Line << "\" in\n" << R.Run.Screen;
  }
  EXPECT_EQ(HasLine(All, "Switch to 38400 ..."), C.bSwitched) << R.Run.Screen;
}

INSTANTIATE_TEST_SUITE_P(Words, FakeExchange,
                         testing::Values(WholeCase{"HighAnswered", SmallSet(), {"high"}, {{ACK}}, Loaded, true},
                                         // Any other answer keeps 9600; the word is taken in any case.
                                         WholeCase{"HighRefused", SmallSet(), {"HiGh"}, {{NAK}}, Loaded, false},
                                         WholeCase{"OtherThirdWord", SmallSet(), {"fast"}, {}, Loaded, false},
                                         WholeCase{"ControlCharactersInAName",
                                                   {{"A\x1b[2J.BLK", Firmware(0x1000, 1, 64, "esc")}},
                                                   {},
                                                   {},
                                                   {"Loading :    A.[2J.BLK Status : OK !!!"},
                                                   false}),
                         [](const testing::TestParamInfo<WholeCase>& Info) { return Info.param.Name; });

// What the checking pass accepted is what is sent: files changed, removed or
// added to the list while the device erases change nothing.
TEST(FakeExchangeFiles, SendsTheFilesAsChecked) {
  TempDir Dir;
  const FileSet Small = SmallSet();
  WriteSet(Dir, Small);
  ReplyingDevice(Answers(BlockCount(Small)));
  bool bErased = false;
  OnEachWrite([&](const T_BYTES& Written) {
    if (Written != T_BYTES{0x45}) {
      return;
    }
    bErased = true;
    Bytes Changed = Small[0].Content;
    Changed.back() ^= 1;  // on its own: a bad checksum
    Dir.Write("BOOT.BLK", Changed);
    unlink(Dir.Path("PARAM.BLK").c_str());
    Dir.Write("OVER.BLK", Firmware(0x00800000, 1, 64, "over"));
    std::FILE* List = std::fopen(Dir.Path("fw.lst").c_str(), "ab");
    ASSERT_NE(List, nullptr);
    std::fputs("OVER.BLK\r\n", List);
    std::fclose(List);
  });
  ShowOn(SHOWN_IN_LOG);
  const FakeRun R = RunFakeDownload(Dir);
  EXPECT_TRUE(bErased);
  EXPECT_EQ(R.Run.Status, 0) << R.Run.Screen;
  EXPECT_EQ(WrittenBytes(R), DownloadWrites(Small, false));
  EXPECT_EQ(R.Run.Screen.find("OVER"), std::string::npos) << R.Run.Screen;
}

// The list is read once, so a pipe serves as well as a file.
TEST(FakeExchangeFiles, AListFromAPipe) {
  TempDir Dir;
  const FileSet Small = SmallSet();
  WriteSet(Dir, Small);
  int Pipe[2];
  ASSERT_EQ(pipe(Pipe), 0);
  const std::string List = "BOOT.BLK\r\nPARAM.BLK\r\n";
  ASSERT_EQ(write(Pipe[1], List.data(), List.size()), static_cast<ssize_t>(List.size()));
  close(Pipe[1]);
  ReplyingDevice(Answers(BlockCount(Small)));
  ShowOn(SHOWN_IN_LOG);
  const FakeRun R = RunFake(Dir, {"/dev/ttyFAKE", "/dev/fd/" + std::to_string(Pipe[0])});
  close(Pipe[0]);
  EXPECT_EQ(R.Run.Status, 0) << R.Run.Screen;
  EXPECT_EQ(WrittenBytes(R), DownloadWrites(Small, false));
}

// On a terminal a person gets more than a log shows: the download's rate,
// and a cleared screen unless told otherwise.
struct TerminalCase {
  const char* Name;
  Lines Options;
  bool bCleared;
};

// Listed by its name.
void PrintTo(const TerminalCase& C, std::ostream* Out) { *Out << C.Name; }

class FakeExchangeTerminal : public testing::TestWithParam<TerminalCase> {};

TEST_P(FakeExchangeTerminal, ShowsTheRate) {
  const TerminalCase& C = GetParam();
  TempDir Dir;
  const FileSet Small = SmallSet();
  WriteSet(Dir, Small);
  ReplyingDevice(Answers(BlockCount(Small)));
  ShowOn(SHOWN_ON_TERMINAL);
  const T_IN_PROCESS_RUN Run = RunInProcess(Concat(C.Options, {"/dev/ttyFAKE", "fw.lst"}), Dir.Root);
  ASSERT_EQ(Run.Status, 0) << Run.Screen;
  EXPECT_EQ(Run.Screen.find("\x1b[2J") != std::string::npos, C.bCleared) << Run.Screen;
  // The line after "All OK !!!" and an empty one.
  const size_t AllOK = Run.Screen.find("All OK !!!");
  ASSERT_NE(AllOK, std::string::npos) << Run.Screen;
  const size_t Line = Run.Screen.find_first_not_of("\r\n", AllOK + 10);
  ASSERT_NE(Line, std::string::npos) << Run.Screen;
  const std::string Rate = Run.Screen.substr(Line, Run.Screen.find('\r', Line) - Line);
  unsigned long long Bytes = 0, Seconds = 0, Thousandths = 0, PerSecond = 0;
  char Unit[8] = {};
  ASSERT_EQ(std::sscanf(Rate.c_str(), "%llu bytes sent in %llu.%3llu s: %llu %7s", &Bytes, &Seconds, &Thousandths,
                        &PerSecond, Unit),
            5)
      << Rate;
  EXPECT_STREQ(Unit, "bytes/s") << Rate;
  EXPECT_EQ(Rate.find(" s: ") - Rate.find('.'), 4u) << "three decimals: " << Rate;
  // Every byte but the closing ESC, which follows the line.
  const size_t Sent = DeviceReceived().size();
  EXPECT_EQ(Bytes, Sent - 1);
  const unsigned long long Ms = Seconds * 1000 + Thousandths;
  ASSERT_GT(Ms, 0u);
  EXPECT_EQ(PerSecond, (Sent - 1) * 1000 / Ms);
}

INSTANTIATE_TEST_SUITE_P(Terminal, FakeExchangeTerminal,
                         testing::Values(TerminalCase{"RateAfterAllOK", {}, true},
                                         TerminalCase{"BannerWithoutClearing", {"--no-clear"}, false}),
                         [](const testing::TestParamInfo<TerminalCase>& Info) { return Info.param.Name; });

}  // namespace
