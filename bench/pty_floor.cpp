// SPDX-License-Identifier: MIT
// The least time a block of the download takes on a pseudo-terminal: an
// eager host and a device that answers at once, in two processes, exchange
// the download's block frame (D, ACK, a frame of 1024 data bytes, ACK ACK)
// as fast as the line passes it on. Prints microseconds a block and the
// payload rate; bench/download.py sets korband's own rate against it.
//   pty_floor [BLOCKS]
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr size_t DataSize = 1024;
constexpr size_t FrameSize = 4 + 8 + DataSize + 2;
constexpr unsigned char Ack = 0x06;

// Reads until Count bytes have come: first a read, then, when nothing is
// there, a wait (the order korband's link uses).
bool Take(int h, size_t Count) {
  unsigned char Buffer[4096];
  while (Count > 0) {
    const ssize_t Got = read(h, Buffer, sizeof Buffer);
    if (Got > 0) {
      Count -= std::min(static_cast<size_t>(Got), Count);
      continue;
    }
    if (Got == 0)
      return false;
    pollfd Wait{h, POLLIN, 0};
    if (poll(&Wait, 1, 5000) <= 0)
      return false;
  }
  return true;
}

bool Put(int h, const unsigned char* Bytes, size_t Count) {
  return write(h, Bytes, Count) == static_cast<ssize_t>(Count);
}

[[noreturn]] void PlayDevice(int h, long Blocks) {
  const unsigned char Acks[2] = {Ack, Ack};
  for (long i = 0; i < Blocks; ++i) {
    if (!Take(h, 1) || !Put(h, Acks, 1) || !Take(h, FrameSize) || !Put(h, Acks, 2))
      _exit(1);
  }
  _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
  const long Blocks = argc > 1 ? std::atol(argv[1]) : 20000;
  const int hMaster = posix_openpt(O_RDWR | O_NOCTTY);
  if (hMaster < 0 || grantpt(hMaster) != 0 || unlockpt(hMaster) != 0)
    return 1;
  const int hSlave = open(ptsname(hMaster), O_RDWR | O_NOCTTY);
  termios Raw{};
  if (hSlave < 0 || tcgetattr(hSlave, &Raw) != 0)
    return 1;
  cfmakeraw(&Raw);
  if (tcsetattr(hSlave, TCSANOW, &Raw) != 0)
    return 1;
  fcntl(hMaster, F_SETFL, O_NONBLOCK);
  fcntl(hSlave, F_SETFL, O_NONBLOCK);
  const pid_t Device = fork();
  if (Device == 0)
    PlayDevice(hMaster, Blocks);
  const std::vector<unsigned char> Frame(FrameSize, 0x5A);
  const unsigned char Request = 0x44;
  const auto Start = std::chrono::steady_clock::now();
  bool bDone = true;
  for (long i = 0; i < Blocks && bDone; ++i) {
    bDone = Put(hSlave, &Request, 1) && Take(hSlave, 1) && Put(hSlave, Frame.data(), Frame.size()) && Take(hSlave, 2);
  }
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  int Status = 0;
  waitpid(Device, &Status, 0);
  if (!bDone || Status != 0) {
    std::fprintf(stderr, "pty_floor: the exchange failed\n");
    return 1;
  }
  std::printf("%.1f us a block, %.2f MB/s\n", Seconds / Blocks * 1e6, Blocks * DataSize / Seconds / 1e6);
  return 0;
}
