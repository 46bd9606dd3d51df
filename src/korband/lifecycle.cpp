#include "korband/lifecycle.h"

#include <cstdlib>

#include "korband/regionmap.h"
#include "platform/console.h"
#include "platform/process.h"
#include "rs232/rs232.h"

void EndProcess(T_EXIT_STATUS Status) { std::exit(Status); }

namespace {

void FlushConsoleHook() { ConsoleFlush(); }

void FreeListMemHook() { FreeListMem(); }

}  // namespace

void InstallExitHooks() {
  // Runs last: whatever the other hooks print still reaches the log.
  std::atexit(FlushConsoleHook);
  std::atexit(restore_RS232_status);
  std::atexit(FreeListMemHook);
  AddBreakHook(restore_RS232_status);
}
