// SPDX-License-Identifier: MIT
#include "korband/result.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/clock.h"
#include "platform/recordfile.h"

namespace {

// A text that a break handler may take at any moment: it is changed only
// in the copy the handler does not take.
struct T_PREPARED {
  std::string Text[2];
  volatile std::sig_atomic_t Ready = 0;
};

void SetPrepared(T_PREPARED& Prepared, std::string Text) {
  const int Other = 1 - Prepared.Ready;
  Prepared.Text[Other] = std::move(Text);
  Prepared.Ready = Other;
}

// Both copies grow by Text.
void AppendPrepared(T_PREPARED& Prepared, std::string_view Text) {
  Prepared.Text[1 - Prepared.Ready] += Text;
  Prepared.Ready = 1 - Prepared.Ready;
  Prepared.Text[1 - Prepared.Ready] += Text;
}

struct T_RESULT {
  T_OUT_FILE File;
  std::string Path;
  std::string TempPath;
  T_PREPARED Head;   // command, port, list
  T_PREPARED Files;  // the files so far
  size_t FilesShown = 0;
  T_PREPARED Tail;                          // a break's outcome and where the run stood
  volatile std::sig_atomic_t bWriting = 0;  // the record of the run's end is going out
};

T_RESULT Result;

// The length of the valid UTF-8 sequence at p (at most Left bytes), or 0.
size_t Utf8Length(const unsigned char* p, size_t Left) {
  size_t Length = 0;
  unsigned char Low = 0x80;
  unsigned char High = 0xBF;
  if (p[0] >= 0xC2 && p[0] <= 0xDF) {
    Length = 2;
  } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
    Length = 3;
    Low = p[0] == 0xE0 ? 0xA0 : 0x80;
    High = p[0] == 0xED ? 0x9F : 0xBF;
  } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
    Length = 4;
    Low = p[0] == 0xF0 ? 0x90 : 0x80;
    High = p[0] == 0xF4 ? 0x8F : 0xBF;
  }
  if (Length == 0 || Length > Left || p[1] < Low || p[1] > High) {
    return 0;
  }
  for (size_t i = 2; i < Length; ++i) {
    if (p[i] < 0x80 || p[i] > 0xBF) {
      return 0;
    }
  }
  return Length;
}

// Text as a JSON string, quotes included. Bytes that are not UTF-8 are
// written as the code points of the same value.
std::string JsonString(std::string_view Text) {
  std::string Json = "\"";
  const auto* p = reinterpret_cast<const unsigned char*>(Text.data());
  for (size_t i = 0; i < Text.size();) {
    const unsigned char Ch = p[i];
    const size_t Length = Ch >= 0x80 ? Utf8Length(p + i, Text.size() - i) : 1;
    if (Ch == '"' || Ch == '\\') {
      Json += '\\';
      Json += static_cast<char>(Ch);
    } else if (Ch < 0x20 || Ch == 0x7F || Length == 0) {
      char Escape[8];
      std::snprintf(Escape, sizeof Escape, "\\u%04X", Ch);
      Json += Escape;
    } else {
      Json.append(Text.data() + i, Length);
      i += Length;
      continue;
    }
    ++i;
  }
  return Json + "\"";
}

std::string JsonOrNull(bool bKnown, std::string_view Text) { return bKnown ? JsonString(Text) : "null"; }

std::string Number(uint64_t Value) { return std::to_string(Value); }

std::string FileJson(const T_FILE_FACTS& F) {
  char Version[8];
  char CRC[8];
  std::snprintf(Version, sizeof Version, "%02X.%02X", F.Major, F.Minor);
  std::snprintf(CRC, sizeof CRC, "%04X", F.CRC);
  return "{\"path\":" + JsonString(F.Path) + ",\"version\":\"" + Version + "\",\"checksum\":\"" + CRC +
         "\",\"size\":" + Number(F.Size) + "}";
}

void PrepareFiles() {
  for (; Result.FilesShown < RunState.Files.size(); ++Result.FilesShown) {
    const std::string_view Separator = Result.FilesShown == 0 ? "" : ",";
    AppendPrepared(Result.Files, std::string(Separator).append(FileJson(RunState.Files[Result.FilesShown])));
  }
}

// From the end of the files to the seconds.
std::string TailJson(T_OUTCOME Outcome, std::string_view Reason) {
  const bool bInFile = RunState.Stage == STAGE_LOAD && !RunState.File.empty();
  return "],\"speed\":" + (RunState.Speed == 0 ? std::string("null") : Number(RunState.Speed)) +
         ",\"bytes_sent\":" + Number(RunState.BytesSent) + ",\"outcome\":" + JsonString(OutcomeName(Outcome)) +
         ",\"stage\":" + JsonOrNull(RunState.Stage != STAGE_NONE, StageName(RunState.Stage)) +
         ",\"file\":" + JsonOrNull(bInFile, RunState.File) +
         ",\"block\":" + (bInFile ? Number(RunState.Block) : "null") +
         ",\"reason\":" + JsonOrNull(!Reason.empty(), Reason) + ",\"seconds\":";
}

size_t PutSeconds(char* Out) {
  const int64_t Ms = MonotonicMs() - RunState.StartMs;
  return PutDecimal(Out, static_cast<uint64_t>(Ms < 0 ? 0 : Ms), 0, 3);
}

void Put(const T_PREPARED& Prepared) {
  const std::string& Text = Prepared.Text[Prepared.Ready];
  OutWrite(Result.File, Text.data(), Text.size());
}

// The last fields, then the record takes its name.
void Finish(const char* Signal) {
  char End[96];
  size_t n = PutSeconds(End);
  const bool bSignal = Signal != nullptr;
  for (const char* Part :
       {",\"signal\":", bSignal ? "\"" : "null", bSignal ? Signal : "", bSignal ? "\"" : "", "}\n"}) {
    n += PutText(End + n, sizeof End - n, Part);
  }
  const bool bWritten = OutWrite(Result.File, End, n);
  if (!OutClose(Result.File) || !bWritten || !OutRename(Result.TempPath.c_str(), Result.Path.c_str())) {
    OutRemove(Result.TempPath.c_str());
  }
}

}  // namespace

bool ResultOpen(const std::string& Path) {
  Result.Path = Path;
  Result.TempPath = Path + ".tmp";
  Result.FilesShown = 0;
  SetPrepared(Result.Files, "");
  SetPrepared(Result.Files, "");
  return OutOpen(Result.File, Result.TempPath.c_str());
}

bool ResultOn() { return Result.File.h != -1; }

void ResultPrepare() {
  if (!ResultOn()) {
    return;
  }
  const bool bPort = !RunState.Port.empty();
  SetPrepared(Result.Head, "{\"command\":" + JsonOrNull(!RunState.Command.empty(), RunState.Command) +
                               ",\"port\":" + JsonOrNull(bPort, RunState.Port) +
                               ",\"list\":" + JsonOrNull(!RunState.List.empty(), RunState.List) + ",\"files\":[");
  PrepareFiles();
  SetPrepared(Result.Tail, TailJson(OUTCOME_INTERRUPTED, ""));
}

void ResultWrite(T_OUTCOME Outcome, std::string_view Reason) {
  if (!ResultOn()) {
    return;
  }
  ResultPrepare();
  SetPrepared(Result.Tail, TailJson(Outcome, Reason));
  Result.bWriting = 1;
  Put(Result.Head);
  Put(Result.Files);
  Put(Result.Tail);
  Finish(nullptr);
}

void ResultBreak(const char* Name) {
  if (!ResultOn()) {
    return;
  }
  // Broken off while the end's record went out: not even part of it stays.
  if (Result.bWriting) {
    OutClose(Result.File);
    OutRemove(Result.TempPath.c_str());
    return;
  }
  Put(Result.Head);
  Put(Result.Files);
  Put(Result.Tail);
  Finish(Name);
}
