// SPDX-License-Identifier: MIT
// The console operations that are the same on every platform.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/console.h"

void PrintF(const char* Format, ...) {
  char Small[256];
  va_list Args;
  va_start(Args, Format);
  // The first vsnprintf uses up Args; formatting again needs this copy.
  va_list Again;
  va_copy(Again, Args);
  const int Length = std::vsnprintf(Small, sizeof Small, Format, Args);
  va_end(Args);
  if (Length < 0) {
    va_end(Again);
    return;
  }
  // Length leaves out the terminating zero, so 255 characters still fit and 256 are formatted
  // again.
  if (static_cast<size_t>(Length) < sizeof Small) {
    WriteText(std::string_view(Small, static_cast<size_t>(Length)));
  } else {
    std::string Large(static_cast<size_t>(Length) + 1, '\0');
    std::vsnprintf(Large.data(), Large.size(), Format, Again);
    // Drops the terminating zero, which WriteText would otherwise take as text.
    Large.pop_back();
    WriteText(Large);
  }
  va_end(Again);
}

void WriteHeading(std::string_view Heading) {
  WriteText(Heading);
  WriteText("\n\r");
  WriteText(std::string(Heading.size(), '-'));
  // The second line end leaves an empty row under the underline.
  WriteText("\n\r\n\r");
}
