// SPDX-License-Identifier: MIT
// The waits of the link on the clock that moves only when the program
// waits: korband runs in this process on a device that answers each write
// (fake_device.h), so every wait's length is known to the millisecond and
// a wait of 16.5 s costs no time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "fakerun.h"
#include "fixture.h"
#include "platform/clock.h"
#include "records.h"

namespace {

// 15 and 2 units of 20 ticks at 18.2 ticks a second.
constexpr int64_t AckLimitMs = 16483;
constexpr int64_t SpeedLimitMs = 2197;

// Block files F0.BLK, F1.BLK... (the boot and parameter files unless told)
// in a folder of their own, and the list fw.lst naming them.
struct Files {
  TempDir Dir;
  explicit Files(const std::vector<Bytes>& Set = {BootFile(), ParamFile()}) {
    FileSet Named;
    for (size_t i = 0; i < Set.size(); ++i) {
      Named.push_back({std::string("F").append(std::to_string(i)).append(".BLK"), Set[i]});
    }
    WriteSet(Dir, Named);
  }
};

FakeRun Download(const Files& F, const Replies& Answers, const std::vector<std::string>& Words = {}, long HeldBytes = 0,
                 int64_t HeldForMs = -1) {
  ReplyingDevice(Answers);
  HoldWrittenBytes(HeldBytes, HeldForMs);
  ShowOn(SHOWN_ON_TERMINAL);
  return RunFakeDownload(F.Dir, Words);
}

// The first write of Byte alone.
const T_WRITE& WriteOf(const FakeRun& R, uint8_t Byte) {
  const auto Found =
      std::find_if(R.Writes.begin(), R.Writes.end(), [Byte](const T_WRITE& W) { return W.Bytes == T_BYTES{Byte}; });
  EXPECT_NE(Found, R.Writes.end()) << "no write of " << int{Byte};
  static const T_WRITE None{};
  return Found == R.Writes.end() ? None : *Found;
}

// The spinner's turns in Screen: a space and one of its four signs.
std::string Turns(const std::string& Screen) {
  std::string Signs;
  for (size_t At = 0; At + 1 < Screen.size(); ++At) {
    if (Screen[At] == ' ' && std::string_view("|/-\\").find(Screen[At + 1]) != std::string_view::npos) {
      Signs += Screen[At + 1];
    }
  }
  return Signs;
}

// A wait's length: Want, and the few ms that bytes written just before, at
// the same moment, add while they are still on the line.
void ExpectWait(int64_t Got, int64_t Want) {
  EXPECT_GE(Got, Want);
  EXPECT_LE(Got, Want + 10);
}

// A device that stops answering in the first block: TIMEOUT about 16.5 s
// after the block request has left the line (1 byte, 2 ms at 9600), the
// spinner turning ten times a second meanwhile, and the record and the
// trace telling where it struck.
TEST(FakeClock, SilentDeviceTimesOut) {
  const Files F;
  const std::string Record = F.Dir.Path("r.json");
  const std::string Trace = F.Dir.Path("t.txt");
  ReplyingDevice({{ACK}, {ACK}});
  ShowOn(SHOWN_ON_TERMINAL);
  const T_IN_PROCESS_RUN Run =
      RunInProcess({"--result", Record, "--trace", Trace, "/dev/ttyFAKE", "fw.lst"}, F.Dir.Root);
  const int64_t EndMs = MonotonicMs();
  ASSERT_EQ(DeviceWrites().size(), 3u);
  EXPECT_EQ(DeviceWrites().back().Bytes, T_BYTES{0x44});
  EXPECT_EQ(Run.Status, 254);
  EXPECT_NE(Run.Screen.find("TIMEOUT !!!"), std::string::npos) << Run.Screen;
  EXPECT_NE(Run.Screen.find(" in : 2 out : 2"), std::string::npos) << Run.Screen;
  const int64_t Waited = EndMs - DeviceWrites().back().Ms;
  ExpectWait(Waited, 2 + AckLimitMs);
  const std::string Loading = Run.Screen.substr(Run.Screen.find("Status : "));
  const std::string Signs = Turns(Loading.substr(0, Loading.find("TIMEOUT")));
  EXPECT_EQ(Signs.size(), static_cast<size_t>(Waited / 100)) << "one turn each 100 ms";
  EXPECT_EQ(Signs.substr(0, 4), "/-\\|");
  const std::map<std::string, std::string> Fields = ReadRecord(Record);
  const std::map<std::string, std::string> Expected = {
      {"outcome", "\"timeout\""}, {"stage", "\"load\""}, {"file", "\"F0.BLK\""}, {"block", "1"}};
  for (const auto& [Name, Value] : Expected) {
    EXPECT_EQ(Fields.count(Name) ? Fields.at(Name) : "(none)", Value) << Name;
  }
  const std::string Traced = FileText(Trace);
  const size_t LastLine = Traced.rfind('\n', Traced.size() - 2);
  EXPECT_NE(Traced.find("! end timeout", LastLine == std::string::npos ? 0 : LastLine), std::string::npos) << Traced;
}

// While the device erases, the spinner turns ten times a second.
TEST(FakeClock, SpinnerTurnsWhileTheDeviceErases) {
  const Files F({Firmware(0x00100000, 1, 64, "one")});
  ReplyingDevice(Answers(1));
  AnswerAfter(1000);
  ShowOn(SHOWN_ON_TERMINAL);
  const FakeRun R = RunFakeDownload(F.Dir);
  ASSERT_EQ(R.Run.Status, 0) << R.Run.Screen;
  const size_t Erase = R.Run.Screen.find("Erasing Flash ");
  ASSERT_NE(Erase, std::string::npos) << R.Run.Screen;
  const std::string Erasing = R.Run.Screen.substr(Erase, R.Run.Screen.find(" OK !!!", Erase) - Erase);
  EXPECT_EQ(Turns(Erasing), "/-\\|/-\\|/-") << Erasing;
}

// An adapter that holds written bytes puts the wait's start off while it
// holds them; one that holds them without sending any for 5 s is stuck,
// and the run ends at once.
TEST(FakeClock, BytesTheAdapterHoldsPutTheWaitOff) {
  const Files F;
  const FakeRun Held = Download(F, {}, {}, 10, 300);
  EXPECT_EQ(Held.Run.Status, 254);
  EXPECT_TRUE(Shows(Held, "TIMEOUT !!!")) << Held.Run.Screen;
  ASSERT_EQ(Held.Writes.size(), 1u);
  // Looked at each spinner frame while the wait goes on: put off to the
  // last look that found the bytes held.
  const int64_t Waited = Held.EndMs - Held.Writes[0].Ms;
  EXPECT_GE(Waited, 200 + AckLimitMs);
  EXPECT_LE(Waited, 320 + AckLimitMs);
}

TEST(FakeClock, AnAdapterThatSendsNothingEndsTheRun) {
  const Files F;
  const FakeRun Stuck = Download(F, {}, {}, 10, -1);
  EXPECT_EQ(Stuck.Run.Status, 254);
  EXPECT_TRUE(Shows(Stuck, "PORT ERROR !!! the device takes no more data")) << Stuck.Run.Screen;
  ASSERT_EQ(Stuck.Writes.size(), 1u);
  const int64_t Waited = Stuck.EndMs - Stuck.Writes[0].Ms;
  EXPECT_GE(Waited, 5000);
  EXPECT_LE(Waited, 5100) << "one spinner frame late at most";
}

// A device that takes no byte at all ends the run once the write has been
// stuck for 5 s.
TEST(FakeClock, ADeviceThatTakesNothingEndsTheRun) {
  const Files F;
  ReplyingDevice({});
  TakeNothing();
  ShowOn(SHOWN_ON_TERMINAL);
  const int64_t StartMs = MonotonicMs();
  const FakeRun R = RunFakeDownload(F.Dir);
  EXPECT_EQ(R.Run.Status, 254);
  EXPECT_TRUE(Shows(R, "PORT ERROR !!! the device takes no more data")) << R.Run.Screen;
  EXPECT_TRUE(R.Writes.empty());
  // After the pause that lets a freshly opened line settle.
  EXPECT_EQ(R.EndMs - StartMs, 100 + 5000);
}

// The limit of the wait runs from when the frame can have left the line:
// 1038 bytes of 10 bits take 1082 ms at 9600 and 271 ms at 38400.
struct LineCase {
  const char* Name;
  std::vector<std::string> Words;
  std::vector<T_BYTES> SpeedReply;
  int64_t LineMs;
};

// Listed by its name.
void PrintTo(const LineCase& C, std::ostream* Out) { *Out << C.Name; }

class FakeClockLine : public testing::TestWithParam<LineCase> {};

TEST_P(FakeClockLine, AckLimitCountsFromTheFramesEnd) {
  const Files F({Firmware(0x1000, 1, 1024, "big")});
  Replies Silent = Answers(0, GetParam().SpeedReply);
  Silent.push_back({ACK});  // the block request
  const FakeRun R = Download(F, Silent, GetParam().Words);
  EXPECT_EQ(R.Run.Status, 254);
  ASSERT_FALSE(R.Writes.empty());
  EXPECT_EQ(R.Writes.back().Bytes.size(), 1038u);
  ExpectWait(R.EndMs - R.Writes.back().Ms, GetParam().LineMs + AckLimitMs);
  EXPECT_TRUE(Shows(R, "TIMEOUT !!!")) << R.Run.Screen;
}

INSTANTIATE_TEST_SUITE_P(Speeds, FakeClockLine,
                         testing::Values(LineCase{"At9600", {}, {}, 1082}, LineCase{"At38400", {"high"}, {{ACK}}, 271}),
                         [](const testing::TestParamInfo<LineCase>& Info) { return Info.param.Name; });

// The speed request: an ACK within about 2.2 s switches to 38400 and waits
// 4.1 s for the device to follow; silence or any other reply keeps 9600,
// after the limit or at once. The closing ESC is followed by 2 s for the
// device to take it.
struct SpeedCase {
  const char* Name;
  std::vector<T_BYTES> Reply;
  int64_t EraseAfterMs;  // from the request's write to the erase's
  bool bSwitched;
};

// Listed by its name.
void PrintTo(const SpeedCase& C, std::ostream* Out) { *Out << C.Name; }

class FakeClockSpeed : public testing::TestWithParam<SpeedCase> {};

TEST_P(FakeClockSpeed, WaitsForTheAnswer) {
  const SpeedCase& C = GetParam();
  const Files F;
  const FakeRun R = Download(F, Answers(4, C.Reply), {"high"});
  EXPECT_EQ(R.Run.Status, 0) << R.Run.Screen;
  ExpectWait(WriteOf(R, 0x45).Ms - WriteOf(R, 0x46).Ms, C.EraseAfterMs);
  EXPECT_EQ(Shows(R, "Switch to 38400 ..."), C.bSwitched) << R.Run.Screen;
  EXPECT_EQ(R.EndMs - WriteOf(R, 0x1B).Ms, 2000);
  EXPECT_TRUE(Shows(R, "All OK !!!")) << R.Run.Screen;
}

INSTANTIATE_TEST_SUITE_P(Replies, FakeClockSpeed,
                         testing::Values(SpeedCase{"Answered", {{ACK}}, 4100, true},
                                         SpeedCase{"Unanswered", {{}}, 2 + SpeedLimitMs, false},
                                         SpeedCase{"Refused", {{NAK}}, 0, false}),
                         [](const testing::TestParamInfo<SpeedCase>& Info) { return Info.param.Name; });

// A reply other than ACK ends the wait at once, whatever is left of it.
TEST(FakeClock, BadCharEndsTheWaitAtOnce) {
  const Files F;
  const FakeRun R = Download(F, {{ACK}, {ACK}, {ACK}, {NAK}});
  EXPECT_EQ(R.Run.Status, 254);
  EXPECT_TRUE(Shows(R, "BAD CHAR !!!21")) << R.Run.Screen;
  ASSERT_EQ(R.Writes.size(), 4u);
  EXPECT_EQ(R.EndMs, R.Writes.back().Ms);
  EXPECT_EQ(Turns(R.Run.Screen.substr(R.Run.Screen.find("Status : "))), "");
}

// The trace of a download that asks for the high speed: its byte lines are
// the exchange with the device, its stages and the record's speed as the
// answer decides. (A download at 9600 is traced end to end through the
// simulator, records_test.cpp.)
struct TraceCase {
  const char* Name;
  std::vector<T_BYTES> SpeedReply;
  std::vector<std::string> SpeedStages;  // after contact and open
  const char* Speed;
};

// Listed by its name.
void PrintTo(const TraceCase& C, std::ostream* Out) { *Out << C.Name; }

std::string HexLine(char Direction, const T_BYTES& Bytes) {
  std::string Line(1, Direction);
  for (const uint8_t Byte : Bytes) {
    char Two[4];
    std::snprintf(Two, sizeof Two, " %02X", Byte);
    Line += Two;
  }
  return Line + "\n";
}

// The exchange as the trace's byte lines show it: each write, then the
// reply to it, a run of bytes in one direction on one line.
std::string Exchange(const std::vector<T_WRITE>& Writes, const Replies& Answers) {
  std::vector<std::pair<char, T_BYTES>> Runs;
  auto Add = [&Runs](char Direction, const T_BYTES& Bytes) {
    if (Bytes.empty()) {
      return;
    }
    if (Runs.empty() || Runs.back().first != Direction) {
      Runs.push_back({Direction, {}});
    }
    Runs.back().second.insert(Runs.back().second.end(), Bytes.begin(), Bytes.end());
  };
  for (size_t i = 0; i < Writes.size(); ++i) {
    Add('>', Writes[i].Bytes);
    Add('<', i < Answers.size() ? Answers[i] : T_BYTES{});
  }
  std::string Lines;
  for (const auto& [Direction, Bytes] : Runs) {
    Lines += HexLine(Direction, Bytes);
  }
  return Lines;
}

class FakeClockTrace : public testing::TestWithParam<TraceCase> {};

TEST_P(FakeClockTrace, ByteLinesAreTheExchange) {
  const TraceCase& C = GetParam();
  const Files F({Firmware(0x00800000, 3, 100, "boot"), Firmware(0x00200000, 1, 64, "param")});
  const std::string Trace = F.Dir.Path("t.txt");
  const std::string Record = F.Dir.Path("r.json");
  const Replies All = Answers(4, C.SpeedReply);
  ReplyingDevice(All);
  ShowOn(SHOWN_IN_LOG);
  const T_IN_PROCESS_RUN Run =
      RunInProcess({"--trace", Trace, "--result", Record, "/dev/ttyFAKE", "fw.lst", "high"}, F.Dir.Root);
  ASSERT_EQ(Run.Status, 0);
  EXPECT_EQ(TraceByteLines(Trace), Exchange(DeviceWrites(), All));
  std::vector<std::string> Stages = {"contact", "open"};
  Stages.insert(Stages.end(), C.SpeedStages.begin(), C.SpeedStages.end());
  Stages.insert(Stages.end(), {"erase", "load", "file", "block", "block", "block", "file", "block", "close"});
  EXPECT_EQ(TraceStages(FileText(Trace)), Stages) << FileText(Trace);
  const std::map<std::string, std::string> Fields = ReadRecord(Record);
  EXPECT_EQ(Fields.count("speed") ? Fields.at("speed") : "(none)", C.Speed);
  EXPECT_EQ(Fields.count("outcome") ? Fields.at("outcome") : "(none)", "\"ok\"");
}

INSTANTIATE_TEST_SUITE_P(Speeds, FakeClockTrace,
                         testing::Values(TraceCase{"At38400", {{ACK}}, {"speed", "line"}, "38400"},
                                         TraceCase{"SpeedChangeUnanswered", {{}}, {"speed"}, "9600"},
                                         TraceCase{"SpeedChangeRefused", {{NAK}}, {"speed"}, "9600"}),
                         [](const testing::TestParamInfo<TraceCase>& Info) { return Info.param.Name; });

// The percentages on a terminal, each drawn over the last.
struct ProgressCase {
  const char* Name;
  Bytes Content;
  std::vector<std::string> Percentages;
};

// Listed by its name.
void PrintTo(const ProgressCase& C, std::ostream* Out) { *Out << C.Name; }

std::vector<std::string> EveryPercentage() {
  std::vector<std::string> All;
  for (int Percent = 0; Percent <= 100; ++Percent) {
    char Shown[8];
    std::snprintf(Shown, sizeof Shown, "%3d%%", Percent);
    All.push_back(Shown);
  }
  return All;
}

class FakeClockProgress : public testing::TestWithParam<ProgressCase> {};

TEST_P(FakeClockProgress, ShowsEachFigureOnce) {
  const ProgressCase& C = GetParam();
  const Files F({C.Content});
  const FakeRun R = Download(F, Answers(BlockFrames(C.Content).size()));
  ASSERT_EQ(R.Run.Status, 0) << R.Run.Screen;
  const size_t Status = R.Run.Screen.find("Status : ");
  ASSERT_NE(Status, std::string::npos) << R.Run.Screen;
  const std::string Loading = R.Run.Screen.substr(Status, R.Run.Screen.find("All OK", Status) - Status);
  std::vector<std::string> Shown;
  for (size_t At = Loading.find('%'); At != std::string::npos; At = Loading.find('%', At + 1)) {
    Shown.push_back(Loading.substr(At - 3, 4));
  }
  EXPECT_EQ(Shown, C.Percentages);
  EXPECT_NE(Loading.find("OK !!!\r"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Files, FakeClockProgress,
    testing::Values(
        ProgressCase{"TenBlocks",
                     Firmware(0x00100000, 10, 1024, "ten"),
                     {"  0%", " 10%", " 20%", " 30%", " 40%", " 50%", " 60%", " 70%", " 80%", " 90%", "100%"}},
        ProgressCase{"ThreeBlocks", Firmware(0x00100000, 3, 1024, "three"), {"  0%", " 33%", " 66%", " 99%"}},
        ProgressCase{"OneBlock", Firmware(0x00100000, 1, 64, "one"), {"  0%", "100%"}},
        // Half a percent a block: each figure is drawn once, not once a block.
        ProgressCase{"TwoHundredBlocks", Firmware(0x00100000, 200, 32, "many"), EveryPercentage()}),
    [](const testing::TestParamInfo<ProgressCase>& Info) { return Info.param.Name; });

}  // namespace

namespace {

// Keys from a file end before the device has answered them: what it still
// sends is shown until it has been quiet for half a second, for 5 s at most.
struct LastWordsCase {
  const char* Name;
  std::function<void()> Device;
  int64_t ShownForMs;  // from the last key's write
  size_t Pieces;       // what the device sent meanwhile, shown
};

// Listed by its name.
void PrintTo(const LastWordsCase& C, std::ostream* Out) { *Out << C.Name; }

class FakeClockMonitor : public testing::TestWithParam<LastWordsCase> {};

TEST_P(FakeClockMonitor, ShowsTheLastWordsOfTheDevice) {
  const LastWordsCase& C = GetParam();
  C.Device();
  TypeKeys("AT\r");
  ShowOn(SHOWN_IN_LOG);
  const T_IN_PROCESS_RUN Run = RunInProcess({"M/dev/ttyFAKE"});
  EXPECT_EQ(Run.Status, 0) << Run.Screen;
  EXPECT_EQ(DeviceReceived(), T_BYTES({'A', 'T', '\r'}));
  ASSERT_FALSE(DeviceWrites().empty());
  ExpectWait(MonotonicMs() - DeviceWrites().back().Ms, C.ShownForMs);
  const std::string Shown = Run.Screen.substr(Run.Screen.find("Monitor V01.01"));
  EXPECT_NE(Shown.find("OK"), std::string::npos) << Run.Screen;
  EXPECT_EQ(static_cast<size_t>(std::count(Shown.begin(), Shown.end(), 'K')), C.Pieces) << Run.Screen;
}

INSTANTIATE_TEST_SUITE_P(Devices, FakeClockMonitor,
                         testing::Values(LastWordsCase{"AnAnswerAfterTheKeys",
                                                       [] {
                                                         ReplyingDevice({{}, {}, {'O', 'K', '\r', '\n'}});
                                                       },
                                                       500, 1},
                                         // Ended by the limit, not by the device.
                                         LastWordsCase{"ADeviceThatNeverStops",
                                                       [] {
                                                         TalkingDevice({'O', 'K', ' '}, 100);
                                                       },
                                                       5000, 50}),
                         [](const testing::TestParamInfo<LastWordsCase>& Info) { return Info.param.Name; });

}  // namespace
