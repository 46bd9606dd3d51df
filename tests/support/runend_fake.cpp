// SPDX-License-Identifier: MIT
#include "run_end.h"

#include "korband/runstate.h"

// EndRun and the hooks come first: the throw leaves here.
void EndProcess(T_EXIT_STATUS Status) {
  EndRun(Status);
  RunExitHooks();
  throw T_RUN_END{Status};
}
