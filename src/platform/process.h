// What must happen when the user breaks the program (Ctrl-C, a kill, a
// hang-up of the controlling terminal; on Windows Ctrl-C, Ctrl-Break and
// closing the console window).
#pragma once

// A hook that puts something back as it was found. It runs inside a signal
// handler (on Windows on a thread of its own, the program's thread stopped),
// so it may use only async-signal-safe calls.
using T_BREAK_HOOK = void (*)();

// Adds a hook; hooks run in reverse order of adding. At most four.
void AddBreakHook(T_BREAK_HOOK Hook);

// The name of the break being handled ("SIGINT"; on Windows "Ctrl-C"),
// for the hooks. Async-signal-safe.
const char* BreakName();

// The help text's line on the status of a run ended by a break.
const char* BreakStatusHelp();

// After the hooks have run, the process ends by the same signal (default
// action), so the caller's shell sees how it ended; on Windows with the
// status of a program ended by Ctrl-C.
void InstallBreakHandlers();
