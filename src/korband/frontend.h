// SPDX-License-Identifier: MIT
// The front end: banner, command words, usage text.
#pragma once

#include <cstdint>
#include <string_view>

// 1 when the download is to ask the device for 38400 baud.
extern int16_t ForceHighSpeed;

// Runs the one command the words after the program name ask for.
void RunCommandLine(int argc, char** argv);

// Prints the usage text and ends with status 255.
[[noreturn]] void DispUsage();

// The banner's title line: the utility, its version and the maker's notice.
std::string_view TitleLine();

// Clears the screen, unless --no-clear asks to keep what it shows.
void ClearConsole();

// A command's title line, underlined with as many "-" as it has characters.
void WriteHeading(std::string_view Title);
