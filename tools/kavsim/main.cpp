// SPDX-License-Identifier: MIT
// kavsim: plays the KAV2 device's side of a download on a pseudo-terminal,
// for running and measuring the host without the hardware.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "command.h"
#include "line.h"
#include "protocol.h"
#include "record.h"

namespace {

// Reads the options, opens the record files and the line, then runs a single loop that handles due
// line events and sleeps until the next one. With a COMMAND the loop lasts as long as that child,
// whose status becomes the exit code; without one the port path is printed and the loop ends with
// the download, an idle line or a closed one. The protocol sees its settings through the global
// Device, which must be filled before the loop starts.
constexpr int ExitOwnError = 1;
// One day; in nanoseconds it is 8.64e16, so the products formed in main stay well inside int64_t.
constexpr uint64_t MaxMs = 86'400'000;
constexpr uint64_t MaxIdleS = 86'400;
constexpr int64_t NsPerS = 1'000 * NsPerMs;

// The numeric defaults are repeated by hand in UsageText, so change both together.
struct T_OPTIONS {
  std::string DevicePath;
  std::string ImagePath;
  std::string WireLogPath;
  uint64_t EraseMs = 200;
  uint64_t ReplyDelayMs = 0;
  uint64_t IdleS = 60;
  bool bPace = true;
  // Points into argv, which outlives the options.
  std::string_view Answer;  // --help or --version: answered alone, nothing served
  T_DEVICE Device;
  std::vector<std::string> Command;
};

const char* const UsageText =
    "usage: kavsim [options] [-- COMMAND ARGS...]\n"
    "  --device PATH          serve on PATH instead of a new pseudo-terminal\n"
    "  --image FILE           write the accepted block images to FILE\n"
    "  --wire-log FILE        write the exchange to FILE as hex lines\n"
    "  --erase-ms N           time the erase takes (200)\n"
    "  --high ack|silent|XX   answer to the speed change (ack)\n"
    "  --fault N:silent|N:byte=XX|N:hangup\n"
    "                         replace the N-th acknowledgement\n"
    "  --no-pace              answer at once instead of at the line rate\n"
    "  --reply-delay-ms N     delay each reply by N ms more (0)\n"
    "  --idle-s N             without COMMAND, stop after N s of silence (60)\n"
    "  --help                 show this text\n"
    "  --version              show the version\n"
    "In COMMAND ARGS, {port} stands for the line's path.\n";

// Returns false so that a parser can report and fail in one return statement.
bool Refuse(const std::string& Why) {
  std::fprintf(stderr, "kavsim: %s\n%s", Why.c_str(), UsageText);
  return false;
}

// Twelve digits stay below 10^12, so the sum cannot overflow and the range check can wait until
// the end. "250" builds up as 2, 25, 250. Value may be changed even when the result is false.
bool ParseNumber(std::string_view Text, uint64_t Max, uint64_t& Value) {
  if (Text.empty() || Text.size() > 12) {
    return false;
  }
  Value = 0;
  for (const char c : Text) {
    if (c < '0' || c > '9') {
      return false;
    }
    Value = Value * 10 + static_cast<uint64_t>(c - '0');
  }
  return Value <= Max;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Byte is written only on success: "1B" gives 1 * 16 + 11 = 27.
bool ParseHexByte(std::string_view Text, uint8_t& Byte) {
  if (Text.size() != 2 || HexDigit(Text[0]) < 0 || HexDigit(Text[1]) < 0) {
    return false;
  }
  Byte = static_cast<uint8_t>(HexDigit(Text[0]) * 16 + HexDigit(Text[1]));
  return true;
}

bool ParseHigh(std::string_view Text, T_DEVICE& Device) {
  if (Text == "ack") {
    Device.High = T_HIGH_MODE::Ack;
  } else if (Text == "silent") {
    Device.High = T_HIGH_MODE::Silent;
  } else if (ParseHexByte(Text, Device.HighByte)) {
    Device.High = T_HIGH_MODE::Byte;
  } else {
    return false;
  }
  return true;
}

// "3:byte=15" splits at the colon into N = 3 and the kind "byte=15", whose last two characters
// give 0x15. N = 0 is refused because acknowledgements are counted from 1.
bool ParseFault(std::string_view Text, T_DEVICE& Device) {
  const size_t Colon = Text.find(':');
  uint64_t N = 0;
  if (Colon == std::string_view::npos || !ParseNumber(Text.substr(0, Colon), UINT32_MAX, N) || N == 0) {
    return false;
  }
  T_FAULT Fault{static_cast<uint32_t>(N), T_FAULT_KIND::Silent, 0};
  const std::string_view Kind = Text.substr(Colon + 1);
  if (Kind == "hangup") {
    Fault.Kind = T_FAULT_KIND::HangUp;
  } else if (Kind.substr(0, 5) == "byte=") {
    Fault.Kind = T_FAULT_KIND::Byte;
    if (!ParseHexByte(Kind.substr(5), Fault.Byte)) {
      return false;
    }
  } else if (Kind != "silent") {
    return false;
  }
  // FindFault returns the first match, so a second fault for the same N could never strike; it is
  // refused here instead.
  for (const T_FAULT& Other : Device.Faults) {
    if (Other.N == Fault.N) {
      return false;
    }
  }
  Device.Faults.push_back(Fault);
  return true;
}

// Takes the value of an option that has one; false when it is missing or
// does not parse.
bool ParseValued(std::string_view Name, const char* pValue, T_OPTIONS& Opt) {
  if (Name == "--device") {
    Opt.DevicePath = pValue;
  } else if (Name == "--image") {
    Opt.ImagePath = pValue;
  } else if (Name == "--wire-log") {
    Opt.WireLogPath = pValue;
  } else if (Name == "--erase-ms") {
    return ParseNumber(pValue, MaxMs, Opt.EraseMs);
  } else if (Name == "--reply-delay-ms") {
    return ParseNumber(pValue, MaxMs, Opt.ReplyDelayMs);
  } else if (Name == "--idle-s") {
    return ParseNumber(pValue, MaxIdleS, Opt.IdleS);
  } else if (Name == "--high") {
    return ParseHigh(pValue, Opt.Device);
  } else if (Name == "--fault") {
    return ParseFault(pValue, Opt.Device);
  }
  return true;
}

// This list and the chain in ParseValued must name the same options. A name found only here would
// have its value taken and dropped, as ParseValued ends in true.
bool TakesValue(std::string_view Name) {
  static constexpr std::string_view Valued[] = {"--device", "--image", "--erase-ms", "--reply-delay-ms",
                                                "--idle-s", "--high",  "--fault",    "--wire-log"};
  for (const std::string_view Known : Valued) {
    if (Name == Known) {
      return true;
    }
  }
  return false;
}

// A repeated option overrides the earlier one, except --fault, which adds to the list. Parsing
// goes on after --help, so a bad option behind it is still refused.
bool ParseOptions(int argc, char** argv, T_OPTIONS& Opt) {
  int i = 1;
  for (; i < argc && std::string_view(argv[i]) != "--"; ++i) {
    const std::string_view Name = argv[i];
    if (Name == "--no-pace") {
      Opt.bPace = false;
    } else if (Name == "--help" || Name == "--version") {
      Opt.Answer = Name;
    } else if (!TakesValue(Name)) {
      return Refuse("unknown option " + std::string(Name));
    } else if (i + 1 == argc) {
      return Refuse("missing value after " + std::string(Name));
    } else if (!ParseValued(Name, argv[++i], Opt)) {
      // The call above has already moved i onto the value, so argv[i] is the text that failed.
      return Refuse("bad value for " + std::string(Name) + ": " + argv[i]);
    }
  }
  if (i == argc) {
    return true;
  }
  // Steps over the "--" itself; whatever follows belongs to the command, even if it looks like an
  // option.
  for (++i; i < argc; ++i) {
    Opt.Command.emplace_back(argv[i]);
  }
  return !Opt.Command.empty() || Refuse("no COMMAND after --");
}

// Without a command the session ends with the download, an idle line, or
// the line's end; with one, when the command ends. A break signal ends both.
bool KeepServing(const T_OPTIONS& Opt, int64_t IdleNs) {
  if (BreakSignal() != 0) {
    return false;
  }
  // A command may pause or outlast the download, so neither silence nor the session's end counts
  // here.
  if (!Opt.Command.empty()) {
    return ChildRunning();
  }
  if (!LineOpen()) {
    return false;
  }
  // The end byte can arrive while paced replies are still queued; leaving then would cut them off.
  if (SessionEnded() && RepliesSent()) {
    return false;
  }
  return NowNs() - LineQuietSinceNs() < IdleNs;
}

void Serve(const T_OPTIONS& Opt) {
  const int64_t IdleNs = static_cast<int64_t>(Opt.IdleS) * NsPerS;
  for (;;) {
    RunDueEvents(NowNs());
    if (!KeepServing(Opt, IdleNs)) {
      return;
    }
    int64_t Deadline = NextEventNs();
    // Without this cap the sleep could run past the idle limit when the line has no earlier event.
    if (Opt.Command.empty()) {
      Deadline = std::min(Deadline, LineQuietSinceNs() + IdleNs);
    }
    WaitForLine(Deadline, WaitMask());
  }
}

bool OpenLine(const T_OPTIONS& Opt, std::string& Port) {
  Port = Opt.DevicePath;
  return Port.empty() ? OpenPseudoTerminal(Port) : OpenDevice(Port);
}

int AnswerAlone(std::string_view Question) {
  if (Question == "--help") {
    std::fputs(UsageText, stdout);
  } else {
    std::printf("kavsim %s\n", KORBAND_VERSION);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  T_OPTIONS Opt;
  if (!ParseOptions(argc, argv, Opt)) {
    return ExitOwnError;
  }
  if (!Opt.Answer.empty()) {
    return AnswerAlone(Opt.Answer);
  }
  Opt.Device.EraseNs = static_cast<int64_t>(Opt.EraseMs) * NsPerMs;
  Device = Opt.Device;
  std::string Port;
  // The records come first, so an unwritable file stops the run before any line is opened.
  if (!OpenRecords(Opt.ImagePath, Opt.WireLogPath) || !OpenLine(Opt, Port)) {
    return ExitOwnError;
  }
  PrepareSignals();
  ConfigureLine(Opt.bPace, static_cast<int64_t>(Opt.ReplyDelayMs) * NsPerMs);
  if (Opt.Command.empty()) {
    std::printf("%s\n", Port.c_str());
    // Stdout is fully buffered when it is a pipe, and a script waiting there for the path would
    // otherwise not get it while the session runs.
    std::fflush(stdout);
  } else if (!StartCommand(Opt.Command, Port)) {
    return ExitOwnError;
  }
  Serve(Opt);
  // Must precede CloseRecords, because closing the line still logs host bytes that were not taken
  // in.
  CloseLine();
  const bool bRecorded = CloseRecords();
  if (BreakSignal() != 0) {
    EndByBreakSignal();
  }
  // The child's status takes precedence; a record failure then shows only on stderr.
  if (!Opt.Command.empty()) {
    return ChildStatus();
  }
  return bRecorded && !LineLost() ? 0 : ExitOwnError;
}
