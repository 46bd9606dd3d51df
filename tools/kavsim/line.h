// SPDX-License-Identifier: MIT
// The simulator's end of the serial line: a pseudo-terminal it creates (or a
// device it is given), set raw at 9600 8N1, and the pacing of both
// directions at the line rate of the current speed.
//
// Each direction keeps a line clock, the time at which its line is free
// again. A host byte read at time t arrives when the receive line has carried
// it: max(free, t) plus one byte time. A reply byte is put on the transmit
// line no earlier than its trigger arrived (plus the device's work and the
// reply delay) and is handed to the host only after its own byte time. Waits
// are deadlines on CLOCK_MONOTONIC, so a paced session takes the wire time of
// its bytes plus the erase and the reply delays, and no more.
#pragma once

#include <signal.h>

#include <cstdint>
#include <string>

constexpr int64_t NsPerMs = 1'000'000;
constexpr int64_t NoDeadline = INT64_MAX;

int64_t NowNs();

// Both report a failure on stderr.
bool OpenPseudoTerminal(std::string& SlavePath);
bool OpenDevice(const std::string& Path);

// Without pacing, host bytes count as arrived when read and replies go out
// when due.
void ConfigureLine(bool bPace, int64_t ReplyDelayNs);

bool LineOpen();
// True when the line failed under the simulator (not by a hang-up fault).
bool LineLost();
// The last moment either direction carried a byte, for the idle limit.
int64_t LineQuietSinceNs();
// True when nothing is still waiting to be sent to the host.
bool RepliesSent();

// Handles, in time order, every host byte that has arrived and every reply
// byte that is due by Now.
void RunDueEvents(int64_t Now);
// When RunDueEvents has something to do next.
int64_t NextEventNs();
// Sleeps until the deadline, a host byte, or a signal that pMask lets
// through.
void WaitForLine(int64_t DeadlineNs, const sigset_t* pMask);

// Logs what the host sent that was not yet taken in, and closes the line.
void CloseLine();
