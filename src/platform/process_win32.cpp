// SPDX-License-Identifier: MIT
#include <windows.h>

#include "platform/process.h"

namespace {

constexpr int MaxHooks = 4;
T_BREAK_HOOK Hooks[MaxHooks];
volatile LONG HookCount = 0;
volatile LONG bBreaking = 0;
volatile DWORD BreakEvent = CTRL_C_EVENT;
HANDLE hMainThread = nullptr;

// Windows calls this on a thread of its own. The main thread is stopped
// first, so the hooks see the state as a signal handler would and nothing
// is sent on a port after it has been put back.
BOOL WINAPI OnBreak(DWORD Event) {
  switch (Event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return FALSE;
  }
  if (InterlockedExchange(&bBreaking, 1) != 0) {
    return TRUE;  // the first event is already ending the process
  }
  BreakEvent = Event;
  if (hMainThread != nullptr) {
    SuspendThread(hMainThread);
  }
  for (LONG i = HookCount - 1; i >= 0; --i) {
    Hooks[i]();
  }
  // The status a console program ends with when it is broken off; the
  // process ends at once, as by a signal, without the exit hooks.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

}  // namespace

const char* BreakName() {
  switch (BreakEvent) {
    case CTRL_C_EVENT: return "Ctrl-C";
    case CTRL_BREAK_EVENT: return "Ctrl-Break";
    case CTRL_CLOSE_EVENT: return "console closed";
    case CTRL_LOGOFF_EVENT: return "logoff";
    default: return "shutdown";
  }
}

const char* BreakStatusHelp() { return "  0xC000013A  ended by Ctrl-C, Ctrl-Break or closing the console window\n\r"; }

void AddBreakHook(T_BREAK_HOOK Hook) {
  if (HookCount < MaxHooks) {
    Hooks[HookCount] = Hook;
    InterlockedIncrement(&HookCount);
  }
}

void InstallBreakHandlers() {
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &hMainThread, THREAD_SUSPEND_RESUME,
                  FALSE, 0);
  SetConsoleCtrlHandler(OnBreak, TRUE);
}

// A handle the program opens never takes the place of a missing standard
// handle; the console treats a missing one as the null device.
void OpenStandardStreams() {}
