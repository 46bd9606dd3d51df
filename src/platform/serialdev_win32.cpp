// SPDX-License-Identifier: MIT
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/keys_win32.h"
#include "platform/serialdev_win32.h"

namespace {

// A port is named by its device name; for the first two, as the system
// knows them.
constexpr const char* PortPaths[] = {"\\\\.\\COM1", "\\\\.\\COM2"};
constexpr char DevicePrefix[] = "\\\\.\\";

// Where a device cannot say when a byte arrives, the wait looks again
// after this long.
constexpr DWORD LookAgainMs = 20;
// Keys from a pipe cannot be waited for together with the port; the pipe
// is looked at this often.
constexpr DWORD PipeKeysMs = 50;

// The system's text for Error, without its closing line end and full stop.
void SetFaultFromError(DWORD Error) {
  char Text[FaultRoom];
  const DWORD Length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Error, 0,
                                      Text, sizeof Text, nullptr);
  if (Length == 0) {
    std::snprintf(Text, sizeof Text, "system error %lu", static_cast<unsigned long>(Error));
  }
  size_t End = std::strlen(Text);
  while (End > 0 && (Text[End - 1] == '\r' || Text[End - 1] == '\n' || Text[End - 1] == ' ' || Text[End - 1] == '.')) {
    --End;
  }
  Text[End] = '\0';
  SetFault(Text);
}

bool Failed() {
  SetFaultFromError(GetLastError());
  return false;
}

HANDLE NewEvent() { return CreateEventA(nullptr, TRUE, FALSE, nullptr); }

bool MakeEvents(T_SERIAL_DEV* pDev) {
  for (OVERLAPPED* pOv : {&pDev->Rx, &pDev->Event, &pDev->Tx}) {
    if (pOv->hEvent == nullptr && (pOv->hEvent = NewEvent()) == nullptr) {
      return false;
    }
  }
  return true;
}

BYTE StopBitsCode(int StopBits) { return StopBits == 2 ? TWOSTOPBITS : ONESTOPBIT; }

BYTE ParityCode(T_SERIAL_PARITY Parity) {
  switch (Parity) {
    case PARITY_ODD: return ODDPARITY;
    case PARITY_EVEN: return EVENPARITY;
    default: return NOPARITY;
  }
}

void MakeRaw(DCB& Line, uint32_t Baud, int DataBits, int StopBits, T_SERIAL_PARITY Parity) {
  Line.BaudRate = Baud;
  Line.ByteSize = static_cast<BYTE>(DataBits);
  Line.StopBits = StopBitsCode(StopBits);
  Line.Parity = ParityCode(Parity);
  Line.fBinary = TRUE;
  Line.fParity = Parity != PARITY_NONE;
  Line.fOutxCtsFlow = FALSE;
  Line.fOutxDsrFlow = FALSE;
  Line.fDtrControl = DTR_CONTROL_ENABLE;
  Line.fRtsControl = RTS_CONTROL_ENABLE;
  Line.fDsrSensitivity = FALSE;
  Line.fTXContinueOnXoff = TRUE;
  Line.fOutX = FALSE;
  Line.fInX = FALSE;
  Line.fErrorChar = FALSE;
  Line.fNull = FALSE;
  Line.fAbortOnError = FALSE;
}

// A driver may quietly keep another speed or frame than the one set, so the
// line is read back.
bool LineTook(HANDLE h, const DCB& Wanted) {
  DCB Got{};
  Got.DCBlength = sizeof Got;
  if (!GetCommState(h, &Got)) {
    return Failed();
  }
  if (Got.BaudRate != Wanted.BaudRate || Got.ByteSize != Wanted.ByteSize || Got.StopBits != Wanted.StopBits ||
      Got.Parity != Wanted.Parity) {
    SetFault("the device refuses the line settings");
    return false;
  }
  return true;
}

// A read takes what has arrived and returns at once; writes have no limit
// of the system's (SerialWrite watches them itself).
bool SetReadAtOnce(HANDLE h) {
  COMMTIMEOUTS Timeouts{MAXDWORD, 0, 0, 0, 0};
  return SetCommTimeouts(h, &Timeouts) != 0;
}

// The result of an overlapped operation: true when it has ended (Done set),
// false while it goes on or when it failed (Failed then set).
bool Ended(HANDLE h, OVERLAPPED& Ov, DWORD& Done, bool& bFailed, bool bWait) {
  bFailed = false;
  if (GetOverlappedResult(h, &Ov, &Done, bWait ? TRUE : FALSE)) {
    return true;
  }
  if (GetLastError() == ERROR_IO_INCOMPLETE) {
    return false;
  }
  bFailed = true;
  return false;
}

// Collects the read when it has ended; false when it failed.
bool CollectRead(T_SERIAL_DEV* pDev, bool bWait) {
  DWORD Done = 0;
  bool bFailed = false;
  if (Ended(pDev->h, pDev->Rx, Done, bFailed, bWait)) {
    pDev->bRxPending = false;
    pDev->RxHave = Done;
    pDev->RxTaken = 0;
    return true;
  }
  if (bFailed) {
    pDev->bRxPending = false;
    return Failed();
  }
  return true;
}

// Starts a read unless one goes on or bytes are still to be handed out;
// false when the device has failed.
bool StartRead(T_SERIAL_DEV* pDev) {
  if (pDev->bRxPending || pDev->RxTaken < pDev->RxHave) {
    return true;
  }
  ResetEvent(pDev->Rx.hEvent);
  DWORD Done = 0;
  pDev->RxHave = pDev->RxTaken = 0;
  if (ReadFile(pDev->h, pDev->RxBuf, RxChunk, &Done, &pDev->Rx)) {
    pDev->RxHave = Done;
    return true;
  }
  if (GetLastError() != ERROR_IO_PENDING) {
    return Failed();
  }
  pDev->bRxPending = true;
  return CollectRead(pDev, false);
}

bool HasBytes(const T_SERIAL_DEV* pDev) { return pDev->RxTaken < pDev->RxHave; }

// The port has failed when the system cannot report its state.
bool PortAlive(T_SERIAL_DEV* pDev) {
  DWORD Errors = 0;
  COMSTAT Status{};
  return ClearCommError(pDev->h, &Errors, &Status) != 0 || Failed();
}

// A read that found nothing and has ended leaves the wait to a receive
// event; where the device has none, the wait looks again after
// LookAgainMs (Cap). false when the port has failed.
bool AwaitReceive(T_SERIAL_DEV* pDev, DWORD& Cap) {
  if (!PortAlive(pDev)) {
    return false;
  }
  if (pDev->bEventPending) {
    return true;
  }
  ResetEvent(pDev->Event.hEvent);
  if (WaitCommEvent(pDev->h, &pDev->EventMask, &pDev->Event)) {
    SetEvent(pDev->Event.hEvent);
  } else if (GetLastError() == ERROR_IO_PENDING) {
    pDev->bEventPending = true;
  } else {
    Cap = std::min(Cap, LookAgainMs);
  }
  return true;
}

void EndEventWait(T_SERIAL_DEV* pDev) {
  DWORD Done = 0;
  bool bFailed = false;
  if (pDev->bEventPending && (Ended(pDev->h, pDev->Event, Done, bFailed, false) || bFailed)) {
    pDev->bEventPending = false;
  }
}

DWORD SliceMs(int64_t DeadlineMs, bool bLimited, DWORD Cap) {
  if (!bLimited) {
    return Cap;
  }
  const int64_t Left = std::max<int64_t>(DeadlineMs - MonotonicMs(), 0);
  return static_cast<DWORD>(std::min<int64_t>(Left, Cap));
}

// Cancels a write that does not go on; the device is then stuck.
bool StallWrite(T_SERIAL_DEV* pDev) {
  CancelIoEx(pDev->h, &pDev->Tx);
  DWORD Done = 0;
  GetOverlappedResult(pDev->h, &pDev->Tx, &Done, TRUE);
  SetFault("the device takes no more data");
  return false;
}

// Bytes waiting in the device's output queue, or -1 when it cannot say.
long OutQueue(T_SERIAL_DEV* pDev) {
  DWORD Errors = 0;
  COMSTAT Status{};
  return ClearCommError(pDev->h, &Errors, &Status) ? static_cast<long>(Status.cbOutQue) : -1;
}

// Waits for one write to end; from one StallMs to the next the device must
// have sent some of its queue, or it is taken as stuck.
bool FinishWrite(T_SERIAL_DEV* pDev, DWORD& Done, int StallMs) {
  long Queued = -1;
  for (;;) {
    if (WaitForSingleObject(pDev->Tx.hEvent, static_cast<DWORD>(std::max(StallMs, 0))) == WAIT_OBJECT_0) {
      return GetOverlappedResult(pDev->h, &pDev->Tx, &Done, FALSE) != 0 || Failed();
    }
    const long Now = OutQueue(pDev);
    if (Now < 0 || (Queued >= 0 && Now >= Queued)) {
      return StallWrite(pDev);
    }
    Queued = Now;
  }
}

bool WriteSome(T_SERIAL_DEV* pDev, const uint8_t* Data, DWORD Count, DWORD& Done, int StallMs) {
  ResetEvent(pDev->Tx.hEvent);
  if (WriteFile(pDev->h, Data, Count, &Done, &pDev->Tx)) {
    return true;
  }
  return GetLastError() == ERROR_IO_PENDING ? FinishWrite(pDev, Done, StallMs) : Failed();
}

}  // namespace

const char* SerialPortPath(int ComNr) { return PortPaths[ComNr == 0 ? 0 : 1]; }

bool SerialDeviceWord(std::string_view Word) { return Word.substr(0, sizeof DevicePrefix - 1) == DevicePrefix; }

T_SERIAL_DEV* SerialOpen(const char* Path) {
  T_SERIAL_DEV* pDev = FreeDev();
  if (pDev == nullptr) {
    return nullptr;
  }
  // No sharing: the system refuses every further open while this one lasts.
  const HANDLE h =
      CreateFileA(Path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // An open port is refused to every other program as access denied.
    const DWORD Error = GetLastError();
    if (Error == ERROR_ACCESS_DENIED || Error == ERROR_SHARING_VIOLATION) {
      SetFault("in use by another program");
    } else {
      SetFaultFromError(Error);
    }
    return nullptr;
  }
  pDev->Saved.DCBlength = sizeof pDev->Saved;
  if (!GetCommState(h, &pDev->Saved) || !GetCommTimeouts(h, &pDev->SavedTimeouts) || !MakeEvents(pDev)) {
    Failed();
    CloseHandle(h);
    return nullptr;
  }
  pDev->bRxPending = pDev->bEventPending = false;
  pDev->RxHave = pDev->RxTaken = 0;
  pDev->h = h;
  return pDev;
}

// Opened without sharing, the port is this program's alone already.
bool SerialClaim(T_SERIAL_DEV* pDev) {
  if (!SetReadAtOnce(pDev->h)) {
    return Failed();
  }
  // Without receive events a wait looks again now and then.
  SetCommMask(pDev->h, EV_RXCHAR);
  return true;
}

bool SerialSetLine(T_SERIAL_DEV* pDev, uint32_t Baud, int DataBits, int StopBits, T_SERIAL_PARITY Parity) {
  DCB Line{};
  Line.DCBlength = sizeof Line;
  if (!GetCommState(pDev->h, &Line)) {
    return Failed();
  }
  MakeRaw(Line, Baud, DataBits, StopBits, Parity);
  if (!SetCommState(pDev->h, &Line)) {
    return Failed();
  }
  return LineTook(pDev->h, Line);
}

void SerialFlushInput(T_SERIAL_DEV* pDev) {
  // Cancels the read and the receive-event wait of this (the only) thread.
  CancelIo(pDev->h);
  if (pDev->bRxPending) {
    CollectRead(pDev, true);
  }
  if (pDev->bEventPending) {
    DWORD Done = 0;
    GetOverlappedResult(pDev->h, &pDev->Event, &Done, TRUE);
    pDev->bEventPending = false;
  }
  pDev->RxHave = pDev->RxTaken = 0;
  PurgeComm(pDev->h, PURGE_RXABORT | PURGE_RXCLEAR);
}

long SerialRead(T_SERIAL_DEV* pDev, uint8_t* Buf, size_t Max) {
  if (pDev->bRxPending && !CollectRead(pDev, false)) {
    return -1;
  }
  if (!HasBytes(pDev) && !StartRead(pDev)) {
    return -1;
  }
  if (!HasBytes(pDev) && !pDev->bRxPending && !PortAlive(pDev)) {
    return -1;
  }
  const DWORD Count = static_cast<DWORD>(std::min<size_t>(Max, pDev->RxHave - pDev->RxTaken));
  std::memcpy(Buf, pDev->RxBuf + pDev->RxTaken, Count);
  pDev->RxTaken += Count;
  return static_cast<long>(Count);
}

bool SerialWrite(T_SERIAL_DEV* pDev, const uint8_t* Data, size_t Count, int StallMs) {
  while (Count > 0) {
    DWORD Done = 0;
    const DWORD Chunk = static_cast<DWORD>(std::min<size_t>(Count, 1 << 16));
    if (!WriteSome(pDev, Data, Chunk, Done, StallMs)) {
      return false;
    }
    if (Done == 0) {
      SetFault("the device takes no more data");
      return false;
    }
    Data += Done;
    Count -= Done;
  }
  return true;
}

long SerialOutQueue(T_SERIAL_DEV* pDev) { return std::max(OutQueue(pDev), 0L); }

T_SERIAL_WAIT SerialWait(T_SERIAL_DEV* pDev, int TimeoutMs, bool bKeys) {
  const HANDLE hIn = GetStdHandle(STD_INPUT_HANDLE);
  const int64_t DeadlineMs = MonotonicMs() + std::max(TimeoutMs, 0);
  for (;;) {
    if ((pDev->bRxPending && !CollectRead(pDev, false)) || !StartRead(pDev)) {
      return SERIAL_FAULT;
    }
    if (HasBytes(pDev)) {
      return SERIAL_DATA;
    }
    const T_KEYS Keys = bKeys ? KeysState(hIn) : T_KEYS::None;
    if (Keys == T_KEYS::Ready) {
      return SERIAL_KEY;
    }
    DWORD Cap = Keys == T_KEYS::Pipe ? PipeKeysMs : INFINITE;
    if (!pDev->bRxPending && !AwaitReceive(pDev, Cap)) {
      return SERIAL_FAULT;
    }
    const HANDLE Waitables[2] = {pDev->bRxPending ? pDev->Rx.hEvent : pDev->Event.hEvent, hIn};
    const DWORD Woke = WaitForMultipleObjects(Keys == T_KEYS::Console ? 2 : 1, Waitables, FALSE,
                                              SliceMs(DeadlineMs, TimeoutMs >= 0, Cap));
    EndEventWait(pDev);
    if (Woke == WAIT_OBJECT_0 + 1) {
      return SERIAL_KEY;
    }
    if (Woke == WAIT_FAILED) {
      Failed();
      return SERIAL_FAULT;
    }
    if (Woke == WAIT_TIMEOUT && TimeoutMs >= 0 && MonotonicMs() >= DeadlineMs) {
      return SERIAL_TIMEOUT;
    }
  }
}

void SerialRestore(T_SERIAL_DEV* pDev) {
  const HANDLE h = pDev->h;
  if (h == INVALID_HANDLE_VALUE) {
    return;
  }
  pDev->h = INVALID_HANDLE_VALUE;
  const DWORD SavedError = GetLastError();
  // This may run on the break handler's thread: cancel every thread's I/O.
  CancelIoEx(h, nullptr);
  SetCommState(h, &pDev->Saved);
  SetCommTimeouts(h, &pDev->SavedTimeouts);
  SetCommMask(h, 0);
  CloseHandle(h);
  SetLastError(SavedError);
}

// An open is refused only while another program holds the port.
const char* SerialOpenAdvice() { return ""; }
