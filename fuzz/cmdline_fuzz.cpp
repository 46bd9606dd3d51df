// The command line on any words: the input's 0 bytes part the words. The
// harness's folder holds a good file set, a list naming a missing file, a
// list whose files overlap and a list naming nothing; any port word reaches
// a device that acknowledges everything. The list word is taken within that
// folder (one that could leave it is not tried): commands write the files a
// list names.
#include <strings.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace {

constexpr size_t MaxWords = 16;

bool OutsideFolder(const std::string& Path) {
  return Path.find('/') == 0 || Path.find("..") != std::string::npos;
}

void MakeFolder() {
  WriteFile("BOOT.BLK", BootFile());
  WriteFile("PARAM.BLK", ParamFile());
  WriteList("fw.lst", {"BOOT.BLK", "PARAM.BLK"});
  WriteList("gone.lst", {"GONE.BLK"});
  WriteList("over.lst", {"BOOT.BLK", "BOOT.BLK"});
  WriteList("empty.lst", {});
}

bool SameWord(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Two or three words, the first not a file tool's.
bool Download(const std::vector<std::string>& Words) {
  return (Words.size() == 2 || Words.size() == 3) && !SameWord(Words[0], "DispVer") &&
         !SameWord(Words[0], "SetCRC") && !SameWord(Words[0], "DispReg");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  MakeSandbox();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  std::vector<std::string> Words(1);
  for (size_t i = 0; i < Size && Words.size() <= MaxWords; ++i) {
    if (Data[i] == 0) {
      Words.emplace_back();
    } else {
      Words.back() += static_cast<char>(Data[i]);
    }
  }
  if (Size == 0) {
    Words.clear();
  }
  if (Words.size() > MaxWords || (Words.size() > 1 && OutsideFolder(Words[1]))) {
    return -1;
  }
  if (Words.size() > 1) {
    Words[1] = InSandbox(Words[1]);
  }
  MakeFolder();
  AckingDevice();
  const int Status = RunKorband(Words);
  if (Status != 0 && Status != 253 && Status != 254 && Status != 255) {
    Fault("the command line ended with a status it does not have");
  }
  // Two or three words are a file command or a download: done only with a list.
  if (Status == 0 && Words.size() > 1 && !std::filesystem::is_regular_file(Words[1])) {
    Fault("a command completed without a list file it could read");
  }
  if (Status == 0 && Download(Words) && Words[1] == InSandbox("empty.lst")) {
    Fault("a download completed with a list that names no file");
  }
  return 0;
}
