// Exit statuses and the one way a command ends the process.
#pragma once

enum T_EXIT_STATUS : int {
  EXIT_DONE = 0,      // command completed; monitor left with Q
  EXIT_USAGE = 255,   // usage text shown
  EXIT_FILE = 254,    // file, checksum or link fault
  EXIT_REGION = 253,  // regions overlap; no memory for the region map
};

// Ends the process through the ordinary exit path, so every exit hook runs.
[[noreturn]] void EndProcess(T_EXIT_STATUS Status);

// Registers the exit hooks in the order that makes them run as required:
// std::atexit runs hooks in reverse, so the last registered runs first.
void InstallExitHooks();
