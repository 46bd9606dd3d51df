// SPDX-License-Identifier: MIT
// The monitor through its command line alone, with keys from a file: these
// hold for korband.exe under wine as for the Linux program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

#include "terminal.h"

namespace {

TEST(Monitor, KeysFromAFileEndWithTheFile) {
  Pty Port;
  PortName Name(Port.Path);
  SpawnOptions Options;
  Options.Input = "AB\x03";
  LiveRun R = SpawnKorband({"m" + Name.Word}, Options);
  EXPECT_EQ(ReadFor(Port.Master, 5000, "AB\x03"), "AB\x03");
  std::string Output;
  EXPECT_EQ(Finish(R, Output), 0) << Output;
}

// Keys from a file end before the device has answered them: what it sends
// is shown until it has been quiet for half a second, for 5 s at most.
struct AnswerCase {
  const char* Name;
  int RepeatMs;  // 0: one answer 300 ms after the keys
  int64_t MinMs;
};

// Listed by its name.
void PrintTo(const AnswerCase& C, std::ostream* Out) { *Out << C.Name; }

class MonitorKeysFromAFile : public testing::TestWithParam<AnswerCase> {};

TEST_P(MonitorKeysFromAFile, SeeTheAnswer) {
  const AnswerCase& C = GetParam();
  Pty Port;
  PortName Name(Port.Path);
  SpawnOptions Options;
  Options.Input = "AT\r";
  const auto Start = std::chrono::steady_clock::now();
  LiveRun R = SpawnKorband({"m" + Name.Word}, Options);
  EXPECT_EQ(ReadFor(Port.Master, 5000, "AT\r"), "AT\r");
  std::atomic<bool> bStop = false;
  std::thread Device([&] {
    usleep(300000);
    Send(Port.Master, "OK\r\n");
    while (C.RepeatMs > 0 && !bStop) {
      usleep(static_cast<useconds_t>(C.RepeatMs) * 1000);
      Send(Port.Master, ".");
    }
  });
  std::string Output;
  EXPECT_EQ(Finish(R, Output), 0) << Output;
  const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start);
  bStop = true;
  Device.join();
  EXPECT_NE(Output.find("OK"), std::string::npos) << Output;
  EXPECT_GE(Ms.count(), C.MinMs);
}

INSTANTIATE_TEST_SUITE_P(Devices, MonitorKeysFromAFile,
                         testing::Values(AnswerCase{"AnAnswerAfterTheKeys", 0, 300},
                                         // Ended by the 5 s limit, not by the device.
                                         AnswerCase{"ADeviceThatNeverStops", 100, 5000}),
                         [](const testing::TestParamInfo<AnswerCase>& Info) { return Info.param.Name; });

TEST(Monitor, PortWordStandsAlone) {
  Pty Port;
  PortName Name(Port.Path);
  TempDir Dir;
  const RunResult Result = RunKorband({"M" + Name.Word, "fw.lst"}, In(Dir.Root));
  EXPECT_EQ(Result.Status, 255);
  EXPECT_NE(Result.Output.find("   Usage   : KORBAND.EXE <COM> <FILE> <SPEED>"), std::string::npos);
}

}  // namespace
