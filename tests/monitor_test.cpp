// The monitor as a user meets it: korband on a terminal, the test typing
// keys and playing the device on the serial line.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "terminal.h"

namespace {

struct MonitorRun {
  Pty Port;
  Pty Terminal{false};
  LiveRun R;
  termios PortBefore{};
  termios KeysBefore{};

  MonitorRun() {
    MakeCooked(Port.Slave);
    PortBefore = Settings(Port.Slave);
    KeysBefore = Settings(Terminal.Slave);
    SpawnOptions Options;
    Options.pTerminal = &Terminal;
    R = SpawnKorband({"M" + Port.Path}, Options);
    Screen = ReadFor(Terminal.Master, 5000, "Monitor V01.01 (Q -> Quit)");
    // The keyboard is raw once the monitor listens: no echo any more.
    for (int i = 0; i < 100 && (Settings(Terminal.Slave).c_lflag & ECHO); ++i) {
      usleep(10000);
    }
  }

  // Ends the run; both lines must then be as they were found.
  int End() {
    const int Status = Finish(R, Screen);
    EXPECT_TRUE(SameSettings(Settings(Port.Slave), PortBefore)) << "serial line not put back";
    EXPECT_TRUE(SameSettings(Settings(Terminal.Slave), KeysBefore)) << "keyboard not put back";
    return Status;
  }

  std::string Screen;
};

TEST(Monitor, KeysGoOutAsSingleBytesUntilQuit) {
  struct Case {
    const char* Name;
    std::string Keys;  // typed before the quit key
    std::string Wire;  // what the device receives
    std::string Quit;
  };
  const std::vector<Case> Cases = {
      {"letters", "Ab", "Ab", "q"},
      {"Enter is a carriage return", "\r", "\r", "Q"},
      {"flow-control keys are keys", "\x13\x11", "\x13\x11", "q"},
      {"no key at all", "", "", "Q"},
  };
  for (const Case& C : Cases) {
    MonitorRun M;
    EXPECT_NE(M.Screen.find("Monitor V01.01 (Q -> Quit)"), std::string::npos) << C.Name << M.Screen;
    Send(M.Terminal.Master, C.Keys);
    EXPECT_EQ(ReadFor(M.Port.Master, C.Wire.empty() ? 100 : 2000, C.Wire), C.Wire) << C.Name;
    Send(M.Terminal.Master, C.Quit);
    EXPECT_EQ(M.End(), 0) << C.Name;
    EXPECT_EQ(ReadFor(M.Port.Master, 100), "") << C.Name << ": sent after the keys";
    EXPECT_EQ(M.Screen.find("Ab"), std::string::npos) << C.Name << ": keys echoed";
  }
}

TEST(Monitor, ReceivedBytesReachTheScreen) {
  MonitorRun M;
  Send(M.Port.Master, "hello\nworld\r!");
  M.Screen += ReadFor(M.Terminal.Master, 2000, "!");
  // A line feed goes to the start of the next line (the terminal's own
  // output setting adds one more carriage return).
  EXPECT_NE(M.Screen.find("hello\r\r\nworld\r!"), std::string::npos) << M.Screen;
  // More than the ring holds, in one burst, arrives whole and in order.
  std::string Burst;
  for (int i = 0; Burst.size() < 3000; ++i) {
    Burst += std::to_string(i) + ",";
  }
  Send(M.Port.Master, Burst + "#");
  M.Screen += ReadFor(M.Terminal.Master, 5000, "#");
  EXPECT_NE(M.Screen.find(Burst + "#"), std::string::npos);
  Send(M.Terminal.Master, "q");
  EXPECT_EQ(M.End(), 0);
}

TEST(Monitor, CtrlCEndsByTheSignalAndPutsBothLinesBack) {
  MonitorRun M;
  Send(M.Terminal.Master, "\x03");
  EXPECT_EQ(M.End(), 128 + SIGINT);
  EXPECT_EQ(ReadFor(M.Port.Master, 100), "") << "Ctrl-C reached the device";
}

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
TEST(Monitor, KeysFromAFileSeeTheAnswer) {
  struct Case {
    const char* Name;
    int RepeatMs;  // 0: one answer 300 ms after the keys
    int64_t MinMs, MaxMs;
  };
  const std::vector<Case> Cases = {
      {"an answer after the keys", 0, 300, 3000},
      {"a device that never stops", 100, 5000, 8000},
  };
  for (const Case& C : Cases) {
    Pty Port;
    PortName Name(Port.Path);
    SpawnOptions Options;
    Options.Input = "AT\r";
    const auto Start = std::chrono::steady_clock::now();
    LiveRun R = SpawnKorband({"m" + Name.Word}, Options);
    EXPECT_EQ(ReadFor(Port.Master, 5000, "AT\r"), "AT\r") << C.Name;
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
    EXPECT_EQ(Finish(R, Output), 0) << C.Name << "\n" << Output;
    const auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - Start);
    bStop = true;
    Device.join();
    EXPECT_NE(Output.find("OK"), std::string::npos) << C.Name << "\n" << Output;
    EXPECT_GE(Ms.count(), C.MinMs) << C.Name;
    EXPECT_LE(Ms.count(), C.MaxMs) << C.Name;
  }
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
