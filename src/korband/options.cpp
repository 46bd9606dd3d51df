// SPDX-License-Identifier: MIT
#include "korband/options.h"

#include <filesystem>
#include <system_error>

#include "korband/result.h"
#include "korband/runstate.h"
#include "korband/trace.h"
#include "platform/console.h"
#include "platform/portlist.h"
#include "platform/process.h"
#include "platform/recordfile.h"
#include "platform/runend.h"

// Parses the words before the command, prints the help, version and port texts, and creates the
// trace and result files. TakeOptions has to come first: it resets and fills the global Options,
// which OpenRunRecords and ClearConsole then read. It prints nothing, but returns a
// T_TAKEN_OPTIONS for ShowAskedFor to act on or DispOptionFault to put into words. A record file
// that cannot be used ends the run.
T_OPTIONS Options;

namespace {

constexpr std::string_view Title = "KAV Firmware Download Utility V02.20 (korband project)";

// Where an option's file goes, or nullptr for an option without one.
std::string* FileOf(std::string_view Word) {
  if (Word == "--trace") {
    return &Options.TracePath;
  }
  if (Word == "--result") {
    return &Options.ResultPath;
  }
  return nullptr;
}

// Not a pure lookup: --no-clear takes effect here and comes back as OPTION_RUN, so it does not
// hide a later help or version. File options would come out as unknown, so FileOf is tried first.
T_OPTION_ACTION ActionOf(std::string_view Word) {
  if (Word == "-h" || Word == "--help") {
    return OPTION_HELP;
  }
  if (Word == "-V" || Word == "--version") {
    return OPTION_VERSION;
  }
  if (Word == "--list-ports") {
    return OPTION_LIST_PORTS;
  }
  if (Word == "--no-clear") {
    Options.bNoClear = true;
    return OPTION_RUN;
  }
  return OPTION_UNKNOWN;
}

void DispHelp() {
  WriteText("korband " KORBAND_VERSION ": loads firmware into KAV2 devices over a serial port\n\r\n\r");
  WriteText("Usage: korband [options] <command words>\n\r\n\r");
  WriteText("Commands:\n\r");
  WriteText("  korband <port> <list> [high]   check the files the list names, then load them\n\r");
  WriteText("                                 (high: ask the device for 38400 baud)\n\r");
  WriteText("  korband M<port>                a plain terminal on the port; q or Q ends it\n\r");
  WriteText("  korband DispVer <list>         version, checksum, address and text of each file\n\r");
  WriteText("  korband SetCRC <list>          stamp each file's checksum, then show the versions\n\r");
  WriteText("  korband DispReg <list>         the memory regions the files occupy\n\r");
  WriteText("Command words are matched in any letter case.\n\r\n\r");
  WriteText("Ports:\n\r");
  WriteText(PortWordsHelp());
  WriteText("\n\rOptions (before the command words; -- ends them):\n\r");
  WriteText("  -h, --help        this text\n\r");
  WriteText("  -V, --version     the version and the title line\n\r");
  WriteText("  --list-ports      the serial ports of this machine\n\r");
  WriteText("  --trace FILE      every byte both ways, each stage and each wait, to FILE\n\r");
  WriteText("  --result FILE     a JSON record of the run, written when it ends\n\r");
  WriteText("  --no-clear        the banner without clearing the screen\n\r\n\r");
  WriteText("Exit statuses:\n\r");
  WriteText("  0     the command completed\n\r");
  WriteText("  255   the usage text was shown (wrong words, an unknown option)\n\r");
  WriteText("  254   a list or block file fault, a checksum mismatch, a port or link fault\n\r");
  WriteText("  253   two memory regions overlap; no memory for the region map\n\r");
  WriteText(BreakStatusHelp());
  WriteText("\n\rMore in the manual page (man korband) and in README.md.\n\r");
}

void DispVersion() {
  WriteText("korband " KORBAND_VERSION "\n\r");
  WriteText(TitleLine());
  WriteText("\n\r");
}

// A record goes to an ordinary file: a name that stands for a folder, a
// device or a pipe is refused before anything is opened.
const char* Refused(const std::string& Path) {
  std::error_code Error;
  // Symbolic links are followed, so a link to a folder is refused like the folder itself. A
  // failure does not throw: a path that is missing or cannot be examined passes here, and opening
  // it decides.
  const std::filesystem::file_status Status = std::filesystem::status(Path, Error);
  if (!std::filesystem::exists(Status) || std::filesystem::is_regular_file(Status)) {
    return nullptr;
  }
  return std::filesystem::is_directory(Status) ? "a folder" : "not a regular file";
}

// EndProcess also completes a trace that is already open, so a result file that fails still leaves
// its closing line there.
[[noreturn]] void CantWrite(const std::string& Path, const char* Reason) {
  WriteText("\n\r    Can't write File : ");
  WriteText(Path);
  WriteText(" - ");
  WriteText(Reason);
  WriteText("\n\r");
  EndProcess(EXIT_FILE);
}

void RefuseUnlessFile(const std::string& Path) {
  if (const char* Reason = Refused(Path)) {
    CantWrite(Path, Reason);
  }
}

}  // namespace

T_TAKEN_OPTIONS TakeOptions(int argc, char** argv) {
  Options = T_OPTIONS{};
  T_TAKEN_OPTIONS Taken;
  int i = 1;
  // A lone "-" enters the loop and ends as an unknown option; an empty word stops it and counts as
  // the first command word. With --trace t.log -V M1, i goes 1, 3, 4 and First becomes 4.
  for (; i < argc && argv[i][0] == '-'; ++i) {
    const std::string_view Word = argv[i];
    if (Word == "--") {
      ++i;
      break;
    }
    std::string* pFile = FileOf(Word);
    T_OPTION_ACTION Action = OPTION_RUN;
    // The next word is taken whatever it looks like, so --trace --result names a file "--result".
    // Only a missing or empty word gives OPTION_NO_VALUE, with i still on the option.
    if (pFile != nullptr && i + 1 < argc && argv[i + 1][0] != '\0') {
      *pFile = argv[++i];
    } else {
      Action = pFile != nullptr ? OPTION_NO_VALUE : ActionOf(Word);
    }
    // A fault wins over everything; the first of help, version and list
    // over the later ones.
    if (Action == OPTION_UNKNOWN || Action == OPTION_NO_VALUE) {
      return {Action, i, Word};
    }
    if (Taken.Action == OPTION_RUN) {
      Taken.Action = Action;
    }
  }
  Taken.First = i;
  return Taken;
}

bool ShowAskedFor(T_OPTION_ACTION Action) {
  switch (Action) {
    case OPTION_HELP: DispHelp(); return true;
    case OPTION_VERSION: DispVersion(); return true;
    case OPTION_LIST_PORTS: ShowSerialPorts(""); return true;
    default: return false;
  }
}

void DispOptionFault(const T_TAKEN_OPTIONS& Taken) {
  WriteText(Taken.Action == OPTION_NO_VALUE ? "   No file after option : " : "   Unknown option : ");
  WriteText(Taken.Word);
  WriteText("\n\r\n\r");
}

void OpenRunRecords() {
  if (!Options.TracePath.empty()) {
    RefuseUnlessFile(Options.TracePath);
    if (!TraceOpen(Options.TracePath)) {
      CantWrite(Options.TracePath, OutFault());
    }
  }
  if (!Options.ResultPath.empty()) {
    RefuseUnlessFile(Options.ResultPath);
    // The record is written under this name and renamed at the end, so both names must pass.
    RefuseUnlessFile(Options.ResultPath + ".tmp");
    if (!ResultOpen(Options.ResultPath)) {
      CantWrite(Options.ResultPath, OutFault());
    }
    // Gives the record its text at once, so that a break before the next change of state has
    // something whole to write.
    ResultPrepare();
  }
}

std::string_view TitleLine() { return Title; }

void ClearConsole() {
  if (!Options.bNoClear) {
    ClearScreen();
  }
}
