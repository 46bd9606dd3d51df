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

// Ends the process through the ordinary exit path, so every exit hook runs;
// first the run-end hook. A run that would end with EXIT_DONE but could not
// write all its output ends with EXIT_FILE, after a message on standard
// error. (The fuzz targets and the fake-clock tests end a run without
// ending the process.)
[[noreturn]] void EndProcess(T_EXIT_STATUS Status);
