// SPDX-License-Identifier: MIT
#include "protocol.h"

#include "record.h"

// Plays the device as a state machine: each host byte goes to the handler for the current Phase,
// which returns the reply it calls for. A block request after the erase leads through the length,
// image and sum fields and back to Ready. Acknowledge counts acknowledgements and applies the
// faults, while NAK and a configured speed-change byte bypass that count.
T_DEVICE Device;

namespace {

// Deaf: a silent fault or a hang-up has struck; the host is ignored.
enum class T_PHASE { Contact, Ready, Length, Image, Sum, Ended, Deaf };

struct T_FRAME {
  uint32_t Length;
  uint32_t Got;  // bytes of the current field received so far
  uint16_t Sum;
  uint16_t SentSum;
  uint8_t Image[MaxImageSize];  // bytes beyond it are only counted and summed
};

T_PHASE Phase = T_PHASE::Contact;
uint32_t AckCount = 0;
T_FRAME Frame;

// Items has room for two entries, which EndFrame fills with its two acknowledgements; a third
// would overrun it.
void Push(T_REPLY& Reply, uint8_t Byte, T_TX_KIND Kind) {
  Reply.Items[Reply.Count] = {Byte, Kind};
  ++Reply.Count;
}

const T_FAULT* FindFault(uint32_t N) {
  for (const T_FAULT& Fault : Device.Faults) {
    if (Fault.N == N) {
      return &Fault;
    }
  }
  return nullptr;
}

// Adds the next acknowledgement to the reply, or what a fault puts in its
// place.
void Acknowledge(T_REPLY& Reply, T_TX_KIND Kind) {
  // Counts replaced acknowledgements too, so the numbers of later faults do not shift.
  ++AckCount;
  const T_FAULT* pFault = FindFault(AckCount);
  if (pFault == nullptr) {
    Push(Reply, ACK, Kind);
    return;
  }
  switch (pFault->Kind) {
    case T_FAULT_KIND::Silent: Phase = T_PHASE::Deaf; break;
    // Plain even in place of a ThenHigh acknowledgement, so the line does not switch speed.
    case T_FAULT_KIND::Byte: Push(Reply, pFault->Byte, T_TX_KIND::Plain); break;
    case T_FAULT_KIND::HangUp:
      Push(Reply, 0, T_TX_KIND::HangUp);
      Phase = T_PHASE::Deaf;
      break;
  }
}

// Little-endian, unlike the frame length: 00 04 00 00 is 1024. The cast keeps a high top byte from
// overflowing int.
uint32_t ImageSize() {
  const uint8_t* p = Frame.Image + 4;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool FrameGood() {
  // Below 8 bytes the size field would hold stale data; above the maximum the image was not fully
  // stored.
  if (Frame.Length < HeaderSize || Frame.Length > MaxImageSize) {
    return false;
  }
  const uint32_t Size = ImageSize();
  return Size <= MaxDataSize && Frame.Length == HeaderSize + Size && Frame.SentSum == Frame.Sum;
}

void EnterField(T_PHASE Next) {
  Phase = Next;
  Frame.Got = 0;
}

// The phase is set before Acknowledge, since a fault there may set Deaf and that must stand.
void StartFrame(T_REPLY& Reply) {
  Frame.Length = 0;
  Frame.Sum = 0;
  Frame.SentSum = 0;
  EnterField(T_PHASE::Length);
  Acknowledge(Reply, T_TX_KIND::Plain);
}

void EndFrame(T_REPLY& Reply) {
  EnterField(T_PHASE::Ready);
  if (!FrameGood()) {
    Push(Reply, NAK, T_TX_KIND::Plain);
    return;
  }
  SaveImage(Frame.Image, Frame.Length);
  Acknowledge(Reply, T_TX_KIND::Plain);
  // A fault on the first acknowledgement may have silenced the device; the second is then neither
  // sent nor counted.
  if (Phase != T_PHASE::Deaf) {
    Acknowledge(Reply, T_TX_KIND::Plain);
  }
}

void TakeLengthByte(uint8_t Byte) {
  Frame.Length = (Frame.Length << 8) | Byte;
  if (++Frame.Got == 4) {
    // A zero length skips Image, whose end test could not match after the first byte; FrameGood
    // then rejects the frame.
    EnterField(Frame.Length == 0 ? T_PHASE::Sum : T_PHASE::Image);
  }
}

void TakeImageByte(uint8_t Byte) {
  // Excess bytes still count, so an oversized frame is consumed whole before its NAK.
  if (Frame.Got < MaxImageSize) {
    Frame.Image[Frame.Got] = Byte;
  }
  Frame.Sum = static_cast<uint16_t>(Frame.Sum + Byte);
  if (++Frame.Got == Frame.Length) {
    EnterField(T_PHASE::Sum);
  }
}

void TakeSumByte(uint8_t Byte, T_REPLY& Reply) {
  Frame.SentSum = static_cast<uint16_t>((Frame.SentSum << 8) | Byte);
  if (++Frame.Got == 2) {
    EndFrame(Reply);
  }
}

void AnswerHigh(T_REPLY& Reply) {
  switch (Device.High) {
    case T_HIGH_MODE::Ack: Acknowledge(Reply, T_TX_KIND::ThenHigh); break;
    case T_HIGH_MODE::Silent: break;
    case T_HIGH_MODE::Byte: Push(Reply, Device.HighByte, T_TX_KIND::Plain); break;
  }
}

void Erase(T_REPLY& Reply) {
  EnterField(T_PHASE::Ready);
  Reply.WorkNs = Device.EraseNs;
  Acknowledge(Reply, T_TX_KIND::Plain);
}

void TakeCommand(uint8_t Byte, T_REPLY& Reply) {
  const bool bErased = Phase == T_PHASE::Ready;
  if (Byte == CmdEnd) {
    Phase = T_PHASE::Ended;
  } else if (Byte == CmdBlock) {
    if (bErased) {
      StartFrame(Reply);
    } else {
      Acknowledge(Reply, T_TX_KIND::Plain);
    }
  } else if (Byte == CmdHigh && !bErased) {
    AnswerHigh(Reply);
  } else if (Byte == CmdErase && !bErased) {
    Erase(Reply);
  }
}

}  // namespace

T_REPLY HandleHostByte(uint8_t Byte) {
  T_REPLY Reply;
  switch (Phase) {
    case T_PHASE::Contact:
    case T_PHASE::Ready: TakeCommand(Byte, Reply); break;
    case T_PHASE::Length: TakeLengthByte(Byte); break;
    case T_PHASE::Image: TakeImageByte(Byte); break;
    case T_PHASE::Sum: TakeSumByte(Byte, Reply); break;
    case T_PHASE::Ended:
    case T_PHASE::Deaf: break;
  }
  return Reply;
}

// Keeps only the last reply, hence the limit on Count.
T_REPLY HandleHostBytes(const uint8_t* Bytes, size_t Count) {
  T_REPLY Reply;
  for (size_t i = 0; i < Count; ++i) {
    Reply = HandleHostByte(Bytes[i]);
  }
  return Reply;
}

// With Length 1032 and Got 1000, 32 bytes remain. Ended and Deaf never answer, so there is no
// limit.
size_t BytesBeforeReply() {
  switch (Phase) {
    case T_PHASE::Length: return 4 - Frame.Got;
    case T_PHASE::Image: return Frame.Length - Frame.Got;
    case T_PHASE::Sum: return 2 - Frame.Got;
    case T_PHASE::Ended:
    case T_PHASE::Deaf: return SIZE_MAX;
    default: return 1;
  }
}

bool SessionEnded() { return Phase == T_PHASE::Ended; }
