// SPDX-License-Identifier: MIT
// Exit statuses and the one way a command ends the process.
#pragma once

enum T_EXIT_STATUS : int {
  EXIT_DONE = 0,      // command completed; monitor left with Q
  EXIT_USAGE = 255,   // usage text shown
  EXIT_FILE = 254,    // file, checksum, link or output fault
  EXIT_REGION = 253,  // regions overlap; no memory
};

// Ends the process through the ordinary exit path, so every exit hook runs;
// first the run's trace and result record are completed (EndRun). A run
// that would end with EXIT_DONE but could not write all its output ends
// with EXIT_FILE, after a message on standard error.
// (lifecycle_exit.cpp; the fuzz targets end a run without ending the
// process.)
[[noreturn]] void EndProcess(T_EXIT_STATUS Status);

// What every end of a run does, in this order: frees the region map, puts
// the ports back, completes the console's last line.
void RunExitHooks();

// Has RunExitHooks run at exit (before any hook registered later, such as
// the keyboard's), and the ports put back on a break.
void InstallExitHooks();
