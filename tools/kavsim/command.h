// SPDX-License-Identifier: MIT
// Running the host side as a child: the COMMAND after "--", with "{port}"
// replaced by the line's path, served while it runs; and the signals that
// end the serving.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

// Blocks SIGCHLD and the break signals (SIGINT, SIGTERM, SIGHUP) outside the
// waits, so that each always interrupts the next wait instead of slipping in
// before it.
void PrepareSignals();
// The signal mask for the waits: those signals let through.
const sigset_t* WaitMask();

// The break signal received, or 0.
int BreakSignal();
// Passes the break signal on to the command, then ends the simulator by it.
[[noreturn]] void EndByBreakSignal();

std::string SubstitutePort(std::string Arg, const std::string& Port);

// Reports a failure on stderr; a command that cannot be executed ends
// with status 127.
bool StartCommand(const std::vector<std::string>& Args, const std::string& Port);

bool ChildRunning();
// The command's exit status, or 128 + N when it died by signal N.
int ChildStatus();
