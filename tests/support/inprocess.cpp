// SPDX-License-Identifier: MIT
#include "inprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "korband/frontend.h"
#include "platform/console.h"
#include "rs232/rs232.h"
#include "run_end.h"

namespace {

// The program's output: the null device, or a pseudo-terminal whose master
// side a reader drains while a run goes on, so the program never waits for
// the screen.
int hNull = -1;
int hScreen = -1;
int hTerminal = -1;
bool bOnTerminal = false;

// Every stream the program opens during a run.
bool bInRun = false;
std::vector<std::FILE*> Open;

[[noreturn]] void Fail(const char* What) {
  std::perror(What);
  std::abort();
}

void MakeOutputs() {
  if (hNull >= 0) {
    return;
  }
  hNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  hScreen = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (hNull < 0 || hScreen < 0 || grantpt(hScreen) != 0 || unlockpt(hScreen) != 0) {
    Fail("the program's output");
  }
  hTerminal = open(ptsname(hScreen), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (hTerminal < 0) {
    Fail("the program's terminal");
  }
}

bool ReadScreen(std::string& Screen) {
  char Piece[4096];
  const ssize_t Got = read(hScreen, Piece, sizeof Piece);
  if (Got > 0) {
    Screen.append(Piece, static_cast<size_t>(Got));
  }
  return Got > 0;
}

// Collects the screen until bStop, then what is left.
void CollectScreen(const std::atomic<bool>& bStop, std::string& Screen) {
  while (!bStop) {
    pollfd Wait{hScreen, POLLIN, 0};
    if (poll(&Wait, 1, 10) > 0) {
      ReadScreen(Screen);
    }
  }
  while (ReadScreen(Screen)) {
  }
}

int RunCommand(std::vector<std::string> Args) {
  std::vector<char*> Argv;
  for (std::string& Arg : Args) {
    Argv.push_back(Arg.data());
  }
  Argv.push_back(nullptr);
  try {
    RunCommandLine(static_cast<int>(Args.size()), Argv.data());
    EndProcess(EXIT_DONE);
  } catch (const T_RUN_END& End) {
    return End.Status;
  }
}

}  // namespace

extern "C" std::FILE* __real_fopen(const char* Path, const char* Mode);
extern "C" std::FILE* __real_fdopen(int Fd, const char* Mode);
extern "C" int __real_fclose(std::FILE* h);

extern "C" std::FILE* __wrap_fopen(const char* Path, const char* Mode) {
  std::FILE* h = __real_fopen(Path, Mode);
  if (bInRun && h != nullptr) {
    Open.push_back(h);
  }
  return h;
}

extern "C" std::FILE* __wrap_fdopen(int Fd, const char* Mode) {
  std::FILE* h = __real_fdopen(Fd, Mode);
  if (bInRun && h != nullptr) {
    Open.push_back(h);
  }
  return h;
}

extern "C" int __wrap_fclose(std::FILE* h) {
  Open.erase(std::remove(Open.begin(), Open.end(), h), Open.end());
  return __real_fclose(h);
}

void ShowOnTerminal(bool bTerminal) { bOnTerminal = bTerminal; }

T_IN_PROCESS_RUN RunInProcess(const std::vector<std::string>& Words) {
  MakeOutputs();
  std::vector<std::string> Args = {"korband"};
  Args.insert(Args.end(), Words.begin(), Words.end());
  T_IN_PROCESS_RUN Run;
  std::atomic<bool> bStop = false;
  std::thread Reader;
  if (bOnTerminal) {
    Reader = std::thread([&] { CollectScreen(bStop, Run.Screen); });
  }
  // The caller's own output stays where it was.
  std::fflush(stdout);
  const int hCaller = dup(STDOUT_FILENO);
  dup2(bOnTerminal ? hTerminal : hNull, STDOUT_FILENO);
  ConsoleInit();
  bInRun = true;
  Run.Status = RunCommand(std::move(Args));
  bInRun = false;
  dup2(hCaller, STDOUT_FILENO);
  close(hCaller);
  while (!Open.empty()) {
    __wrap_fclose(Open.back());
  }
  bStop = true;
  if (Reader.joinable()) {
    Reader.join();
  }
  return Run;
}
