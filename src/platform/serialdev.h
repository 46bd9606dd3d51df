// SPDX-License-Identifier: MIT
// A serial device of the operating system: held by this program alone, run
// as a raw line, read and written without ever blocking for long, and put
// back exactly as it was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// One open device; what it holds belongs to the platform.
struct T_SERIAL_DEV;

// The device path of the machine's first (0) or second (1) serial port.
const char* SerialPortPath(int ComNr);

// true when a port word names a serial device directly: on POSIX a path
// ("/dev/ttyUSB0"), on Windows a device name ("\\.\COM7").
bool SerialDeviceWord(std::string_view Word);

// Opens the device and captures its settings (the line and, where the
// device has them, the modem lines), changing none of them; on POSIX it
// takes the device's flock, which goes with the descriptor. nullptr when it
// cannot; SerialFault() then tells why.
T_SERIAL_DEV* SerialOpen(const char* Path);

// Makes the open device this program's alone (the system refuses every
// other open) and, where the driver offers it, turns low-latency mode on,
// so that a USB adapter passes each reply on at once. These are the first
// of the device's settings to change: call it only once the device is
// recorded where a break finds it for SerialRestore. false when the device
// cannot be held; SerialFault() then tells why.
bool SerialClaim(T_SERIAL_DEV* pDev);

// Parity of SerialSetLine.
enum T_SERIAL_PARITY { PARITY_NONE, PARITY_ODD, PARITY_EVEN };

// A raw line at Baud with the given frame: receiver on, modem status lines
// ignored, no flow control, DTR and RTS on. false on failure.
bool SerialSetLine(T_SERIAL_DEV* pDev, uint32_t Baud, int DataBits, int StopBits, T_SERIAL_PARITY Parity);

// Discards what has arrived and was not read yet.
void SerialFlushInput(T_SERIAL_DEV* pDev);

// Takes what has arrived, at most Max bytes, without waiting: the count
// taken (0 when nothing is there), or -1 when the device has failed.
long SerialRead(T_SERIAL_DEV* pDev, uint8_t* Buf, size_t Max);

// Puts all bytes out in order, in as few writes as the device accepts. The
// device must take more within StallMs each time it is full; false when it
// does not or fails.
bool SerialWrite(T_SERIAL_DEV* pDev, const uint8_t* Data, size_t Count, int StallMs);

// Bytes written that the device holds yet, not sent on the line; 0 where
// it cannot tell (a pseudo-terminal holds none).
long SerialOutQueue(T_SERIAL_DEV* pDev);

enum T_SERIAL_WAIT { SERIAL_TIMEOUT, SERIAL_DATA, SERIAL_KEY, SERIAL_FAULT };

// Waits at most TimeoutMs (negative: without limit) until the device has
// data or has failed (hung up, error), or, with bKeys, until the keyboard
// (standard input) has a key or has ended.
T_SERIAL_WAIT SerialWait(T_SERIAL_DEV* pDev, int TimeoutMs, bool bKeys);

// Puts the captured settings (low latency included) back, releases the device and closes it.
// Async-signal-safe; a device already given back is left alone. Errors are
// ignored: a device that has gone away cannot be put back.
void SerialRestore(T_SERIAL_DEV* pDev);

// Why the last failed operation failed, as a short text.
const char* SerialFault();

// What the user can do about the last failed SerialOpen, as a sentence; ""
// when there is nothing the user could change.
const char* SerialOpenAdvice();
