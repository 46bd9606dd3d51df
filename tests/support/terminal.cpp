// SPDX-License-Identifier: MIT
#include "terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

// Starts programs on a pipe or a pseudo-terminal and exchanges bytes with them under time limits.
// Spawn forks; the child goes through Start into ExecChild, while the parent gets a LiveRun whose
// Out is the pipe's reading end or the terminal's master side. Finish then drains Out and turns
// the child's end into one number, so it is called once for each run. Time limits use the steady
// clock, which a change of the system time does not move.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

[[noreturn]] void Start(const std::string& Program, const std::vector<std::string>& Words, const SpawnOptions& Options,
                        int InFd, int OutFd) {
  if (Options.pTerminal != nullptr) {
    // TIOCSCTTY needs a session leader without a controlling terminal, so setsid comes first. Only
    // then can a Ctrl-C typed on the master side reach the child as SIGINT.
    setsid();
    ioctl(Options.pTerminal->Slave, TIOCSCTTY, 0);
  }
  ExecChild(Program, Words, Options.Dir, Options.bUnprivileged, InFd, OutFd, Options.Prepare);
}

int InputFile(const SpawnOptions& Options) {
  if (Options.Input.empty()) {
    return open("/dev/null", O_RDONLY | O_CLOEXEC);
  }
  char Name[] = "/tmp/korband-input-XXXXXX";
  const int Fd = mkstemp(Name);
  std::ofstream(Name, std::ios::binary) << Options.Input;
  // The open descriptor keeps the file alive without its name. The stream wrote through a
  // descriptor of its own and is closed by now, so Fd still stands at offset 0 and the child reads
  // from the start.
  unlink(Name);
  return Fd;
}

// What the child wrote to the terminal just before its end may not have
// reached the master side yet: a mark written after it arrives after it.
std::string ReadRestOfScreen(const Pty& Terminal) {
  static const std::string Mark = "[end of the test's run]";
  // O_NONBLOCK makes the write fail, not hang the test, when the terminal's output is full or
  // stopped.
  const int Fd = open(Terminal.Path.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  const bool bMarked = Fd >= 0 && write(Fd, Mark.data(), Mark.size()) == static_cast<ssize_t>(Mark.size());
  if (Fd >= 0) {
    close(Fd);
  }
  EXPECT_TRUE(bMarked) << "the terminal takes no output: " << std::strerror(errno);
  // With the mark on its way, 5000 ms is only an upper bound; without it, whatever comes within
  // 100 ms has to do.
  std::string Rest = ReadFor(Terminal.Master, bMarked ? 5000 : 100, bMarked ? Mark : "");
  const size_t At = Rest.rfind(Mark);
  if (At != std::string::npos) {
    Rest.erase(At);
  }
  return Rest;
}

}  // namespace

Pty::Pty(bool bRaw) {
  // O_CLOEXEC matters here: a child that inherited the master side would keep it open, and HangUp
  // would cause no hang-up.
  Master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (Master < 0 || grantpt(Master) != 0 || unlockpt(Master) != 0) {
    ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    return;
  }
  Path = ptsname(Master);
  Slave = open(Path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (bRaw) {
    termios Raw = Settings(Slave);
    cfmakeraw(&Raw);
    tcsetattr(Slave, TCSANOW, &Raw);
  }
  // Open to the ordinary user of unprivileged runs too.
  chmod(Path.c_str(), 0666);
}

Pty::~Pty() {
  HangUp();
  if (Slave >= 0) {
    close(Slave);
  }
}

void Pty::HangUp() {
  if (Master >= 0) {
    close(Master);
    // Makes a second call harmless: the destructor calls this again after a test has hung up.
    Master = -1;
  }
}

termios Settings(int Fd) {
  termios Line{};
  EXPECT_EQ(tcgetattr(Fd, &Line), 0) << std::strerror(errno);
  return Line;
}

bool SameSettings(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetispeed(&a) == cfgetispeed(&b) &&
         cfgetospeed(&a) == cfgetospeed(&b);
}

void MakeCooked(int Fd) {
  termios Line = Settings(Fd);
  Line.c_iflag |= ICRNL | IXON | IXOFF;
  Line.c_oflag |= OPOST | ONLCR;
  Line.c_lflag |= ICANON | ECHO | ISIG;
  // CSIZE is a mask of several bits and has to be cleared first: on Linux CS8 (0x30) ORed with CS7
  // (0x20) would stay CS8.
  Line.c_cflag = (Line.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS7 | PARENB;
  // Has no effect while ICANON is set, but SameSettings compares c_cc, so a changed value that is
  // not put back is noticed.
  Line.c_cc[VMIN] = 4;
  cfsetispeed(&Line, B4800);
  cfsetospeed(&Line, B4800);
  ASSERT_EQ(tcsetattr(Fd, TCSANOW, &Line), 0);
}

void Send(int Fd, const std::string& Bytes) {
  // A fatal assertion leaves only this function; the calling test goes on.
  ASSERT_EQ(write(Fd, Bytes.data(), Bytes.size()), static_cast<ssize_t>(Bytes.size())) << std::strerror(errno);
}

std::string ReadSome(int Fd, int TimeoutMs) {
  pollfd Wait{Fd, POLLIN, 0};
  char Buffer[4096];
  // Makes at most one read; a timeout, an end and an error all give an empty string.
  const ssize_t Count = poll(&Wait, 1, TimeoutMs) > 0 ? read(Fd, Buffer, sizeof Buffer) : 0;
  return Count > 0 ? std::string(Buffer, static_cast<size_t>(Count)) : std::string();
}

std::string ReadFor(int Fd, int TimeoutMs, const std::string& Needle) {
  std::string Got;
  const int64_t Deadline = NowMs() + TimeoutMs;
  // The search covers all of Got, so a needle split between two reads is found. Bytes that came in
  // the same read after it are returned too.
  while (Needle.empty() || Got.find(Needle) == std::string::npos) {
    // The limit covers the whole call: with 5000 ms and a first piece after 1200, the next poll
    // waits at most 3800.
    const int64_t Left = Deadline - NowMs();
    pollfd Wait{Fd, POLLIN, 0};
    if (Left <= 0 || poll(&Wait, 1, static_cast<int>(Left)) <= 0) {
      break;
    }
    char Buffer[4096];
    const ssize_t Count = read(Fd, Buffer, sizeof Buffer);
    // A pipe ends with 0, a master side whose slave is closed everywhere with an error; both end
    // the reading.
    if (Count <= 0) {
      break;
    }
    Got.append(Buffer, static_cast<size_t>(Count));
  }
  return Got;
}

LiveRun Spawn(const std::string& Program, const std::vector<std::string>& Words, const SpawnOptions& Options) {
  LiveRun R;
  R.pTerminal = Options.pTerminal;
  int Pipe[2] = {-1, -1};
  int InFd = -1;
  int OutFd = -1;
  if (Options.pTerminal != nullptr) {
    InFd = OutFd = Options.pTerminal->Slave;
    R.Out = Options.pTerminal->Master;
  } else {
    EXPECT_EQ(pipe2(Pipe, O_CLOEXEC), 0);
    InFd = InputFile(Options);
    OutFd = Pipe[1];
    R.Out = Pipe[0];
  }
  const std::string Runnable = RunnableBy(Program, Options.bUnprivileged);
  R.Pid = fork();
  if (R.Pid == 0) {
    Start(Runnable, Words, Options, InFd, OutFd);
  }
  if (Options.pTerminal == nullptr) {
    // While the parent held the writing end, the pipe would never report its end. A terminal's
    // descriptors belong to the Pty and stay open.
    close(Pipe[1]);
    close(InFd);
  }
  return R;
}

int Finish(LiveRun& R, std::string& Output, int TimeoutS) {
  if (R.pTerminal == nullptr) {
    Output += ReadUntilEnd(R.Out, R.Pid, TimeoutS);
    close(R.Out);
    return EndOfChild(R.Pid);
  }
  // A terminal has no end of its own: the child's end is waited for.
  const int64_t Deadline = NowMs() + TimeoutS * 1000;
  int Status = 0;
  while (waitpid(R.Pid, &Status, WNOHANG) == 0) {
    // Draining while waiting keeps the child from blocking on a full terminal, and the 10 ms keep
    // the loop from spinning. After a kill the loop goes on until waitpid has collected the child.
    Output += ReadFor(R.Out, 10);
    if (NowMs() > Deadline) {
      kill(R.Pid, SIGKILL);
      ADD_FAILURE() << "korband still running after " << TimeoutS << " s";
    }
  }
  Output += ReadRestOfScreen(*R.pTerminal);
  // An end by signal is told as a shell does: SIGKILL (9) gives 137.
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
}

int OpenAsUser(const std::string& Path) {
  const pid_t Child = fork();
  if (Child == 0) {
    // The group goes first, as after setuid the child may no longer change it. Doing this in a
    // child leaves the test its own rights.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
      _exit(126);
    }
    // The exit status carries the errno, such as 13 for EACCES. _exit skips the exit handlers and
    // buffered output copied from the test.
    _exit(open(Path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0 ? 0 : errno);
  }
  return EndOfChild(Child);
}

std::vector<int> EndingSignals() {
  std::vector<int> All = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE,  SIGUSR1, SIGSEGV,
                          SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSYS};
  // glibc determines SIGRTMIN at run time, as it keeps the first real-time signals for itself.
  for (int Signal = SIGRTMIN; Signal <= SIGRTMAX; ++Signal) {
    All.push_back(Signal);
  }
  return All;
}

std::string SignalName(int Signal) {
  if (Signal >= SIGRTMIN) {
    return "RTMIN_" + std::to_string(Signal - SIGRTMIN);
  }
  const char* Name = sigabbrev_np(Signal);
  return Name != nullptr ? Name : std::to_string(Signal);
}

void ExpectEndBySignal() {
  const rlimit NoCore{0, 0};
  setrlimit(RLIMIT_CORE, &NoCore);
  const char* Asan = std::getenv("ASAN_OPTIONS");
  // The additions come last because a later option overrides an earlier one of the same name.
  const std::string Options =
      std::string(Asan != nullptr ? Asan : "") + ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
  setenv("ASAN_OPTIONS", Options.c_str(), 1);
}

LiveRun SpawnKorband(const std::vector<std::string>& Words, const SpawnOptions& Options) {
  return Spawn(KorbandProgram(), KorbandWords(Words), Options);
}
