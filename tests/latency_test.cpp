// SPDX-License-Identifier: MIT
// Low-latency mode and the output queue of the serial driver. A
// pseudo-terminal answers the requests as the kernel does (it refuses the
// mode and holds no bytes); the USB adapters this machine lacks are played
// by this test's own ioctl, which stands in front of the C library's for the
// whole program and passes everything else on.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "korband/lifecycle.h"
#include "korband/link.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "rs232/rs232.h"
#include "terminal.h"

namespace {

enum class T_DRIVER { Kernel, Adapter, AdapterRefusingChange };

struct T_SERIAL_CALL {
  unsigned long Request;
  serial_struct Info;
};

T_DRIVER Driver = T_DRIVER::Kernel;
// The adapter holds this many written bytes until HeldUntilMs (-1: for ever).
int HeldBytes = 0;
int64_t HeldUntilMs = 0;
serial_struct AdapterInfo{};
std::vector<T_SERIAL_CALL> Calls;
// The adapter tells each change of its mode on standard error, and the
// user breaks the program the moment low latency goes on.
bool bBreakAtLowLatency = false;

void TellMode(const serial_struct& Info) {
  const char* Text = (Info.flags & ASYNC_LOW_LATENCY) ? "adapter: low latency on\n" : "adapter: low latency off\n";
  // What the test reads back; a lost line shows there.
  [[maybe_unused]] const ssize_t Told = write(STDERR_FILENO, Text, std::strlen(Text));
}

int PlayAdapter(unsigned long Request, serial_struct* pInfo) {
  Calls.push_back({Request, *pInfo});
  if (Request == TIOCGSERIAL) {
    *pInfo = AdapterInfo;
    return 0;
  }
  if (Driver == T_DRIVER::AdapterRefusingChange) {
    errno = EPERM;
    return -1;
  }
  AdapterInfo = *pInfo;
  if (bBreakAtLowLatency) {
    TellMode(AdapterInfo);
    if (AdapterInfo.flags & ASYNC_LOW_LATENCY) {
      raise(SIGINT);
    }
  }
  return 0;
}

}  // namespace

extern "C" int ioctl(int Fd, unsigned long Request, ...) {
  va_list Args;
  va_start(Args, Request);
  void* pArg = va_arg(Args, void*);
  va_end(Args);
  if (Request == TIOCOUTQ && HeldBytes > 0 && (HeldUntilMs < 0 || MonotonicMs() < HeldUntilMs)) {
    *static_cast<int*>(pArg) = HeldBytes;
    return 0;
  }
  const bool bSerial = Request == TIOCGSERIAL || Request == TIOCSSERIAL;
  if (bSerial && Driver != T_DRIVER::Kernel) {
    return PlayAdapter(Request, static_cast<serial_struct*>(pArg));
  }
  if (bSerial) {
    Calls.push_back({Request, *static_cast<serial_struct*>(pArg)});
  }
  using T_IOCTL = int (*)(int, unsigned long, ...);
  static const T_IOCTL Next = reinterpret_cast<T_IOCTL>(dlsym(RTLD_NEXT, "ioctl"));
  return Next(Fd, Request, pArg);
}

namespace {

struct DriverCase {
  const char* Name;
  T_DRIVER Driver;
  int Flags;  // the adapter's flags as found
  std::vector<unsigned long> Requests;
  int FlagsAtEnd;
};

// Listed by its name.
void PrintTo(const DriverCase& C, std::ostream* Out) { *Out << C.Name; }

class DriverMode : public testing::TestWithParam<DriverCase> {};

TEST_P(DriverMode, LowLatencyWhereTheDriverHasItAndTheOldModeBack) {
  const DriverCase& C = GetParam();
  Pty Line;
  Driver = C.Driver;
  AdapterInfo = {};
  AdapterInfo.flags = C.Flags;
  AdapterInfo.xmit_fifo_size = 64;
  Calls.clear();
  const int16_t Port = NamePortDevice(Line.Path);
  InitPort(Port);
  WriteByte(Port, 0x44);
  EXPECT_EQ(ReadFor(Line.Master, 2000, "D"), "D") << "the line works";
  if (C.Requests.size() > 1) {
    const serial_struct& Set = Calls.at(1).Info;
    EXPECT_EQ(Set.flags, C.Flags | ASYNC_LOW_LATENCY);
    EXPECT_EQ(Set.xmit_fifo_size, 64) << "only the mode is changed";
  }
  restore_RS232_status();
  std::vector<unsigned long> Requests;
  for (const T_SERIAL_CALL& Call : Calls) {
    Requests.push_back(Call.Request);
  }
  EXPECT_EQ(Requests, C.Requests);
  EXPECT_EQ(AdapterInfo.flags, C.FlagsAtEnd);
  Driver = T_DRIVER::Kernel;
}

// Flags of the adapter besides the mode.
constexpr int OtherFlags = ASYNC_SPD_HI | ASYNC_SKIP_TEST;

INSTANTIATE_TEST_SUITE_P(
    Drivers, DriverMode,
    testing::Values(
        // Refused by the pseudo-terminal: nothing is changed, nothing put back.
        DriverCase{"PseudoTerminal", T_DRIVER::Kernel, 0, {TIOCGSERIAL}, 0},
        DriverCase{"Adapter", T_DRIVER::Adapter, OtherFlags, {TIOCGSERIAL, TIOCSSERIAL, TIOCSSERIAL}, OtherFlags},
        DriverCase{"AdapterAlreadyLowLatency",
                   T_DRIVER::Adapter,
                   OtherFlags | ASYNC_LOW_LATENCY,
                   {TIOCGSERIAL},
                   OtherFlags | ASYNC_LOW_LATENCY},
        DriverCase{"AdapterRefusingTheChange",
                   T_DRIVER::AdapterRefusingChange,
                   OtherFlags,
                   {TIOCGSERIAL, TIOCSSERIAL},
                   OtherFlags}),
    [](const testing::TestParamInfo<DriverCase>& Info) { return Info.param.Name; });

// The mode is recorded for putting back before it is changed: a break at
// the first moment it is on still finds it.
TEST(DriverDeathTest, ABreakJustAfterLowLatencyPutsTheOldModeBack) {
  EXPECT_EXIT(
      {
        Driver = T_DRIVER::Adapter;
        AdapterInfo.flags = ASYNC_SPD_HI;
        bBreakAtLowLatency = true;
        InstallExitHooks();
        InstallBreakHandlers();
        Pty Line;
        InitPort(NamePortDevice(Line.Path));
      },
      testing::KilledBySignal(SIGINT), "adapter: low latency on\nadapter: low latency off\n");
}

// An adapter that still holds written bytes keeps the wait from starting:
// the driver reads what it holds (the stall's limit is tested on the fake
// clock).
TEST(Driver, BytesTheAdapterHoldsPutTheWaitOff) {
  Pty Line;
  const int16_t Port = NamePortDevice(Line.Path);
  InitPort(Port);
  WriteByte(Port, 0x44);
  HeldBytes = 10;
  HeldUntilMs = MonotonicMs() + 300;
  const int64_t Start = MonotonicMs();
  EXPECT_EQ(WaitForChar(Port, 0), -1);
  EXPECT_GE(MonotonicMs() - Start, 300);
  restore_RS232_status();
  HeldBytes = 0;
}

}  // namespace
