// SPDX-License-Identifier: MIT
// Output files that appear whole or not at all: the bytes go to a new file
// beside the target, which is moved over the target once it is complete.
#pragma once

#include <cstdio>
#include <string>

// Creates a new file for writing in Target's folder, under a name of its
// own, and gives its path in TempPath; nullptr, with the reason in Reason,
// when none can be made.
std::FILE* CreateFileBeside(const std::string& Target, std::string& TempPath, std::string& Reason);

// Puts the complete file at TempPath in Target's place, replacing a file
// there; false, with the reason in Reason, when it cannot.
bool MoveOverFile(const std::string& TempPath, const std::string& Target, std::string& Reason);

// Creates the file at Path for binary writing, only if no file is there;
// nullptr with errno set (EEXIST when the name is taken) otherwise.
std::FILE* CreateNewFile(const std::string& Path);

// The running process's id, which keeps the names of two runs apart.
long ProcessId();
