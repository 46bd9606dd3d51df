// SPDX-License-Identifier: MIT
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/outfile.h"

// Writes the bytes to a temporary file in the same place, then moves it over Path, so a short
// write, a failed close or a failed move leaves only the temporary file to remove.
bool WriteOutput(const std::string& Path, const std::vector<uint8_t>& Bytes, std::string& Fault) {
  std::string TempPath, Reason;
  std::FILE* hOut = CreateFileBeside(Path, TempPath, Reason);
  if (hOut == nullptr) {
    Fault = Path + ": can't write beside it: " + Reason;
    return false;
  }
  const bool bWritten = std::fwrite(Bytes.data(), 1, Bytes.size(), hOut) == Bytes.size();
  // fclose may change errno, so the reason of a failed write is saved before it.
  const int WriteError = errno;
  const bool bClosed = std::fclose(hOut) == 0;
  if (!bWritten || !bClosed) {
    Fault = Path + ": can't write: " + std::strerror(bWritten ? errno : WriteError);
  } else if (!MoveOverFile(TempPath, Path, Reason)) {
    Fault = Path + ": can't put the file in place: " + Reason;
  } else {
    return true;
  }
  std::remove(TempPath.c_str());
  return false;
}
