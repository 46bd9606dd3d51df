// SPDX-License-Identifier: MIT
#include "korband/runstate.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "korband/result.h"
#include "korband/trace.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/process.h"
#include "rs232/rs232.h"

// Keeps the state of the run and turns it into trace lines and the result record. StartRun resets
// it; the Note functions then update RunState, write to the trace and, where the record shows the
// field, call Changed. EndRun works out the outcome and completes both files, while BreakRun does
// so on a break from text made ready beforehand.
T_RUN_STATE RunState;

namespace {

// Indexed by enum value without a check, so both tables must keep the order of their enums.
constexpr const char* StageNames[] = {"none", "check", "contact", "speed", "erase", "load", "close"};
constexpr const char* OutcomeNames[] = {"ok",        "usage",   "list",     "file",       "checksum",   "overlap",
                                        "port-open", "timeout", "bad-char", "port-error", "interrupted"};

// Read by the break hook.
volatile std::sig_atomic_t bPortCommand = 0;

std::string Seconds(int64_t Ms) {
  char Text[32];
  return std::string(Text, PutDecimal(Text, static_cast<uint64_t>(Ms < 0 ? 0 : Ms), 0, 3));
}

// Call it after the fields are set, since ResultPrepare copies them into the text a break writes.
// Received bytes, waits and noted faults skip it: that text holds none of them.
void Changed() {
  if (ResultOn()) {
    ResultPrepare();
  }
}

// A noted fault wins because one status covers several outcomes: a timeout and a bad character
// both end with 254. Without one, the serial driver's fault decides, and a file fault is what
// remains.
T_OUTCOME FinalOutcome(int Status) {
  if (RunState.bFault) {
    return RunState.Fault;
  }
  switch (Status) {
    case 0: return OUTCOME_OK;
    case 255: return OUTCOME_USAGE;
    case 253: return OUTCOME_OVERLAP;
    default: break;
  }
  switch (RS232Fault) {
    case RS232_OPEN_FAULT: return OUTCOME_PORT_OPEN;
    case RS232_PORT_FAULT: return OUTCOME_PORT_ERROR;
    case RS232_NO_FAULT: break;
  }
  return OUTCOME_FILE;
}

// A timeout in the third block of a.blk gives "end timeout (load, a.blk block 3)".
std::string EndLine(T_OUTCOME Outcome, std::string_view Reason) {
  std::string Line = std::string("end ") + OutcomeName(Outcome);
  if (!Reason.empty()) {
    Line += ": ";
    Line += Reason;
  }
  if (Outcome != OUTCOME_OK && RunState.Stage != STAGE_NONE) {
    Line += std::string(" (") + StageName(RunState.Stage);
    if (RunState.Stage == STAGE_LOAD && !RunState.File.empty()) {
      Line += ", " + RunState.File + " block " + std::to_string(RunState.Block);
    }
    Line += ")";
  }
  return Line;
}

std::string WaitLine(const std::string& Ending) {
  return "wait up to " + Seconds(RunState.WaitLimitMs) + " s: " + Ending + " after " +
         Seconds(MonotonicMs() - RunState.WaitStartMs) + " s";
}

}  // namespace

const char* StageName(T_STAGE Stage) { return StageNames[Stage]; }

const char* OutcomeName(T_OUTCOME Outcome) { return OutcomeNames[Outcome]; }

// Also used while a break is handled, so it must not allocate. It adds no terminator and checks no
// room: Out must hold the larger of Width and the digits with their point. Value 5 with Point 3
// collects "500.0" from the right and comes out as "0.005".
size_t PutDecimal(char* Out, uint64_t Value, int Width, int Point) {
  char Digits[32];
  size_t Count = 0;
  // From the right, at least one digit before the point.
  int i = 0;
  do {
    if (Point > 0 && i == Point) {
      Digits[Count++] = '.';
    }
    Digits[Count++] = static_cast<char>('0' + Value % 10);
    Value /= 10;
    ++i;
  } while (Value > 0 || i <= Point);
  size_t n = 0;
  for (int Pad = static_cast<int>(Count); Pad < Width; ++Pad) {
    Out[n++] = ' ';
  }
  while (Count > 0) {
    Out[n++] = Digits[--Count];
  }
  return n;
}

size_t PutText(char* Out, size_t Room, const char* Text) {
  const size_t Size = std::min(std::strlen(Text), Room);
  std::memcpy(Out, Text, Size);
  return Size;
}

void StartRun() {
  RunState = T_RUN_STATE{};
  RunState.StartMs = MonotonicMs();
  bPortCommand = 0;
  RS232Fault = RS232_NO_FAULT;
  RS232FaultReason = "";
}

void NoteCommand(std::string_view Command, int16_t Port, std::string_view List) {
  RunState.Command = Command;
  RunState.Port = Port < 0 ? "" : HW_PARAM[Port].DevPath;
  RunState.List = List;
  bPortCommand = Port >= 0;
  Changed();
}

void NoteStage(T_STAGE Stage) {
  RunState.Stage = Stage;
  if (Stage != STAGE_CHECK) {
    TraceLine('=', StageName(Stage));
  }
  Changed();
}

// Data must reach past both fields at Offset; nothing is checked here. Files may only grow: the
// record appends new entries and does not revisit earlier ones.
void NoteFileChecked(const std::string& Path, const T_BLK& First, uint32_t Offset, uint64_t Size) {
  RunState.Files.push_back({Path, First.Data[Offset + RecVersion], First.Data[Offset + RecVersion + 1],
                            GetLE16(&First.Data[Offset + RecCRC]), Size});
  Changed();
}

void NoteLoadFile(const std::string& Path) {
  RunState.File = Path;
  RunState.Block = 0;
  TraceLine('=', "file " + Path);
  Changed();
}

void NoteBlock(const T_BLK& Block) {
  ++RunState.Block;
  if (TraceOn()) {
    char Text[64];
    std::snprintf(Text, sizeof Text, "block %u at %08lX, %u bytes", static_cast<unsigned>(RunState.Block),
                  static_cast<unsigned long>(Block.Adress), static_cast<unsigned>(Block.Size));
    TraceLine('=', Text);
  }
  Changed();
}

void NotePortOpen(int16_t Port, uint32_t Speed) {
  RunState.OpenMs = MonotonicMs();
  RunState.Speed = Speed;
  TraceLine('=', "open " + HW_PARAM[Port].DevPath);
  Changed();
}

void NoteSpeed(uint32_t Speed) {
  RunState.Speed = Speed;
  TraceLine('=', "line at " + std::to_string(Speed));
  Changed();
}

void NoteSent(const uint8_t* Bytes, size_t Count) {
  RunState.BytesSent += Count;
  TraceBytes('>', Bytes, Count);
  Changed();
}

void NoteReceived(uint8_t Byte) { TraceBytes('<', &Byte, 1); }

// WaitForChar may move its deadline on, so the time traced can exceed LimitMs. If a port fault
// ends the run inside the wait, bWaiting stays true and EndRun traces the broken wait.
void NoteWaitStart(int64_t LimitMs) {
  RunState.bWaiting = true;
  RunState.WaitStartMs = MonotonicMs();
  RunState.WaitLimitMs = LimitMs;
}

void NoteWaitEnd(int16_t Ret) {
  RunState.bWaiting = false;
  if (!TraceOn()) {
    return;
  }
  char Byte[16];
  std::snprintf(Byte, sizeof Byte, "byte %02X", static_cast<unsigned>(Ret));
  TraceLine('~', WaitLine(Ret < 0 ? "timeout" : Byte));
}

void NoteFault(T_OUTCOME Outcome) {
  RunState.bFault = true;
  RunState.Fault = Outcome;
}

void ShowTransferRate() {
  if (!ConsoleIsTerminal()) {
    return;
  }
  const int64_t Ms = MonotonicMs() - RunState.OpenMs;
  // The count stands in for the rate when no time has passed, which avoids a division by zero.
  // 48000 bytes in 12500 ms give 3840.
  const uint64_t Rate = Ms > 0 ? RunState.BytesSent * 1000 / static_cast<uint64_t>(Ms) : RunState.BytesSent;
  PrintF("%llu bytes sent in %s s: %llu bytes/s\n\r\n\r", static_cast<unsigned long long>(RunState.BytesSent),
         Seconds(Ms).c_str(), static_cast<unsigned long long>(Rate));
}

void EndRun(int Status) {
  const T_OUTCOME Outcome = FinalOutcome(Status);
  const bool bPortFault = Outcome == OUTCOME_PORT_OPEN || Outcome == OUTCOME_PORT_ERROR;
  const std::string Reason = bPortFault ? RS232FaultReason : "";
  if (RunState.bWaiting && TraceOn()) {
    TraceLine('~', WaitLine("fault"));
  }
  // Closes the trace, so the line for a broken wait has to be written before it.
  TraceClose(EndLine(Outcome, Reason));
  ResultWrite(Outcome, Reason);
}

// May interrupt the run at any point, hence the fixed buffer and no call to Changed, which would
// rebuild strings the run may be changing.
void BreakRun() {
  const char* Name = BreakName();
  if (bPortCommand) {
    char Line[96];
    size_t n = PutText(Line, sizeof Line - 1, "    INTERRUPTED !!! ");
    n += PutText(Line + n, sizeof Line - 1 - n, Name);
    Line[n] = '\0';
    ConsoleBreakLine(Line);
  }
  TraceBreak(Name, StageName(RunState.Stage));
  ResultBreak(Name);
}
