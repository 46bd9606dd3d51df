// SPDX-License-Identifier: MIT
// kavblk's command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "record.h"

struct T_OPTIONS {
  std::vector<std::string> Inputs;
  std::string Output;
  bool bFormat = false;  // --format: every input read as Format
  T_FORMAT Format = T_FORMAT::Binary;
  bool bBase = false;
  uint32_t Base = 0;
  uint32_t BlockSize = MaxBlkSize;
  bool bAlign = false;
  T_RECORD_EDIT Record;
  bool bTo = false;  // --to: block files in, Format To out
  T_FORMAT To = T_FORMAT::IHex;
};

enum class T_COMMAND { Convert, Help, Version, Usage };

// Reads the command line (getopt_long, options and inputs in any order); a
// Usage result comes with the fault in Fault.
T_COMMAND ParseOptions(int argc, char** argv, T_OPTIONS& Options, std::string& Fault);

extern const char* const UsageText;
