// SPDX-License-Identifier: MIT
#include "fakerun.h"

#include "platform/clock.h"

// Runs the program against the fake device and builds the two sides of a complete download to
// compare with. RunFake copies the write log at once, as the next device set-up starts a new one.
// Answers and DownloadWrites follow the same sequence, so a change to one needs the other changed
// too.
FakeRun RunFake(const TempDir& Dir, const std::vector<std::string>& Words) {
  FakeRun R;
  R.Run = RunInProcess(Words, Dir.Root);
  R.EndMs = MonotonicMs();
  R.Writes = DeviceWrites();
  return R;
}

FakeRun RunFakeDownload(const TempDir& Dir, std::vector<std::string> Words) {
  Words.insert(Words.begin(), {"/dev/ttyFAKE", "fw.lst"});
  return RunFake(Dir, Words);
}

Replies Answers(size_t Blocks, const std::vector<T_BYTES>& SpeedReply) {
  Replies All = {{ACK}};
  All.insert(All.end(), SpeedReply.begin(), SpeedReply.end());
  All.push_back({ACK});
  // Two entries per block, one for each write: two blocks without a speed reply give 1 + 1 + 2 * 2
  // = 6 answers, and the closing 0x1B gets none.
  for (size_t i = 0; i < Blocks; ++i) {
    All.insert(All.end(), {{ACK}, {ACK, ACK}});
  }
  return All;
}

std::vector<T_BYTES> DownloadWrites(const FileSet& Set, bool bSpeedRequest) {
  std::vector<T_BYTES> All = {{0x44}};
  if (bSpeedRequest) {
    All.push_back({0x46});
  }
  All.push_back({0x45});
  for (const NamedFile& F : Set) {
    for (const Bytes& Frame : BlockFrames(F.Content)) {
      All.insert(All.end(), {{0x44}, Frame});
    }
  }
  All.push_back({0x1B});
  return All;
}

std::vector<T_BYTES> WrittenBytes(const FakeRun& R) {
  std::vector<T_BYTES> All;
  for (const T_WRITE& W : R.Writes) {
    All.push_back(W.Bytes);
  }
  return All;
}

size_t BlockCount(const FileSet& Set) {
  size_t Count = 0;
  for (const NamedFile& F : Set) {
    Count += BlockFrames(F.Content).size();
  }
  return Count;
}

bool Shows(const FakeRun& R, const std::string& Text) { return R.Run.Screen.find(Text) != std::string::npos; }
