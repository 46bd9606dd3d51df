// SPDX-License-Identifier: MIT
#include "korband/trace.h"

#include <csignal>

#include "korband/runstate.h"
#include "platform/clock.h"
#include "platform/recordfile.h"

namespace {

// A longer run of bytes goes to the file in pieces while nothing is held
// back behind it, so that a monitor session of any length keeps memory flat.
constexpr size_t RunPiece = 4096;

struct T_TRACE {
  T_OUT_FILE File;
  char Run = 0;                          // the mark of the open run of bytes; 0: none
  bool bRunBegun = false;                // part of the run's line is in the file already
  std::string Pending;                   // the open run's text not yet in the file
  std::string Held;                      // the lines of events during the run
  volatile std::sig_atomic_t bBusy = 0;  // Pending and Held are being changed
};

T_TRACE Trace;

// Seconds since the port was opened, and the speed, as each line begins.
size_t PutStamp(char* Out) {
  const int64_t Ms = RunState.OpenMs == 0 ? 0 : MonotonicMs() - RunState.OpenMs;
  size_t n = PutDecimal(Out, static_cast<uint64_t>(Ms < 0 ? 0 : Ms), 10, 3);
  Out[n++] = ' ';
  n += PutDecimal(Out + n, RunState.Speed, 6, 0);
  Out[n++] = ' ';
  return n;
}

std::string Stamp() {
  char Text[64];
  return std::string(Text, PutStamp(Text));
}

void Put(std::string_view Text) { OutWrite(Trace.File, Text.data(), Text.size()); }

void EndRunOfBytes() {
  if (Trace.Run == 0) {
    return;
  }
  Put(Trace.Pending + "\n" + Trace.Held);
  Trace.Pending.clear();
  Trace.Held.clear();
  Trace.Run = 0;
  Trace.bRunBegun = false;
}

}  // namespace

bool TraceOpen(const std::string& Path) { return OutOpen(Trace.File, Path.c_str()); }

bool TraceOn() { return Trace.File.h != -1; }

void TraceBytes(char Mark, const uint8_t* Bytes, size_t Count) {
  if (!TraceOn() || Count == 0) {
    return;
  }
  Trace.bBusy = 1;
  if (Trace.Run != Mark) {
    EndRunOfBytes();
    Trace.Run = Mark;
    Trace.Pending = Stamp() + Mark;
  }
  static constexpr char Digits[] = "0123456789ABCDEF";
  for (size_t i = 0; i < Count; ++i) {
    const char Hex[3] = {' ', Digits[Bytes[i] >> 4], Digits[Bytes[i] & 15]};
    Trace.Pending.append(Hex, sizeof Hex);
  }
  if (Trace.Held.empty() && Trace.Pending.size() >= RunPiece) {
    Put(Trace.Pending);
    Trace.Pending.clear();
    Trace.bRunBegun = true;
  }
  Trace.bBusy = 0;
}

void TraceLine(char Mark, std::string_view Text) {
  if (!TraceOn()) {
    return;
  }
  Trace.bBusy = 1;
  std::string Line = Stamp() + Mark + ' ';
  Line += Text;
  Line += '\n';
  if (Trace.Run != 0) {
    Trace.Held += Line;
  } else {
    Put(Line);
  }
  Trace.bBusy = 0;
}

void TraceClose(std::string_view LastLine) {
  if (!TraceOn()) {
    return;
  }
  EndRunOfBytes();
  TraceLine('!', LastLine);
  OutClose(Trace.File);
}

void TraceBreak(const char* Name, const char* Stage) {
  if (!TraceOn()) {
    return;
  }
  if (Trace.Run != 0 && Trace.bBusy == 0) {
    OutWrite(Trace.File, Trace.Pending.data(), Trace.Pending.size());
    OutWrite(Trace.File, "\n", 1);
    OutWrite(Trace.File, Trace.Held.data(), Trace.Held.size());
  } else if (Trace.bRunBegun) {
    OutWrite(Trace.File, "\n", 1);
  }
  char Line[160];
  size_t n = PutStamp(Line);
  for (const char* Part : {"! end interrupted ", Name, " (", Stage, ")\n"}) {
    n += PutText(Line + n, sizeof Line - n, Part);
  }
  OutWrite(Trace.File, Line, n);
  OutClose(Trace.File);
}
