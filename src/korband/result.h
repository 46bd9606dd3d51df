// SPDX-License-Identifier: MIT
// The result record (--result FILE): one JSON object written when the run
// ends, however it ends, a break included. It goes to a temporary file
// beside FILE, opened when the run starts, which takes FILE's name only
// once the record is whole.
#pragma once

#include <string>
#include <string_view>

#include "korband/runstate.h"

// Creates the temporary file; false when it cannot.
bool ResultOpen(const std::string& Path);

bool ResultOn();

// Makes ready what a break would write, after the run's state has changed:
// the whole record up to its last fields.
void ResultPrepare();

// The record of the run as it ended, Reason (empty: none) the port's own
// words for a port fault.
void ResultWrite(T_OUTCOME Outcome, std::string_view Reason);

// The record of a run ended by the break Name. Async-signal-safe.
void ResultBreak(const char* Name);
