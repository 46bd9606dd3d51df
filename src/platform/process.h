// SPDX-License-Identifier: MIT
// What must happen when the user breaks the program (Ctrl-C, a kill, a
// hang-up of the controlling terminal; on Windows Ctrl-C, Ctrl-Break and
// closing the console window), and the standard streams the program starts
// with.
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

// Runs the hooks on every signal that would end the process and can be
// caught, then lets that signal end it as it would have (so the caller's
// shell sees how it ended); on Windows on a break, with the status of a
// program ended by Ctrl-C. Signals ignored when the program starts (nohup,
// a background job) stay ignored; a closed output pipe or a full file size
// limit does not end the program, its writes fail instead.
void InstallBreakHandlers();

// Opens standard input, output and error on the null device where they
// are closed, so that no file or port opened later takes their place. Call
// before anything is opened.
void OpenStandardStreams();
