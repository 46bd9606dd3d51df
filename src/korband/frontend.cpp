// SPDX-License-Identifier: MIT
#include "korband/frontend.h"

#include <cctype>
#include <string>

#include "korband/download.h"
#include "korband/filetools.h"
#include "korband/link.h"
#include "korband/monitor.h"
#include "korband/options.h"
#include "korband/runstate.h"
#include "platform/console.h"
#include "platform/runend.h"
#include "platform/serialdev.h"

namespace {

bool SameWord(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

void DispBanner() {
  ClearConsole();
  WriteText("\n\r");
  WriteHeading(TitleLine());
}

constexpr int16_t NoPort = -1;

// com1 and com2 are the machine's first and second serial port; any other
// word that names a serial device (on POSIX a path, "/dev/ttyUSB0") is that
// device.
int16_t PortWord(std::string_view Word) {
  if (SameWord(Word, "com1")) {
    return 0;
  }
  if (SameWord(Word, "com2")) {
    return 1;
  }
  if (SerialDeviceWord(Word)) {
    return NamePortDevice(Word);
  }
  return NoPort;
}

// "M" followed by a port word.
void RunMonitor(std::string_view Word) {
  const int16_t Port =
      !Word.empty() && (Word.front() == 'M' || Word.front() == 'm') ? PortWord(Word.substr(1)) : NoPort;
  if (Port == NoPort) {
    DispUsage();
  }
  NoteCommand("monitor", Port, "");
  Monitor(Port);
}

void RunDownload(std::string_view Word, const std::string& ConfigName, bool bHighSpeed) {
  const int16_t Port = PortWord(Word);
  if (Port == NoPort) {
    DispUsage();
  }
  NoteCommand("download", Port, ConfigName);
  Download(Port, ConfigName, bHighSpeed);
}

constexpr struct {
  std::string_view Word;
  void (*Command)(const std::string&);
} FileCommands[] = {{"DispVer", DispVer}, {"SetCRC", SetCRC}, {"DispReg", DispReg}};

void RunFileCommand(std::string_view Word, const std::string& ConfigName) {
  for (const auto& File : FileCommands) {
    if (SameWord(Word, File.Word)) {
      NoteCommand(File.Word, NoPort, ConfigName);
      NoteStage(STAGE_CHECK);
      File.Command(ConfigName);
      return;
    }
  }
  RunDownload(Word, ConfigName, false);
}

// The words after the options, as argv[1] to argv[argc - 1].
void RunCommandWords(int argc, char** argv) {
  const int Words = argc - 1;
  if (Words == 1) {
    RunMonitor(argv[1]);
  } else if (Words == 2) {
    RunFileCommand(argv[1], argv[2]);
  } else if (Words == 3) {
    RunDownload(argv[1], argv[2], SameWord(argv[3], "High"));
  } else {
    DispUsage();
  }
}

}  // namespace

void DispUsage() {
  WriteText("   Usage   : KORBAND.EXE <COM> <FILE> <SPEED>\n\r\n\r");
  WriteText("   COM     : COM1, COM2\n\r");
  WriteText("   FILE    : Configuration File\n\r");
  WriteText("   SPEED   : Force high downloadspeed (38400)\n\r");
  WriteText("\n\r");
  WriteText("   Example : KORBAND.EXE COM1 TESSLAR.CFG HIGH\n\r");
  EndProcess(EXIT_USAGE);
}

void RunCommandLine(int argc, char** argv) {
  StartRun();
  const T_TAKEN_OPTIONS Taken = TakeOptions(argc, argv);
  if (ShowAskedFor(Taken.Action)) {
    EndProcess(EXIT_DONE);
  }
  DispBanner();
  // Before an option fault is shown: the record tells of it too.
  OpenRunRecords();
  if (Taken.Action != OPTION_RUN) {
    DispOptionFault(Taken);
    DispUsage();
  }
  // The program's name stays in front of the command words.
  RunCommandWords(argc - Taken.First + 1, argv + Taken.First - 1);
}
