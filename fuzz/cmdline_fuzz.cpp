// SPDX-License-Identifier: MIT
// The command line on any words: the input's 0 bytes part the words. The
// harness's folder holds a good file set, a list naming a missing file, a
// list whose files overlap and a list naming nothing; any port word reaches
// a device that acknowledges everything. The list word and the files of
// --trace and --result are taken within that folder (words that could leave
// it are not tried): commands write the files a list names, and the options
// theirs.
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace {

constexpr size_t MaxWords = 16;

bool OutsideFolder(const std::string& Path) { return Path.find('/') == 0 || Path.find("..") != std::string::npos; }

bool NamesFile(const std::string& Option) { return Option == "--trace" || Option == "--result"; }

bool ShowsOnly(const std::string& Option) {
  return Option == "-h" || Option == "--help" || Option == "-V" || Option == "--version" || Option == "--list-ports";
}

struct T_WORDS {
  size_t Command = 0;       // index of the first command word
  bool bShowsOnly = false;  // an option that shows a text instead of a command
  std::string ResultPath;
};

// Puts the words that name files into the folder; false when one could
// leave it.
bool KeepInFolder(std::vector<std::string>& Words, T_WORDS& Parts) {
  size_t i = 0;
  for (; i < Words.size() && !Words[i].empty() && Words[i][0] == '-' && Words[i] != "--"; ++i) {
    Parts.bShowsOnly = Parts.bShowsOnly || ShowsOnly(Words[i]);
    if (NamesFile(Words[i]) && i + 1 < Words.size()) {
      ++i;
      if (OutsideFolder(Words[i])) {
        return false;
      }
      Words[i] = InSandbox(Words[i]);
      if (Words[i - 1] == "--result") {
        Parts.ResultPath = Words[i];
      }
    }
  }
  if (i < Words.size() && Words[i] == "--") {
    ++i;
  }
  Parts.Command = i;
  const size_t List = i + 1;
  if (List < Words.size()) {
    if (OutsideFolder(Words[List])) {
      return false;
    }
    Words[List] = InSandbox(Words[List]);
  }
  return true;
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
  return (Words.size() == 2 || Words.size() == 3) && !SameWord(Words[0], "DispVer") && !SameWord(Words[0], "SetCRC") &&
         !SameWord(Words[0], "DispReg");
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
  T_WORDS Parts;
  if (Words.size() > MaxWords || !KeepInFolder(Words, Parts)) {
    return -1;
  }
  MakeFolder();
  AckingDevice();
  const int Status = RunInProcess(Words).Status;
  if (Status != 0 && Status != 253 && Status != 254 && Status != 255) {
    Fault("the command line ended with a status it does not have");
  }
  // Two or three words are a file command or a download: done only with a list.
  const size_t List = Parts.Command + 1;
  if (Status == 0 && !Parts.bShowsOnly && List < Words.size() && !std::filesystem::is_regular_file(Words[List])) {
    Fault("a command completed without a list file it could read");
  }
  if (!Parts.ResultPath.empty() && std::filesystem::exists(Parts.ResultPath + ".tmp")) {
    Fault("a run left its result record half-written");
  }
  const std::vector<std::string> Command(Words.begin() + static_cast<long>(std::min(Parts.Command, Words.size())),
                                         Words.end());
  if (Status == 0 && !Parts.bShowsOnly && Download(Command) && Command[1] == InSandbox("empty.lst")) {
    Fault("a download completed with a list that names no file");
  }
  return 0;
}
