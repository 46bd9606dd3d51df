// SPDX-License-Identifier: MIT
#include "hostside.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace {

// Drives the simulator as a child process and builds the bytes to send to it. StartSim takes the
// port's path from the child's first output line and opens it, SendBytes and ReadReply talk over
// it, and WaitSim closes the descriptors and collects the exit status. WaitSim is needed after a
// failed StartSim too, which leaves its child and pipe in Sim. RunSim covers runs that need no
// port.
constexpr int StartTimeoutMs = 10'000;

pid_t SpawnSim(const std::vector<std::string>& Args, int hStdout) {
  const pid_t Pid = fork();
  // The parent returns here with the child's pid or -1; the child goes on and ends in execv or
  // _exit.
  if (Pid != 0) {
    return Pid;
  }
  if (hStdout >= 0) {
    // The copy made by dup2 lacks the close-on-exec flag, so it survives execv while the pipe's
    // own descriptors close.
    dup2(hStdout, STDOUT_FILENO);
  }
  std::vector<char*> Argv{const_cast<char*>(KAVSIM_EXE)};
  for (const std::string& Arg : Args) {
    Argv.push_back(const_cast<char*>(Arg.c_str()));
  }
  Argv.push_back(nullptr);
  execv(KAVSIM_EXE, Argv.data());
  _exit(126);
}

bool WaitReadable(int h, int TimeoutMs, short& Events) {
  pollfd Fd{h, POLLIN, 0};
  int Got = 0;
  do {
    Got = poll(&Fd, 1, TimeoutMs);
  } while (Got < 0 && errno == EINTR);
  // A hang-up can be reported without POLLIN, so a true result alone does not promise a byte.
  Events = Fd.revents;
  return Got > 0;
}

bool ReadLine(int h, std::string& Line) {
  char c = 0;
  short Events = 0;
  // The timeout applies to each byte, not to the whole line. Reading singly leaves output after
  // the line feed in the pipe.
  while (WaitReadable(h, StartTimeoutMs, Events) && read(h, &c, 1) == 1) {
    if (c == '\n') {
      return true;
    }
    Line += c;
  }
  return false;
}

}  // namespace

bool StartSim(const std::vector<std::string>& Args, T_SIM& Sim) {
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) {
    return false;
  }
  Sim.Pid = SpawnSim(Args, Pipe[1]);
  // While the parent held this end open, the death of the child would not show as end of file.
  close(Pipe[1]);
  Sim.hOut = Pipe[0];
  if (Sim.Pid < 0 || !ReadLine(Sim.hOut, Sim.Port)) {
    return false;
  }
  Sim.hPort = open(Sim.Port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  return Sim.hPort >= 0;
}

int WaitSim(T_SIM& Sim, int TimeoutMs) {
  if (Sim.hPort >= 0) {
    close(Sim.hPort);
  }
  if (Sim.hOut >= 0) {
    close(Sim.hOut);
  }
  Sim.hPort = Sim.hOut = -1;
  // waitpid with 0 or -1 would wait for other children.
  if (Sim.Pid <= 0) {
    return KilledSim;
  }
  const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
  int Status = 0;
  while (waitpid(Sim.Pid, &Status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > Until) {
      kill(Sim.Pid, SIGKILL);
      // Collects the killed child, which would otherwise stay a zombie.
      waitpid(Sim.Pid, &Status, 0);
      return KilledSim;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFSIGNALED(Status) ? 128 + WTERMSIG(Status) : WEXITSTATUS(Status);
}

int RunSim(const std::vector<std::string>& Args, int TimeoutMs) {
  T_SIM Sim;
  Sim.Pid = SpawnSim(Args, -1);
  return WaitSim(Sim, TimeoutMs);
}

bool SendBytes(int hPort, const T_BYTES& Bytes) {
  size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t Put = write(hPort, Bytes.data() + Done, Bytes.size() - Done);
    if (Put < 0 && errno == EINTR) {
      continue;
    }
    if (Put <= 0) {
      return false;
    }
    // write may take only part of the bytes; the next turn goes on behind them.
    Done += static_cast<size_t>(Put);
  }
  return true;
}

int ReadReply(int hPort, int TimeoutMs) {
  short Events = 0;
  if (!WaitReadable(hPort, TimeoutMs, Events)) {
    return NoReply;
  }
  uint8_t Byte = 0;
  // Testing POLLIN instead of the hang-up flag still delivers a byte that was waiting when the
  // line closed.
  if ((Events & POLLIN) == 0 || read(hPort, &Byte, 1) != 1) {
    return HungUp;
  }
  return Byte;
}

T_BYTES MakeImage(uint32_t Adress, const T_BYTES& Data) {
  T_BYTES Image;
  const uint32_t Size = static_cast<uint32_t>(Data.size());
  for (const uint32_t Field : {Adress, Size}) {
    // Low byte first: 0x1234 becomes 34 12 00 00.
    for (int Shift = 0; Shift < 32; Shift += 8) {
      Image.push_back(static_cast<uint8_t>(Field >> Shift));
    }
  }
  Image.insert(Image.end(), Data.begin(), Data.end());
  return Image;
}

uint16_t ImageSum(const T_BYTES& Image) {
  uint16_t Sum = 0;
  for (const uint8_t Byte : Image) {
    Sum = static_cast<uint16_t>(Sum + Byte);
  }
  return Sum;
}

// Length and Sum are used as given and not compared with Image, so a frame that contradicts itself
// can be built; MakeFrame passes the matching values.
T_BYTES FrameBytes(uint32_t Length, const T_BYTES& Image, uint16_t Sum) {
  // Sized once and filled in place: GCC 12 takes an insert behind the
  // length bytes for an overread when optimising.
  T_BYTES Frame(4 + Image.size() + 2);
  for (size_t i = 0; i < 4; ++i) {
    // High byte first, unlike the fields in MakeImage.
    Frame[i] = static_cast<uint8_t>(Length >> (24 - 8 * i));
  }
  std::copy(Image.begin(), Image.end(), Frame.begin() + 4);
  Frame[4 + Image.size()] = static_cast<uint8_t>(Sum >> 8);
  Frame[4 + Image.size() + 1] = static_cast<uint8_t>(Sum);
  return Frame;
}

// One data byte 0xAA at address 0x100 makes an image of 9 bytes with the sum 0xAC, so the frame is
// 00 00 00 09, the image, then 00 AC.
T_BYTES MakeFrame(const T_BYTES& Image) {
  return FrameBytes(static_cast<uint32_t>(Image.size()), Image, ImageSum(Image));
}
