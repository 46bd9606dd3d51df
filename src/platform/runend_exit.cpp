// SPDX-License-Identifier: MIT
#include <cstdlib>

#include "platform/runend.h"

// FinishRun, its hook included, completes before std::exit runs the exit handlers.
void EndProcess(T_EXIT_STATUS Status) { std::exit(FinishRun(Status)); }
