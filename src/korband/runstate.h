// SPDX-License-Identifier: MIT
// What the run has got to, kept beside the console for the traffic trace
// (--trace) and the result record (--result): the command and its files,
// the stage, the bytes that crossed the line and how the run ended. The
// program reports each step here; the trace and the record are written
// from it, the record also when a break ends the run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "korband/blockfile.h"

enum T_STAGE : int { STAGE_NONE, STAGE_CHECK, STAGE_CONTACT, STAGE_SPEED, STAGE_ERASE, STAGE_LOAD, STAGE_CLOSE };

// How a run ended; each fault names where it was met.
enum T_OUTCOME : int {
  OUTCOME_OK,
  OUTCOME_USAGE,
  OUTCOME_LIST,
  OUTCOME_FILE,
  OUTCOME_CHECKSUM,
  OUTCOME_OVERLAP,
  OUTCOME_PORT_OPEN,
  OUTCOME_TIMEOUT,
  OUTCOME_BAD_CHAR,
  OUTCOME_PORT_ERROR,
  OUTCOME_INTERRUPTED,
};

struct T_FILE_FACTS {
  std::string Path;  // as the list names it
  uint8_t Major, Minor;
  uint16_t CRC;
  uint64_t Size;
};

struct T_RUN_STATE {
  std::string Command;  // "download", "monitor", "DispVer", ...; empty until the words are known
  std::string Port;     // the device path of a download or monitor
  std::string List;
  std::vector<T_FILE_FACTS> Files;  // checked by the download
  T_STAGE Stage = STAGE_NONE;
  std::string File;    // being loaded
  uint32_t Block = 0;  // of File, from 1
  uint32_t Speed = 0;  // baud; 0 until the port is open
  uint64_t BytesSent = 0;
  bool bFault = false;
  T_OUTCOME Fault = OUTCOME_OK;  // when bFault: noted where it was met
  int64_t StartMs = 0;
  int64_t OpenMs = 0;  // when the port was opened
  bool bWaiting = false;
  int64_t WaitStartMs = 0;
  int64_t WaitLimitMs = 0;
};

extern T_RUN_STATE RunState;

const char* StageName(T_STAGE Stage);
const char* OutcomeName(T_OUTCOME Outcome);

// Writes Value in decimal, with a point Point digits from the right (none
// when 0), right-aligned in Width columns; returns the count written (at
// most 24 plus Width). Async-signal-safe.
size_t PutDecimal(char* Out, uint64_t Value, int Width, int Point);

// Copies Text, as much of it as Room takes; returns the count copied.
// Async-signal-safe.
size_t PutText(char* Out, size_t Room, const char* Text);

// A new run: nothing known yet, the clock starts.
void StartRun();

// The command the words chose; Port -1 when it uses none.
void NoteCommand(std::string_view Command, int16_t Port, std::string_view List);
void NoteStage(T_STAGE Stage);
// A file that passed the download's checks; Offset is its record's place.
void NoteFileChecked(const std::string& Path, const T_BLK& First, uint32_t Offset, uint64_t Size);
void NoteLoadFile(const std::string& Path);
void NoteBlock(const T_BLK& Block);
void NotePortOpen(int16_t Port, uint32_t Speed);
void NoteSpeed(uint32_t Speed);
void NoteSent(const uint8_t* Bytes, size_t Count);
void NoteReceived(uint8_t Byte);
void NoteWaitStart(int64_t LimitMs);
// Ret: the byte that ended the wait, or -1 for its limit.
void NoteWaitEnd(int16_t Ret);
// The fault that is about to end the run, where the exit status alone does
// not tell it.
void NoteFault(T_OUTCOME Outcome);

// Bytes, seconds and rate of the download, on a terminal only (a log stays
// as it always was).
void ShowTransferRate();

// The run ends with Status: the trace's last line, the result record.
void EndRun(int Status);

// Break hook: the last line on the console, in the trace, and the record,
// before the port is put back. Async-signal-safe.
void BreakRun();
