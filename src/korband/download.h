// SPDX-License-Identifier: MIT
// The download: checks a file set, then loads it into the device.
#pragma once

#include <cstdint>
#include <string>

// Checks every file of the list (regions, blocks, checksums) before the port
// is opened, then makes contact, with bHighSpeed asks for 38400 baud, has the
// device erase its flash and sends every block, file by file, with progress.
// Returns after the closing ESC; every fault ends the run.
void Download(int16_t Port, const std::string& ConfigName, bool bHighSpeed);
