// SPDX-License-Identifier: MIT
// What every end of a run does, and its installation at start-up.
#pragma once

// In this order: frees the region map, puts the ports back, completes the
// console's last line.
void RunExitHooks();

// Has the run's trace and record completed at its end (EndRun), RunExitHooks
// run at exit (before any hook registered later, such as the keyboard's),
// and the ports put back on a break.
void InstallExitHooks();
