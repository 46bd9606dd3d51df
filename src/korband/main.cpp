// SPDX-License-Identifier: MIT
// korband: loads firmware block files into KAV2 devices over a serial port
// and maintains the files before they are loaded.
#include "korband/frontend.h"
#include "korband/lifecycle.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/runend.h"

int main(int argc, char** argv) {
  OpenStandardStreams();
  ConsoleInit();
  InstallExitHooks();
  InstallBreakHandlers();
  RunCommandLine(argc, argv);
  EndProcess(EXIT_DONE);
}
