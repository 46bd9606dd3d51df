// SPDX-License-Identifier: MIT
#include <cstdio>
#include <cstdlib>

#include "korband/lifecycle.h"
#include "korband/runstate.h"
#include "platform/console.h"

namespace {

// Output that could not be written fails a run that has otherwise done its
// work; a run that failed already keeps its own status.
T_EXIT_STATUS CheckOutput(T_EXIT_STATUS Status) {
  ConsoleFlush();
  const char* Fault = ConsoleFault();
  if (Fault == nullptr || Status != EXIT_DONE) {
    return Status;
  }
  std::fprintf(stderr, "Can't write Output : %s\n", Fault);
  return EXIT_FILE;
}

}  // namespace

void EndProcess(T_EXIT_STATUS Status) {
  const T_EXIT_STATUS Final = CheckOutput(Status);
  EndRun(Final);
  std::exit(Final);
}
