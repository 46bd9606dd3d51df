// SPDX-License-Identifier: MIT
// Runs of korband's command line inside the caller's own process, on the
// scripted serial device and the clock that moves only when the program
// waits (fake_device.h): a run ends in the caller instead of ending the
// process (run_end.h). A program using these is linked with
// -Wl,--wrap=fopen -Wl,--wrap=fdopen -Wl,--wrap=fclose, so that the files
// a run leaves open when a fault ends it are closed, as the end of the
// process would close them.
#pragma once

#include <string>
#include <vector>

#include "fake_device.h"

// The program's output in the runs from now on: a pseudo-terminal, whose
// screen each run collects, or the null device (at first).
void ShowOnTerminal(bool bTerminal);

struct T_IN_PROCESS_RUN {
  int Status = -1;
  std::string Screen;  // what the run wrote to the terminal
};

// Runs "korband Words..." as main does, with its exit hooks and the run's
// trace and record completed at its end.
T_IN_PROCESS_RUN RunInProcess(const std::vector<std::string>& Words);
