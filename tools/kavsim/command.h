// Running the host side as a child: the COMMAND after "--", with "{port}"
// replaced by the line's path, served while it runs.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

// Blocks SIGCHLD outside the waits, so that a child's end always interrupts
// the next wait instead of slipping in before it.
void PrepareChildSignal();
// The signal mask for the waits: SIGCHLD let through.
const sigset_t* WaitMask();

std::string SubstitutePort(std::string Arg, const std::string& Port);

// Reports a failure on stderr; a command that cannot be executed ends
// with status 127.
bool StartCommand(const std::vector<std::string>& Args, const std::string& Port);

bool ChildRunning();
// The command's exit status, or 128 + N when it died by signal N.
int ChildStatus();
