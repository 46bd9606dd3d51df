// SPDX-License-Identifier: MIT
// The information record of the block file kavblk writes: the version and
// text asked for, and the checksum stamped as korband's SetCRC stamps it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct T_RECORD_EDIT {
  bool bVersion = false;
  uint8_t Version[2] = {0, 0};  // major, minor, as DispVer shows them
  bool bText = false;
  std::string Text;
};

// Checks that the first block of File holds the record, writes the version
// and text asked for and stamps the checksum. A first block too short is
// refused as korband refuses it; the fault names Where (the place that
// defined the first byte) and the output's Path.
bool FinishRecord(std::vector<uint8_t>& File, const T_RECORD_EDIT& Edit, const std::string& Where,
                  const std::string& Path, std::string& Fault);
