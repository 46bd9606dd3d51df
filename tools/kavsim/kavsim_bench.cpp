// SPDX-License-Identifier: MIT
// Measures how closely a paced kavsim session keeps to its line: an eager
// host downloads blocks of 1024 data bytes, and the wall time from its first
// byte to the last acknowledgement is set against the least such a session
// can take, the wire time of every byte both ways (10 bits a byte at the
// speed of the moment) plus the erase and the reply delays.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "hostside.h"

namespace {

constexpr int ReplyTimeoutMs = 20'000;
constexpr int EraseMs = 200;
constexpr double BitsPerByte = 10;
constexpr int FrameBytes = 1 + 1 + 4 + 8 + 1024 + 2 + 2;  // D, ACK, length, image, checksum, ACK ACK

struct T_BENCH {
  const char* pName;
  bool bHigh;
  int Blocks;
  int ReplyDelayMs;
};

bool Exchange(const T_SIM& Sim, const T_BYTES& Bytes, int Acks) {
  if (!SendBytes(Sim.hPort, Bytes)) {
    return false;
  }
  for (int i = 0; i < Acks; ++i) {
    if (ReadReply(Sim.hPort, ReplyTimeoutMs) != 0x06) {
      return false;
    }
  }
  return true;
}

bool Download(const T_SIM& Sim, const T_BENCH& Bench) {
  T_BYTES Data(1024);
  for (size_t i = 0; i < Data.size(); ++i) {
    Data[i] = static_cast<uint8_t>(i * 13);
  }
  if (!Exchange(Sim, {0x44}, 1) || (Bench.bHigh && !Exchange(Sim, {0x46}, 1)) || !Exchange(Sim, {0x45}, 1)) {
    return false;
  }
  for (int Block = 0; Block < Bench.Blocks; ++Block) {
    const T_BYTES Image = MakeImage(0x10000 + static_cast<uint32_t>(Block) * 1024, Data);
    if (!Exchange(Sim, {0x44}, 1) || !Exchange(Sim, MakeFrame(Image), 2)) {
      return false;
    }
  }
  return true;
}

double LeastSeconds(const T_BENCH& Bench) {
  const int SlowBytes = 2 + (Bench.bHigh ? 2 : 0);      // contact, speed change
  const int FastBytes = 2 + Bench.Blocks * FrameBytes;  // erase, blocks
  const double FastBaud = Bench.bHigh ? 38400 : 9600;
  const int Replies = 2 + (Bench.bHigh ? 1 : 0) + 2 * Bench.Blocks;
  return SlowBytes * BitsPerByte / 9600 + FastBytes * BitsPerByte / FastBaud +
         (EraseMs + Replies * Bench.ReplyDelayMs) / 1000.0;
}

bool Measure(const T_BENCH& Bench) {
  T_SIM Sim;
  std::vector<std::string> Args{"--erase-ms", std::to_string(EraseMs), "--reply-delay-ms",
                                std::to_string(Bench.ReplyDelayMs)};
  if (Bench.bHigh) {
    Args.insert(Args.end(), {"--high", "ack"});
  }
  if (!StartSim(Args, Sim)) {
    return false;
  }
  const auto Start = std::chrono::steady_clock::now();
  const bool bDone = Download(Sim, Bench);
  const double Wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  SendBytes(Sim.hPort, {0x1B});
  WaitSim(Sim, ReplyTimeoutMs);
  if (!bDone) {
    return false;
  }
  const double Least = LeastSeconds(Bench);
  std::printf("%-22s %6d %9.3f %9.3f %8.2f\n", Bench.pName, Bench.Blocks, Wall, Least, (Wall - Least) / Least * 100);
  return true;
}

}  // namespace

int main() {
  const T_BENCH Benches[] = {{"9600", false, 8, 0}, {"38400", true, 32, 0}, {"38400, 16 ms latency", true, 32, 16}};
  std::printf("%-22s %6s %9s %9s %8s\n", "line", "blocks", "wall s", "least s", "over %");
  for (const T_BENCH& Bench : Benches) {
    if (!Measure(Bench)) {
      std::fprintf(stderr, "kavsim_bench: the session \"%s\" failed\n", Bench.pName);
      return 1;
    }
  }
  return 0;
}
