#include "lifecycle_fuzz.h"

void EndProcess(T_EXIT_STATUS Status) {
  RunExitHooks();
  throw T_RUN_END{Status};
}
