#include <signal.h>

#include "platform/process.h"

namespace {

constexpr int MaxHooks = 4;
T_BREAK_HOOK Hooks[MaxHooks];
volatile sig_atomic_t HookCount = 0;
volatile sig_atomic_t BreakSignal = 0;

void OnBreak(int Signal) {
  BreakSignal = Signal;
  for (int i = HookCount - 1; i >= 0; --i) {
    Hooks[i]();
  }
  // SA_RESETHAND restored the default action; the signal stays blocked until
  // the handler returns, and then ends the process.
  raise(Signal);
}

}  // namespace

const char* BreakName() {
  switch (BreakSignal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    case SIGALRM: return "SIGALRM";
    case SIGUSR1: return "SIGUSR1";
    case SIGUSR2: return "SIGUSR2";
    case SIGPIPE: return "SIGPIPE";
    default: return "a signal";
  }
}

const char* BreakStatusHelp() { return "  128+N ended by signal N: 130 Ctrl-C, 143 a kill, 129 a hang-up\n\r"; }

void AddBreakHook(T_BREAK_HOOK Hook) {
  if (HookCount < MaxHooks) {
    Hooks[HookCount] = Hook;
    HookCount = HookCount + 1;
  }
}

void InstallBreakHandlers() {
  struct sigaction Action {};
  Action.sa_handler = OnBreak;
  sigemptyset(&Action.sa_mask);
  // Block the other break signals meanwhile, so the hooks run only once.
  sigaddset(&Action.sa_mask, SIGINT);
  sigaddset(&Action.sa_mask, SIGTERM);
  sigaddset(&Action.sa_mask, SIGHUP);
  Action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &Action, nullptr);
  sigaction(SIGTERM, &Action, nullptr);
  sigaction(SIGHUP, &Action, nullptr);
  // A closed output pipe must not end a download half-way: writes to it
  // fail quietly instead.
  signal(SIGPIPE, SIG_IGN);
}
