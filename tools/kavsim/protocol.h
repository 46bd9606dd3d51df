// SPDX-License-Identifier: MIT
// The device's side of the download: what it answers to each byte the host
// sends, which acknowledgements a configured fault replaces, and when the
// session is over. Time plays no part here; the line paces the answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t CmdBlock = 0x44;  // contact before the erase, block request after it
constexpr uint8_t CmdHigh = 0x46;
constexpr uint8_t CmdErase = 0x45;
constexpr uint8_t CmdEnd = 0x1B;

constexpr uint32_t MaxDataSize = 1024;
constexpr uint32_t HeaderSize = 8;
constexpr uint32_t MaxImageSize = HeaderSize + MaxDataSize;

enum class T_HIGH_MODE { Ack, Silent, Byte };
enum class T_FAULT_KIND { Silent, Byte, HangUp };

struct T_FAULT {
  uint32_t N;  // counted over every acknowledgement of the session, from 1
  T_FAULT_KIND Kind;
  uint8_t Byte;
};

struct T_DEVICE {
  T_HIGH_MODE High = T_HIGH_MODE::Ack;
  uint8_t HighByte = 0;
  std::vector<T_FAULT> Faults;
  int64_t EraseNs = 200'000'000;
};

// What the line does once a reply byte has gone out.
enum class T_TX_KIND { Plain, ThenHigh, HangUp };

struct T_TX_ITEM {
  uint8_t Byte;
  T_TX_KIND Kind;
};

struct T_REPLY {
  int Count = 0;
  T_TX_ITEM Items[2];
  int64_t WorkNs = 0;  // time the device is busy before it answers
};

extern T_DEVICE Device;

T_REPLY HandleHostByte(uint8_t Byte);

// The same for a run of bytes of which only the last may bring an answer
// (no more than BytesBeforeReply); the answer to the run.
T_REPLY HandleHostBytes(const uint8_t* Bytes, size_t Count);

// How many more host bytes the device takes in before it may answer; the
// line need not wake up for the bytes before that one.
size_t BytesBeforeReply();

// True once ESC has ended the download.
bool SessionEnded();
