// SPDX-License-Identifier: MIT
// The monitor through its command line alone, with keys from a file: these
// hold for korband.exe under wine as for the Linux program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "terminal.h"

namespace {

// The monitor on Port (named Name) with keys from a file, once they have
// reached the device.
LiveRun MonitorWithKeys(const Pty& Port, const PortName& Name, const std::string& Keys) {
  SpawnOptions Options;
  Options.Input = Keys;
  LiveRun R = SpawnKorband({"m" + Name.Word}, Options);
  EXPECT_EQ(ReadFor(Port.Master, 5000, Keys), Keys);
  return R;
}

TEST(Monitor, KeysFromAFileEndWithTheFile) {
  Pty Port;
  const PortName Name(Port.Path);
  LiveRun R = MonitorWithKeys(Port, Name, "AB\x03");
  std::string Output;
  EXPECT_EQ(Finish(R, Output), 0) << Output;
}

// Keys from a file end before the device has answered them: what it sends
// is still shown (how long, on the clock that moves only when the program
// waits: clock_test.cpp).
TEST(Monitor, KeysFromAFileSeeTheAnswer) {
  Pty Port;
  const PortName Name(Port.Path);
  LiveRun R = MonitorWithKeys(Port, Name, "AT\r");
  std::thread Device([&] {
    usleep(300000);
    Send(Port.Master, "OK\r\n");
  });
  std::string Output;
  EXPECT_EQ(Finish(R, Output), 0) << Output;
  Device.join();
  EXPECT_NE(Output.find("OK"), std::string::npos) << Output;
}

TEST(Monitor, PortWordStandsAlone) {
  Pty Port;
  PortName Name(Port.Path);
  TempDir Dir;
  const RunResult Result = RunKorband({"M" + Name.Word, "fw.lst"}, In(Dir.Root));
  EXPECT_EQ(Result.Status, 255);
  EXPECT_NE(Result.Output.find("   Usage   : KORBAND.EXE <COM> <FILE> <SPEED>"), std::string::npos);
}

}  // namespace
