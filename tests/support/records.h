// SPDX-License-Identifier: MIT
// Reading what korband's --result and --trace leave: the result record as
// python3's json module parses it, and the trace's byte lines taken out
// with grep as the README shows.
#pragma once

#include <map>
#include <string>
#include <vector>

// Each top-level field of the record with its value in compact JSON
// ("\"ok\"", "12", "null", "[{...}]"). Fails the test, and is empty, when
// the file is not one JSON object on one line.
std::map<std::string, std::string> ReadRecord(const std::string& Path);

// The trace's byte lines: grep -oP '^ *[0-9.]+ +[0-9]+ \K[<>] .*' TRACE
std::string TraceByteLines(const std::string& Path);

// The first word of each stage line of a trace ("contact", "open", ...).
std::vector<std::string> TraceStages(const std::string& Trace);

// The whole of a file, as bytes.
std::string FileText(const std::string& Path);
