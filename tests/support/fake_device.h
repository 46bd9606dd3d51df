// SPDX-License-Identifier: MIT
// The serial device and the keyboard the fuzz targets and the in-process
// tests give the program: a device that answers from a script, answers each
// write (at once or later), acknowledges everything or keeps talking, on a
// clock that moves only when the program waits (clock_fake.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

using T_BYTES = std::vector<uint8_t>;

// Each time the program waits for the device, the device sends the next
// piece of Script: a length byte, then that many bytes (0: nothing this
// time; 0xFF: the device hangs up instead). When the script is used up, the
// device stays silent and the keyboard's input ends.
void ScriptDevice(const uint8_t* Script, size_t Size);

// Two ACKs for every write of the program: enough for every wait of a
// download, whatever the program does.
void AckingDevice();

// The device answers each write of the program with the next of Replies
// (an empty one: nothing), and is silent once they are used up.
void ReplyingDevice(std::deque<T_BYTES> Replies);

// The device sends Piece every EveryMs, for good; a key that waits is read
// before it.
void TalkingDevice(T_BYTES Piece, int64_t EveryMs);

// The device's answers (ReplyingDevice) come Ms after the write they
// answer instead of at once.
void AnswerAfter(int64_t Ms);

// Keys typed on the keyboard, which then ends, as keys from a file do.
void TypeKeys(const std::string& Keys);

// The device reports Count bytes of each write as not yet sent, for ForMs
// after the write (-1: for good); the set-up of a device clears it.
void HoldWrittenBytes(long Count, int64_t ForMs);

// Hook sees each write of the program before the device answers it, as a
// device's other side might act at that moment; the set-up of a device
// clears it.
void OnEachWrite(std::function<void(const std::vector<uint8_t>&)> Hook);

// The device takes no byte more: each write fails once its stall limit has
// passed, as a serial device that stays full does; the set-up of a device
// clears it.
void TakeNothing();

// Every byte the program wrote to the device since the last set-up.
const T_BYTES& DeviceReceived();

// Each write of the program since the last set-up, with the clock's time.
struct T_WRITE {
  int64_t Ms;
  T_BYTES Bytes;
};
const std::vector<T_WRITE>& DeviceWrites();

// Moves the clock on.
void AdvanceClock(int64_t Ms);
