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

// The program's standard output in the runs from now on: the null device
// (at first), or a pipe or a pseudo-terminal whose output each run collects.
enum T_SHOWN_ON { SHOWN_NOWHERE, SHOWN_IN_LOG, SHOWN_ON_TERMINAL };
void ShowOn(T_SHOWN_ON Where);

struct T_IN_PROCESS_RUN {
  int Status = -1;
  std::string Screen;  // what the run wrote to its log or its terminal
};

// Runs "korband Words..." as main does, with its exit hooks and the run's
// trace and record completed at its end; in the folder Dir when one is given.
T_IN_PROCESS_RUN RunInProcess(const std::vector<std::string>& Words, const std::string& Dir = "");
