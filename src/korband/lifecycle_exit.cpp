#include <cstdlib>

#include "korband/lifecycle.h"
#include "korband/runstate.h"

void EndProcess(T_EXIT_STATUS Status) {
  EndRun(Status);
  std::exit(Status);
}
