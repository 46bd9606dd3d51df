// SPDX-License-Identifier: MIT
// Downloads run in the test's own process (inprocess.h) on the device that
// answers each write, on the clock that moves only when the program waits
// (fake_device.h).
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fake_device.h"
#include "fixture.h"
#include "inprocess.h"

constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;

// The device's answer to each write, in order.
using Replies = std::deque<T_BYTES>;

// What a run leaves: its status and output, the clock at its end, and each
// write with the clock's time.
struct FakeRun {
  T_IN_PROCESS_RUN Run;
  int64_t EndMs = 0;
  std::vector<T_WRITE> Writes;
};

// Runs "korband Words..." in Dir on the device as set up, with the output
// where ShowOn put it.
FakeRun RunFake(const TempDir& Dir, const std::vector<std::string>& Words);

// Runs "korband /dev/ttyFAKE fw.lst Words..." the same way.
FakeRun RunFakeDownload(const TempDir& Dir, std::vector<std::string> Words = {});

// The device's answers to a whole download: contact, the speed request
// (when SpeedReply is given), the erase, and each block's request and frame.
Replies Answers(size_t Blocks, const std::vector<T_BYTES>& SpeedReply = {});

// The writes of a whole download of Set: contact, the speed request when
// asked for, the erase, each block's request and frame, and the closing ESC.
std::vector<T_BYTES> DownloadWrites(const FileSet& Set, bool bSpeedRequest);

// The bytes of each write.
std::vector<T_BYTES> WrittenBytes(const FakeRun& R);

// The number of blocks the set's files hold.
size_t BlockCount(const FileSet& Set);

// Whether the run's output holds Text.
bool Shows(const FakeRun& R, const std::string& Text);
