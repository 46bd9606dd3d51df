// SPDX-License-Identifier: MIT
// The link on any device bytes: the input's first byte chooses a download
// at 9600, one that asks for 38400, or the monitor, with the output on a
// terminal or in a log; the rest is the device's script (fake_device.h).
// Whatever the device sends, a download either fails or has sent exactly
// the blocks of its files.
#include <cstdint>

#include "harness.h"

namespace {

enum T_MODE { DOWNLOAD, DOWNLOAD_HIGH, MONITOR, MODES };

T_BYTES Boot;
T_BYTES Param;

void CheckDownload(int Status, bool bHigh) {
  T_BYTES Want;
  DownloadBytes({Boot, Param}, bHigh, Want);
  if (Status == 0 && DeviceReceived() != Want) {
    Fault("a download completed without sending exactly the blocks of the files");
  }
  if (Status != 0 && Status != 254) {
    Fault("a download ended with a status it does not have");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeSandbox();
  Boot = BootFile();
  Param = ParamFile();
  WriteFile("BOOT.BLK", Boot);
  WriteFile("PARAM.BLK", Param);
  WriteList("fw.lst", {"BOOT.BLK", "PARAM.BLK"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0) {
    return -1;
  }
  const T_MODE Mode = static_cast<T_MODE>(Data[0] % MODES);
  ShowOn(Data[0] / MODES % 2 == 1 ? SHOWN_ON_TERMINAL : SHOWN_NOWHERE);
  ScriptDevice(Data + 1, Size - 1);
  if (Mode == MONITOR) {
    const int Status = RunInProcess({"M/dev/ttyFUZZ"}).Status;
    if ((Status != 0 && Status != 254) || !DeviceReceived().empty()) {
      Fault("the monitor without keys sent something or ended with a status it does not have");
    }
    return 0;
  }
  const bool bHigh = Mode == DOWNLOAD_HIGH;
  std::vector<std::string> Words = {"/dev/ttyFUZZ", InSandbox("fw.lst")};
  if (bHigh) {
    Words.push_back("high");
  }
  CheckDownload(RunInProcess(Words).Status, bHigh);
  return 0;
}
