// SPDX-License-Identifier: MIT
// The serial driver: the port table, a receive ring per port, byte I/O, the
// line set-up, and giving every port back as it was found.
//
// Ports 0 and 1 are the machine's first and second serial port; port 2 is a
// device named by its path. The ring of a port is filled from the device
// whenever the program looks for bytes; what does not fit stays with the
// device until there is room. A port that fails while in use (hung up,
// unplugged) ends the run at once with "PORT ERROR !!!" and status 254.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct T_SERIAL_DEV;

constexpr int16_t RS232_PORTS = 3;
constexpr int16_t RS232_NAMED_PORT = 2;

struct T_HW_PARAM {
  std::string DevPath;
};

// The device of each port.
extern T_HW_PARAM HW_PARAM[RS232_PORTS];

constexpr uint16_t RingSize = 1024;

// Empty when in equals out; holds at most RingSize - 1 bytes.
struct T_RING_BUF {
  uint8_t Buf[RingSize];
  uint16_t in;   // slot written next
  uint16_t out;  // slot read next
};

extern T_RING_BUF RingBuf[RS232_PORTS];

struct T_RS232_STATUS {
  uint8_t bInit;        // 1 once the port's previous state has been captured
  T_SERIAL_DEV* pDev;   // the open device, holding that state
  uint32_t Baud;        // the line in force: its speed
  uint8_t FrameBits;    // and the bits a byte takes on it (start, data, parity, stop)
  int64_t SentMs;       // when every byte written can have left the port (MonotonicMs)
  long Held;            // bytes the device held at the last look
  int64_t HeldSinceMs;  // since when it has held that many
};

extern T_RS232_STATUS RS232Status[RS232_PORTS];

// A fault with which the driver itself ended the run, for the run's record.
enum T_RS232_FAULT : int16_t { RS232_NO_FAULT, RS232_OPEN_FAULT, RS232_PORT_FAULT };
extern T_RS232_FAULT RS232Fault;
// Its reason, as shown.
extern const char* RS232FaultReason;

// Makes port 2 stand for the device at Path.
void setRS232path(std::string_view Path);

// Runs just before a port error is reported (nullptr: nothing does), so
// that what the screen shows at that moment can make way for the message.
using T_RS232_FAULT_HOOK = void (*)();
void setRS232faultHook(T_RS232_FAULT_HOOK Hook);

// Start-up hook (runs before main): no port captured yet.
void InitBackUpStruc();

// Sets a port up. Baudr 1-8: 1200, 2400, 4800, 9600, 19200, 38400, 57600,
// 115200; D_Bit 1-4: 5-8 data bits; S_Bit 1-2 stop bits; Parity 1 none,
// 2 odd, 3 even. Empties the ring and what the device holds. The first call
// on a port opens it and captures its state; a port that cannot be opened
// ends the run with "Can't open Port" and, where the platform knows one,
// what the user can do about it, status 254.
void initCom(int16_t ComNr, int16_t Baudr, int16_t D_Bit, int16_t S_Bit, int16_t Parity);

// Opens the port and captures its state unless already done.
void save_RS232_status(int16_t ComNr);

// Exit and break hook: puts every captured port back and forgets it, so
// that the next set-up opens and captures it anew. Async-signal-safe.
void restore_RS232_status();

// Waits for a byte without time limit and returns it (0-255); call after
// testRS232char has returned 1.
int16_t getRS232(int16_t ComNr);

// 1 when a byte can be taken, else 0. Takes nothing out.
int16_t testRS232char(int16_t ComNr);

void putRS232(int16_t ComNr, int16_t c);
// The l bytes at s in order; nothing when l is 0 or less.
void sendRS232buffer(int16_t ComNr, const uint8_t* s, int16_t l);
// The bytes of s up to its 0 byte.
void sendRS232str(int16_t ComNr, const char* s);

// The moment (MonotonicMs) from which every byte written can have left the
// port: each write's end plus its bytes' time on the line at the speed in
// force, and later while the device still holds bytes. A device that holds
// bytes without sending any for as long as a write may stall ends the run
// with "PORT ERROR !!!".
int64_t sentRS232(int16_t ComNr);

// Discards what was received and not read, in the ring and in the device.
void clearRS232RXbuffer(int16_t ComNr);

// Prints the ring's in and out slot numbers (diagnostic after a timeout).
void PrintInfo(int16_t PortNo);

// What waitRS232 saw first.
enum T_RS232_WAIT : int16_t { RS232_TIMEOUT, RS232_DATA, RS232_KEY };

// Waits at most TimeoutMs (negative: without limit) until a byte can be
// taken, or, with bKeys, until the keyboard has a key (or its input ended).
T_RS232_WAIT waitRS232(int16_t ComNr, int32_t TimeoutMs, bool bKeys);
