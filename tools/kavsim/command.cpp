#include "command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

constexpr int ExecFailed = 127;
constexpr int SignalBase = 128;

volatile sig_atomic_t bChildSignal = 0;
sigset_t OriginalMask;
sigset_t PollMask;
pid_t ChildPid = -1;
bool bChildDone = false;
int ChildWaitStatus = 0;

void OnChild(int) { bChildSignal = 1; }

[[noreturn]] void ExecCommand(const std::vector<std::string>& Args) {
  sigprocmask(SIG_SETMASK, &OriginalMask, nullptr);
  std::vector<char*> Argv;
  for (const std::string& Arg : Args) Argv.push_back(const_cast<char*>(Arg.c_str()));
  Argv.push_back(nullptr);
  execvp(Argv[0], Argv.data());
  dprintf(STDERR_FILENO, "kavsim: cannot run %s: %s\n", Argv[0], std::strerror(errno));
  _exit(ExecFailed);
}

}  // namespace

void PrepareChildSignal() {
  struct sigaction Action {};
  Action.sa_handler = OnChild;
  sigemptyset(&Action.sa_mask);
  Action.sa_flags = SA_NOCLDSTOP;
  sigaction(SIGCHLD, &Action, nullptr);
  sigset_t Blocked;
  sigemptyset(&Blocked);
  sigaddset(&Blocked, SIGCHLD);
  sigprocmask(SIG_BLOCK, &Blocked, &OriginalMask);
  PollMask = OriginalMask;
  sigdelset(&PollMask, SIGCHLD);
}

const sigset_t* WaitMask() { return &PollMask; }

std::string SubstitutePort(std::string Arg, const std::string& Port) {
  static constexpr std::string_view Pattern = "{port}";
  for (size_t At = Arg.find(Pattern); At != std::string::npos; At = Arg.find(Pattern, At + Port.size())) {
    Arg.replace(At, Pattern.size(), Port);
  }
  return Arg;
}

bool StartCommand(const std::vector<std::string>& Args, const std::string& Port) {
  std::vector<std::string> Final;
  for (const std::string& Arg : Args) Final.push_back(SubstitutePort(Arg, Port));
  std::fflush(nullptr);
  ChildPid = fork();
  if (ChildPid < 0) {
    std::fprintf(stderr, "kavsim: cannot start %s: %s\n", Final[0].c_str(), std::strerror(errno));
    return false;
  }
  if (ChildPid == 0) ExecCommand(Final);
  return true;
}

bool ChildRunning() {
  if (bChildDone) return false;
  if (bChildSignal == 0) return true;
  bChildSignal = 0;
  bChildDone = waitpid(ChildPid, &ChildWaitStatus, WNOHANG) == ChildPid;
  return !bChildDone;
}

int ChildStatus() {
  if (WIFSIGNALED(ChildWaitStatus)) return SignalBase + WTERMSIG(ChildWaitStatus);
  return WEXITSTATUS(ChildWaitStatus);
}
