// SPDX-License-Identifier: MIT
// The monitor as a user meets it: korband on a terminal, the test typing
// keys and playing the device on the serial line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <atomic>
#include <chrono>
#include <ostream>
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
    WaitUntil([this] { return (Settings(Terminal.Slave).c_lflag & ECHO) == 0; }, 5000);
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

struct KeysCase {
  const char* Name;
  std::string Keys;  // typed before the quit key
  std::string Wire;  // what the device receives
  std::string Quit;
};

// Listed by its name.
void PrintTo(const KeysCase& C, std::ostream* Out) { *Out << C.Name; }

class MonitorKeys : public testing::TestWithParam<KeysCase> {};

TEST_P(MonitorKeys, GoOutAsSingleBytesUntilQuit) {
  const KeysCase& C = GetParam();
  MonitorRun M;
  EXPECT_NE(M.Screen.find("Monitor V01.01 (Q -> Quit)"), std::string::npos) << M.Screen;
  Send(M.Terminal.Master, C.Keys);
  EXPECT_EQ(ReadFor(M.Port.Master, C.Wire.empty() ? 100 : 2000, C.Wire), C.Wire);
  Send(M.Terminal.Master, C.Quit);
  EXPECT_EQ(M.End(), 0);
  EXPECT_EQ(ReadFor(M.Port.Master, 100), "") << "sent after the keys";
  EXPECT_EQ(M.Screen.find("Ab"), std::string::npos) << "keys echoed";
}

INSTANTIATE_TEST_SUITE_P(Keys, MonitorKeys,
                         testing::Values(KeysCase{"Letters", "Ab", "Ab", "q"},
                                         KeysCase{"EnterIsACarriageReturn", "\r", "\r", "Q"},
                                         KeysCase{"FlowControlKeysAreKeys", "\x13\x11", "\x13\x11", "q"},
                                         KeysCase{"NoKeyAtAll", "", "", "Q"}),
                         [](const testing::TestParamInfo<KeysCase>& Info) { return Info.param.Name; });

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

// Ended by any signal that would end it, the monitor puts the port and the
// keyboard back first, then ends as it would have.
class MonitorEndedBy : public testing::TestWithParam<int> {};

TEST_P(MonitorEndedBy, PutsBothLinesBack) {
  ExpectEndBySignal();
  MonitorRun M;
  EXPECT_EQ(OpenAsUser(M.Port.Path), EBUSY) << "the port is not held alone";
  kill(M.R.Pid, GetParam());
  EXPECT_EQ(M.End(), 128 + GetParam());
  EXPECT_EQ(flock(M.Port.Slave, LOCK_EX | LOCK_NB), 0) << "still locked";
  EXPECT_EQ(OpenAsUser(M.Port.Path), 0) << "still exclusive";
}

INSTANTIATE_TEST_SUITE_P(Signals, MonitorEndedBy, testing::ValuesIn(EndingSignals()),
                         [](const testing::TestParamInfo<int>& Info) { return SignalName(Info.param); });

// Keys from a pipe the test holds: the monitor runs until the pipe is
// closed (or q comes).
struct KeyPipe {
  int Read = -1, Write = -1;
  KeyPipe() {
    int Ends[2];
    EXPECT_EQ(pipe2(Ends, O_CLOEXEC), 0);
    Read = Ends[0];
    Write = Ends[1];
  }
  ~KeyPipe() {
    Close();
    close(Read);
  }
  void Close() {
    if (Write >= 0) {
      close(Write);
      Write = -1;
    }
  }
};

// A standard descriptor closed at the start is never the port: the device
// neither gets its own bytes back nor has them taken as keys.
struct ClosedCase {
  const char* Name;
  std::vector<int> Closed;
};

// Listed by its name.
void PrintTo(const ClosedCase& C, std::ostream* Out) { *Out << C.Name; }

speed_t Speed(int Fd) {
  const termios Line = Settings(Fd);
  return cfgetospeed(&Line);
}

class MonitorClosedStreams : public testing::TestWithParam<ClosedCase> {};

TEST_P(MonitorClosedStreams, AreNotThePort) {
  const ClosedCase& C = GetParam();
  Pty Port;
  MakeCooked(Port.Slave);
  KeyPipe Keys;
  SpawnOptions Options;
  Options.Prepare = [&] {
    dup2(Keys.Read, STDIN_FILENO);
    for (const int Fd : C.Closed) {
      close(Fd);
    }
  };
  LiveRun R = SpawnKorband({"M" + Port.Path}, Options);
  // The monitor listens once it has set the line up and let it settle for
  // 100 ms (what comes meanwhile is drained).
  EXPECT_TRUE(WaitUntil([&] { return Speed(Port.Slave) == B9600; }));
  std::string Back;
  for (int i = 0; i < 5; ++i) {
    Send(Port.Master, "hello\r\n");
    Back += ReadFor(Port.Master, 100);
  }
  EXPECT_EQ(Back, "") << "the device's bytes came back";
  Keys.Close();
  std::string Output;
  EXPECT_EQ(Finish(R, Output, 10), 0) << Output;
}

INSTANTIATE_TEST_SUITE_P(Streams, MonitorClosedStreams,
                         testing::Values(ClosedCase{"StandardOutputClosed", {STDOUT_FILENO}},
                                         ClosedCase{"StandardInputClosed", {STDIN_FILENO}},
                                         ClosedCase{"AllThreeClosed", {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}}),
                         [](const testing::TestParamInfo<ClosedCase>& Info) { return Info.param.Name; });

std::string FileText(const std::string& Path) {
  std::string Text;
  const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  char Buffer[65536];
  for (ssize_t Got; (Got = read(Fd, Buffer, sizeof Buffer)) > 0;) {
    Text.append(Buffer, static_cast<size_t>(Got));
  }
  close(Fd);
  return Text;
}

// Waits until the file holds Count bytes Ch, or gives up after TimeoutMs.
size_t WaitForCount(const std::string& Path, char Ch, size_t Count, int TimeoutMs) {
  size_t Seen = 0;
  WaitUntil(
      [&] {
        const std::string Text = FileText(Path);
        Seen = static_cast<size_t>(std::count(Text.begin(), Text.end(), Ch));
        return Seen >= Count;
      },
      TimeoutMs);
  return Seen;
}

// With its output in a file, the monitor writes what the device sends as
// it comes: a line that never ends reaches the log while the device is
// still sending, and each CR ends a line instead of overwriting it.
TEST(Monitor, LogInAFileKeepsUpWithTheDevice) {
  Pty Port;
  TempDir Dir;
  const std::string LogPath = Dir.Path("log");
  const int Log = open(LogPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  KeyPipe Keys;
  SpawnOptions Options;
  Options.Prepare = [&] {
    dup2(Keys.Read, STDIN_FILENO);
    dup2(Log, STDOUT_FILENO);
  };
  LiveRun R = SpawnKorband({"M" + Port.Path}, Options);
  close(Log);
  // What comes before the monitor listens is drained: it listens once a
  // probe reaches the log.
  for (int i = 0; i < 50 && WaitForCount(LogPath, '#', 1, 100) == 0; ++i) {
    Send(Port.Master, "#");
  }
  const std::string Piece(16384, 'x');
  size_t Sent = 0;
  for (int i = 0; i < 32; ++i) {
    Send(Port.Master, Piece);
    Sent += Piece.size();
  }
  EXPECT_EQ(WaitForCount(LogPath, 'x', Sent, 10000), Sent) << "held back from the log";
  Send(Port.Master, "\rone\rtwo\r\nthree\n\rfour");
  EXPECT_EQ(WaitForCount(LogPath, 'f', 1, 5000), 1u) << "the last line held back";
  Send(Keys.Write, "q");
  std::string Errors;
  EXPECT_EQ(Finish(R, Errors), 0) << Errors;
  const std::string Text = FileText(LogPath);
  const std::string Heading = "Monitor V01.01 (Q -> Quit)\n--------------------------\n\n";
  const size_t Received = Text.find(Heading);
  ASSERT_NE(Received, std::string::npos) << Text.substr(0, 300);
  const size_t AfterProbes = Text.find_first_not_of('#', Received + Heading.size());
  EXPECT_EQ(Text.substr(AfterProbes), std::string(Sent, 'x') + "\none\ntwo\nthree\nfour\n");
}

}  // namespace
