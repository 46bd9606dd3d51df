// SPDX-License-Identifier: MIT
// A small terminal, enough of one to show what a user would see after the
// bytes a program wrote: text, CR, LF, BS, and the control sequences
// programs draw with (cursor moves and places, erasing the screen or the
// rest of a line). A character on the last column leaves the cursor there
// until the next one, which wraps to the next row, as terminals do.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The rows shown after Bytes on a terminal Cols wide and Rows high (0: as
// high as the text goes), without trailing blanks or empty last rows.
std::vector<std::string> ScreenLines(const std::string& Bytes, size_t Cols, size_t Rows = 0);
