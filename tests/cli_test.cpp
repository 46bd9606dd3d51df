// SPDX-License-Identifier: MIT
// The command words, the file tools and their faults, run as a user runs them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Runs the korband program on files made in a temporary folder and compares its exit status, its
// output after the banner and the files it leaves behind. Most tests are tables: a case's Make
// function writes fw.lst and the files it names, RunCase starts the command in that folder, and
// the output must match line by line. The expected statuses are 255 for wrong words, 254 for
// unusable files and 253 for overlapping regions. FileFaults builds one set of file faults that
// ToolFaults then applies to several commands, each with its own heading.
const Lines Usage = UsageLines();

// Also expected after SetCRC's own lines, since that command ends by showing the same table.
const Lines VerHead = {"Display Version & CheckSum", "--------------------------", "",
                       "FILE         VER   CRC   ADR     TEXT"};
// The column line stays last: ToolFaults cuts it off for faults that come before DispReg prints
// it.
const Lines RegHead = {"Display Regions", "---------------", "", "Start    End      Name"};

// Words that are no command: the usage, and 255.
struct WordsCase {
  const char* Name;
  Lines Words;
};

// Listed by its name.
void PrintTo(const WordsCase& C, std::ostream* Out) { *Out << C.Name; }

class CommandLineWrongWords : public testing::TestWithParam<WordsCase> {};

// The list exists and is empty, so a missing file can't be what ends the run. The second output
// line is compared as well, to show that the banner still comes before the usage.
TEST_P(CommandLineWrongWords, ShowUsage) {
  TempDir Dir;
  Dir.WriteText("fw.lst", "");
  const RunResult Result = RunKorband(GetParam().Words, In(Dir.Root));
  EXPECT_EQ(Result.Status, 255) << Result.Output;
  EXPECT_EQ(AfterBanner(Result), Usage);
  EXPECT_EQ(Result.Lines().at(1), BannerLines()[1]);
}

INSTANTIATE_TEST_SUITE_P(Words, CommandLineWrongWords,
                         testing::Values(WordsCase{"None", {}}, WordsCase{"ACommandWithoutItsList", {"DispVer"}},
                                         WordsCase{"AnUnknownWord", {"mcom1x"}},
                                         WordsCase{"TwoWordsTooMany", {"dispver", "fw.lst", "x", "y"}},
                                         WordsCase{"AnUnknownFirstWord", {"com3", "fw.lst"}},
                                         // An unknown first word is not success.
                                         WordsCase{"AnUnknownFirstWordWithHigh", {"com3", "fw.lst", "high"}},
                                         WordsCase{"HighAfterAFileCommand", {"DispVer", "fw.lst", "high"}}),
                         [](const testing::TestParamInfo<WordsCase>& Info) { return Info.param.Name; });

// The run's output is captured, not shown on a terminal. Driver messages such as those in
// rs232.cpp are written with "\n\r", yet a log should hold neither carriage returns nor escape
// sequences.
TEST(CommandLine, OutputToAFileIsAPlainLog) {
  TempDir Dir;
  const RunResult Result = RunKorband({}, In(Dir.Root));
  EXPECT_EQ(Result.Output.find('\r'), std::string::npos);
  EXPECT_EQ(Result.Output.find('\x1b'), std::string::npos);
  EXPECT_EQ(Result.Output.back(), '\n');
}

struct FileCase {
  const char* Name;
  // Called by RunCase on a fresh folder, long after the table was built, so it must own whatever
  // data it uses.
  std::function<void(const TempDir&)> Make;  // writes fw.lst and its files
  int Status;
  Lines Expected;  // lines after the banner
};

// Listed by its name.
void PrintTo(const FileCase& C, std::ostream* Out) { *Out << C.Name; }

// The case names are phrases with spaces and commas, which GoogleTest does not accept in a test
// name, hence the conversion.
std::string FileCaseName(const testing::TestParamInfo<FileCase>& Info) { return CaseTestName(Info.param.Name); }

// Runs the command of Word on the case's fw.lst.
void RunCase(const std::vector<std::string>& Word, const FileCase& Case) {
  TempDir Dir;
  Case.Make(Dir);
  std::vector<std::string> Words = Word;
  // The list comes last on the command line. Its name is relative because the program runs in the
  // case's folder, and the messages show it just as given.
  Words.push_back("fw.lst");
  const RunResult Result = RunKorband(Words, In(Dir.Root));
  EXPECT_EQ(Result.Status, Case.Status) << Result.Output;
  EXPECT_EQ(AfterBanner(Result), Case.Expected);
}

Bytes OneBlock(uint32_t Adress, const Bytes& Data) { return BlockFile({{Adress, Data}}); }

// BOOT.BLK: a record at 0x800000 with a stored checksum.
void WriteBoot(const TempDir& Dir) {
  // At 0x800000 the checksum lies in bytes 14 and 15 of the block's data, low byte first. It need
  // not be the file's true sum, because DispVer shows what is stored: files that were never
  // stamped are expected with 0000h.
  Bytes Data = InfoData(0x00800000, 0x02, 0x15, "RT");
  Data[14] = 0x34;  // stored checksum 0x1234
  Data[15] = 0x12;
  Dir.Write("BOOT.BLK", OneBlock(0x00800000, Data));
}

class DispVerList : public testing::TestWithParam<FileCase> {};

TEST_P(DispVerList, ShowsRecordOfEachListedFile) { RunCase({"DispVer"}, GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Lists, DispVerList,
    testing::Values(
        FileCase{"record shifted at 0x800000, address at least 6 digits, DOS list",
                 [](const TempDir& Dir) {
                   // The three files cover the address column: 0x00010000 is padded to 010000h,
                   // and 0x12345678 keeps all its eight digits.
                   WriteBoot(Dir);
                   Dir.Write("APP.BLK", OneBlock(0x00010000, InfoData(0x00010000, 0x01, 0x07, "application")));
                   Dir.Write("HIGH.BLK", OneBlock(0x12345678, InfoData(0x12345678, 0xA0, 0x0B, "")));
                   // NOFILE.BLK does not exist. If the line after the Ctrl-Z were read, the run
                   // would end with 254 instead of 0.
                   Dir.WriteText("fw.lst", "BOOT.BLK\r\n\r\nAPP.BLK\r\nHIGH.BLK\r\n\x1aNOFILE.BLK\r\n");
                 },
                 0,
                 Concat(VerHead, {"    BOOT.BLK 02.15 1234h 800000h RT", "     APP.BLK 01.07 0000h 010000h application",
                                  "    HIGH.BLK A0.0B 0000h 12345678h", ""})},
        FileCase{"empty list", [](const TempDir& Dir) { Dir.WriteText("fw.lst", "\n\n"); }, 0, Concat(VerHead, {""})},
        FileCase{"paths keep their name and extension columns",
                 [](const TempDir& Dir) {
                   WriteBoot(Dir);
                   std::filesystem::create_directory(Dir.Path("sub"));
                   // The columns hold eight characters of the name and the dot with three of the
                   // extension, so this file is shown as PROGRAMM.BLK.
                   Dir.Write("sub/PROGRAMMED.BLKX", Dir.Read("BOOT.BLK"));
                   // A file without an extension leaves that column blank, so the version stays
                   // aligned with the other rows.
                   const std::string DosPath = WriteDosPathFile(Dir, "IMG", "noext", Dir.Read("BOOT.BLK"));
                   Dir.WriteText("fw.lst", "sub/PROGRAMMED.BLKX\n" + DosPath + "\n");
                 },
                 0,
                 Concat(VerHead, {"PROGRAMM.BLK 02.15 1234h 800000h RT", "   noext     02.15 1234h 800000h RT", ""})},
        FileCase{"first block too short for its record",
                 [](const TempDir& Dir) {
                   // One byte short of the checksum's high byte, which is byte 15 of the data.
                   Dir.Write("SHORT.BLK", OneBlock(0x00800000, Bytes(15, 0x11)));  // the record needs 16 bytes there
                   Dir.WriteText("fw.lst", "SHORT.BLK\n");
                 },
                 254, Concat(VerHead, {"   SHORT.BLK", "    No Info Record : SHORT.BLK"})},
        FileCase{
            "text without end is cut at the block's data",
            [](const TempDir& Dir) {
              // A text of 40 characters is shown whole; the column has no width to cut it to.
              Dir.Write("LONG.BLK", OneBlock(0x1000, InfoData(0x1000, 1, 1, std::string(40, 'L'))));
              Bytes Short = InfoData(0x1000, 2, 2, "shrt");
              // The reader has to stop at the block's size, as no 0 byte will stop it.
              Short.pop_back();  // no 0 byte: the data ends inside the text
              Dir.Write("SHORT.BLK", OneBlock(0x1000, Short));
              // Sent as it is, this sequence would clear a terminal's screen; the row shows the
              // escape character as a dot.
              Bytes Control = InfoData(0x2000, 3, 3, "a\x1b[2Jb");
              Dir.Write("CTRL.BLK", OneBlock(0x2000, Control));
              Dir.WriteText("fw.lst", "LONG.BLK\nSHORT.BLK\nCTRL.BLK\n");
            },
            0,
            Concat(VerHead, {"    LONG.BLK 01.01 0000h 001000h " + std::string(40, 'L'),
                             "   SHORT.BLK 02.02 0000h 001000h shrt", "    CTRL.BLK 03.03 0000h 002000h a.[2Jb", ""})}),
    FileCaseName);

// Faults met by every file tool alike. The tools that print a row per file
// have printed the file's name columns when a read fails. A list fault comes
// before the heading.
// Writes the file and a list naming it alone.
std::function<void(const TempDir&)> Listing(const std::string& Name, const Bytes& Content) {
  // Captures copies: Name and Content are references to the caller's objects, which may be gone
  // when the case runs.
  return [=](const TempDir& Dir) {
    Dir.Write(Name, Content);
    Dir.WriteText("fw.lst", Name + "\n");
  };
}

// Head is what the tool has printed before it opens a block file. With bNameColumns the file's
// name stands before a read error; otherwise that line is blank. List faults take no Head at all,
// because the list is read and checked before the heading is printed.
std::vector<FileCase> FileFaults(const Lines& Head, bool bNameColumns) {
  const Lines Unreadable = {bNameColumns ? "     CUT.BLK" : "", "    Can't Read BLK-File", ""};
  // ToolFaults picks "list is a folder" by its index 1, so it has to stay second. New cases belong
  // further down.
  std::vector<FileCase> Cases = {
      {"missing list", [](const TempDir&) {}, 254, {"", "    No File : fw.lst"}},
      {"list is a folder",
       [](const TempDir& Dir) { std::filesystem::create_directory(Dir.Path("fw.lst")); },
       254,
       {"", "    No File : fw.lst"}},
      {"missing block file", [](const TempDir& Dir) { Dir.WriteText("fw.lst", "MISSING.BLK\n"); }, 254,
       Concat(Head, {"", "    Can't open File : MISSING.BLK"})},
      {"file shorter than a header",
       [](const TempDir& Dir) {
         // Three bytes of a header that takes eight: four for the address and four for the size.
         Dir.Write("CUT.BLK", Bytes{0x00, 0x10, 0x00});
         Dir.WriteText("fw.lst", "CUT.BLK\n");
       },
       254, Concat(Head, Unreadable)},
      {"first block's data cut short",
       [](const TempDir& Dir) {
         Bytes File = OneBlock(0x1000, InfoData(0x1000, 1, 0, "cut", 100));
         // The header still promises 100 data bytes and only 99 follow.
         File.resize(File.size() - 1);
         Dir.Write("CUT.BLK", File);
         Dir.WriteText("fw.lst", "CUT.BLK\n");
       },
       254, Concat(Head, Unreadable)},
      {"a block running past the top of memory",
       Listing("CUT.BLK", BlockFile({{0xFFFFFF00, InfoData(0xFFFFFF00, 1, 0, "top", 0x101)}})), 254,
       Concat(Head, Unreadable)},
      {"block file is a folder",
       [](const TempDir& Dir) {
         std::filesystem::create_directory(Dir.Path("DIR.BLK"));
         Dir.WriteText("fw.lst", "DIR.BLK\n");
       },
       254, Concat(Head, {"", "    Can't open File : DIR.BLK"})},
      // Opened as the name cut at the 0 byte, the line would name another file.
      {"0 byte in a list line",
       [](const TempDir& Dir) {
         // Listing writes a list of its own, which the next line replaces. It is called for A.BLK,
         // which must exist and be sound: a line cut at the 0 byte would then open it without any
         // error.
         Listing("A.BLK", Firmware(0x1000, 1, 64, "a"))(Dir);
         // The length 16 is given because the literal holds a 0 byte, at which a plain C string
         // would end. The first line is a good one, and still nothing is shown for it: a bad line
         // anywhere refuses the whole list.
         Dir.WriteText("fw.lst", std::string("A.BLK\r\nA.BLK\0x\r\n", 16));
       },
       254,
       {"", "    NUL Byte in List Line 2 : A.BLK.x"}},
  };
  if (!KorbandUnderWine()) {
    // Inputs that never end, or never begin: refused unread.
    Cases.push_back({"block file is a FIFO",
                     [](const TempDir& Dir) {
                       // Opening a FIFO for reading normally waits for a writer, and none ever
                       // comes here. A tool that opened it like a plain file would hang.
                       mkfifo(Dir.Path("FIFO.BLK").c_str(), 0600);
                       Dir.WriteText("fw.lst", "FIFO.BLK\n");
                     },
                     254, Concat(Head, {"", "    Can't open File : FIFO.BLK"})});
    Cases.push_back({"block file is a device", [](const TempDir& Dir) { Dir.WriteText("fw.lst", "/dev/zero\n"); }, 254,
                     Concat(Head, {"", "    Can't open File : /dev/zero"})});
    // A list may be something other than a plain file, as APipeServesAsList shows, so the size
    // limit is what ends this read.
    Cases.push_back({"list that never ends",
                     [](const TempDir& Dir) { std::filesystem::create_symlink("/dev/zero", Dir.Path("fw.lst")); },
                     254,
                     {"", "    List File over 16 MB : fw.lst"}});
  }
  return Cases;
}

const Lines CRCHead = {"Set CheckSum", "------------", ""};

// A file fault met by a command: named by the command and the fault.
struct ToolFaultCase {
  std::string Name;
  Lines Command;
  FileCase Fault;
};

// Listed by its name.
void PrintTo(const ToolFaultCase& C, std::ostream* Out) { *Out << C.Name; }

// Pairs each fault with the commands that must report it alike. Download gets only the folder
// case, on a port that does not exist: the expected report is about the list, so the list must be
// read before the port is opened.
std::vector<ToolFaultCase> ToolFaults() {
  std::vector<ToolFaultCase> All;
  const auto Add = [&All](const std::string& Tool, const Lines& Command, const std::vector<FileCase>& Faults) {
    for (const FileCase& Fault : Faults) {
      // The command goes into the name because the same faults return for each tool, and test
      // names in a suite must differ.
      All.push_back({std::string(Tool).append(" ").append(Fault.Name), Command, Fault});
    }
  };
  Add("DispVer", {"DispVer"}, FileFaults(VerHead, true));
  Add("SetCRC", {"SetCRC"}, FileFaults(CRCHead, true));
  // Faults are expected without the column line, since DispReg reads all its files before it
  // prints the first region.
  Add("DispReg", {"DispReg"}, FileFaults(Lines(RegHead.begin(), RegHead.end() - 1), false));
  // Taken as an empty list, a folder would have the device erased.
  Add("Download", {KorbandUnderWine() ? "\\\\.\\COM99" : "/dev/no-such-port"}, {FileFaults({}, false)[1]});
  return All;
}

class FileToolFault : public testing::TestWithParam<ToolFaultCase> {};

TEST_P(FileToolFault, EndsWith254) { RunCase(GetParam().Command, GetParam().Fault); }

INSTANTIATE_TEST_SUITE_P(Faults, FileToolFault, testing::ValuesIn(ToolFaults()),
                         [](const testing::TestParamInfo<ToolFaultCase>& Info) {
                           return CaseTestName(Info.param.Name);
                         });

// A block's size over 1024 in its header.
struct BlockSizeCase {
  const char* Name;
  uint32_t Size;
};

// Listed by its name.
void PrintTo(const BlockSizeCase& C, std::ostream* Out) { *Out << C.Name; }

class DispVerBlockSize : public testing::TestWithParam<BlockSizeCase> {};

// Only the header is changed; 1024 data bytes still follow.
TEST_P(DispVerBlockSize, Over1024IsRefused) {
  const uint32_t Size = GetParam().Size;
  TempDir Dir;
  Bytes File = OneBlock(0x1000, Bytes(1024, 0));
  // The size is stored low byte first from byte 4 on. For 65536 bytes 4 and 5 are 0 and byte 6 is
  // 1, so a check of 16 bits would take the block for an empty one.
  File[4] = static_cast<uint8_t>(Size);
  File[5] = static_cast<uint8_t>(Size >> 8);
  File[6] = static_cast<uint8_t>(Size >> 16);
  Dir.Write("BIG.BLK", File);
  Dir.WriteText("fw.lst", "BIG.BLK\n");
  const RunResult Result = RunKorband({"DispVer", "fw.lst"}, In(Dir.Root));
  EXPECT_EQ(Result.Status, 254);
  // The file is also too short for the size it claims, yet the size is what gets reported: it is
  // checked before the data is looked for.
  EXPECT_EQ(AfterBanner(Result), Concat(VerHead, {"     BIG.BLK", "    illegal Blocksize !!!"}));
}

INSTANTIATE_TEST_SUITE_P(Sizes, DispVerBlockSize,
                         testing::Values(BlockSizeCase{"Size1025", 1025u},
                                         // Its two low bytes are 0.
                                         BlockSizeCase{"Size65536", 0x00010000u}),
                         [](const testing::TestParamInfo<BlockSizeCase>& Info) { return Info.param.Name; });

TEST(SetCRC, StampsEachFileThenShowsTheTable) {
  TempDir Dir;
  // The blocks follow one another without a gap: 0x800000 + 300 is 0x80012C, and 1024 more is
  // 0x80052C.
  Bytes Boot = BlockFile({{0x00800000, InfoData(0x00800000, 2, 1, "boot", 300, 0xFF)},
                          {0x0080012C, Pattern(1024)},
                          {0x0080052C, Pattern(1000, 9)}});
  // File bytes 18 and 19 are bytes 10 and 11 of the data, after the header of 8.
  Boot[18] = 0xAB;  // outside the shifted record: must stay
  Boot[19] = 0xCD;
  // Byte 14 of the data, the low byte of the stored checksum.
  Boot[22] = 0x99;  // an old checksum: must not enter the sum
  Bytes App = BlockFile({{0x00020000, InfoData(0x20000, 1, 0, "app")}});
  Dir.Write("BOOT.BLK", Boot);
  Dir.Write("APP.BLK", App);
  Dir.WriteText("fw.lst", "BOOT.BLK\nAPP.BLK\n");
  // Copied after the edits above, so the comparison also shows that bytes 18 and 19 survive the
  // stamping.
  Bytes WantBoot = Boot, WantApp = App;
  Stamp(WantBoot);
  Stamp(WantApp);
  char Row[128];
  // Returns a copy, because the calls in one expected list share Row and each overwrites it.
  auto Hex = [&](const char* Format, unsigned Value) {
    std::snprintf(Row, sizeof Row, Format, Value);
    return std::string(Row);
  };
  // Valid for both runs: the stored bytes count as zero, so a file has the same checksum before
  // and after it is stamped.
  const unsigned BootCRC = ExpectedCRC(Boot), AppCRC = ExpectedCRC(App);

  // A second run finds the same values and writes nothing: the files keep
  // their modification time.
  const timespec Old[2] = {{1000000000, 0}, {1000000000, 0}};
  for (int Run = 0; Run < 2; ++Run) {
    const RunResult Result = RunKorband({"SetCRC", "fw.lst"}, In(Dir.Root));
    EXPECT_EQ(Result.Status, 0) << Result.Output;
    EXPECT_EQ(Dir.Read("BOOT.BLK"), WantBoot);
    EXPECT_EQ(Dir.Read("APP.BLK"), WantApp);
    for (const char* Name : {"BOOT.BLK", "APP.BLK"}) {
      struct stat Info {};
      stat(Dir.Path(Name).c_str(), &Info);
      // In run 0 the files were written just now, so their time differs from Old. In run 1 it must
      // still be the Old that was set after the first run.
      EXPECT_EQ(Info.st_mtim.tv_sec == Old[1].tv_sec, Run == 1) << Name << " in run " << Run;
      // Sets the time far back, so that a write in the second run shows at once, without waiting
      // for the clock to move on.
      utimensat(AT_FDCWD, Dir.Path(Name).c_str(), Old, 0);
    }
    EXPECT_EQ(AfterBanner(Result),
              Concat(CRCHead, Concat({Hex("    BOOT.BLK -> set CheckSum to : 0x%04X", BootCRC),
                                      Hex("     APP.BLK -> set CheckSum to : 0x%04X", AppCRC)},
                                     Concat(VerHead, {Hex("    BOOT.BLK 02.01 %04Xh 800000h boot", BootCRC),
                                                      Hex("     APP.BLK 01.00 %04Xh 020000h app", AppCRC), ""}))));
  }
}

// A second file that SetCRC refuses: neither file is changed.
struct RefusedFileCase {
  const char* Name;
  Bytes Second;
  int Status;
  // What follows the line for FIRST.BLK, starting with the second file's name columns.
  Lines Tail;
};

// Listed by its name.
void PrintTo(const RefusedFileCase& C, std::ostream* Out) { *Out << C.Name; }

// Two blocks of 256 bytes that form one region from 0x1000 up to 0x1200. Its checksum is already
// right, so the expected report names the value the file holds.
const Bytes FirstFile = Firmware(0x1000, 2, 256, "first");

// The file without its last Count bytes.
Bytes CutShort(Bytes File, size_t Count) {
  // Count must not exceed the file's size: the subtraction is unsigned and would wrap to a huge
  // size.
  File.resize(File.size() - Count);
  return File;
}

std::vector<RefusedFileCase> RefusedFiles() {
  Bytes NoRoom = OneBlock(0x00800000, Bytes(15, 0x11));  // record needs 16 bytes at 0x800000
  // Starts at 0x1100, inside the first file's region. The message gives the end of the region
  // already there, 0x1200, and the start of the new one.
  Bytes Overlap = Firmware(0x1100, 1, 64, "second");
  // Changed after the file was built, so content and stored checksum need no longer agree. A stamp
  // made before the overlap was noticed could then show as a difference.
  Overlap[18] = 0x77;
  // In the last three cases the first block and its record are sound and only a later block is
  // bad. The file must therefore be gone through to its end before anything is written to it.
  return {
      {"overlaps the first file",
       Overlap,
       253,
       {"  SECOND.BLK", "Overlap :", "  FIRST at 00001200", "with", "  SECOND at 00001100"}},
      {"no room for the record", NoRoom, 254, {"  SECOND.BLK", "    No Info Record : SECOND.BLK"}},
      {"a later block cut short",
       CutShort(BlockFile({{0x4000, InfoData(0x4000, 1, 1, "x")}, {0x5000, Bytes(8, 1)}}), 3),
       254,
       {"  SECOND.BLK", "    Can't Read BLK-File", ""}},
      {"a later block over 1024",
       BlockFile({{0x4000, InfoData(0x4000, 1, 1, "x")}, {0x5000, Bytes(2048, 1)}}),
       254,
       {"  SECOND.BLK", "    illegal Blocksize !!!"}},
      {"a later block running past the top of memory",
       BlockFile({{0x4000, InfoData(0x4000, 1, 1, "x")}, {0xFFFFFFF0, Bytes(32, 1)}}),
       254,
       {"  SECOND.BLK", "    Can't Read BLK-File", ""}},
  };
}

class SetCRCRefused : public testing::TestWithParam<RefusedFileCase> {};

TEST_P(SetCRCRefused, FilesAreLeftExactlyAsTheyWere) {
  const RefusedFileCase& C = GetParam();
  TempDir Dir;
  Dir.Write("FIRST.BLK", FirstFile);
  Dir.Write("SECOND.BLK", C.Second);
  Dir.WriteText("fw.lst", "FIRST.BLK\nSECOND.BLK\n");
  const RunResult Result = RunKorband({"SetCRC", "fw.lst"}, In(Dir.Root));
  EXPECT_EQ(Result.Status, C.Status);
  // Compared byte for byte, since a partly written stamp would leave the size as it was.
  EXPECT_EQ(Dir.Read("SECOND.BLK"), C.Second);
  EXPECT_EQ(Dir.Read("FIRST.BLK"), FirstFile);  // already stamped: unchanged
  Lines Want = Concat(CRCHead, {"   FIRST.BLK -> set CheckSum to : 0x" + [&] {
                        char Hex[8];
                        std::snprintf(Hex, sizeof Hex, "%04X", ExpectedCRC(FirstFile));
                        return std::string(Hex);
                      }()});
  EXPECT_EQ(AfterBanner(Result), Concat(Want, C.Tail));
}

INSTANTIATE_TEST_SUITE_P(Files, SetCRCRefused, testing::ValuesIn(RefusedFiles()),
                         [](const testing::TestParamInfo<RefusedFileCase>& Info) {
                           return CaseTestName(Info.param.Name);
                         });

TEST(SetCRC, ReadOnlyFileCannotBeStamped) {
  // A privileged user may write to a file in spite of its mode, so the refusal can only be seen in
  // an ordinary user's run.
  if (!UnprivilegedRunsPossible()) {
    GTEST_SKIP() << "needs a run as an ordinary user";
  }
  TempDir Dir;
  Dir.Write("RO.BLK", Firmware(0x1000, 1, 64, "ro"));
  chmod(Dir.Path("RO.BLK").c_str(), 0444);
  Dir.WriteText("fw.lst", "RO.BLK\n");
  RunOptions Options = In(Dir.Root);
  Options.bUnprivileged = true;
  const RunResult Result = RunKorband({"SetCRC", "fw.lst"}, Options);
  EXPECT_EQ(Result.Status, 254);
  // The name columns are missing because opening fails before the row is begun. Firmware makes a
  // file that is already stamped, so write access is needed even where no byte would change.
  EXPECT_EQ(AfterBanner(Result), Concat(CRCHead, {"", "    Can't open File : RO.BLK"}));
}

// Writes the files of the set and the list.
std::function<void(const TempDir&)> Files(std::vector<std::pair<std::string, std::vector<TestBlock>>> Set,
                                          std::string List) {
  return [=](const TempDir& Dir) {
    // The blocks carry no info record. DispReg looks only at addresses and sizes, so even a lone
    // empty block will do.
    for (const auto& [Name, Blocks] : Set) {
      Dir.Write(Name, BlockFile(Blocks));
    }
    Dir.WriteText("fw.lst", List);
  };
}

// A region is shown with its last address: 0x1000 plus two blocks of 0x400 ends at 0x17FF, and an
// empty block at 0x5000 ends at 0x4FFF, below its start. An overlap message instead gives the end
// as one past the last byte, then the start of the region it runs into. The cases also fix that
// the list's order counts: a file may touch the end of the last region, but not be put between two
// regions where it touches the lower one.
std::vector<FileCase> RegionCases() {
  const Bytes K(0x400, 0xAA), H(0x100, 0xBB);
  return {
      {"contiguous blocks merge", Files({{"A.BLK", {{0x1000, K}, {0x1400, K}}}}, "A.BLK\n"), 0,
       Concat(RegHead, {"00001000 000017FF A"})},
      {"touching files at the end are accepted",
       Files({{"A.BLK", {{0x1000, K}}}, {"B.BLK", {{0x1400, K}}}}, "A.BLK\nB.BLK\n"), 0,
       Concat(RegHead, {"00001000 000013FF A", "00001400 000017FF B"})},
      {"interleaved files alternate",
       Files({{"A.BLK", {{0x1000, H}, {0x3000, H}}}, {"B.BLK", {{0x2000, H}, {0x4000, H}}}}, "A.BLK\nB.BLK\n"), 0,
       Concat(RegHead, {"00001000 000010FF A", "00002000 000020FF B", "00003000 000030FF A", "00004000 000040FF B"})},
      {"empty block", Files({{"Z.BLK", {{0x5000, {}}}}}, "Z.BLK\n"), 0, Concat(RegHead, {"00005000 00004FFF Z"})},
      {"inserted between, touching the region below",
       Files({{"A.BLK", {{0x1000, H}, {0x3000, H}}}, {"B.BLK", {{0x1100, H}}}}, "A.BLK\nB.BLK\n"),
       253,
       {"Display Regions", "---------------", "", "", "Overlap :", "  A at 00001100", "with", "  B at 00001100"}},
      {"in front, reaching past the first",
       Files({{"A.BLK", {{0x2000, H}, {0x1000, Bytes(0x1001, 1)}}}}, "A.BLK\n"),
       253,
       {"Display Regions", "---------------", "", "", "Overlap :", "  A at 00002001", "with", "  A at 00002000"}},
      {"a file listed twice collides with itself at its first address",
       Files({{"A.BLK", {{0x1000, H}}}}, "A.BLK\nA.BLK\n"),
       253,
       {"Display Regions", "---------------", "", "", "Overlap :", "  A at 00001100", "with", "  A at 00001000"}},
      {"merge key is the cut name with letter case",
       Files({{"BOOT.BLK", {{0x1000, H}}}, {"BOOT.BIN", {{0x1100, H}}}, {"boot.BLK", {{0x1200, H}}}},
             "BOOT.BLK\nBOOT.BIN\nboot.BLK\n"),
       0, Concat(RegHead, {"00001000 000011FF BOOT", "00001200 000012FF boot"})},
      // Region ends at the top of memory are 2^32, not 0.
      {"files overlapping at the top of memory",
       Files({{"A.BLK", {{0xFFFFFC00, K}}}, {"B.BLK", {{0xFFFFFE00, Bytes(0x20, 1)}}}}, "A.BLK\nB.BLK\n"),
       253,
       {"Display Regions", "---------------", "", "", "Overlap :", "  A at 100000000", "with", "  B at FFFFFE00"}},
      {"a region up to the last address", Files({{"A.BLK", {{0xFFFFFC00, K}}}}, "A.BLK\n"), 0,
       Concat(RegHead, {"FFFFFC00 FFFFFFFF A"})},
      {"data running past the end of the file",
       [H](const TempDir& Dir) {
         // Uses the lambda's own copy of H, because RegionCases has returned by the time this
         // runs.
         Bytes File = BlockFile({{0x1000, H}, {0x2000, H}});
         // The last block says 0x100 bytes and has 0xFF. The good first block is not shown either,
         // as no region is printed until all are known.
         File.pop_back();
         Dir.Write("A.BLK", File);
         Dir.WriteText("fw.lst", "A.BLK\n");
       },
       254,
       {"Display Regions", "---------------", "", "", "    Can't Read BLK-File", ""}},
  };
}

class DispRegList : public testing::TestWithParam<FileCase> {};

TEST_P(DispRegList, PrintsMergedRegionsOrTheOverlap) { RunCase({"DispReg"}, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Lists, DispRegList, testing::ValuesIn(RegionCases()), FileCaseName);

// ONE, TWO and THREE each 0x400 bytes, one after the other in memory.
struct TouchingCase {
  const char* Name;
  std::string List;
  int Status;
  // Three lines suffice to tell a table of three regions from an overlap message.
  Lines Tail;  // the last lines shown
};

// Listed by its name.
void PrintTo(const TouchingCase& C, std::ostream* Out) { *Out << C.Name; }

class DispRegTouchingFiles : public testing::TestWithParam<TouchingCase> {};

// No two files share a byte. In address order each one touches the end of the last region, which
// is accepted. With THREE listed before TWO, TWO has to go between, and its start 0x1400 equals
// the end of ONE, so the run ends with 253.
TEST_P(DispRegTouchingFiles, ListOrderDecides) {
  const TouchingCase& C = GetParam();
  const Bytes K(0x400, 0);
  TempDir Dir;
  Dir.Write("ONE", BlockFile({{0x1000, K}}));
  Dir.Write("TWO", BlockFile({{0x1400, K}}));
  Dir.Write("THREE", BlockFile({{0x1800, K}}));
  Dir.WriteText("fw.lst", C.List);
  const RunResult Result = RunKorband({"DispReg", "fw.lst"}, In(Dir.Root));
  EXPECT_EQ(Result.Status, C.Status);
  const Lines Got = AfterBanner(Result);
  // Stops the test here if there are fewer lines, as the iterator below would otherwise point
  // before the beginning.
  ASSERT_GE(Got.size(), 3u);
  EXPECT_EQ(Lines(Got.end() - 3, Got.end()), C.Tail);
}

INSTANTIATE_TEST_SUITE_P(Lists, DispRegTouchingFiles,
                         testing::Values(TouchingCase{"InAddressOrder",
                                                      "ONE\nTWO\nTHREE\n",
                                                      0,
                                                      {"00001000 000013FF ONE", "00001400 000017FF TWO",
                                                       "00001800 00001BFF THREE"}},
                                         TouchingCase{"ThirdBeforeSecond",
                                                      "ONE\nTHREE\nTWO\n",
                                                      253,
                                                      {"  ONE at 00001400", "with", "  TWO at 00001400"}}),
                         [](const testing::TestParamInfo<TouchingCase>& Info) { return Info.param.Name; });

// The counterpart of ReadOnlyFileCannotBeStamped: viewing must ask for read access only.
TEST(DispReg, ReadOnlyFilesCanBeViewed) {
  if (!UnprivilegedRunsPossible()) {
    GTEST_SKIP() << "needs a run as an ordinary user";
  }
  TempDir Dir;
  Dir.Write("RO.BLK", BlockFile({{0x1000, Bytes(16, 0)}}));
  chmod(Dir.Path("RO.BLK").c_str(), 0444);
  Dir.WriteText("fw.lst", "RO.BLK\n");
  RunOptions Options = In(Dir.Root);
  Options.bUnprivileged = true;
  const RunResult Result = RunKorband({"DispReg", "fw.lst"}, Options);
  EXPECT_EQ(Result.Status, 0) << Result.Output;
  EXPECT_EQ(AfterBanner(Result), Concat(RegHead, {"00001000 0000100F RO"}));
}

}  // namespace

namespace {

// A name from a list must not steer the terminal: its control characters
// are shown as ".", as the record's text is. Regions keep the name as it is
// for merging.
TEST(FileTools, NamesAreShownWithoutControlCharacters) {
  if (KorbandUnderWine()) {
    GTEST_SKIP() << "Windows file names hold no control characters";
  }
  const Bytes H(0x100, 0xBB);
  RunCase({"DispVer"},
          {"row and missing file",
           [](const TempDir& Dir) {
             // The escape character is shown as one dot and the rest of the sequence stays as
             // plain text.
             Dir.Write("A\x1b[2J.BLK", OneBlock(0x1000, InfoData(0x1000, 1, 0, "a")));
             // The second name is missing on purpose, so that the error message is tested along
             // with the table row.
             Dir.WriteText("fw.lst", "A\x1b[2J.BLK\nX\a.BLK\n");
           },
           254, Concat(VerHead, {"   A.[2J.BLK 01.00 0000h 001000h a", "", "    Can't open File : X..BLK"})});
  RunCase({"DispReg"}, {"regions of names that differ in a control character",
                        [&](const TempDir& Dir) {
                          // Both names are shown as "B.", and the files touch at 0x1100. If
                          // regions were merged by the shown name, a single line up to 0x11FF
                          // would come out instead of two.
                          Dir.Write("B\x01.BLK", BlockFile({{0x1000, H}}));
                          Dir.Write("B\x02.BLK", BlockFile({{0x1100, H}}));
                          Dir.WriteText("fw.lst", "B\x01.BLK\nB\x02.BLK\n");
                        },
                        0, Concat(RegHead, {"00001000 000010FF B.", "00001100 000011FF B."})});
}

// The list is read once, so a pipe serves as well as a file.
TEST(ListFile, APipeServesAsList) {
  if (KorbandUnderWine()) {
    GTEST_SKIP() << "a shell pipe runs the Linux program";
  }
  TempDir Dir;
  // Goes to disk unstamped. Stamp then turns this copy into the content expected after the run.
  Bytes File = OneBlock(0x1000, InfoData(0x1000, 1, 0, "fw"));
  Dir.Write("FW.BLK", File);
  Dir.WriteText("fw.lst", "FW.BLK\n");
  Stamp(File);
  char CRC[8];
  std::snprintf(CRC, sizeof CRC, "%04X", ExpectedCRC(File));
  // The shell passes the argument after the script as $0, which here is the program. SetCRC needs
  // the entries twice, for stamping and for the table, and a pipe can't be read again, so the
  // table's row shows that they were kept from the first read.
  const RunResult Result =
      RunProgram("/bin/sh", {"-c", "cat fw.lst | exec \"$0\" SetCRC /dev/stdin", KORBAND_EXE}, In(Dir.Root));
  EXPECT_EQ(Result.Status, 0) << Result.Output;
  EXPECT_EQ(AfterBanner(Result),
            Concat(CRCHead, Concat({"      FW.BLK -> set CheckSum to : 0x" + std::string(CRC)},
                                   Concat(VerHead, {"      FW.BLK 01.00 " + std::string(CRC) + "h 001000h fw", ""}))));
  EXPECT_EQ(Dir.Read("FW.BLK"), File);
}

}  // namespace
