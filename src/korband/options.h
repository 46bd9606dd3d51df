// SPDX-License-Identifier: MIT
// The options that may come before the command words, the help and version
// texts, and the files the options ask for.
//
// An option begins with "-"; "--" ends them, and so does the first word
// that does not begin with "-": the command words follow, under their own
// rules.
#pragma once

#include <string>
#include <string_view>

struct T_OPTIONS {
  bool bNoClear = false;   // --no-clear
  std::string TracePath;   // --trace FILE
  std::string ResultPath;  // --result FILE
};

extern T_OPTIONS Options;

enum T_OPTION_ACTION { OPTION_RUN, OPTION_HELP, OPTION_VERSION, OPTION_LIST_PORTS, OPTION_UNKNOWN, OPTION_NO_VALUE };

struct T_TAKEN_OPTIONS {
  T_OPTION_ACTION Action = OPTION_RUN;  // the first of help, version, list; or what is wrong
  int First = 1;                        // argv index of the first command word
  std::string_view Word;                // the option at fault
};

// Reads the options into Options.
T_TAKEN_OPTIONS TakeOptions(int argc, char** argv);

// Shows what help, version or the port list ask for; false for the other
// actions.
bool ShowAskedFor(T_OPTION_ACTION Action);

// The message for an unknown option or one without its file.
void DispOptionFault(const T_TAKEN_OPTIONS& Taken);

// The banner's title line, which --version shows too: the utility, its
// version and the maker's notice.
std::string_view TitleLine();

// Clears the screen, unless --no-clear asks to keep what it shows.
void ClearConsole();

// Creates the trace and the result record asked for, or ends the run with
// "Can't write File", status 254.
void OpenRunRecords();
