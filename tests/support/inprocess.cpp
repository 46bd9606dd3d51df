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

// The program's output: the null device, a pipe or a pseudo-terminal,
// whose reading side a reader drains while a run goes on, so the program
// never waits for its output.
struct T_OUTPUT {
  int hRead = -1;
  int hWrite = -1;
};
int hNull = -1;
T_OUTPUT Log;
T_OUTPUT Terminal;
T_SHOWN_ON Shown = SHOWN_NOWHERE;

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
  // Only the reading side is non-blocking: the program waits for room in
  // the pipe as it would for a slow reader.
  int Pipe[2];
  if (hNull < 0 || pipe2(Pipe, O_CLOEXEC) != 0 || fcntl(Pipe[0], F_SETFL, O_NONBLOCK) != 0) {
    Fail("the program's output");
  }
  Log = {Pipe[0], Pipe[1]};
  Terminal.hRead = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (Terminal.hRead < 0 || grantpt(Terminal.hRead) != 0 || unlockpt(Terminal.hRead) != 0) {
    Fail("the program's terminal");
  }
  Terminal.hWrite = open(ptsname(Terminal.hRead), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (Terminal.hWrite < 0) {
    Fail("the program's terminal");
  }
}

bool ReadOutput(int hRead, std::string& Screen) {
  char Piece[4096];
  const ssize_t Got = read(hRead, Piece, sizeof Piece);
  if (Got > 0) {
    Screen.append(Piece, static_cast<size_t>(Got));
  }
  return Got > 0;
}

// Collects the output until bStop, then what is left.
void CollectOutput(int hRead, const std::atomic<bool>& bStop, std::string& Screen) {
  while (!bStop) {
    pollfd Wait{hRead, POLLIN, 0};
    if (poll(&Wait, 1, 10) > 0) {
      ReadOutput(hRead, Screen);
    }
  }
  while (ReadOutput(hRead, Screen)) {
  }
}

// Runs in Dir, if given, and goes back to where the caller was.
struct T_IN_FOLDER {
  std::string Caller;
  explicit T_IN_FOLDER(const std::string& Dir) {
    if (Dir.empty()) {
      return;
    }
    char Here[4096];
    if (getcwd(Here, sizeof Here) == nullptr || chdir(Dir.c_str()) != 0) {
      Fail(Dir.c_str());
    }
    Caller = Here;
  }
  ~T_IN_FOLDER() {
    if (!Caller.empty() && chdir(Caller.c_str()) != 0) {
      Fail(Caller.c_str());
    }
  }
};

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

void ShowOn(T_SHOWN_ON Where) { Shown = Where; }

T_IN_PROCESS_RUN RunInProcess(const std::vector<std::string>& Words, const std::string& Dir) {
  MakeOutputs();
  std::vector<std::string> Args = {"korband"};
  Args.insert(Args.end(), Words.begin(), Words.end());
  T_IN_PROCESS_RUN Run;
  std::atomic<bool> bStop = false;
  std::thread Reader;
  const T_OUTPUT* pOutput = Shown == SHOWN_IN_LOG ? &Log : Shown == SHOWN_ON_TERMINAL ? &Terminal : nullptr;
  if (pOutput != nullptr) {
    Reader = std::thread([&] { CollectOutput(pOutput->hRead, bStop, Run.Screen); });
  }
  // The caller's own output stays where it was.
  std::fflush(stdout);
  const int hCaller = dup(STDOUT_FILENO);
  dup2(pOutput != nullptr ? pOutput->hWrite : hNull, STDOUT_FILENO);
  {
    const T_IN_FOLDER Folder(Dir);
    ConsoleInit();
    bInRun = true;
    Run.Status = RunCommand(std::move(Args));
    bInRun = false;
  }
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
