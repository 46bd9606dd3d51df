// SPDX-License-Identifier: MIT
#include "records.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "fixture.h"

namespace {

// Strict: the file must be UTF-8, hold exactly one object and end its one
// line with a line feed.
constexpr const char* ParseRecord = R"(
import json, sys
text = open(sys.argv[1], 'rb').read().decode('utf-8')
assert text.endswith('\n') and text.count('\n') == 1, 'not one line'
record = json.loads(text)
assert isinstance(record, dict), 'not an object'
for key, value in record.items():
    print(key, json.dumps(value, separators=(',', ':'), ensure_ascii=False))
)";

}  // namespace

std::map<std::string, std::string> ReadRecord(const std::string& Path) {
  // Any failed assert or parse error in ParseRecord ends python3 with a nonzero status, and its
  // traceback, caught in Output, goes into the failure message.
  const RunResult Parsed = RunProgram("/usr/bin/env", {"python3", "-c", ParseRecord, Path}, RunOptions{});
  std::map<std::string, std::string> Fields;
  if (Parsed.Status != 0) {
    ADD_FAILURE() << "no JSON record in " << Path << ":\n" << FileText(Path) << "\n" << Parsed.Output;
    return Fields;
  }
  for (const std::string& Line : Parsed.Lines()) {
    const size_t Space = Line.find(' ');
    // Cuts at the first space only, so blanks inside the value stay: the line note "a b" gives the
    // field note with the value "a b", quotes included.
    Fields[Line.substr(0, Space)] = Line.substr(Space + 1);
  }
  return Fields;
}

std::string TraceByteLines(const std::string& Path) {
  // \K drops the two number columns matched ahead of it, so "0.125 9600 > 44" comes out as "> 44".
  const RunResult Grep =
      RunProgram("/usr/bin/env", {"grep", "-oP", "^ *[0-9.]+ +[0-9]+ \\K[<>] .*", Path}, RunOptions{});
  return Grep.Output;
}

std::string FileText(const std::string& Path) {
  // A file that cannot be opened reads as an empty string, with no error raised.
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

std::vector<std::string> TraceStages(const std::string& Trace) {
  std::vector<std::string> Words;
  std::istringstream Lines(Trace);
  for (std::string Line; std::getline(Lines, Line);) {
    std::istringstream In(Line);
    std::string Seconds, Speed, Mark, Word;
    // A line of fewer than four words fails the extraction and is skipped; "0.5 9600 = open" adds
    // "open".
    if (In >> Seconds >> Speed >> Mark >> Word && Mark == "=") {
      Words.push_back(Word);
    }
  }
  return Words;
}
