// SPDX-License-Identifier: MIT
#include "lifecycle_fuzz.h"

#include "korband/runstate.h"

// Calls EndRun, then the exit hooks, and throws instead of exiting.
void EndProcess(T_EXIT_STATUS Status) {
  EndRun(Status);
  RunExitHooks();
  throw T_RUN_END{Status};
}
