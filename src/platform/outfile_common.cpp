// SPDX-License-Identifier: MIT
#include <cerrno>
#include <cstring>

#include "platform/outfile.h"
#include "platform/recordfile.h"

namespace {

// Names left by runs that were killed are passed over, not taken.
constexpr int MaxAttempts = 100;

}  // namespace

std::FILE* CreateFileBeside(const std::string& Target, std::string& TempPath, std::string& Reason) {
  const std::string Stem = Target + "." + std::to_string(ProcessId()) + "-";
  for (int Attempt = 0; Attempt < MaxAttempts; ++Attempt) {
    // With target a.bin in process 42 the names tried are a.bin.42-0.tmp, a.bin.42-1.tmp and so on
    // up to 99.
    TempPath = Stem + std::to_string(Attempt) + ".tmp";
    std::FILE* pFile = CreateNewFile(TempPath);
    if (pFile != nullptr) {
      return pFile;
    }
    // Only a taken name is cured by another number; any other error ends the search.
    if (errno != EEXIST) {
      break;
    }
  }
  // errno is still that of the last CreateNewFile, EEXIST if all names were taken.
  Reason = std::strerror(errno);
  return nullptr;
}

bool MoveOverFile(const std::string& TempPath, const std::string& Target, std::string& Reason) {
  if (!OutRename(TempPath.c_str(), Target.c_str())) {
    Reason = OutFault();
    return false;
  }
  return true;
}
