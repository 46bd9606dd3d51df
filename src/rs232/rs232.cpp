// SPDX-License-Identifier: MIT
#include "rs232/rs232.h"

#include <algorithm>
#include <atomic>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/portlist.h"
#include "platform/runend.h"
#include "platform/serialdev.h"

T_HW_PARAM HW_PARAM[RS232_PORTS] = {{SerialPortPath(0)}, {SerialPortPath(1)}, {""}};
T_RING_BUF RingBuf[RS232_PORTS];
T_RS232_STATUS RS232Status[RS232_PORTS];
T_RS232_FAULT RS232Fault = RS232_NO_FAULT;
const char* RS232FaultReason = "";

namespace {

constexpr uint16_t RingCapacity = RingSize - 1;

// A full device queue drains at the line rate; a device that takes nothing
// for this long is stuck, not slow.
constexpr int WriteStallMs = 5000;

constexpr uint32_t Speeds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr T_SERIAL_PARITY Parities[] = {PARITY_NONE, PARITY_ODD, PARITY_EVEN};

// Runs before main, as the start-up hook.
[[maybe_unused]] const bool bBackUpCleared = (InitBackUpStruc(), true);

int16_t Code(int16_t Value, int16_t Count) { return static_cast<int16_t>(std::clamp<int16_t>(Value, 1, Count) - 1); }

T_RS232_FAULT_HOOK pFaultHook = nullptr;

[[noreturn]] void PortError(const char* Reason = SerialFault()) {
  // Once only: the run ends here.
  const T_RS232_FAULT_HOOK Hook = pFaultHook;
  pFaultHook = nullptr;
  if (Hook != nullptr) {
    Hook();
  }
  WriteText("\n\r\n\r    PORT ERROR !!! ");
  WriteText(Reason);
  RS232Fault = RS232_PORT_FAULT;
  RS232FaultReason = Reason;
  EndProcess(EXIT_FILE);
}

// A wrong port word: the ports there are show the right one. On a
// terminal only, so that a log reads as it always has.
void ShowPortsFound() {
  if (ConsoleIsTerminal()) {
    WriteText("\n\r\n\r    Ports found :\n\r");
    ShowSerialPorts("      ");
  }
}

[[noreturn]] void CantOpenPort(int16_t ComNr) {
  WriteText("\n\r    Can't open Port : ");
  WriteText(HW_PARAM[ComNr].DevPath);
  WriteText(" - ");
  WriteText(SerialFault());
  if (*SerialOpenAdvice() != '\0') {
    WriteText("\n\r    ");
    WriteText(SerialOpenAdvice());
  }
  ShowPortsFound();
  RS232Fault = RS232_OPEN_FAULT;
  RS232FaultReason = SerialFault();
  EndProcess(EXIT_FILE);
}

// The time Count bytes take on the line, rounded up.
int64_t WireMs(const T_RS232_STATUS& Status, uint64_t Count) {
  const uint64_t Bits = Count * Status.FrameBits * 1000;
  return Status.Baud == 0 ? 0 : static_cast<int64_t>((Bits + Status.Baud - 1) / Status.Baud);
}

uint16_t RingCount(const T_RING_BUF& Ring) { return static_cast<uint16_t>((Ring.in + RingSize - Ring.out) % RingSize); }

// Moves what the device holds into the ring, as much as fits.
void FillRing(int16_t ComNr) {
  T_RING_BUF& Ring = RingBuf[ComNr];
  const uint16_t Room = RingCapacity - RingCount(Ring);
  if (Room == 0 || RS232Status[ComNr].pDev == nullptr) {
    return;
  }
  uint8_t Arrived[RingCapacity];
  const long Got = SerialRead(RS232Status[ComNr].pDev, Arrived, Room);
  if (Got < 0) {
    PortError();
  }
  for (long i = 0; i < Got; ++i) {
    Ring.Buf[Ring.in] = Arrived[i];
    Ring.in = static_cast<uint16_t>((Ring.in + 1) % RingSize);
  }
}

bool RingEmpty(int16_t ComNr) { return RingBuf[ComNr].in == RingBuf[ComNr].out; }

// Written bytes follow those still on the line.
void SendBytes(int16_t ComNr, const uint8_t* Bytes, size_t Count) {
  T_RS232_STATUS& Status = RS232Status[ComNr];
  if (Count == 0) {
    return;
  }
  if (!SerialWrite(Status.pDev, Bytes, Count, WriteStallMs)) {
    PortError();
  }
  Status.SentMs = std::max(Status.SentMs, MonotonicMs()) + WireMs(Status, Count);
}

}  // namespace

void setRS232path(std::string_view Path) { HW_PARAM[RS232_NAMED_PORT].DevPath = Path; }

void setRS232faultHook(T_RS232_FAULT_HOOK Hook) { pFaultHook = Hook; }

void InitBackUpStruc() {
  for (T_RS232_STATUS& Status : RS232Status) {
    Status.bInit = 0;
  }
}

void save_RS232_status(int16_t ComNr) {
  T_RS232_STATUS& Status = RS232Status[ComNr];
  if (Status.bInit) {
    return;
  }
  T_SERIAL_DEV* pDev = SerialOpen(HW_PARAM[ComNr].DevPath.c_str());
  if (pDev == nullptr) {
    CantOpenPort(ComNr);
  }
  // Recorded before anything of the device changes: a break at any point
  // from here on puts back what was found.
  Status = {0, pDev, 0, 0, 0, 0, 0};
  std::atomic_signal_fence(std::memory_order_seq_cst);
  Status.bInit = 1;
  if (!SerialClaim(pDev)) {
    CantOpenPort(ComNr);
  }
}

void initCom(int16_t ComNr, int16_t Baudr, int16_t D_Bit, int16_t S_Bit, int16_t Parity) {
  save_RS232_status(ComNr);
  const int DataBits = 5 + Code(D_Bit, 4);
  const int StopBits = 1 + Code(S_Bit, 2);
  const T_SERIAL_PARITY LineParity = Parities[Code(Parity, 3)];
  T_RS232_STATUS& Status = RS232Status[ComNr];
  if (!SerialSetLine(Status.pDev, Speeds[Code(Baudr, 8)], DataBits, StopBits, LineParity)) {
    PortError();
  }
  Status.Baud = Speeds[Code(Baudr, 8)];
  Status.FrameBits = static_cast<uint8_t>(1 + DataBits + (LineParity == PARITY_NONE ? 0 : 1) + StopBits);
  clearRS232RXbuffer(ComNr);
}

void restore_RS232_status() {
  for (T_RS232_STATUS& Status : RS232Status) {
    if (Status.bInit) {
      SerialRestore(Status.pDev);
      Status.bInit = 0;
    }
  }
}

int16_t testRS232char(int16_t ComNr) {
  if (RingEmpty(ComNr)) {
    FillRing(ComNr);
  }
  return RingEmpty(ComNr) ? 0 : 1;
}

int16_t getRS232(int16_t ComNr) {
  while (testRS232char(ComNr) == 0) {
    waitRS232(ComNr, -1, false);
  }
  T_RING_BUF& Ring = RingBuf[ComNr];
  const uint8_t Byte = Ring.Buf[Ring.out];
  Ring.out = static_cast<uint16_t>((Ring.out + 1) % RingSize);
  return Byte;
}

void sendRS232buffer(int16_t ComNr, const uint8_t* s, int16_t l) {
  if (l > 0) {
    SendBytes(ComNr, s, static_cast<size_t>(l));
  }
}

void putRS232(int16_t ComNr, int16_t c) {
  const uint8_t Byte = static_cast<uint8_t>(c);
  sendRS232buffer(ComNr, &Byte, 1);
}

void sendRS232str(int16_t ComNr, const char* s) {
  const std::string_view Text(s);
  SendBytes(ComNr, reinterpret_cast<const uint8_t*>(Text.data()), Text.size());
}

// By the line's rate the bytes have left once SentMs is past; only then is
// the device asked whether it holds some yet.
int64_t sentRS232(int16_t ComNr) {
  T_RS232_STATUS& Status = RS232Status[ComNr];
  const int64_t Now = MonotonicMs();
  if (Status.pDev == nullptr || Now < Status.SentMs) {
    return Status.SentMs;
  }
  const long Held = SerialOutQueue(Status.pDev);
  if (Held != Status.Held) {
    Status.Held = Held;
    Status.HeldSinceMs = Now;
  }
  if (Held > 0) {
    if (Now - Status.HeldSinceMs >= WriteStallMs) {
      PortError("the device takes no more data");
    }
    Status.SentMs = Now + WireMs(Status, static_cast<uint64_t>(Held));
  }
  return Status.SentMs;
}

void clearRS232RXbuffer(int16_t ComNr) {
  if (RS232Status[ComNr].pDev != nullptr) {
    SerialFlushInput(RS232Status[ComNr].pDev);
  }
  RingBuf[ComNr].in = 0;
  RingBuf[ComNr].out = 0;
}

void PrintInfo(int16_t PortNo) { PrintF("\n in : %u out : %u", RingBuf[PortNo].in, RingBuf[PortNo].out); }

T_RS232_WAIT waitRS232(int16_t ComNr, int32_t TimeoutMs, bool bKeys) {
  if (!RingEmpty(ComNr)) {
    return RS232_DATA;
  }
  switch (SerialWait(RS232Status[ComNr].pDev, TimeoutMs, bKeys)) {
    case SERIAL_DATA: return RS232_DATA;
    case SERIAL_KEY: return RS232_KEY;
    case SERIAL_TIMEOUT: return RS232_TIMEOUT;
    case SERIAL_FAULT: break;
  }
  PortError();
}
