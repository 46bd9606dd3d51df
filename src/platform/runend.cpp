// SPDX-License-Identifier: MIT
#include <cstdio>

#include "platform/console.h"
#include "platform/runend.h"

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

T_RUN_END_HOOK pRunEndHook = nullptr;

}  // namespace

void SetRunEndHook(T_RUN_END_HOOK Hook) { pRunEndHook = Hook; }

T_EXIT_STATUS FinishRun(T_EXIT_STATUS Status) {
  const T_EXIT_STATUS Final = CheckOutput(Status);
  if (pRunEndHook != nullptr) {
    pRunEndHook(Final);
  }
  return Final;
}
