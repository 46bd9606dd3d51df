// SPDX-License-Identifier: MIT
// The block reader and the region walk on any file: the input is a block
// file listed before a good one, shown with DispVer and DispReg, downloaded
// to a device that acknowledges everything, and stamped with SetCRC.
//
// The mutator keeps many inputs deep enough for the later checks: after an
// ordinary mutation it may close the chain of blocks (the block that runs
// past the end takes what is left, a header cut short is dropped) and stamp
// the checksum, so that the region walk and the checksum test let the file
// through to the block reader and the sending pass.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>

#include "harness.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* Data, size_t Size, size_t MaxSize);

namespace {

constexpr size_t HeaderSize = 8;

size_t CloseChain(uint8_t* Data, size_t Size) {
  size_t At = 0;
  while (Size - At >= HeaderSize) {
    uint32_t Length = 0;
    std::memcpy(&Length, Data + At + 4, 4);
    const size_t Left = Size - At - HeaderSize;
    if (Length > Left) {
      Length = static_cast<uint32_t>(Left);
      std::memcpy(Data + At + 4, &Length, 4);
    }
    At += HeaderSize + Length;
  }
  return At;
}

void StampChecksum(uint8_t* Data, size_t Size) {
  T_BYTES Stamp;
  if (Stamped(T_BYTES(Data, Data + Size), Stamp)) {
    std::copy(Stamp.begin(), Stamp.end(), Data);
  }
}

T_BYTES Boot;

void CheckStatus(int Status) {
  if (Status != 0 && Status != 253 && Status != 254) {
    Fault("a command ended with a status it does not have");
  }
}

void CheckDownload(const T_BYTES& File) {
  AckingDevice();
  const int Status = RunInProcess({"/dev/ttyFUZZ", InSandbox("fw.lst"), "high"}).Status;
  T_BYTES Want;
  if (Status == 0 && (!DownloadBytes({File, Boot}, true, Want) || DeviceReceived() != Want)) {
    Fault("a download completed without sending exactly the blocks of the files");
  }
  CheckStatus(Status);
}

// A file is written only after every check on it has passed, then only its
// checksum, and not at all when the checksum is right already.
void CheckSetCRC(const T_BYTES& File) {
  MarkUnwritten("FW.BLK");
  MarkUnwritten("BOOT.BLK");
  const int Status = RunInProcess({"SetCRC", InSandbox("fw.lst")}).Status;
  const T_BYTES After = ReadFile("FW.BLK");
  T_BYTES Stamp;
  const bool bStampable = Stamped(File, Stamp) && ReadableBlocks(File);
  if (After != File && (!bStampable || After != Stamp)) {
    Fault("SetCRC changed a file other than by stamping its checksum");
  }
  if (Status == 0 && (!bStampable || After != Stamp)) {
    Fault("SetCRC completed without stamping the file");
  }
  if (After == File && !Unwritten("FW.BLK")) {
    Fault("SetCRC wrote a file without changing it");
  }
  if (ReadFile("BOOT.BLK") != Boot || !Unwritten("BOOT.BLK")) {
    Fault("SetCRC wrote a stamped file");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeSandbox();
  Boot = BootFile();
  WriteFile("BOOT.BLK", Boot);
  WriteList("fw.lst", {"FW.BLK", "BOOT.BLK"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const T_BYTES File(Data, Data + Size);
  WriteFile("FW.BLK", File);
  CheckStatus(RunInProcess({"DispVer", InSandbox("fw.lst")}).Status);
  CheckStatus(RunInProcess({"DispReg", InSandbox("fw.lst")}).Status);
  CheckDownload(File);
  CheckSetCRC(File);
  return 0;
}

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* Data, size_t Size, size_t MaxSize, unsigned int Seed) {
  Size = LLVMFuzzerMutate(Data, Size, MaxSize);
  std::minstd_rand Random(Seed);
  const unsigned Repair = Random() % 4;
  if (Repair & 1) {
    Size = CloseChain(Data, Size);
  }
  if (Repair & 2) {
    StampChecksum(Data, Size);
  }
  return Size;
}
