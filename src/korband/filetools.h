// SPDX-License-Identifier: MIT
// The commands that work on block files only.
#pragma once

#include <string>

// Shows version, stored checksum, load address and text of every listed file.
void DispVer(const std::string& ConfigName);

// Stamps each listed file's checksum, refusing overlapping file sets, then
// shows the version table.
void SetCRC(const std::string& ConfigName);

// Prints the merged memory regions of the listed files.
void DispReg(const std::string& ConfigName);
