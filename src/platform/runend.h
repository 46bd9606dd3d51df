// SPDX-License-Identifier: MIT
// Exit statuses and the one way a run ends: the program and the serial
// driver both end a run through here.
#pragma once

enum T_EXIT_STATUS : int {
  EXIT_DONE = 0,      // command completed; monitor left with Q
  EXIT_USAGE = 255,   // usage text shown
  EXIT_FILE = 254,    // file, checksum, link or output fault
  EXIT_REGION = 253,  // regions overlap; no memory
};

// Runs with the run's final status just before the process ends (the
// program completes its trace and result record there).
using T_RUN_END_HOOK = void (*)(int Status);
void SetRunEndHook(T_RUN_END_HOOK Hook);

// The status a run that ends with Status ends with, after the run-end hook
// has run with it: a run that would end with EXIT_DONE but could not write
// all its output ends with EXIT_FILE, after a message on standard error.
T_EXIT_STATUS FinishRun(T_EXIT_STATUS Status);

// Ends the process with FinishRun's status through the ordinary exit path,
// so every exit hook runs. (runend_exit.cpp; the fuzz targets and the
// in-process tests end a run without ending the process.)
[[noreturn]] void EndProcess(T_EXIT_STATUS Status);
