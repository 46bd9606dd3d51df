// SPDX-License-Identifier: MIT
#include "line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "protocol.h"
#include "record.h"

namespace {

constexpr int64_t NsPerSecond = 1'000'000'000;
constexpr unsigned BaseBaud = 9600;
constexpr unsigned HighBaud = 38400;
constexpr unsigned BitsPerByte = 10;  // start bit, 8 data bits, stop bit
// The host may get this far ahead of the paced line before its writes wait.
constexpr size_t RxCapacity = 8192;
constexpr size_t TxCapacity = 64;
constexpr size_t MaxRepliesPerByte = 2;

template <typename T, size_t N>
struct T_RING {
  std::array<T, N> Items;
  size_t Head = 0;
  size_t Count = 0;
};

template <typename T, size_t N>
const T& RingAt(const T_RING<T, N>& Ring, size_t i) {
  return Ring.Items[(Ring.Head + i) % N];
}

template <typename T, size_t N>
void RingPush(T_RING<T, N>& Ring, const T& Item) {
  Ring.Items[(Ring.Head + Ring.Count) % N] = Item;
  ++Ring.Count;
}

template <typename T, size_t N>
T RingPop(T_RING<T, N>& Ring) {
  const T Item = Ring.Items[Ring.Head];
  Ring.Head = (Ring.Head + 1) % N;
  --Ring.Count;
  return Item;
}

struct T_RX_BYTE {
  uint8_t Byte;
  int64_t ArriveNs;
};

struct T_TX_BYTE {
  T_TX_ITEM Item;
  int64_t DueNs;
};

struct T_LINE {
  int hPort = -1;   // the simulator's end: the master, or the device
  int hSlave = -1;  // held so that the master sees no hang-up before the host opens
  bool bDevice = false;
  bool bLost = false;
  int64_t ByteNs = 0;  // 0 without pacing
  int64_t ReplyDelayNs = 0;
  int64_t RxFreeNs = 0;
  int64_t TxFreeNs = 0;
  int64_t LastReadNs = 0;
};

T_LINE Line;
T_RING<T_RX_BYTE, RxCapacity> Rx;
T_RING<T_TX_BYTE, TxCapacity> Tx;

int64_t ByteTimeNs(unsigned Baud) { return (BitsPerByte * NsPerSecond + Baud / 2) / Baud; }

bool Fail(const char* pWhat) {
  std::fprintf(stderr, "kavsim: %s: %s\n", pWhat, std::strerror(errno));
  return false;
}

bool SetLine(int h, speed_t Speed, int When) {
  termios Mode{};
  if (tcgetattr(h, &Mode) != 0) {
    return false;
  }
  cfmakeraw(&Mode);
  Mode.c_cflag &= ~(CSTOPB | PARENB | CSIZE | CRTSCTS);
  Mode.c_cflag |= CS8 | CLOCAL | CREAD;
  Mode.c_cc[VMIN] = 1;
  Mode.c_cc[VTIME] = 0;
  return cfsetispeed(&Mode, Speed) == 0 && cfsetospeed(&Mode, Speed) == 0 && tcsetattr(h, When, &Mode) == 0;
}

// The child of a COMMAND must not hold the simulator's end.
bool MakePrivateNonBlocking(int h) {
  const int Flags = fcntl(h, F_GETFL);
  return fcntl(h, F_SETFD, FD_CLOEXEC) == 0 && Flags >= 0 && fcntl(h, F_SETFL, Flags | O_NONBLOCK) == 0;
}

void ShutDescriptors() {
  if (Line.hPort >= 0) {
    close(Line.hPort);
  }
  if (Line.hSlave >= 0) {
    close(Line.hSlave);
  }
  Line.hPort = -1;
  Line.hSlave = -1;
}

void LogPendingHostBytes() {
  while (Rx.Count > 0) {
    LogWireByte(T_DIRECTION::FromHost, RingPop(Rx).Byte);
  }
}

void HangUp() {
  LogPendingHostBytes();
  Tx.Count = 0;
  ShutDescriptors();
}

void LoseLine(const char* pWhat) {
  Fail(pWhat);
  Line.bLost = true;
  HangUp();
}

void SwitchToHigh() {
  if (Line.ByteNs != 0) {
    Line.ByteNs = ByteTimeNs(HighBaud);
  }
  if (Line.bDevice && !SetLine(Line.hPort, B38400, TCSADRAIN)) {
    Fail("cannot switch the device to 38400");
  }
}

void StampArrival(uint8_t Byte, int64_t Now) {
  const int64_t ArriveNs = std::max(Line.RxFreeNs, Now) + Line.ByteNs;
  Line.RxFreeNs = ArriveNs;
  RingPush(Rx, {Byte, ArriveNs});
}

void ReadHost() {
  uint8_t Buffer[RxCapacity];
  const ssize_t Got = read(Line.hPort, Buffer, RxCapacity - Rx.Count);
  if (Got < 0 && (errno == EAGAIN || errno == EINTR)) {
    return;
  }
  if (Got <= 0) {
    LoseLine("reading the line failed");
    return;
  }
  const int64_t Now = NowNs();
  Line.LastReadNs = Now;
  for (ssize_t i = 0; i < Got; ++i) {
    StampArrival(Buffer[i], Now);
  }
}

void QueueReply(const T_REPLY& Reply, int64_t ArriveNs) {
  const int64_t ReadyNs = ArriveNs + Reply.WorkNs + Line.ReplyDelayNs;
  for (int i = 0; i < Reply.Count; ++i) {
    const int64_t DueNs = std::max(Line.TxFreeNs, ReadyNs) + Line.ByteNs;
    Line.TxFreeNs = DueNs;
    RingPush(Tx, {Reply.Items[i], DueNs});
  }
}

// A host byte is taken in only while its replies fit behind those waiting.
bool HostByteDue(int64_t Now) {
  return Rx.Count > 0 && Tx.Count + MaxRepliesPerByte <= TxCapacity && RingAt(Rx, 0).ArriveNs <= Now;
}

bool ReplyByteDue(int64_t Now) { return Tx.Count > 0 && RingAt(Tx, 0).DueNs <= Now; }

// The host byte that is due comes before the next reply byte.
bool HostByteFirst(int64_t Now) {
  return HostByteDue(Now) && (Tx.Count == 0 || RingAt(Rx, 0).ArriveNs <= RingAt(Tx, 0).DueNs);
}

// The host bytes that have arrived, up to the one that may bring an answer
// (the end of a frame, a command), are taken in one go: an image of a
// thousand bytes costs one call, not a thousand.
void TakeHostBytes(int64_t Now) {
  const size_t Most = std::min(BytesBeforeReply(), Rx.Count);
  uint8_t Bytes[RxCapacity];
  size_t Count = 0;
  int64_t LastNs = 0;
  while (Count < Most && (Count == 0 || HostByteFirst(Now))) {
    const T_RX_BYTE In = RingPop(Rx);
    Bytes[Count++] = In.Byte;
    LastNs = In.ArriveNs;
  }
  for (size_t i = 0; i < Count; ++i) {
    LogWireByte(T_DIRECTION::FromHost, Bytes[i]);
  }
  QueueReply(HandleHostBytes(Bytes, Count), LastNs);
}

// Reply bytes due together (unpaced, both ACKs of a frame) go out in one
// write, back to back as from a UART, up to a speed change or a host byte
// that comes first. A host that does not read loses what overflows its
// input, as behind a real UART; the device never waits for it.
void SendReplyBytes(int64_t Now) {
  if (RingAt(Tx, 0).Item.Kind == T_TX_KIND::HangUp) {
    RingPop(Tx);
    HangUp();
    return;
  }
  uint8_t Bytes[TxCapacity];
  size_t Count = 0;
  T_TX_KIND Last = T_TX_KIND::Plain;
  while (Last == T_TX_KIND::Plain && ReplyByteDue(Now) && RingAt(Tx, 0).Item.Kind != T_TX_KIND::HangUp &&
         (Count == 0 || !HostByteFirst(Now))) {
    const T_TX_ITEM Item = RingPop(Tx).Item;
    Bytes[Count++] = Item.Byte;
    Last = Item.Kind;
  }
  const ssize_t Written = write(Line.hPort, Bytes, Count);
  if (Written < 0 && errno != EAGAIN && errno != EINTR) {
    LoseLine("writing the line failed");
    return;
  }
  // After a short write or EAGAIN the rest never reached the line.
  for (ssize_t i = 0; i < Written; ++i) {
    LogWireByte(T_DIRECTION::FromDevice, Bytes[i]);
  }
  if (Last == T_TX_KIND::ThenHigh) {
    SwitchToHigh();
  }
}

}  // namespace

int64_t NowNs() {
  timespec Ts{};
  clock_gettime(CLOCK_MONOTONIC, &Ts);
  return static_cast<int64_t>(Ts.tv_sec) * NsPerSecond + Ts.tv_nsec;
}

bool OpenPseudoTerminal(std::string& SlavePath) {
  Line.hPort = posix_openpt(O_RDWR | O_NOCTTY);
  if (Line.hPort < 0) {
    return Fail("cannot create a pseudo-terminal");
  }
  if (grantpt(Line.hPort) != 0 || unlockpt(Line.hPort) != 0 || ptsname(Line.hPort) == nullptr) {
    return Fail("cannot unlock the pseudo-terminal");
  }
  SlavePath = ptsname(Line.hPort);
  Line.hSlave = open(SlavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Line.hSlave < 0 || !SetLine(Line.hSlave, B9600, TCSANOW)) {
    return Fail("cannot set up the pseudo-terminal");
  }
  return MakePrivateNonBlocking(Line.hPort) || Fail("cannot set up the pseudo-terminal");
}

bool OpenDevice(const std::string& Path) {
  Line.bDevice = true;
  Line.hPort = open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (Line.hPort < 0 || !SetLine(Line.hPort, B9600, TCSANOW)) {
    std::fprintf(stderr, "kavsim: cannot use %s as a serial line: %s\n", Path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

void ConfigureLine(bool bPace, int64_t ReplyDelayNs) {
  Line.ByteNs = bPace ? ByteTimeNs(BaseBaud) : 0;
  Line.ReplyDelayNs = ReplyDelayNs;
  Line.LastReadNs = NowNs();
}

bool LineOpen() { return Line.hPort >= 0; }

bool LineLost() { return Line.bLost; }

int64_t LineQuietSinceNs() { return std::max({Line.LastReadNs, Line.RxFreeNs, Line.TxFreeNs}); }

bool RepliesSent() { return Tx.Count == 0; }

void RunDueEvents(int64_t Now) {
  while (LineOpen()) {
    if (HostByteFirst(Now)) {
      TakeHostBytes(Now);
    } else if (ReplyByteDue(Now)) {
      SendReplyBytes(Now);
    } else {
      return;
    }
  }
}

int64_t NextEventNs() {
  int64_t Next = NoDeadline;
  if (!LineOpen()) {
    return Next;
  }
  if (Tx.Count > 0) {
    Next = RingAt(Tx, 0).DueNs;
  }
  if (Rx.Count > 0 && Tx.Count + MaxRepliesPerByte <= TxCapacity) {
    const size_t Wanted = std::min(BytesBeforeReply(), Rx.Count);
    Next = std::min(Next, RingAt(Rx, Wanted - 1).ArriveNs);
  }
  return Next;
}

void WaitForLine(int64_t DeadlineNs, const sigset_t* pMask) {
  pollfd Port{Line.hPort, 0, 0};
  if (Rx.Count < RxCapacity) {
    Port.events = POLLIN;
  }
  timespec Timeout{};
  timespec* pTimeout = nullptr;
  if (DeadlineNs != NoDeadline) {
    const int64_t LeftNs = std::max<int64_t>(0, DeadlineNs - NowNs());
    Timeout = {static_cast<time_t>(LeftNs / NsPerSecond), static_cast<long>(LeftNs % NsPerSecond)};
    pTimeout = &Timeout;
  }
  if (ppoll(&Port, LineOpen() ? 1 : 0, pTimeout, pMask) <= 0) {
    return;
  }
  if (Port.revents & POLLIN) {
    ReadHost();
  } else if (Port.revents & (POLLERR | POLLHUP | POLLNVAL)) {
    LoseLine("the line hung up");
  }
}

void CloseLine() {
  LogPendingHostBytes();
  // Bounded: a host that never stops writing must not keep the simulator.
  uint8_t Buffer[RxCapacity];
  const ssize_t Got = LineOpen() ? read(Line.hPort, Buffer, sizeof Buffer) : 0;
  for (ssize_t i = 0; i < Got; ++i) {
    LogWireByte(T_DIRECTION::FromHost, Buffer[i]);
  }
  ShutDescriptors();
}
