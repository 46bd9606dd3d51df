// SPDX-License-Identifier: MIT
// What the fuzz targets share: a folder of their own to work in, runs of the
// program's command line that end in the harness instead of ending the
// process, and models of what the program promises to do with a file set.
#pragma once

#include <string>
#include <vector>

#include "fixture.h"
#include "inprocess.h"

// Creates the target's own folder, removed at exit, with the program's
// output on /dev/null (until ShowOn). Call once, from
// LLVMFuzzerInitialize. The working folder stays as it is, for the
// fuzzer's own files.
void MakeSandbox();

// The path of a file in the folder.
std::string InSandbox(const std::string& Name);

// A list file in the folder naming the files (in the folder) in order.
void WriteList(const std::string& Name, const std::vector<std::string>& Files);

// Files in the folder.
void WriteFile(const std::string& Name, const T_BYTES& Content);
T_BYTES ReadFile(const std::string& Name);

// Gives a file in the folder a modification time long past; Unwritten is
// true while it keeps it.
void MarkUnwritten(const std::string& Name);
bool Unwritten(const std::string& Name);

// The bytes a download of the files sends to the device, or false when the
// set must be refused: no file at all, or a file refused for what it holds
// itself (blocks the program cannot read, no room for the information
// record, a stored checksum that does not match). (Overlaps are not
// modelled: a file set can be refused for them as well.)
bool DownloadBytes(const std::vector<T_BYTES>& Files, bool bHigh, T_BYTES& Out);

// The blocks of a file cover it exactly (no block cut short), none holds
// over 1024 bytes and none runs past 0xFFFFFFFF.
bool ReadableBlocks(const T_BYTES& File);

// The file with its checksum stamped, or false when it has no information
// record to take it.
bool Stamped(const T_BYTES& File, T_BYTES& Out);

// Reports a broken promise; the fuzzer keeps the input as a crash.
[[noreturn]] void Fault(const char* What);
