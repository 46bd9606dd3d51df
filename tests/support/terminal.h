// SPDX-License-Identifier: MIT
// Pseudo-terminals for the serial tests: one stands in for the serial port
// (the test plays the device on its master side), another for the user's
// terminal; and runs of korband that the test steers while they go on.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string>
#include <vector>

#include "fixture.h"

// Both sides of a pseudo-terminal, closed at the end of the test. A serial
// line is raw; a user's terminal keeps the settings a new terminal has.
struct Pty {
  explicit Pty(bool bRaw = true);
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  // Gives up the master side: the slave side sees a hang-up.
  void HangUp();

  int Master = -1;
  int Slave = -1;  // kept open, so the master sees no hang-up between runs
  std::string Path;
};

termios Settings(int Fd);
bool SameSettings(const termios& a, const termios& b);

// A line as a terminal left by some other program might be: cooked, echo,
// 4800 baud, software flow control.
void MakeCooked(int Fd);

// Writes all bytes, or fails the test.
void Send(int Fd, const std::string& Bytes);

// Reads what arrives within TimeoutMs, returning as soon as Needle has come
// (an empty Needle reads for the whole time, or until the other side ends).
std::string ReadFor(int Fd, int TimeoutMs, const std::string& Needle = "");

// What has arrived, waiting at most TimeoutMs for the first of it.
std::string ReadSome(int Fd, int TimeoutMs);

// A run that goes on while the test acts.
struct LiveRun {
  pid_t Pid = -1;
  int Out = -1;  // its standard output (and error), a pipe or a terminal
  Pty* pTerminal = nullptr;
};

struct SpawnOptions {
  std::string Dir;
  std::string Input;           // standard input (a file), unless on a terminal
  Pty* pTerminal = nullptr;    // standard input and output on this terminal
  bool bUnprivileged = false;  // as an ordinary user (when run as root)
  ChildPrepare Prepare;
};

LiveRun Spawn(const std::string& Program, const std::vector<std::string>& Words, const SpawnOptions& Options);
LiveRun SpawnKorband(const std::vector<std::string>& Words, const SpawnOptions& Options);

// Waits for the run's end (killing it after TimeoutS) and reads the rest of
// its output into Output.
int Finish(LiveRun& R, std::string& Output, int TimeoutS = 30);

// Whether an ordinary user's program could open the device now: 0, or the
// errno of the refusal.
int OpenAsUser(const std::string& Path);

// Every signal whose default action ends a process and that a program can
// catch, but SIGPIPE and SIGXFSZ (korband ignores those: its output fails
// instead).
std::vector<int> EndingSignals();

// The signal's name as a test name: "HUP", "RTMIN_3".
std::string SignalName(int Signal);

// Prepares a child that is to be ended by a signal: no core file, and in a
// sanitizer build no fault handler of the sanitizer's in front of the
// default action. Call before the test starts threads.
void ExpectEndBySignal();
