// SPDX-License-Identifier: MIT
// The output file, which appears whole or not at all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes Bytes as the file at Path: to a new file beside it, moved over Path
// when complete. On any failure that file is removed, a file at Path is left
// as it was, and Fault says why ("PATH: reason").
bool WriteOutput(const std::string& Path, const std::vector<uint8_t>& Bytes, std::string& Fault);
