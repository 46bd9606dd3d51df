// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/process.h"

namespace {

constexpr int MaxHooks = 4;
T_BREAK_HOOK Hooks[MaxHooks];
volatile sig_atomic_t HookCount = 0;
volatile sig_atomic_t bHooksRun = 0;
volatile sig_atomic_t BreakSignal = 0;

// What each signal did before the handler took it over.
struct sigaction Previous[NSIG];

struct T_BREAK_SIGNAL {
  int Signal;
  const char* Name;
};

// Every signal whose default action ends the process and that can be
// caught, but for SIGPIPE and SIGXFSZ (ignored, see InstallBreakHandlers)
// and the real-time signals (added by number).
constexpr T_BREAK_SIGNAL BreakSignals[] = {
    {SIGHUP, "SIGHUP"},       {SIGINT, "SIGINT"},   {SIGQUIT, "SIGQUIT"},     {SIGILL, "SIGILL"},
    {SIGTRAP, "SIGTRAP"},     {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},       {SIGFPE, "SIGFPE"},
    {SIGUSR1, "SIGUSR1"},     {SIGSEGV, "SIGSEGV"}, {SIGUSR2, "SIGUSR2"},     {SIGALRM, "SIGALRM"},
    {SIGTERM, "SIGTERM"},     {SIGXCPU, "SIGXCPU"}, {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
    {SIGSYS, "SIGSYS"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
#ifdef SIGPOLL
    {SIGPOLL, "SIGPOLL"},
#endif
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
};

// A fault of the program's own code (a bad address, a bad instruction):
// returning from the handler runs the faulting instruction again.
bool RecurringFault(int Signal, const siginfo_t* pInfo) {
  const bool bFault = Signal == SIGSEGV || Signal == SIGBUS || Signal == SIGFPE || Signal == SIGILL;
  return bFault && pInfo != nullptr && pInfo->si_code > 0;
}

void OnBreak(int Signal, siginfo_t* pInfo, void*) {
  // Every signal is blocked here; a second one waiting finds the hooks done.
  if (!bHooksRun) {
    bHooksRun = 1;
    BreakSignal = Signal;
    for (int i = HookCount - 1; i >= 0; --i) {
      Hooks[i]();
    }
  }
  // The signal now meets what it would have met without this handler (the
  // default action, or a sanitizer's report): a fault comes back by itself,
  // any other signal is sent again and arrives when the handler returns.
  sigaction(Signal, &Previous[Signal], nullptr);
  if (!RecurringFault(Signal, pInfo)) {
    raise(Signal);
  }
}

void TakeOver(int Signal, const struct sigaction& Action) {
  if (sigaction(Signal, nullptr, &Previous[Signal]) == 0 && Previous[Signal].sa_handler != SIG_IGN) {
    sigaction(Signal, &Action, nullptr);
  }
}

void OpenOnNull(int Fd) {
  int Null = open("/dev/null", Fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
  if (Null < 0) {
    // Without a null device any descriptor that fails every read or write
    // holds the place.
    Null = open("/", O_RDONLY);
  }
  if (Null >= 0 && Null != Fd) {
    dup2(Null, Fd);
    close(Null);
  }
}

}  // namespace

const char* BreakName() {
  for (const T_BREAK_SIGNAL& Break : BreakSignals) {
    if (Break.Signal == BreakSignal) {
      return Break.Name;
    }
  }
  return BreakSignal >= SIGRTMIN && BreakSignal <= SIGRTMAX ? "a real-time signal" : "a signal";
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
  Action.sa_sigaction = OnBreak;
  sigfillset(&Action.sa_mask);
  Action.sa_flags = SA_SIGINFO;
  for (const T_BREAK_SIGNAL& Break : BreakSignals) {
    TakeOver(Break.Signal, Action);
  }
  for (int Signal = SIGRTMIN; Signal <= SIGRTMAX; ++Signal) {
    TakeOver(Signal, Action);
  }
  // Output that cannot be written (a closed pipe, a file at the size limit)
  // must not end a download half-way: the writes fail instead, and the end
  // of the run reports it.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void OpenStandardStreams() {
  // In order: the lowest free descriptor is the one being filled.
  for (int Fd = STDIN_FILENO; Fd <= STDERR_FILENO; ++Fd) {
    if (fcntl(Fd, F_GETFD) < 0 && errno == EBADF) {
      OpenOnNull(Fd);
    }
  }
}
