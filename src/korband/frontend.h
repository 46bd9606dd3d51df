// SPDX-License-Identifier: MIT
// The front end: banner, command words, usage text.
#pragma once

// Runs the one command the words after the program name ask for.
void RunCommandLine(int argc, char** argv);

// Prints the usage text and ends with status 255.
[[noreturn]] void DispUsage();
