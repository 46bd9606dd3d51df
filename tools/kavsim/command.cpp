// SPDX-License-Identifier: MIT
#include "command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Runs one child command and turns signals into flags to be looked at between waits.
// PrepareSignals must come before StartCommand, as the child restores the mask saved there, and
// the waits need WaitMask to let the blocked signals in. OnChild only sets a flag; ChildRunning
// then collects the exit status, which ChildStatus can read once ChildRunning has returned false.
constexpr int ExecFailed = 127;
constexpr int SignalBase = 128;

constexpr int BreakSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t bChildSignal = 0;
volatile sig_atomic_t Break = 0;
sigset_t OriginalMask;
sigset_t PollMask;
pid_t ChildPid = -1;
bool bChildDone = false;
int ChildWaitStatus = 0;

void OnChild(int) { bChildSignal = 1; }

void OnBreak(int Signal) { Break = Signal; }

void Catch(int Signal, void (*pHandler)(int), sigset_t& Blocked) {
  struct sigaction Action {};
  Action.sa_handler = pHandler;
  sigemptyset(&Action.sa_mask);
  // A child that is merely stopped raises no SIGCHLD.
  Action.sa_flags = SA_NOCLDSTOP;
  sigaction(Signal, &Action, nullptr);
  sigaddset(&Blocked, Signal);
}

[[noreturn]] void ExecCommand(const std::vector<std::string>& Args) {
  // The signal mask survives exec, so without this the command would start with the break signals
  // blocked.
  sigprocmask(SIG_SETMASK, &OriginalMask, nullptr);
  std::vector<char*> Argv;
  for (const std::string& Arg : Args) {
    Argv.push_back(const_cast<char*>(Arg.c_str()));
  }
  Argv.push_back(nullptr);
  execvp(Argv[0], Argv.data());
  dprintf(STDERR_FILENO, "kavsim: cannot run %s: %s\n", Argv[0], std::strerror(errno));
  _exit(ExecFailed);
}

}  // namespace

void PrepareSignals() {
  sigset_t Blocked;
  sigemptyset(&Blocked);
  Catch(SIGCHLD, OnChild, Blocked);
  for (const int Signal : BreakSignals) {
    Catch(Signal, OnBreak, Blocked);
  }
  sigprocmask(SIG_BLOCK, &Blocked, &OriginalMask);
  PollMask = OriginalMask;
  sigdelset(&PollMask, SIGCHLD);
  for (const int Signal : BreakSignals) {
    sigdelset(&PollMask, Signal);
  }
}

const sigset_t* WaitMask() { return &PollMask; }

int BreakSignal() { return Break; }

void EndByBreakSignal() {
  // A pid of -1 would make kill signal every process it may reach, and the pid of a collected
  // child may already belong to another process.
  if (ChildPid > 0 && !bChildDone) {
    kill(ChildPid, Break);
  }
  // Raised under its default action, the signal shows the parent process a death by signal; _exit
  // remains as the fallback.
  signal(Break, SIG_DFL);
  sigset_t Only;
  sigemptyset(&Only);
  sigaddset(&Only, Break);
  sigprocmask(SIG_UNBLOCK, &Only, nullptr);
  raise(Break);
  _exit(SignalBase + Break);
}

std::string SubstitutePort(std::string Arg, const std::string& Port) {
  static constexpr std::string_view Pattern = "{port}";
  // The search goes on behind the inserted path, so a Port that itself holds the pattern cannot
  // make it endless.
  for (size_t At = Arg.find(Pattern); At != std::string::npos; At = Arg.find(Pattern, At + Port.size())) {
    Arg.replace(At, Pattern.size(), Port);
  }
  return Arg;
}

bool StartCommand(const std::vector<std::string>& Args, const std::string& Port) {
  std::vector<std::string> Final;
  for (const std::string& Arg : Args) {
    Final.push_back(SubstitutePort(Arg, Port));
  }
  // Output buffered so far is written before the command can print its own.
  std::fflush(nullptr);
  ChildPid = fork();
  if (ChildPid < 0) {
    std::fprintf(stderr, "kavsim: cannot start %s: %s\n", Final[0].c_str(), std::strerror(errno));
    return false;
  }
  if (ChildPid == 0) {
    ExecCommand(Final);
  }
  return true;
}

bool ChildRunning() {
  if (bChildDone) {
    return false;
  }
  if (bChildSignal == 0) {
    return true;
  }
  // Cleared before waitpid, so that a signal arriving afterwards is not lost.
  bChildSignal = 0;
  bChildDone = waitpid(ChildPid, &ChildWaitStatus, WNOHANG) == ChildPid;
  return !bChildDone;
}

int ChildStatus() {
  if (WIFSIGNALED(ChildWaitStatus)) {
    return SignalBase + WTERMSIG(ChildWaitStatus);
  }
  return WEXITSTATUS(ChildWaitStatus);
}
