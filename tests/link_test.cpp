// SPDX-License-Identifier: MIT
// The serial driver and the link primitives in this process, on a
// pseudo-terminal whose master side the test plays as the device.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "korband/lifecycle.h"
#include "korband/link.h"
#include "platform/clock.h"
#include "platform/serialdev.h"
#include "rs232/rs232.h"
#include "terminal.h"

namespace {

struct OpenPort {
  Pty Line;
  int16_t Port;
  OpenPort() {
    Port = NamePortDevice(Line.Path);
    InitPort(Port);
  }
  ~OpenPort() { restore_RS232_status(); }
};

int64_t CpuMs() {
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return (Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) * 1000 +
         (Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1000;
}

TEST(Driver, SetsARawLineAndPutsBackWhatItFound) {
  Pty Line;
  MakeCooked(Line.Slave);
  const termios Before = Settings(Line.Slave);
  const int16_t Port = NamePortDevice(Line.Path);
  InitPort(Port);
  const termios Base = Settings(Line.Slave);
  EXPECT_EQ(Base.c_cflag & (CSIZE | CSTOPB | PARENB | CRTSCTS | CLOCAL | CREAD), CS8 | CLOCAL | CREAD);
  EXPECT_EQ(Base.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), 0u);
  EXPECT_EQ(Base.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(Base.c_oflag & OPOST, 0u);
  EXPECT_EQ(cfgetospeed(&Base), B9600);
  SetHighSpeed(Port);
  termios High = Settings(Line.Slave);
  EXPECT_EQ(cfgetispeed(&High), B38400);
  EXPECT_EQ(cfgetospeed(&High), B38400);
  // Nothing but the speed changes.
  cfsetispeed(&High, B9600);
  cfsetospeed(&High, B9600);
  EXPECT_TRUE(SameSettings(High, Base));
  restore_RS232_status();
  EXPECT_TRUE(SameSettings(Settings(Line.Slave), Before));
}

TEST(Driver, BytesGoOutInOrder) {
  OpenPort P;
  const uint8_t Frame[] = {0x00, 0x00, 0x00, 0x0B, 0x45, 0x23};
  putRS232(P.Port, 0x44);
  WriteStr(P.Port, Frame, sizeof Frame);
  WriteStr(P.Port, Frame, 0);
  sendRS232str(P.Port, "");
  sendRS232str(P.Port, "ok");
  EXPECT_EQ(ReadFor(P.Line.Master, 2000, "ok"), std::string("\x44\x00\x00\x00\x0B\x45\x23ok", 9));
}

TEST(Driver, AFullRingLeavesTheRestWithTheDevice) {
  OpenPort P;
  std::string Sent;
  for (int i = 0; i < 3000; ++i) {
    Sent += static_cast<char>(i * 7 + i / 256);
  }
  Send(P.Line.Master, Sent);
  std::string Got;
  WaitUntil([&] {
    for (int16_t ch = ReadByte(P.Port); ch != -1; ch = ReadByte(P.Port)) {
      Got += static_cast<char>(ch);
    }
    return Got.size() >= Sent.size();
  });
  EXPECT_EQ(Got, Sent);
}

TEST(Driver, InitComDiscardsWhatWaits) {
  OpenPort P;
  Send(P.Line.Master, "stale");
  ASSERT_TRUE(WaitUntil([&] { return testRS232char(P.Port) == 1; }));
  InitPort(P.Port);
  EXPECT_EQ(testRS232char(P.Port), 0);
  EXPECT_EQ(ReadByte(P.Port), -1);
}

struct WaitCase {
  const char* Name;
  int16_t TimeOut;
  int SendAfterMs;  // -1: the device stays silent
  int16_t Expected;
  int64_t MinMs;
  int64_t MaxMs;  // -1: no bound here (the limit's length is tested on the fake clock)
};

// Listed by its name.
void PrintTo(const WaitCase& C, std::ostream* Out) { *Out << C.Name; }

class LinkWait : public testing::TestWithParam<WaitCase> {};

TEST_P(LinkWait, ReturnsTheFirstByteOrGivesUpInTime) {
  const WaitCase& C = GetParam();
  OpenPort P;
  std::thread Device;
  if (C.SendAfterMs == 0) {
    Send(P.Line.Master, std::string(1, static_cast<char>(C.Expected)));
    ASSERT_TRUE(WaitUntil([&] { return testRS232char(P.Port) == 1; }));
  } else if (C.SendAfterMs > 0) {
    Device = std::thread([&] {
      Pause(static_cast<unsigned>(C.SendAfterMs));
      Send(P.Line.Master, std::string(1, static_cast<char>(C.Expected)));
    });
  }
  const int64_t Cpu = CpuMs();
  const int64_t Start = MonotonicMs();
  EXPECT_EQ(WaitForChar(P.Port, C.TimeOut), C.Expected);
  const int64_t Took = MonotonicMs() - Start;
  EXPECT_GE(Took, C.MinMs);
  if (C.MaxMs >= 0) {
    EXPECT_LE(Took, C.MaxMs);
  }
  // Waiting is sleeping, not polling as fast as the processor can.
  EXPECT_LT(CpuMs() - Cpu, 50 + Took / 20);
  if (Device.joinable()) {
    Device.join();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LinkWait,
                         testing::Values(WaitCase{"ByteAlreadyWaiting", 15, 0, 0x06, 0, 300},
                                         // At once, not at the limit.
                                         WaitCase{"ByteArrivingLaterComesAtOnce", 15, 400, 0x15, 350, 5000},
                                         WaitCase{"NoTimeAtAll", 0, -1, -1, 0, 1000},
                                         WaitCase{"SilentDeviceOneUnit", 1, -1, -1, 1090, -1}),
                         [](const testing::TestParamInfo<WaitCase>& Info) { return Info.param.Name; });

// Bytes take 10 bits each on the line (8 data bits, start and stop), and
// bytes written while others are still on it go out after them.
TEST(Driver, WrittenBytesHaveLeftOnceTheirTimeOnTheLineHasPassed) {
  OpenPort P;
  const uint8_t Frame[960] = {};
  struct Step {
    const char* Name;
    int16_t Count;
    int64_t LineMs;  // since the first write
  };
  const std::vector<Step> Steps = {{"960 bytes at 9600", 960, 1000},
                                   {"96 more, written while those are on the line", 96, 1100}};
  const int64_t Before = MonotonicMs();
  for (const Step& S : Steps) {
    WriteStr(P.Port, Frame, S.Count);
    const int64_t After = MonotonicMs();
    EXPECT_GE(sentRS232(P.Port), Before + S.LineMs) << S.Name;
    EXPECT_LE(sentRS232(P.Port), After + S.LineMs) << S.Name;
  }
  EXPECT_EQ(ReadFor(P.Line.Master, 2000, std::string(1056, '\0')).size(), 1056u);
  SetHighSpeed(P.Port);
  const int64_t OnTheLine = sentRS232(P.Port);
  const int64_t HighBefore = MonotonicMs();
  WriteStr(P.Port, Frame, 960);
  EXPECT_GE(sentRS232(P.Port), std::max(HighBefore, OnTheLine) + 250) << "960 bytes at 38400";
  EXPECT_LE(sentRS232(P.Port), std::max(MonotonicMs(), OnTheLine) + 250) << "960 bytes at 38400";
}

// A wait's time limit runs from when the bytes written before it can have
// left the port: even a wait of no time lasts while they are on the line.
TEST(Link, WaitStartsWhenTheWrittenBytesHaveLeft) {
  OpenPort P;
  const uint8_t Frame[96] = {};  // 100 ms at 9600
  WriteStr(P.Port, Frame, sizeof Frame);
  const int64_t Start = MonotonicMs();
  EXPECT_EQ(WaitForChar(P.Port, 0), -1);
  EXPECT_GE(MonotonicMs() - Start, 95);
}

struct FailCase {
  const char* Name;
  void (*Act)(OpenPort&);
  const char* Message;
};

// Listed by its name.
void PrintTo(const FailCase& C, std::ostream* Out) { *Out << C.Name; }

class LinkDeathTest : public testing::TestWithParam<FailCase> {};

// At once: a wait that ran to its limit would end with TIMEOUT instead.
TEST_P(LinkDeathTest, APortThatFailsEndsTheRunAtOnce) {
  const FailCase& C = GetParam();
  EXPECT_EXIT(
      {
        dup2(STDERR_FILENO, STDOUT_FILENO);
        InstallExitHooks();
        OpenPort P;
        C.Act(P);
      },
      testing::ExitedWithCode(254), C.Message);
}

INSTANTIATE_TEST_SUITE_P(Faults, LinkDeathTest,
                         testing::Values(FailCase{"HangUpWhileWaiting",
                                                  [](OpenPort& P) {
                                                    P.Line.HangUp();
                                                    WaitForACK(P.Port);
                                                  },
                                                  "PORT ERROR !!! (the device hung up|Input/output error)"},
                                         FailCase{"HangUpBeforeReading",
                                                  [](OpenPort& P) {
                                                    P.Line.HangUp();
                                                    ReadByte(P.Port);
                                                  },
                                                  "PORT ERROR !!! "},
                                         FailCase{"HangUpBeforeWriting",
                                                  [](OpenPort& P) {
                                                    P.Line.HangUp();
                                                    WriteByte(P.Port, 0x44);
                                                  },
                                                  "PORT ERROR !!! "}),
                         [](const testing::TestParamInfo<FailCase>& Info) { return Info.param.Name; });

// A line the device takes nothing from fills up; the write gives up once
// it has stayed full for the stall limit (the driver's limit of 5 s is
// tested on the fake clock).
TEST(SerialDevice, AWriteGivesUpOnALineThatStaysFull) {
  Pty Line;
  T_SERIAL_DEV* pDev = SerialOpen(Line.Path.c_str());
  ASSERT_NE(pDev, nullptr) << SerialFault();
  ASSERT_TRUE(SerialSetLine(pDev, 9600, 8, 1, PARITY_NONE));
  const uint8_t Frame[1000] = {};
  bool bTaken = true;
  int64_t Start = 0;
  for (int i = 0; bTaken && i < 10000; ++i) {
    Start = MonotonicMs();
    bTaken = SerialWrite(pDev, Frame, sizeof Frame, 200);
  }
  EXPECT_FALSE(bTaken) << "the line never filled";
  EXPECT_STREQ(SerialFault(), "the device takes no more data");
  EXPECT_GE(MonotonicMs() - Start, 200);
  SerialRestore(pDev);
}

}  // namespace
