// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/clock.h"
#include "platform/serialdev_posix.h"

namespace {

const char* OpenAdvice = "";

void SetFaultFromErrno(int Error) {
  if (Error == EBUSY || Error == EWOULDBLOCK) {
    SetFault("in use by another program");
  } else {
    SetFault(std::strerror(Error));
  }
}

// Linux gives its serial devices to group dialout; a user outside it is
// refused until added to the group, which takes effect at the next login.
const char* AdviceOnOpen(int Error) {
#if defined(__linux__)
  if (Error == EACCES || Error == EPERM) {
    return "To use serial ports, join group dialout: sudo usermod -aG dialout $USER, then log in again";
  }
#else
  (void)Error;
#endif
  return "";
}

// Modem-line requests are refused by devices without modem lines; that is
// how such a device answers, not a fault.
bool NoModemLines(int Error) { return Error == ENOTTY || Error == EINVAL; }

speed_t SpeedCode(uint32_t Baud) {
  switch (Baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
  }
}

tcflag_t SizeFlag(int DataBits) {
  switch (DataBits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

void MakeRaw(termios& Line, uint32_t Baud, int DataBits, int StopBits, T_SERIAL_PARITY Parity) {
  cfmakeraw(&Line);
  Line.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
  Line.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
  Line.c_cflag |= SizeFlag(DataBits) | CLOCAL | CREAD;
  if (StopBits == 2) {
    Line.c_cflag |= CSTOPB;
  }
  if (Parity != PARITY_NONE) {
    Line.c_cflag |= PARENB | (Parity == PARITY_ODD ? PARODD : 0);
  }
  // VMIN 1 keeps the reads' results apart: with nothing there a read fails
  // with EAGAIN, and a read of 0 can only mean the device has hung up.
  Line.c_cc[VMIN] = 1;
  Line.c_cc[VTIME] = 0;
  cfsetispeed(&Line, SpeedCode(Baud));
  cfsetospeed(&Line, SpeedCode(Baud));
}

bool SameLine(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

bool SetAttr(int Fd, const termios& Line) {
  int Result;
  do {
    Result = tcsetattr(Fd, TCSANOW, &Line);
  } while (Result < 0 && errno == EINTR);
  return Result == 0;
}

// tcsetattr succeeds when any of the settings took; a driver may quietly
// refuse a speed or frame, so the line is read back.
bool LineTook(int Fd, const termios& Wanted) {
  termios Got{};
  constexpr tcflag_t Frame = CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS;
  if (tcgetattr(Fd, &Got) < 0) {
    SetFaultFromErrno(errno);
    return false;
  }
  if ((Got.c_cflag & Frame) != (Wanted.c_cflag & Frame) || cfgetispeed(&Got) != cfgetispeed(&Wanted) ||
      cfgetospeed(&Got) != cfgetospeed(&Wanted)) {
    SetFault("the device refuses the line settings");
    return false;
  }
  return true;
}

bool RaiseDtrRts(T_SERIAL_DEV* pDev) {
  if (!pDev->bModem) {
    return true;
  }
  const int Lines = TIOCM_DTR | TIOCM_RTS;
  return ioctl(pDev->Fd, TIOCMBIS, &Lines) == 0 || NoModemLines(errno);
}

int RemainingMs(int64_t DeadlineMs) {
  const int64_t Left = DeadlineMs - MonotonicMs();
  return Left > 0 ? static_cast<int>(Left) : 0;
}

// poll that goes on after interruptions until the deadline; -1: no limit.
int PollUntil(pollfd* Fds, nfds_t Count, int TimeoutMs) {
  const int64_t DeadlineMs = MonotonicMs() + TimeoutMs;
  for (;;) {
    const int Ready = poll(Fds, Count, TimeoutMs < 0 ? -1 : RemainingMs(DeadlineMs));
    if (Ready >= 0 || errno != EINTR) {
      return Ready;
    }
  }
}

bool DeviceFailed(short Events) {
  if (Events & POLLHUP) {
    SetFault("the device hung up");
    return true;
  }
  if (Events & (POLLERR | POLLNVAL)) {
    SetFault("the device reports an error");
    return true;
  }
  return false;
}

// A USB adapter holds what it receives for its latency timer (16 ms on
// common chips) before passing it on, at every turnaround of the exchange.
// In low-latency mode it passes each reply on at once. Drivers without the
// setting (a pseudo-terminal, most ports) refuse the request, and the line
// simply goes on as it is.
void AskLowLatency(T_SERIAL_DEV* pDev, int Fd) {
  pDev->bLowLatency = false;
#if defined(__linux__)
  serial_struct Info{};
  if (ioctl(Fd, TIOCGSERIAL, &Info) != 0 || (Info.flags & ASYNC_LOW_LATENCY) != 0) {
    return;
  }
  pDev->SavedInfo = Info;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  pDev->bLowLatency = true;
  Info.flags |= ASYNC_LOW_LATENCY;
  if (ioctl(Fd, TIOCSSERIAL, &Info) != 0) {
    pDev->bLowLatency = false;
  }
#else
  (void)Fd;
#endif
}

// Async-signal-safe: one ioctl, and only when this program changed the mode.
void PutBackLatency(const T_SERIAL_DEV* pDev, int Fd) {
#if defined(__linux__)
  if (pDev->bLowLatency) {
    ioctl(Fd, TIOCSSERIAL, &pDev->SavedInfo);
  }
#else
  (void)pDev;
  (void)Fd;
#endif
}

// The device must leave a full state within StallMs.
bool WaitWritable(int Fd, int StallMs) {
  pollfd Port{Fd, POLLOUT, 0};
  const int Ready = PollUntil(&Port, 1, StallMs);
  if (Ready < 0) {
    SetFaultFromErrno(errno);
    return false;
  }
  if (Ready == 0) {
    SetFault("the device takes no more data");
    return false;
  }
  return !DeviceFailed(Port.revents);
}

}  // namespace

const char* SerialPortPath(int ComNr) { return ComNr == 0 ? "/dev/ttyS0" : "/dev/ttyS1"; }

bool SerialDeviceWord(std::string_view Word) { return !Word.empty() && Word.front() == '/'; }

T_SERIAL_DEV* SerialOpen(const char* Path) {
  OpenAdvice = "";
  T_SERIAL_DEV* pDev = FreeDev();
  if (pDev == nullptr) {
    return nullptr;
  }
  // Without O_NONBLOCK the open would wait for a carrier that may never come.
  const int Fd = open(Path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (Fd < 0) {
    OpenAdvice = AdviceOnOpen(errno);
    SetFaultFromErrno(errno);
    return nullptr;
  }
  // Two locks, because each stops only some others: flock stops every
  // program that takes it too (a second korband, lock-aware tools, even when
  // run by root), TIOCEXCL (SerialClaim) makes the kernel refuse any further
  // open of the device (except by root), whether or not that program knows
  // of locks.
  if (flock(Fd, LOCK_EX | LOCK_NB) < 0 || tcgetattr(Fd, &pDev->Saved) < 0) {
    SetFaultFromErrno(errno);
    close(Fd);
    return nullptr;
  }
  pDev->bModem = ioctl(Fd, TIOCMGET, &pDev->SavedModem) == 0;
  pDev->bLowLatency = false;
  pDev->Fd = Fd;
  return pDev;
}

bool SerialClaim(T_SERIAL_DEV* pDev) {
  if (ioctl(pDev->Fd, TIOCEXCL) < 0) {
    SetFaultFromErrno(errno);
    return false;
  }
  AskLowLatency(pDev, pDev->Fd);
  return true;
}

bool SerialSetLine(T_SERIAL_DEV* pDev, uint32_t Baud, int DataBits, int StopBits, T_SERIAL_PARITY Parity) {
  termios Line{};
  if (tcgetattr(pDev->Fd, &Line) < 0) {
    SetFaultFromErrno(errno);
    return false;
  }
  termios Wanted = Line;
  MakeRaw(Wanted, Baud, DataBits, StopBits, Parity);
  if (!SameLine(Line, Wanted) && !SetAttr(pDev->Fd, Wanted)) {
    SetFaultFromErrno(errno);
    return false;
  }
  if (!LineTook(pDev->Fd, Wanted)) {
    return false;
  }
  if (!RaiseDtrRts(pDev)) {
    SetFaultFromErrno(errno);
    return false;
  }
  return true;
}

void SerialFlushInput(T_SERIAL_DEV* pDev) { tcflush(pDev->Fd, TCIFLUSH); }

long SerialRead(T_SERIAL_DEV* pDev, uint8_t* Buf, size_t Max) {
  for (;;) {
    const ssize_t Got = read(pDev->Fd, Buf, Max);
    if (Got > 0) {
      return static_cast<long>(Got);
    }
    if (Got == 0) {
      SetFault("the device hung up");
      return -1;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      return 0;
    }
    if (errno != EINTR) {
      SetFaultFromErrno(errno);
      return -1;
    }
  }
}

bool SerialWrite(T_SERIAL_DEV* pDev, const uint8_t* Data, size_t Count, int StallMs) {
  while (Count > 0) {
    const ssize_t Done = write(pDev->Fd, Data, Count);
    if (Done > 0) {
      Data += Done;
      Count -= static_cast<size_t>(Done);
    } else if (Done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!WaitWritable(pDev->Fd, StallMs)) {
        return false;
      }
    } else if (Done == 0 || errno != EINTR) {
      SetFaultFromErrno(Done == 0 ? EIO : errno);
      return false;
    }
  }
  return true;
}

long SerialOutQueue(T_SERIAL_DEV* pDev) {
  int Held = 0;
  return ioctl(pDev->Fd, TIOCOUTQ, &Held) == 0 && Held > 0 ? Held : 0;
}

T_SERIAL_WAIT SerialWait(T_SERIAL_DEV* pDev, int TimeoutMs, bool bKeys) {
  pollfd Fds[2] = {{pDev->Fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  const int Ready = PollUntil(Fds, bKeys ? 2 : 1, TimeoutMs);
  if (Ready < 0) {
    SetFaultFromErrno(errno);
    return SERIAL_FAULT;
  }
  if (Fds[0].revents & POLLIN) {
    return SERIAL_DATA;
  }
  if (DeviceFailed(Fds[0].revents)) {
    return SERIAL_FAULT;
  }
  // A key, or the end of the keyboard's input (hang-up, error, closed).
  return bKeys && Fds[1].revents != 0 ? SERIAL_KEY : SERIAL_TIMEOUT;
}

void SerialRestore(T_SERIAL_DEV* pDev) {
  const int Fd = pDev->Fd;
  if (Fd < 0) {
    return;
  }
  pDev->Fd = -1;
  const int SavedErrno = errno;
  tcsetattr(Fd, TCSANOW, &pDev->Saved);
  if (pDev->bModem) {
    const int Lines = TIOCM_DTR | TIOCM_RTS;
    const int On = pDev->SavedModem & Lines;
    const int Off = Lines & ~pDev->SavedModem;
    ioctl(Fd, TIOCMBIS, &On);
    ioctl(Fd, TIOCMBIC, &Off);
  }
  PutBackLatency(pDev, Fd);
  ioctl(Fd, TIOCNXCL);
  flock(Fd, LOCK_UN);
  close(Fd);
  errno = SavedErrno;
}

const char* SerialOpenAdvice() { return OpenAdvice; }
