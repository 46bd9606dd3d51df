// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "fake_device.h"
#include "platform/clock.h"
#include "platform/serialdev.h"

struct T_SERIAL_DEV {
  bool bOpen = false;
};

namespace {

constexpr uint8_t ACK = 0x06;
constexpr uint8_t HangUpPiece = 0xFF;

T_SERIAL_DEV Dev;
const char* FaultText = "";

struct T_SESSION {
  const uint8_t* Script = nullptr;
  size_t Left = 0;
  bool bAcking = false;
  std::deque<T_BYTES> Replies;  // one for each write to come
  bool bHungUp = false;
  T_BYTES Pending;   // sent by the device, not yet read
  T_BYTES Received;  // written by the program
  std::vector<T_WRITE> Writes;
  int hKeys = -1;  // the keyboard's writing end, open while keys may come
  long Held = 0;   // of each write, reported as not yet sent
  int64_t HeldForMs = -1;
  int64_t HeldUntilMs = -1;
  std::function<void(const T_BYTES&)> OnWrite;
  // Pieces the device sends when the clock reaches their time, in order:
  // the answers, when they come AnswerAfterMs after each write, and the
  // talking device's next piece.
  std::deque<std::pair<int64_t, T_BYTES>> Timed;
  int64_t AnswerAfterMs = 0;
  T_BYTES Talk;  // sent every TalkEveryMs, when that is above 0
  int64_t TalkEveryMs = 0;
  bool bTakesNothing = false;
};

T_SESSION Session;

// Standard input is a pipe with nothing in it: no key until it is closed.
void OpenKeyboard() {
  if (Session.hKeys >= 0) {
    close(Session.hKeys);
  }
  int Pipe[2];
  if (pipe(Pipe) != 0) {
    std::perror("pipe");
    std::abort();
  }
  dup2(Pipe[0], STDIN_FILENO);
  close(Pipe[0]);
  Session.hKeys = Pipe[1];
}

void EndKeyboard() {
  if (Session.hKeys >= 0) {
    close(Session.hKeys);
    Session.hKeys = -1;
  }
}

void StartSession(const uint8_t* Script, size_t Size, bool bAcking, std::deque<T_BYTES> Replies = {}) {
  Session.Script = Script;
  Session.Left = Size;
  Session.bAcking = bAcking;
  Session.Replies = std::move(Replies);
  Session.bHungUp = false;
  Session.Pending.clear();
  Session.Received.clear();
  Session.Writes.clear();
  Session.Held = 0;
  Session.OnWrite = nullptr;
  Session.Timed.clear();
  Session.AnswerAfterMs = 0;
  Session.TalkEveryMs = 0;
  Session.bTakesNothing = false;
  Dev.bOpen = false;
  OpenKeyboard();
}

// The device's next piece, if the script has one.
void SendNextPiece() {
  if (Session.Left == 0) {
    return;
  }
  const uint8_t Length = *Session.Script++;
  --Session.Left;
  if (Length == HangUpPiece) {
    Session.bHungUp = true;
    return;
  }
  const size_t Count = Length < Session.Left ? Length : Session.Left;
  Session.Pending.insert(Session.Pending.end(), Session.Script, Session.Script + Count);
  Session.Script += Count;
  Session.Left -= Count;
}

bool KeyWaits() {
  pollfd Keys{STDIN_FILENO, POLLIN, 0};
  return poll(&Keys, 1, 0) > 0;
}

// What the device has sent by now.
void ArriveUpToNow() {
  while (!Session.Timed.empty() && Session.Timed.front().first <= MonotonicMs()) {
    const auto [AtMs, Piece] = Session.Timed.front();
    Session.Timed.pop_front();
    Session.Pending.insert(Session.Pending.end(), Piece.begin(), Piece.end());
    if (Session.TalkEveryMs > 0) {
      Session.Timed.push_back({AtMs + Session.TalkEveryMs, Session.Talk});
    }
  }
}

// The device's next timed piece, when it comes within TimeoutMs (-1: no
// limit); the clock moves on to it, or to the limit.
bool ArriveWithin(int TimeoutMs) {
  const int64_t Now = MonotonicMs();
  if (TimeoutMs >= 0 && Now + TimeoutMs < Session.Timed.front().first) {
    AdvanceClock(TimeoutMs);
    return false;
  }
  AdvanceClock(std::max<int64_t>(Session.Timed.front().first - Now, 0));
  ArriveUpToNow();
  return true;
}

}  // namespace

void TalkingDevice(T_BYTES Piece, int64_t EveryMs) {
  StartSession(nullptr, 0, false);
  Session.Talk = Piece;
  Session.TalkEveryMs = EveryMs;
  Session.Timed.push_back({MonotonicMs() + EveryMs, std::move(Piece)});
}

void AnswerAfter(int64_t Ms) { Session.AnswerAfterMs = Ms; }

void TypeKeys(const std::string& Keys) {
  if (Session.hKeys >= 0 && write(Session.hKeys, Keys.data(), Keys.size()) != static_cast<ssize_t>(Keys.size())) {
    std::perror("the keyboard");
    std::abort();
  }
  EndKeyboard();
}

void ScriptDevice(const uint8_t* Script, size_t Size) { StartSession(Script, Size, false); }

void AckingDevice() { StartSession(nullptr, 0, true); }

void ReplyingDevice(std::deque<T_BYTES> Replies) { StartSession(nullptr, 0, false, std::move(Replies)); }

const T_BYTES& DeviceReceived() { return Session.Received; }

const std::vector<T_WRITE>& DeviceWrites() { return Session.Writes; }

void OnEachWrite(std::function<void(const T_BYTES&)> Hook) { Session.OnWrite = std::move(Hook); }

void TakeNothing() { Session.bTakesNothing = true; }

void HoldWrittenBytes(long Count, int64_t ForMs) {
  Session.Held = Count;
  Session.HeldForMs = ForMs;
}

// The port words of the POSIX build.
const char* SerialPortPath(int ComNr) { return ComNr == 0 ? "/dev/ttyS0" : "/dev/ttyS1"; }

bool SerialDeviceWord(std::string_view Word) { return !Word.empty() && Word.front() == '/'; }

T_SERIAL_DEV* SerialOpen(const char*) {
  Dev.bOpen = true;
  return &Dev;
}

bool SerialClaim(T_SERIAL_DEV*) { return true; }

bool SerialSetLine(T_SERIAL_DEV*, uint32_t, int, int, T_SERIAL_PARITY) { return true; }

void SerialFlushInput(T_SERIAL_DEV*) { Session.Pending.clear(); }

long SerialRead(T_SERIAL_DEV*, uint8_t* Buf, size_t Max) {
  if (Session.bHungUp) {
    FaultText = "the device hung up";
    return -1;
  }
  ArriveUpToNow();
  const size_t Count = Max < Session.Pending.size() ? Max : Session.Pending.size();
  std::copy_n(Session.Pending.begin(), Count, Buf);
  Session.Pending.erase(Session.Pending.begin(), Session.Pending.begin() + static_cast<long>(Count));
  return static_cast<long>(Count);
}

bool SerialWrite(T_SERIAL_DEV*, const uint8_t* Data, size_t Count, int StallMs) {
  if (Session.bHungUp) {
    FaultText = "Input/output error";
    return false;
  }
  if (Session.bTakesNothing) {
    AdvanceClock(StallMs);
    FaultText = "the device takes no more data";
    return false;
  }
  Session.Received.insert(Session.Received.end(), Data, Data + Count);
  Session.Writes.push_back({MonotonicMs(), T_BYTES(Data, Data + Count)});
  Session.HeldUntilMs = Session.HeldForMs < 0 ? -1 : MonotonicMs() + Session.HeldForMs;
  if (Session.OnWrite) {
    Session.OnWrite(Session.Writes.back().Bytes);
  }
  if (Session.bAcking) {
    Session.Pending.insert(Session.Pending.end(), {ACK, ACK});
  }
  if (!Session.Replies.empty() && Session.AnswerAfterMs > 0) {
    Session.Timed.push_back({MonotonicMs() + Session.AnswerAfterMs, Session.Replies.front()});
    Session.Replies.pop_front();
  } else if (!Session.Replies.empty()) {
    const T_BYTES& Reply = Session.Replies.front();
    Session.Pending.insert(Session.Pending.end(), Reply.begin(), Reply.end());
    Session.Replies.pop_front();
  }
  return true;
}

// The device takes every byte at once, unless told to hold some.
long SerialOutQueue(T_SERIAL_DEV*) {
  return Session.HeldUntilMs >= 0 && MonotonicMs() >= Session.HeldUntilMs ? 0 : Session.Held;
}

T_SERIAL_WAIT SerialWait(T_SERIAL_DEV*, int TimeoutMs, bool bKeys) {
  ArriveUpToNow();
  if (Session.Pending.empty() && !Session.Timed.empty()) {
    // As a real wait: what the device has sent comes before a key.
    if (bKeys && KeyWaits()) {
      return SERIAL_KEY;
    }
    return ArriveWithin(TimeoutMs) ? SERIAL_DATA : SERIAL_TIMEOUT;
  }
  if (Session.Pending.empty()) {
    SendNextPiece();
  }
  // Silence does not end a wait without a time limit; the next piece does.
  while (TimeoutMs < 0 && Session.Pending.empty() && !Session.bHungUp && Session.Left > 0) {
    SendNextPiece();
  }
  if (Session.bHungUp) {
    FaultText = "the device hung up";
    return SERIAL_FAULT;
  }
  if (!Session.Pending.empty()) {
    return SERIAL_DATA;
  }
  if (bKeys) {
    EndKeyboard();
    return SERIAL_KEY;
  }
  if (TimeoutMs < 0) {
    std::fprintf(stderr, "fake device: the program waits without a time limit for a device that sends nothing\n");
    std::abort();
  }
  AdvanceClock(TimeoutMs);
  return SERIAL_TIMEOUT;
}

void SerialRestore(T_SERIAL_DEV* pDev) { pDev->bOpen = false; }

const char* SerialFault() { return FaultText; }

const char* SerialOpenAdvice() { return ""; }
