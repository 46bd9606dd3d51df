// SPDX-License-Identifier: MIT
#include "korband/link.h"

#include <algorithm>

#include "korband/runstate.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/runend.h"
#include "rs232/rs232.h"

namespace {

constexpr char LiveSign[] = "|/-\\";
constexpr int64_t SpinnerMs = 100;
constexpr unsigned SettleMs = 100;
constexpr uint8_t BlkRequest = 0x44;

// A unit is 20 ticks at 18.2 ticks per second.
int64_t TimeOutMs(int16_t TimeOut) { return static_cast<int64_t>(TimeOut) * 20 * 10000 / 182; }

// Where the spinner of the wait going on turns, so that a port error
// clears its columns before its message, as a timeout does.
int SpinnerX = 1;
int SpinnerY = 1;

void ClearSpinner(int X, int Y) {
  MoveCursor(X, Y);
  WriteText("  ");
  MoveCursor(X, Y);
}

void ClearSpinnerForFault() { ClearSpinner(SpinnerX, SpinnerY); }

void PutBE32(uint8_t* p, uint32_t Value) {
  for (int i = 0; i < 4; ++i) {
    p[i] = static_cast<uint8_t>(Value >> (8 * (3 - i)));
  }
}

}  // namespace

int16_t NamePortDevice(std::string_view Path) {
  setRS232path(Path);
  return RS232_NAMED_PORT;
}

void InitPort(int16_t Port) {
  initCom(Port, 4, 4, 1, 1);
  NotePortOpen(Port, 9600);
  Pause(SettleMs);
  DrainPort(Port);
}

void SetHighSpeed(int16_t Port) {
  initCom(Port, 6, 4, 1, 1);
  NoteSpeed(38400);
}

int16_t ReadByte(int16_t Port) {
  if (!testRS232char(Port)) {
    return -1;
  }
  const int16_t Byte = getRS232(Port);
  NoteReceived(static_cast<uint8_t>(Byte));
  return Byte;
}

void DrainPort(int16_t Port) {
  while (ReadByte(Port) != -1) {
  }
}

void WriteStr(int16_t Port, const uint8_t* Str, int16_t Size) {
  sendRS232buffer(Port, Str, Size);
  NoteSent(Str, Size > 0 ? static_cast<size_t>(Size) : 0);
}

void WriteByte(int16_t Port, uint8_t Byte) { WriteStr(Port, &Byte, 1); }

int16_t WaitForChar(int16_t Port, int16_t TimeOut) {
  const int X = CursorColumn();
  const int Y = CursorRow();
  const int64_t Start = MonotonicMs();
  const int64_t Limit = TimeOutMs(TimeOut);
  int64_t Deadline = Start + Limit;
  // The limit runs from when the bytes written before the wait can have
  // left the port (a frame takes over a second on the line at 9600), and
  // that moment moves on while the device still holds some.
  auto StillWaiting = [&](int64_t Now) {
    Deadline = std::max(Deadline, sentRS232(Port) + Limit);
    return Now < Deadline;
  };
  int16_t Ret = -1;
  unsigned i = 0;
  NoteWaitStart(Deadline - Start);
  // The spinner appears once the wait has lasted a frame: a reply that
  // comes sooner leaves the terminal alone.
  int64_t NextFrame = Start + SpinnerMs;
  SpinnerX = X;
  SpinnerY = Y;
  setRS232faultHook(ClearSpinnerForFault);
  for (int64_t Now = Start; Ret == -1 && StillWaiting(Now); Now = MonotonicMs()) {
    if (Now >= NextFrame) {
      MoveCursor(X, Y);
      ++i;
      PrintF(" %c", LiveSign[i & 3]);
      NextFrame = Now + SpinnerMs;
    }
    Ret = ReadByte(Port);
    if (Ret == -1) {
      waitRS232(Port, static_cast<int32_t>(std::min(NextFrame, Deadline) - Now), false);
    }
  }
  setRS232faultHook(nullptr);
  // Nothing to erase when the reply came before the first frame.
  if (i > 0 || Ret == -1) {
    ClearSpinner(X, Y);
  }
  NoteWaitEnd(Ret);
  return Ret;
}

void WaitForACK(int16_t Port) {
  const int16_t ch = WaitForChar(Port, AckTimeOut);
  if (ch == ACK) {
    return;
  }
  if (ch == -1) {
    WriteText("\n\r\n\r    TIMEOUT !!!");
    PrintInfo(Port);
    NoteFault(OUTCOME_TIMEOUT);
  } else {
    PrintF("\n\r\n\r    BAD CHAR !!!%d%c", ch, ch);
    NoteFault(OUTCOME_BAD_CHAR);
  }
  EndProcess(EXIT_FILE);
}

void WaitForPortOrKey(int16_t Port) { waitRS232(Port, -1, true); }

bool WaitForPort(int16_t Port, int32_t TimeoutMs) { return waitRS232(Port, TimeoutMs, false) == RS232_DATA; }

int16_t SendBlk(int16_t Port, const T_BLK* pBlk) {
  // Length, image and checksum go out as one piece: the same bytes in the
  // same order as sent one by one, in fewer writes.
  uint8_t Frame[4 + BlkHeaderSize + MaxBlkSize + 2];
  const uint32_t Size = std::min(pBlk->Size, MaxBlkSize);
  const uint32_t TempSize = Size + BlkHeaderSize;
  PutBE32(Frame, TempSize);
  EncodeBlkHeader(pBlk, Frame + 4);
  std::copy_n(pBlk->Data, Size, Frame + 4 + BlkHeaderSize);
  Frame[4 + TempSize] = static_cast<uint8_t>(pBlk->CRC >> 8);
  Frame[4 + TempSize + 1] = static_cast<uint8_t>(pBlk->CRC);
  WriteByte(Port, BlkRequest);
  WaitForACK(Port);
  WriteStr(Port, Frame, static_cast<int16_t>(4 + TempSize + 2));
  WaitForACK(Port);
  WaitForACK(Port);
  return 0;
}
