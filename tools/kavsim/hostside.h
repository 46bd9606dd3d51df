// SPDX-License-Identifier: MIT
// The host's side of a session with kavsim, for its tests and benchmark:
// start the simulator, open the line it names, exchange bytes, build frames.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

using T_BYTES = std::vector<uint8_t>;

struct T_SIM {
  pid_t Pid = -1;
  int hOut = -1;   // the simulator's stdout
  int hPort = -1;  // the host's end of the line
  std::string Port;
};

constexpr int NoReply = -1;
constexpr int HungUp = -2;
constexpr int KilledSim = -1;

// Starts kavsim (without a COMMAND) and opens the line it prints.
bool StartSim(const std::vector<std::string>& Args, T_SIM& Sim);
// The simulator's exit status (128 + N for death by signal N), or KilledSim
// when it had to be killed after TimeoutMs. Closes the host's descriptors.
int WaitSim(T_SIM& Sim, int TimeoutMs);
// Runs kavsim to its end: its status as WaitSim gives it.
int RunSim(const std::vector<std::string>& Args, int TimeoutMs);

bool SendBytes(int hPort, const T_BYTES& Bytes);
// The next byte within TimeoutMs, NoReply, or HungUp.
int ReadReply(int hPort, int TimeoutMs);

T_BYTES MakeImage(uint32_t Adress, const T_BYTES& Data);
uint16_t ImageSum(const T_BYTES& Image);
// Length (big-endian), image, checksum (big-endian), as the host sends them.
T_BYTES FrameBytes(uint32_t Length, const T_BYTES& Image, uint16_t Sum);
T_BYTES MakeFrame(const T_BYTES& Image);
