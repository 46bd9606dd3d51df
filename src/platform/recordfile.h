// SPDX-License-Identifier: MIT
// The files of the traffic trace and the result record (and the rename that
// puts any finished output file in place), written through the system's own
// calls: a break handler may still complete them, so writing, closing and
// renaming are async-signal-safe (on Windows they take no lock the stopped
// main thread could hold).
#pragma once

#include <cstddef>
#include <cstdint>

struct T_OUT_FILE {
  intptr_t h = -1;  // the descriptor or handle; -1 when closed
};

// Creates the file, or empties it. false when it cannot; OutFault() then
// tells why.
bool OutOpen(T_OUT_FILE& File, const char* Path);

// Writes every byte; false when they could not all be written.
bool OutWrite(T_OUT_FILE& File, const char* Data, size_t Size);

// Closes the file (nothing when closed); false when what was written may
// not have reached it.
bool OutClose(T_OUT_FILE& File);

// Gives the file at From the name To, replacing a file of that name.
bool OutRename(const char* From, const char* To);

// Removes a file.
void OutRemove(const char* Path);

// Why the last failed operation failed (not for a break handler).
const char* OutFault();
