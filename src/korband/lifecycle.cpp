// SPDX-License-Identifier: MIT
#include "korband/lifecycle.h"

#include <cstdlib>

#include "korband/regionmap.h"
#include "korband/runstate.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/runend.h"
#include "rs232/rs232.h"

void RunExitHooks() {
  FreeListMem();
  restore_RS232_status();
  // Last: whatever the other hooks print still reaches the log.
  ConsoleFlush();
}

void InstallExitHooks() {
  SetRunEndHook(EndRun);
  std::atexit(RunExitHooks);
  AddBreakHook(restore_RS232_status);
  // Runs first: the last words of the run come before the port is put back.
  AddBreakHook(BreakRun);
}
