// SPDX-License-Identifier: MIT
// The simulator through its real interface: started as a program, spoken to
// on the line it prints, judged by its replies, its files and its status.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "hostside.h"

namespace {

// Runs the simulator as a child process and checks what a host would see. A test passes options to
// Start, drives the session with Send and Expect, and calls WaitSim for the exit status before it
// reads any recorded file, so that the records are complete by then. The shared fixture holds a
// scratch directory and one T_SIM, and its TearDown ends a simulator the test left running. The
// parameterised suites derive from that fixture and walk one scenario with many inputs. The
// command and usage suites use RunSim instead and leave the fixture's T_SIM untouched.
constexpr int Quick = 2'000;       // ms for a reply that must come
constexpr int Silence = 300;       // ms after which no reply counts as none
constexpr int ExitLimit = 15'000;  // ms for the simulator to end

// D has two roles: the first one makes contact, and after the erase it announces a frame.
const uint8_t D = 0x44, E = 0x45, F = 0x46, Esc = 0x1B, Ack = 0x06, Nak = 0x15;

// A file that cannot be opened reads as an empty string, so a missing record shows up as a failed
// comparison and not as an error here.
std::string ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>()};
}

// Builds one line of the wire log in its expected form: '>' with 58 and 44 gives "> 58 44" and a
// newline.
std::string HexLine(char Direction, const T_BYTES& Bytes) {
  std::string Line(1, Direction);
  // A space, two digits and the terminating null.
  char Hex[4];
  for (const uint8_t Byte : Bytes) {
    std::snprintf(Hex, sizeof Hex, " %02X", Byte);
    Line += Hex;
  }
  return Line + "\n";
}

// The step of 7 is odd, so the pattern runs through all 256 byte values before it repeats. Seed 3
// gives 3, 10, 17 and so on, wrapping at 256.
T_BYTES Filled(size_t Count, uint8_t Seed) {
  T_BYTES Data(Count);
  for (size_t i = 0; i < Count; ++i) {
    Data[i] = static_cast<uint8_t>(Seed + i * 7);
  }
  return Data;
}

T_BYTES Join(std::initializer_list<T_BYTES> Parts) {
  T_BYTES All;
  for (const T_BYTES& Part : Parts) {
    All.insert(All.end(), Part.begin(), Part.end());
  }
  return All;
}

// Names a parameterised case in test names and failure messages.
const auto CaseName = [](const auto& Info) { return std::string(Info.param.pName); };

// GoogleTest finds PrintTo by the type of the argument. The constraint limits it to types with a
// pName, so that other values keep their usual printing.
template <typename T>
requires requires(const T& Case) { Case.pName; }
void PrintTo(const T& Case, std::ostream* pOut) { *pOut << Case.pName; }

// An ASSERT that fails inside one of these helpers leaves only the helper. The failure is
// recorded, but the test body goes on with its next statement.
class Kavsim : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string Template = (std::filesystem::temp_directory_path() / "kavsim-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs the string's own writable buffer, and the
    // result is then read from that string.
    ASSERT_NE(mkdtemp(Template.data()), nullptr);
    Dir = Template;
  }
  void TearDown() override {
    if (Sim.Pid > 0) {
      // With a limit of 0 a simulator that is still running is killed. This comes before the
      // directory is removed, so that nothing writes there any more.
      WaitSim(Sim, 0);
    }
    std::filesystem::remove_all(Dir);
  }
  std::string PathOf(const std::string& Name) const { return Dir + "/" + Name; }

  void Start(std::vector<std::string> Args) { ASSERT_TRUE(StartSim(Args, Sim)); }
  void Send(const T_BYTES& Bytes) { ASSERT_TRUE(SendBytes(Sim.hPort, Bytes)); }
  // Each byte has its own time limit, and the order counts. NoReply and HungUp are negative and so
  // differ from any byte: silence or a hang-up fails here too.
  void Expect(const T_BYTES& Replies) {
    for (const uint8_t Byte : Replies) {
      ASSERT_EQ(ReadReply(Sim.hPort, Quick), Byte);
    }
  }
  // Passes only on silence: HungUp is a different value, so a line that has gone away does not
  // count as quiet.
  void ExpectNothing() { ASSERT_EQ(ReadReply(Sim.hPort, Silence), NoReply); }
  // Contact and erase, with the speed change in between when asked for.
  void Prepare(bool bHigh) {
    Send({D});
    Expect({Ack});
    if (bHigh) {
      Send({F});
      Expect({Ack});
    }
    Send({E});
    Expect({Ack});
  }

  std::string Dir;
  T_SIM Sim;
};

TEST_F(Kavsim, DownloadIsAcknowledgedLoggedAndSaved) {
  Start({"--no-pace", "--erase-ms", "0", "--image", PathOf("out.blk"), "--wire-log", PathOf("wire.log")});
  const T_BYTES Small = MakeImage(0x00012345, {0xAA, 0xBB, 0xCC});
  const T_BYTES Full = MakeImage(0x00800000, Filled(1024, 3));
  const T_BYTES Empty = MakeImage(0x00020000, {});
  const T_BYTES SmallFrame = MakeFrame(Small);
  // Spelled out by hand to pin down the frame builder itself. The length 0x0B is 8 header bytes
  // plus 3 data bytes, big-endian, while address and size in the image are little-endian. The
  // checksum adds the image bytes: 0x45 + 0x23 + 0x01 + 0x03 = 0x6C, plus 0xAA + 0xBB + 0xCC =
  // 0x231, makes 0x29D.
  ASSERT_EQ(SmallFrame, T_BYTES({0x00, 0x00, 0x00, 0x0B, 0x45, 0x23, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0xAA, 0xBB,
                                 0xCC, 0x02, 0x9D}));
  Send({0x58});  // not a command: ignored, but logged
  Prepare(false);
  Send({D});
  Expect({Ack});
  // Split in time, still one run of bytes on one line of the log.
  Send(T_BYTES(SmallFrame.begin(), SmallFrame.begin() + 6));
  // The pause falls after the four length bytes and two bytes of the address, so the frame has to
  // be put together across separate arrivals.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  Send(T_BYTES(SmallFrame.begin() + 6, SmallFrame.end()));
  Expect({Ack, Ack});
  // Both ends of the size range are accepted: 1024 data bytes, and none at all, where the frame
  // length is just the 8 header bytes.
  for (const T_BYTES* pImage : {&Full, &Empty}) {
    Send({D});
    Expect({Ack});
    Send(MakeFrame(*pImage));
    Expect({Ack, Ack});
  }
  Send({Esc});
  EXPECT_EQ(WaitSim(Sim, ExitLimit), 0);

  // The image file holds the images with their headers, in the order sent, without the frame's
  // length and checksum.
  const T_BYTES Images = Join({Small, Full, Empty});
  EXPECT_EQ(ReadFile(PathOf("out.blk")), std::string(Images.begin(), Images.end()));
  // A new log line starts only when the direction changes. The stray 0x58 gets no answer and
  // therefore shares the first line with D. The sequence is exact because the test waits for the
  // replies before it sends the next bytes.
  const std::string Expected =
      HexLine('>', {0x58, D}) + HexLine('<', {Ack}) + HexLine('>', {E}) + HexLine('<', {Ack}) + HexLine('>', {D}) +
      HexLine('<', {Ack}) + HexLine('>', SmallFrame) + HexLine('<', {Ack, Ack}) + HexLine('>', {D}) +
      HexLine('<', {Ack}) + HexLine('>', MakeFrame(Full)) + HexLine('<', {Ack, Ack}) + HexLine('>', {D}) +
      HexLine('<', {Ack}) + HexLine('>', MakeFrame(Empty)) + HexLine('<', {Ack, Ack}) + HexLine('>', {Esc});
  EXPECT_EQ(ReadFile(PathOf("wire.log")), Expected);
}

// pName serves twice, as the value of --high and as the test's name, so it may hold only
// characters GoogleTest allows in names.
struct T_HIGH_CASE {
  const char* pName;  // the mode
  int Reply;          // to F
};

class KavsimHigh : public Kavsim, public ::testing::WithParamInterface<T_HIGH_CASE> {};

// Whatever answers F, be it an acknowledgement, another byte or nothing, the erase and the block
// request after it must be acknowledged as usual.
TEST_P(KavsimHigh, AnswersTheSpeedChangeAndGoesOn) {
  Start({"--no-pace", "--erase-ms", "0", "--high", GetParam().pName});
  Send({D});
  Expect({Ack});
  Send({F});
  ASSERT_EQ(ReadReply(Sim.hPort, GetParam().Reply == NoReply ? Silence : Quick), GetParam().Reply);
  Send({E});
  Expect({Ack});
  // The session is left open after this request, so TearDown ends the simulator.
  Send({D});
  Expect({Ack});
}

INSTANTIATE_TEST_SUITE_P(Modes, KavsimHigh,
                         ::testing::Values(T_HIGH_CASE{"ack", Ack}, T_HIGH_CASE{"silent", NoReply},
                                           T_HIGH_CASE{"4e", 0x4E}, T_HIGH_CASE{"15", Nak}),
                         CaseName);

struct T_BAD_FRAME {
  const char* pName;
  T_BYTES Frame;
};

// The image is 11 bytes long, 8 of header and 3 of data. The cases below spoil one property of its
// frame at a time.
T_BYTES Block3() { return MakeImage(0x1000, {1, 2, 3}); }

class KavsimBadFrame : public Kavsim, public ::testing::WithParamInterface<T_BAD_FRAME> {};

// After the single Nak the device must be ready for a new command: the good block is accepted
// without a new contact or erase. The file then holds the good image alone, so nothing of the
// refused frame was written.
TEST_P(KavsimBadFrame, GetsOneNakAndIsNotSaved) {
  Start({"--no-pace", "--erase-ms", "0", "--image", PathOf("out.blk")});
  Prepare(false);
  Send({D});
  Expect({Ack});
  Send(GetParam().Frame);
  Expect({Nak});
  ExpectNothing();
  const T_BYTES Good = MakeImage(0x2000, {9, 8});
  Send({D});
  Expect({Ack});
  Send(MakeFrame(Good));
  Expect({Ack, Ack});
  Send({Esc});
  EXPECT_EQ(WaitSim(Sim, ExitLimit), 0);
  EXPECT_EQ(ReadFile(PathOf("out.blk")), std::string(Good.begin(), Good.end()));
}

// Length (8 + 1025 = 1033) and checksum agree with the image, so only the limit on the data size
// can bring the Nak.
T_BYTES Oversized() {
  const T_BYTES Image = MakeImage(0x3000, Filled(1025, 1));
  return MakeFrame(Image);
}

// The size field still says 3, which calls for a length of 11, but the frame says 12 and carries
// 12 bytes. The checksum covers the added byte, so the mismatch of the lengths is the only reason
// for refusal.
T_BYTES WrongLength() {
  T_BYTES Image = Block3();
  Image.push_back(0);
  return FrameBytes(12, Image, ImageSum(Image));
}

// The two shortest frames carry correct checksums of 0 and are refused for their lengths, 4 and 0,
// both below the 8 header bytes.
INSTANTIATE_TEST_SUITE_P(
    Frames, KavsimBadFrame,
    ::testing::Values(T_BAD_FRAME{"WrongSum", FrameBytes(11, Block3(), static_cast<uint16_t>(ImageSum(Block3()) + 1))},
                      T_BAD_FRAME{"LengthNotHeaderPlusSize", WrongLength()}, T_BAD_FRAME{"SizeOver1024", Oversized()},
                      T_BAD_FRAME{"ShorterThanHeader", FrameBytes(4, {0, 0, 0, 0}, 0)},
                      T_BAD_FRAME{"EmptyFrame", FrameBytes(0, {}, 0)}),
    CaseName);

// Args and Replaced describe the same faults twice, once as options for the simulator and once as
// what the host should read. They must be kept in step.
struct T_FAULT_CASE {
  const char* pName;
  std::vector<std::string> Args;
  bool bHigh;                                 // the host asks for the speed change, and it is acknowledged
  std::vector<std::pair<int, int>> Replaced;  // acknowledgement N: the byte in its place, NoReply or HungUp
};

class KavsimFault : public Kavsim, public ::testing::WithParamInterface<T_FAULT_CASE> {};

// N counts from 1, as in the --fault option. The order of the entries in Replaced does not matter.
int ReplyExpected(const T_FAULT_CASE& Case, int N) {
  for (const auto& [At, Reply] : Case.Replaced) {
    if (At == N) {
      return Reply;
    }
  }
  return Ack;
}

// Walks a download of two blocks: every acknowledgement comes but those the
// faults replace; after a byte the device goes on, after silence it stays
// deaf, after a hang-up it is gone.
TEST_P(KavsimFault, ReplacesTheNthAcknowledgement) {
  const T_FAULT_CASE& Case = GetParam();
  // The short idle limit lets a session that has gone silent end by itself, well inside ExitLimit.
  std::vector<std::string> Args{"--no-pace", "--erase-ms", "0", "--idle-s", "1"};
  Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
  Start(Args);
  const T_BYTES Frame = MakeFrame(Block3());
  // Each step pairs the bytes to send with the number of acknowledgements they bring.
  std::vector<std::pair<T_BYTES, int>> Steps{{{D}, 1}};
  if (Case.bHigh) {
    Steps.push_back({{F}, 1});
  }
  // Without a speed change the contact is acknowledgement 1, the erase 2, the first block request
  // 3, its frame 4 and 5, the second request 6 and its frame 7 and 8. A speed change becomes
  // number 2 and moves the later ones up by one.
  Steps.insert(Steps.end(), {{{E}, 1}, {{D}, 1}, {Frame, 2}, {{D}, 1}, {Frame, 2}, {{Esc}, 0}});
  int N = 0;
  bool bDeaf = false;
  for (const auto& [Bytes, Acks] : Steps) {
    Send(Bytes);
    for (int i = 0; i < Acks && !bDeaf; ++i) {
      const int Reply = ReplyExpected(Case, ++N);
      ASSERT_EQ(ReadReply(Sim.hPort, Reply == NoReply ? Silence : Quick), Reply) << "acknowledgement " << N;
      if (Reply == HungUp) {
        // The line is gone, so the remaining steps cannot be sent. A hang-up asked for by a fault
        // is still an orderly end with status 0.
        EXPECT_EQ(WaitSim(Sim, ExitLimit), 0);
        return;
      }
      // From here on the steps are sent but their replies are no longer awaited one by one; the
      // single check after the loop covers them all.
      bDeaf = Reply == NoReply;
    }
  }
  // Deaf: nothing answers the rest, sent meanwhile.
  if (bDeaf) {
    EXPECT_EQ(ReadReply(Sim.hPort, Silence), NoReply);
  }
  EXPECT_EQ(WaitSim(Sim, ExitLimit), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, KavsimFault,
    ::testing::Values(
        T_FAULT_CASE{"ContactByte", {"--fault", "1:byte=15"}, false, {{1, Nak}}},
        T_FAULT_CASE{"SecondClosingByte", {"--fault", "5:byte=41"}, false, {{5, 0x41}}},
        T_FAULT_CASE{"BlockRequestSilent", {"--fault", "3:silent"}, false, {{3, NoReply}}},
        T_FAULT_CASE{"FirstClosingSilent", {"--fault", "4:silent"}, false, {{4, NoReply}}},
        T_FAULT_CASE{"EraseHangUp", {"--fault", "2:hangup"}, false, {{2, HungUp}}},
        T_FAULT_CASE{"SecondBlockHangUp", {"--fault", "7:hangup"}, false, {{7, HungUp}}},
        T_FAULT_CASE{"SpeedChangeByte", {"--high", "ack", "--fault", "2:byte=00"}, true, {{2, 0x00}}},
        // An unanswered speed change is no acknowledgement: the erase is the second.
        T_FAULT_CASE{"AfterSilentSpeedChange", {"--high", "silent", "--fault", "2:byte=33"}, false, {{2, 0x33}}},
        T_FAULT_CASE{"TwoFaults", {"--fault", "6:byte=07", "--fault", "4:byte=08"}, false, {{4, 0x08}, {6, 0x07}}}),
    CaseName);

// The simulator keeps its own descriptor on the slave side, so the master sees no hang-up while
// the host has the line closed.
TEST_F(Kavsim, HostMayReopenTheLine) {
  Start({"--no-pace", "--erase-ms", "0"});
  close(Sim.hPort);
  Sim.hPort = open(Sim.Port.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(Sim.hPort, 0);
  Prepare(false);
  Send({Esc});
  EXPECT_EQ(WaitSim(Sim, ExitLimit), 0);
}

// A host that never ends the session leaves the simulator to be stopped;
// what it recorded up to then is kept.
TEST_F(Kavsim, BreakSignalKeepsTheRecords) {
  Start({"--no-pace", "--wire-log", PathOf("wire.log")});
  Send({D});
  Expect({Ack});
  ASSERT_EQ(kill(Sim.Pid, SIGTERM), 0);
  // For SIGTERM this is 128 + 15 = 143, which tells a stopped session from one that ended with Esc
  // or by the idle limit.
  EXPECT_EQ(WaitSim(Sim, ExitLimit), 128 + SIGTERM);
  EXPECT_EQ(ReadFile(PathOf("wire.log")), "> 44\n< 06\n");
}

// The test plays the far end of a serial cable: it creates a pseudo-terminal, hands the slave's
// path to the simulator as the device and keeps the master.
TEST_F(Kavsim, ServesAGivenDevice) {
  const int hMaster = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(hMaster, 0);
  ASSERT_EQ(grantpt(hMaster), 0);
  ASSERT_EQ(unlockpt(hMaster), 0);
  Start({"--no-pace", "--device", ptsname(hMaster)});
  EXPECT_EQ(Sim.Port, ptsname(hMaster));
  close(Sim.hPort);
  // StartSim has opened the slave, which is the simulator's side here, so the master takes its
  // place in Sim. From then on Send and Expect use it and WaitSim closes it.
  Sim.hPort = hMaster;
  Send({D});
  Expect({Ack});
  Send({Esc});
  EXPECT_EQ(WaitSim(Sim, ExitLimit), 0);
}

struct T_PACE_CASE {
  const char* pName;
  std::vector<std::string> Args;
  bool bHigh;
  uint8_t Probe;  // E, or D for a whole frame of 952 data bytes
  double MinS;
  double MaxS;  // 0: no upper bound
};

class KavsimPace : public Kavsim, public ::testing::WithParamInterface<T_PACE_CASE> {};

// Generous bounds only: the lower ones hold by construction, the upper ones
// are several times the expected figure.
TEST_P(KavsimPace, TakesTheLineTime) {
  const T_PACE_CASE& Case = GetParam();
  Start(Case.Args);
  Send({D});
  Expect({Ack});
  if (Case.bHigh) {
    Send({F});
    Expect({Ack});
  }
  // The time measured is that of one probe, either the erase command or a whole frame. What comes
  // before it is acknowledged first and stays out of the measurement.
  T_BYTES Probe{E};
  if (Case.Probe == D) {
    Send({E});
    Expect({Ack});
    Send({D});
    Expect({Ack});
    Probe = MakeFrame(MakeImage(0x4000, Filled(952, 5)));
  }
  // This local hides the fixture's Start method for the rest of the test.
  const auto Start = std::chrono::steady_clock::now();
  Send(Probe);
  // Quick would leave a frame at 9600, about one second on the wire, little room on a busy
  // machine. The clock stops at the first acknowledgement; the second one of a frame is not read.
  ASSERT_EQ(ReadReply(Sim.hPort, 10'000), Ack);
  const double Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
  EXPECT_GE(Seconds, Case.MinS);
  if (Case.MaxS > 0) {
    EXPECT_LT(Seconds, Case.MaxS);
  }
}

// A frame with 952 data bytes has 4 + 8 + 952 + 2 = 966 bytes. At 10 bits a byte that is about
// 1.006 s at 9600 and 0.252 s at 38400, just above the lower bounds of 0.95 and 0.24. The upper
// bound of 0.9 fails a session that stayed at 9600, and the 0.5 of the unpaced case fails one
// still paced at that speed.
INSTANTIATE_TEST_SUITE_P(
    Lines, KavsimPace,
    ::testing::Values(T_PACE_CASE{"FrameAt9600", {"--erase-ms", "0"}, false, D, 0.95, 0},
                      T_PACE_CASE{"FrameAt38400", {"--erase-ms", "0"}, true, D, 0.24, 0.9},
                      T_PACE_CASE{"FrameUnpaced", {"--no-pace", "--erase-ms", "0"}, false, D, 0, 0.5},
                      T_PACE_CASE{"Erase", {"--no-pace", "--erase-ms", "600"}, false, E, 0.6, 0},
                      T_PACE_CASE{
                          "ReplyDelay", {"--no-pace", "--erase-ms", "0", "--reply-delay-ms", "400"}, false, E, 0.4, 0}),
    CaseName);

struct T_GARBAGE_CASE {
  const char* pName;
  T_BYTES Lead;   // sent before the random bytes
  size_t Random;  // how many
};

class KavsimGarbage : public Kavsim, public ::testing::WithParamInterface<T_GARBAGE_CASE> {};

// Whatever the host sends, the simulator logs all of it and ends by its
// idle limit.
TEST_P(KavsimGarbage, IsLoggedAndEndsByTheIdleLimit) {
  const T_GARBAGE_CASE& Case = GetParam();
  Start({"--no-pace", "--erase-ms", "0", "--idle-s", "1", "--wire-log", PathOf("wire.log")});
  // The seed is the byte count, so a failing run can be repeated with the same bytes.
  std::mt19937 Random(static_cast<unsigned>(Case.Random));
  T_BYTES Sent = Case.Lead;
  for (size_t i = 0; i < Case.Random; ++i) {
    const uint8_t Byte = static_cast<uint8_t>(Random());
    // An Esc could end the session before the rest is taken in, and the log would then fall short
    // of what was sent. It is therefore replaced by 0x1C.
    Sent.push_back(Byte == Esc ? 0x1C : Byte);
  }
  Send(Sent);
  EXPECT_EQ(WaitSim(Sim, ExitLimit), 0);

  std::istringstream Log(ReadFile(PathOf("wire.log")));
  T_BYTES Logged;
  std::string Line;
  while (std::getline(Log, Line)) {
    // A direction mark and three characters for each byte give a length of 3n + 1, with n at least
    // 1: "> 44" has 4 characters.
    ASSERT_TRUE(Line.size() % 3 == 1 && Line.size() > 1 && (Line[0] == '>' || Line[0] == '<')) << Line;
    for (size_t At = 1; At < Line.size(); At += 3) {
      ASSERT_TRUE(Line[At] == ' ' && std::isxdigit(Line[At + 1]) && std::isxdigit(Line[At + 2])) << Line;
      // Lines of device bytes are checked for their form only; the comparison at the end concerns
      // what the host sent.
      if (Line[0] == '>') {
        Logged.push_back(static_cast<uint8_t>(std::stoi(Line.substr(At + 1, 2), nullptr, 16)));
      }
    }
  }
  EXPECT_EQ(Logged, Sent);
}

// The inputs of 20,000 and 9,000 bytes are larger than the simulator's receive ring of 8192, so it
// has to keep draining the line while the host writes. HugeLength announces a frame of
// 4,294,967,295 bytes that never comes to its end.
INSTANTIATE_TEST_SUITE_P(Inputs, KavsimGarbage,
                         ::testing::Values(T_GARBAGE_CASE{"BeforeErase", {}, 20'000},
                                           T_GARBAGE_CASE{"AfterErase", {E}, 20'000},
                                           T_GARBAGE_CASE{"InsideAFrame", {E, D}, 20'000},
                                           T_GARBAGE_CASE{"HugeLength", {E, D, 0xFF, 0xFF, 0xFF, 0xFF}, 20'000},
                                           T_GARBAGE_CASE{"ManyContacts", T_BYTES(9'000, D), 0}),
                         CaseName);

struct T_COMMAND_CASE {
  const char* pName;
  std::vector<std::string> Command;  // OUT stands for the output file
  int Status;
  const char* pOutput;  // the output file expected, {port} standing for the line's path; null: none
};

// The search goes on behind the inserted text, so a By that contains Pattern is not replaced
// again. Pattern must not be empty, or the loop would not end.
std::string Replaced(std::string Text, const std::string& Pattern, const std::string& By) {
  for (size_t At = Text.find(Pattern); At != std::string::npos; At = Text.find(Pattern, At + By.size())) {
    Text.replace(At, Pattern.size(), By);
  }
  return Text;
}

class KavsimCommand : public Kavsim, public ::testing::WithParamInterface<T_COMMAND_CASE> {};

TEST_P(KavsimCommand, RunsTheHostAndForwardsItsStatus) {
  const T_COMMAND_CASE& Case = GetParam();
  std::vector<std::string> Args{"--no-pace", "--"};
  for (const std::string& Arg : Case.Command) {
    // OUT is replaced wherever it occurs, also inside a script, so a command must not use these
    // letters for anything else.
    Args.push_back(Replaced(Arg, "OUT", PathOf("out")));
  }
  EXPECT_EQ(RunSim(Args, ExitLimit), Case.Status);
  if (Case.pOutput == nullptr) {
    return;
  }
  const std::string Output = ReadFile(PathOf("out"));
  // The number of the pseudo-terminal is not known beforehand. The path is taken from the output's
  // first line, checked for its prefix and then put into the expected text, so the other places
  // must name the same line.
  const std::string Port = Output.substr(0, Output.find('\n'));
  EXPECT_EQ(Port.rfind("/dev/pts/", 0), 0u) << Output;
  EXPECT_EQ(Output, Replaced(Case.pOutput, "{port}", Port));
}

// Each script that writes OUT first writes the line's path on a line of its own.
INSTANTIATE_TEST_SUITE_P(
    Commands, KavsimCommand,
    ::testing::Values(T_COMMAND_CASE{"ExitStatus", {"sh", "-c", "exit 7"}, 7, nullptr},
                      T_COMMAND_CASE{"DeathBySignal", {"sh", "-c", "kill -TERM $$"}, 128 + 15, nullptr},
                      T_COMMAND_CASE{"NotFound", {"/nonexistent/host"}, 127, nullptr},
                      T_COMMAND_CASE{
                          "PortInEveryArgument",
                          {"sh", "-c", "printf '%s\\n%s\\n' \"$1\" \"$2\" > OUT", "{port}", "{port}", "M{port},{port}"},
                          0,
                          "{port}\nM{port},{port}\n"},
                      T_COMMAND_CASE{"ServedWhileRunning",
                                     {"sh", "-c",
                                      "echo \"$1\" > OUT; exec 3<>\"$1\"; printf D >&3; "
                                      "timeout 10 dd bs=1 count=1 <&3 2>/dev/null | od -An -tx1 >> OUT",
                                      "sh", "{port}"},
                                     0,
                                     "{port}\n 06\n"},
                      // Counts the descriptors of the command that lead to the master or the slave.
                      T_COMMAND_CASE{"LineNotInherited",
                                     {"sh", "-c",
                                      "echo \"$1\" > OUT; for f in /proc/$$/fd/*; do readlink $f || :; done | "
                                      "grep -c -x -e /dev/ptmx -e \"$1\" >> OUT; exit 0",
                                      "sh", "{port}"},
                                     0,
                                     "{port}\n0\n"}),
    CaseName);

struct T_USAGE_CASE {
  const char* pName;
  std::vector<std::string> Args;
};

class KavsimUsage : public Kavsim, public ::testing::WithParamInterface<T_USAGE_CASE> {};

// RunSim fits here because a refused command line gives no line to open; only the exit status is
// checked.
TEST_P(KavsimUsage, RefusesWithStatus1) { EXPECT_EQ(RunSim(GetParam().Args, ExitLimit), 1); }

// Faults are numbered from 1, two faults may not share a number, and a reply byte is written as
// two hex digits. The last two cases are well formed but name paths in a directory that does not
// exist, and they end with the same status.
INSTANTIATE_TEST_SUITE_P(
    BadLines, KavsimUsage,
    ::testing::Values(T_USAGE_CASE{"UnknownOption", {"--bogus"}}, T_USAGE_CASE{"MissingValue", {"--image"}},
                      T_USAGE_CASE{"HighWord", {"--high", "zz"}}, T_USAGE_CASE{"HighThreeDigits", {"--high", "123"}},
                      T_USAGE_CASE{"FaultAtZero", {"--fault", "0:silent"}},
                      T_USAGE_CASE{"FaultByteNotHex", {"--fault", "3:byte=G1"}},
                      T_USAGE_CASE{"FaultKind", {"--fault", "3:loud"}},
                      T_USAGE_CASE{"TwoFaultsAtOne", {"--fault", "2:silent", "--fault", "2:hangup"}},
                      T_USAGE_CASE{"NegativeMs", {"--erase-ms", "-5"}}, T_USAGE_CASE{"StrayArgument", {"extra"}},
                      T_USAGE_CASE{"NoCommand", {"--"}},
                      T_USAGE_CASE{"ImageNotWritable", {"--image", "/nonexistent-dir/out.blk"}},
                      T_USAGE_CASE{"NoSuchDevice", {"--device", "/nonexistent-dir/tty"}}),
    CaseName);

}  // namespace
