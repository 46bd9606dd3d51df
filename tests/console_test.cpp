// SPDX-License-Identifier: MIT
// The console layer: the plain log and the terminal redraw.
#include "platform/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <functional>
#include <ostream>

#include "fixture.h"
#include "screen.h"

namespace {

// Runs Draw with standard output sent to Fd, as the console sees it.
void WithStdout(int Fd, const std::function<void()>& Draw) {
  // The duplicate keeps the real standard output open while descriptor 1 points to Fd; without it
  // there would be nothing to switch back to.
  const int Saved = dup(STDOUT_FILENO);
  dup2(Fd, STDOUT_FILENO);
  // Comes after dup2, so the console is set up for the descriptor it is about to draw on; the
  // second call below does the same for the restored one.
  ConsoleInit();
  ClearScreen();
  Draw();
  // Must run before descriptor 1 is switched back, or output still held by the console would miss
  // Fd.
  ConsoleFlush();
  dup2(Saved, STDOUT_FILENO);
  close(Saved);
  ConsoleInit();
}

// The spinner and progress redraws of a download, as the link draws them.
void Spin(int Frames) {
  // The start position is read once and every frame returns to it, so the frames overwrite one
  // another.
  const int X = CursorColumn(), Y = CursorRow();
  for (int i = 1; i <= Frames; ++i) {
    MoveCursor(X, Y);
    WriteText(std::string(" ") + "|/-\\"[i & 3]);
  }
  MoveCursor(X, Y);
  // Two blanks cover exactly the two columns of a frame. Moving back afterwards lets the caller's
  // next text start where the spinner stood.
  WriteText("  ");
  MoveCursor(X, Y);
}

// Draws Lead, then a percentage with a spinner behind it, redrawn at one spot. The final "OK !!!"
// is six columns wide and so covers the four of the percentage and the two of the spinner.
void Progress(const std::string& Lead) {
  WriteText(Lead);
  // Taken after Lead is written, so on a line that has wrapped this is a position on a lower row.
  const int X = CursorColumn(), Y = CursorRow();
  WriteText("  0%");
  for (const int Percent : {33, 66, 99}) {
    MoveCursor(X, Y);
    // Padded to three digits, 33 becomes " 33%", as wide as the "  0%" it replaces.
    PrintF("%3d%%", Percent);
    Spin(3);
  }
  MoveCursor(X, Y);
  WriteText("OK !!!\n\r");
}

struct DrawCase {
  const char* Name;
  std::function<void()> Draw;
  // The complete log file, compared byte for byte, including the line end added to an unfinished
  // last line.
  std::string Want;
};

// Listed by its name.
void PrintTo(const DrawCase& C, std::ostream* Out) { *Out << C.Name; }

class ConsoleLogLines : public testing::TestWithParam<DrawCase> {};

TEST_P(ConsoleLogLines, AppearAsFinallyShown) {
  TempDir Dir;
  const int Fd = open(Dir.Path("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  WithStdout(Fd, GetParam().Draw);
  close(Fd);
  const Bytes Got = Dir.Read("log");
  EXPECT_EQ(std::string(Got.begin(), Got.end()), GetParam().Want);
}

// gtest takes only letters, digits and underscores in a test name, so the free wording of Name
// goes through CaseTestName.
INSTANTIATE_TEST_SUITE_P(
    Draws, ConsoleLogLines,
    testing::Values(DrawCase{"DOS line ends", [] { WriteText("\n\rone\n\rtwo  \n\r\n\r"); }, "\none\ntwo\n\n"},
                    DrawCase{"spinner leaves no trace",
                             [] {
                               WriteText("Erasing Flash ");
                               Spin(5);
                               // The spinner started after "Erasing Flash " and returned there, so
                               // this text's own leading blank makes the second of the two blanks
                               // expected in the log.
                               WriteText(" OK !!!\n\r");
                             },
                             "Erasing Flash  OK !!!\n"},
                    DrawCase{"percentage redrawn in place", [] { Progress("Loading :     APP.BLK Status : "); },
                             "Loading :     APP.BLK Status : OK !!!\n"},
                    DrawCase{"partial last line is completed", [] { WriteText("\n\r    Can't open File : X"); },
                             "\n    Can't open File : X\n"},
                    DrawCase{"escape sequences and controls dropped",
                             [] {
                               // The literal is split because a hex escape swallows every hex
                               // digit after it: "\x07c" would be one character, 0x7C. ESC [2J,
                               // BEL and ESC 7 vanish, leaving abcd.
                               WriteText(
                                   "a\x1b[2Jb\x07"
                                   "c\x1b"
                                   "7d\n");
                             },
                             "abcd\n"},
                    // A name or a device can hold any of them; each goes whole.
                    DrawCase{"window title up to BEL",
                             [] {
                               WriteText(
                                   "a\x1b]0;title\x07"
                                   "b\n");
                             },
                             "ab\n"},
                    DrawCase{"hyperlink strings up to ESC backslash",
                             [] { WriteText("a\x1b]8;;http://x/\x1b\\link\x1b]8;;\x1b\\b\n"); }, "alinkb\n"},
                    DrawCase{"device control string", [] { WriteText("a\x1bPq#0;2;0;0;0\x1b\\b\n"); }, "ab\n"},
                    DrawCase{"character set and private modes",
                             [] { WriteText("a\x1b(Bb\x1b[?25lc\x1b[38;5;196md\x1b=e\n"); }, "abcde\n"},
                    DrawCase{"ESC in a string begins a sequence", [] { WriteText("a\x1b]0;t\x1b[31mb\n"); }, "ab\n"},
                    DrawCase{"CAN ends a sequence",
                             [] {
                               // CAN breaks off the unfinished ESC [12, so the b after it is plain
                               // text and not the sequence's final letter.
                               WriteText(
                                   "a\x1b[12\x18"
                                   "b\n");
                             },
                             "ab\n"},
                    DrawCase{"sequence split between writes",
                             [] {
                               // The title is still open when this write ends; the console has to
                               // remember that, or "tle" would show up in the log.
                               WriteText("a\x1b]0;ti");
                               WriteText(
                                   "tle\x07"
                                   "b\n");
                             },
                             "ab\n"},
                    DrawCase{"carriage return overwrites", [] { WriteText("abcdef\rXY\n"); }, "XYcdef\n"},
                    DrawCase{"clear screen writes nothing",
                             [] {
                               WriteText("x\n\r");
                               // The finished line x stays in the log and y simply follows it:
                               // clearing neither removes text nor adds a line.
                               ClearScreen();
                               WriteText("y\n\r");
                             },
                             "x\ny\n"}),
    [](const testing::TestParamInfo<DrawCase>& Info) { return CaseTestName(Info.param.Name); });

// Returns what Draw leaves in a fresh log file, read after WithStdout has flushed and restored
// standard output.
std::string LogOf(const std::function<void()>& Draw) {
  TempDir Dir;
  const int Fd = open(Dir.Path("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  WithStdout(Fd, Draw);
  close(Fd);
  const Bytes Got = Dir.Read("log");
  return std::string(Got.begin(), Got.end());
}

// What a device sends, as the monitor shows it in the log.
struct ReceivedCase {
  const char* Name;
  // One WriteReceived call is made for each piece, so where the text is cut is part of the case.
  std::vector<std::string> Pieces;
  std::string Want;
};

// Listed by its name.
void PrintTo(const ReceivedCase& C, std::ostream* Out) { *Out << C.Name; }

// Has no line end; sent twice it makes one line of 20000 characters, closed only by the final line
// end.
const std::string Long(10000, 'x');

class ConsoleLogReceived : public testing::TestWithParam<ReceivedCase> {};

TEST_P(ConsoleLogReceived, BytesKeepEveryLine) {
  EXPECT_EQ(LogOf([] {
              for (const std::string& Piece : GetParam().Pieces) {
                WriteReceived(Piece);
              }
            }),
            GetParam().Want);
}

// Unlike in WriteText, a lone CR ends the line here instead of going back to overwrite it. CR LF
// and LF CR count as one end, even when CR and LF arrive in different pieces. A tab fills up to
// the next multiple of eight: c and seven blanks, then d in the ninth column.
INSTANTIATE_TEST_SUITE_P(
    Pieces, ConsoleLogReceived,
    testing::Values(
        ReceivedCase{"each line end kind", {"one\rtwo\r\nthree\nfour\n\rfive\r\n"}, "one\ntwo\nthree\nfour\nfive\n"},
        ReceivedCase{"empty lines kept", {"a\r\r\n\nb\n\n"}, "a\n\n\nb\n\n"},
        ReceivedCase{"CR LF split between pieces", {"a\r", "\nb\r", "\n"}, "a\nb\n"},
        ReceivedCase{"trailing blanks dropped, inner kept", {"a  b   \r\n", "c\td\n"}, "a  b\nc       d\n"},
        ReceivedCase{"escape sequences dropped", {"\x1b[31mred\x1b[0m\x1b]0;t\x07\r\n"}, "red\n"},
        ReceivedCase{"a line that never ends", {Long, Long}, Long + Long + "\n"}),
    [](const testing::TestParamInfo<ReceivedCase>& Info) { return CaseTestName(Info.param.Name); });

TEST(ConsoleLog, ReceivedBytesGoOutAsTheyCome) {
  TempDir Dir;
  const int Fd = open(Dir.Path("log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Reads the file afresh at each call, while the console is still writing to it, so it shows what
  // has got out so far without a flush.
  const auto Logged = [&] {
    const Bytes Got = Dir.Read("log");
    return std::string(Got.begin(), Got.end());
  };
  std::vector<std::string> Seen;  // gtest's own output would go to the log
  WithStdout(Fd, [&] {
    WriteText("Monitor\n\r");
    WriteReceived("abc  ");
    // The two blanks after abc are held back, since they would be dropped if the line ended here.
    // They appear in the next look, once def follows them.
    Seen.push_back(Logged());
    WriteReceived("def");
    Seen.push_back(Logged());
    // What the program writes after them continues the line.
    WriteText(" end");
  });
  close(Fd);
  // Taken after WithStdout, so this one includes the line end that completes the last line.
  Seen.push_back(Logged());
  EXPECT_EQ(Seen, (std::vector<std::string>{"Monitor\nabc", "Monitor\nabc  def", "Monitor\nabc  def end\n"}));
}

// Gives the raw bytes that Draw sends to a pseudo-terminal Width columns wide. Nothing reads the
// master until Draw is done, so the output has to fit in the kernel's terminal buffer.
std::string DrawOnTerminal(int Width, const std::function<void()>& Draw) {
  // O_NOCTTY keeps the pseudo-terminal from becoming the test process's controlling terminal.
  const int Master = posix_openpt(O_RDWR | O_NOCTTY);
  grantpt(Master);
  // The slave side can be opened only after it has been granted and unlocked.
  unlockpt(Master);
  const int Slave = open(ptsname(Master), O_RDWR | O_NOCTTY);
  winsize Size{};
  Size.ws_col = static_cast<unsigned short>(Width);
  Size.ws_row = 24;
  // Set before WithStdout, so the width is in place when the console is initialised on this
  // terminal.
  ioctl(Slave, TIOCSWINSZ, &Size);
  WithStdout(Slave, Draw);
  close(Slave);
  std::string Out;
  char Buffer[4096];
  // Without O_NONBLOCK a read could wait for more output; now the loop ends when a read returns
  // nothing or fails.
  fcntl(Master, F_SETFL, O_NONBLOCK);
  for (ssize_t Got; (Got = read(Master, Buffer, sizeof Buffer)) > 0;) {
    Out.append(Buffer, static_cast<size_t>(Got));
  }
  close(Master);
  return Out;
}

struct WrapCase {
  const char* Name;
  std::string Lead;
  // The rows of the screen after the bytes have been played on it, not the bytes themselves.
  std::vector<std::string> Want;
};

// Listed by its name.
void PrintTo(const WrapCase& C, std::ostream* Out) { *Out << C.Name; }

class ConsoleTerminalWrap : public testing::TestWithParam<WrapCase> {};

TEST_P(ConsoleTerminalWrap, RedrawsInPlaceOnWrappedLines) {
  const std::string Bytes = DrawOnTerminal(20, [] { Progress(GetParam().Lead); });
  EXPECT_EQ(ScreenLines(Bytes, 20), GetParam().Want);
}

// At 20 columns the short lead takes 14 and "OK !!!" the remaining 6, filling the row exactly. The
// long lead fills two rows and leaves ": " on the third, where the percentage is redrawn. The 40 #
// signs end on the last column, so the percentage must start on a new row.
INSTANTIATE_TEST_SUITE_P(Leads, ConsoleTerminalWrap,
                         testing::Values(WrapCase{"short line", "Load : A St : ", {"Load : A St : OK !!!"}},
                                         WrapCase{"line wider than the terminal",
                                                  "Loading : a/rather/long/path.BLK Status : ",
                                                  {"Loading : a/rather/l", "ong/path.BLK Status", ": OK !!!"}},
                                         WrapCase{"line ending on the last column",
                                                  std::string(40, '#'),
                                                  {std::string(20, '#'), std::string(20, '#'), "OK !!!"}}),
                         [](const testing::TestParamInfo<WrapCase>& Info) { return CaseTestName(Info.param.Name); });

}  // namespace
