// SPDX-License-Identifier: MIT
// kavblk's command line: what it refuses (with its message and status, and
// no output file), how it cuts an image into blocks, the information record
// it writes, and its usage.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <set>

#include "kavblk_testing.h"

namespace {

using Words = std::vector<std::string>;
using Files = std::vector<std::pair<std::string, Bytes>>;

// Goes by the string's length, so zero bytes inside it are kept; the 6-byte texts of RecordCases
// rely on that.
Bytes Text(const std::string& Content) { return Bytes(Content.begin(), Content.end()); }

// An Intel HEX record with its checksum.
std::string IHex(uint16_t Adress, uint8_t Type, const Bytes& Data) {
  // The count is one byte, so Data may hold 255 bytes at most. The address goes high byte first,
  // as ReadIHex takes it.
  Bytes Record = {static_cast<uint8_t>(Data.size()), static_cast<uint8_t>(Adress >> 8), static_cast<uint8_t>(Adress),
                  Type};
  Record.insert(Record.end(), Data.begin(), Data.end());
  uint8_t Sum = 0;
  std::string Line = ":";
  for (const uint8_t Byte : Record) {
    Sum = static_cast<uint8_t>(Sum + Byte);
    char Two[3];
    std::snprintf(Two, sizeof Two, "%02X", Byte);
    Line += Two;
  }
  char Check[4];
  // The cast brings 0x100 back to 0 when Sum is 0. For IHex(0, 1, {}) the sum is 1 and the line
  // becomes ":00000001FF". Check holds two digits, the newline and the terminator.
  std::snprintf(Check, sizeof Check, "%02X\n", static_cast<uint8_t>(0x100 - Sum));
  return Line + Check;
}

// Overwrites four bytes in place and does not grow File: At + 3 must lie inside it.
void PutLE(Bytes& File, size_t At, uint32_t Value) {
  for (int i = 0; i < 4; ++i) {
    File[At + i] = static_cast<uint8_t>(Value >> (8 * i));
  }
}

// A 32-bit little-endian ELF file of one loadable segment: Data at 0x1000.
Bytes SmallElf(const Bytes& Data) {
  // The file header takes bytes 0 to 51, the one program header 52 to 83, and Data starts at 84.
  // The patches in RefusedCases count on these positions.
  Bytes File(52 + 32 + Data.size(), 0);
  const uint8_t Ident[] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  std::copy(std::begin(Ident), std::end(Ident), File.begin());
  // This field and the three single bytes set below are two bytes wide. In little-endian order the
  // low byte comes first, and the high byte is already zero.
  File[16] = 2;         // executable
  PutLE(File, 20, 1);   // version
  PutLE(File, 28, 52);  // program headers at 52
  File[40] = 52;        // header size
  File[42] = 32;        // program header size
  File[44] = 1;         // one of them
  // In order: type (1, loadable), file offset, virtual address, physical address, size in the
  // file, size in memory, flags (read and execute) and alignment. ReadElf takes the type, the
  // offset, the physical address and the file size.
  const uint32_t Phdr[8] = {
      1, 84, 0x1000, 0x1000, static_cast<uint32_t>(Data.size()), static_cast<uint32_t>(Data.size()), 5, 1};
  for (int i = 0; i < 8; ++i) {
    PutLE(File, 52 + 4 * i, Phdr[i]);
  }
  std::copy(Data.begin(), Data.end(), File.begin() + 84);
  return File;
}

// File is taken by value, so several cases can each patch the same ELF file without changing it
// for the others.
Bytes Patched(Bytes File, size_t At, uint32_t Value) {
  PutLE(File, At, Value);
  return File;
}

// The data most cases share: 32 bytes at 0x1000, with the text "firmware" beginning at 0x100C. The
// overlap cases name single letters of it, such as 0x66 ('f') at 0x100C and 0x77 ('w') at 0x1010.
const Bytes Record = InfoData(0x1000, 1, 0, "firmware", 32);
const std::string GoodHex = IHex(0x1000, 0, Record) + IHex(0, 1, {});

// One command line that must fail. Message need only be the beginning of the output, so a case may
// leave off the tail of a long one.
struct RefusedCase {
  const char* Name;
  Files Inputs;
  Words Args;  // before -o out.blk
  std::string Message;
  // 1 is the status for input or output that is refused; mistakes in the command line itself give
  // 2, as UsageCases shows.
  int Status = 1;
  bool bAfterLargeHex = false;  // the first input follows LargeHex()
};

// Larger than the pieces the text is read in: the line count goes on
// across them, and a line may be longer than one. 60000 records, made
// only for the cases that need them.
std::string LargeHex() {
  std::string Large;
  for (uint32_t i = 0; i < 60000; ++i) {
    Large += IHex(static_cast<uint16_t>(i * 16), 0, i == 0 ? Bytes(Record.begin(), Record.begin() + 16) : Pattern(16));
  }
  return Large;
}

// Names of the directory's direct entries, without their contents. Comparing two such sets shows a
// file left behind as well as one removed.
std::set<std::string> Entries(const TempDir& Dir) {
  std::set<std::string> Names;
  for (const auto& Entry : std::filesystem::directory_iterator(Dir.Root)) {
    Names.insert(Entry.path().filename().string());
  }
  return Names;
}

// Listed by its name.
void PrintTo(const RefusedCase& C, std::ostream* Out) { *Out << C.Name; }

std::vector<RefusedCase> RefusedCases() {
  // A file of 116 bytes. The cases patch its table offset at 28, and in the program header the
  // type at 52, the file offset at 56 and the physical address at 64. Type 4 is not loadable, so
  // that file reads without error but gives no data.
  const Bytes Elf = SmallElf(Record);
  // 3145728 zeros are an even number of digits, so they decode as hex pairs. The count byte is
  // then 0, and the record ends long before its line does.
  const std::string LongLine = ":" + std::string(3 << 20, '0') + "\n";
  // One whole block of 40 data bytes, which loses its last byte on the next line, so that the
  // block promises more than the file has.
  Bytes CutShort = BlockFile({{0x1000, Pattern(40)}});
  CutShort.pop_back();
  // Some numbers behind the messages. In ":0100000041BF" the bytes before the checksum sum to
  // 0x42, so it needs 0xBE. Base 0xFFFF0000 plus 0xFFF8 leaves 8 addresses for 16 bytes. An
  // S-record's checksum is the complement of the sum: 05+10+00+41+42 is 0x98, which needs 0x67.
  // From 0x8000FC an aligned block of 256 ends at 0x800100, after 4 bytes. The wide binary spans
  // 0x20000007 - 0x1000 + 1 = 536866824 bytes.
  return {
      {"bad checksum",
       {{"in.hex", Text(":0100000041BF\n")}},
       {"in.hex"},
       "kavblk: in.hex:1: bad checksum 0xBF, the record needs 0xBE"},
      {"bad hex digit",
       {{"in.hex", Text(IHex(0x1000, 0, Record) + ":01000000G1BE\n")}},
       {"in.hex"},
       "kavblk: in.hex:2: bad hex digit 'G' in column 10"},
      {"odd length", {{"in.hex", Text(":0100000041B\n")}}, {"in.hex"}, "kavblk: in.hex:1: odd number of hex digits"},
      {"record longer than its line",
       {{"in.hex", Text(":0500000041BE\n")}},
       {"in.hex"},
       "kavblk: in.hex:1: record of 5 data bytes is longer than its line"},
      {"line longer than its record",
       {{"in.hex", Text(":0100000041BE00\n")}},
       {"in.hex"},
       "kavblk: in.hex:1: record of 1 data bytes ends before its line"},
      {"unknown record type",
       {{"in.hex", Text(GoodHex.substr(0, GoodHex.find('\n') + 1) + ":00000006FA\n")}},
       {"in.hex"},
       "kavblk: in.hex:2: unknown record type 0x06"},
      {"extended address past 4 GiB",
       {{"in.hex", Text(IHex(0, 4, {0xFF, 0xFF}) + IHex(0xFFF8, 0, Pattern(16)) + IHex(0, 1, {}))}},
       {"in.hex"},
       "kavblk: in.hex:2: data at 0xFFFFFFF8 runs past 0xFFFFFFFF"},
      {"a fault far into a large file",
       {{"in.hex", Text(":0100000041BF\n")}},
       {"in.hex"},
       "kavblk: in.hex:60001: bad checksum 0xBF, the record needs 0xBE",
       1,
       true},
      {"a line longer than a piece",
       {{"in.hex", Text(LongLine)}},
       {"in.hex"},
       "kavblk: in.hex:60001: record of 0 data bytes ends before its line",
       1,
       true},
      {"a record after the end",
       {{"in.hex", Text(GoodHex + GoodHex)}},
       {"in.hex"},
       "kavblk: in.hex:3: a record after the end-of-file record"},
      {"S-record bad checksum",
       {{"in.s19", Text("S105100041427F\n")}},
       {"in.s19"},
       "kavblk: in.s19:1: bad checksum 0x7F, the record needs 0x67"},
      {"S5 count disagrees",
       {{"in.s19", Text("S1051000414267\nS5030002FA\n")}},
       {"in.s19"},
       "kavblk: in.s19:2: the count record gives 2 data records, but 1 precede it"},
      {"S4 does not exist",
       {{"in.s19", Text("S4030000FC\n")}},
       {"in.s19"},
       "kavblk: in.s19:1: unknown record type 'S4'"},
      {"overlap between inputs",
       {{"a.hex", Text(GoodHex)}, {"b.hex", Text(IHex(0x1010, 0, {0x41}))}},
       {"a.hex", "b.hex"},
       "kavblk: b.hex:1: 0x00001010 is 0x41 here but 0x77 at a.hex:1"},
      {"overlap within an input",
       {{"in.hex", Text(IHex(0x1000, 0, Record) + IHex(0x2000, 0, {1}) + IHex(0x100C, 0, {'F', 'X'}))}},
       {"in.hex"},
       "kavblk: in.hex:3: 0x0000100C is 0x46 here but 0x66 at in.hex:1"},
      {"truncated ELF",
       {{"x.elf", Bytes(Elf.begin(), Elf.begin() + 40)}},
       {"x.elf"},
       "kavblk: x.elf: the ELF header is cut short"},
      {"program header pointing outside the file",
       {{"x.elf", Patched(Elf, 56, 0xFFFFFF00)}},
       {"x.elf"},
       "kavblk: x.elf: program header 0: points outside the file"},
      {"program header table outside the file",
       {{"x.elf", Patched(Elf, 28, 0x1000)}},
       {"x.elf"},
       "kavblk: x.elf: the program header table lies outside the file"},
      {"segment past 4 GiB",
       {{"x.elf", Patched(Elf, 64, 0xFFFFFFF0)}},
       {"x.elf"},
       "kavblk: x.elf: program header 0: data at 0xFFFFFFF0 runs past 0xFFFFFFFF"},
      {"ELF without loadable bytes", {{"x.elf", Patched(Elf, 52, 4)}}, {"x.elf"}, "kavblk: x.elf: no data in it"},
      {"empty input", {{"in.hex", {}}}, {"in.hex"}, "kavblk: in.hex: empty"},
      {"HEX without data", {{"in.hex", Text(IHex(0, 1, {}))}}, {"in.hex"}, "kavblk: in.hex: no data in it"},
      {"a binary needs its address",
       {{"in.bin", Pattern(64)}},
       {"in.bin"},
       "kavblk: in.bin: not Intel HEX, S-records or ELF; a raw binary needs --base ADDR"},
      {"--base for no binary",
       {{"in.hex", Text(GoodHex)}},
       {"--base", "0x1000", "in.hex"},
       "kavblk: --base: no input is a raw binary"},
      {"binary past 4 GiB",
       {{"in.bin", Pattern(64)}},
       {"--base", "0xFFFFFFF0", "in.bin"},
       "kavblk: in.bin: data at 0xFFFFFFF0 runs past 0xFFFFFFFF"},
      {"first block too short",
       {{"in.hex", Text(IHex(0x1000, 0, Pattern(11)))}},
       {"in.hex"},
       "kavblk: in.hex:1: No Info Record : out.blk (its first block, at 0x00001000, has 11 data bytes; the record "
       "needs 12)"},
      {"aligned first block too short",
       {{"in.bin", Pattern(64)}},
       {"--base", "0x8000FC", "--align", "--block-size", "256", "in.bin"},
       "kavblk: in.bin: No Info Record : out.blk (its first block, at 0x008000FC, has 4 data bytes"},
      {"text too long",
       {{"in.hex", Text(GoodHex)}},
       {"--text", "a longer description", "in.hex"},
       "kavblk: --text: \"a longer description\" needs 21 bytes with its terminator; the image has room for 9"},
      {"missing input", {}, {"none.hex"}, "kavblk: none.hex: can't open: No such file or directory"},
      {"block file cut short",
       {{"in.blk", CutShort}},
       {"--to", "hex", "in.blk"},
       "kavblk: in.blk: block 1: the data is cut short by the end of the file"},
      {"block over 1024",
       {{"in.blk", BlockFile({{0x1000, Pattern(1025)}})}},
       {"--to", "srec", "in.blk"},
       "kavblk: in.blk: block 1: illegal Blocksize 1025, more than 1024"},
      {"a wide binary",
       {{"in.blk", BlockFile({{0x1000, Pattern(40)}, {0x20000000, Pattern(8)}})}},
       {"--to", "bin", "in.blk"},
       "kavblk: out.blk: the image spans 536866824 bytes, 0x00001000 to 0x20000007; a binary of more than 256 MiB is "
       "not written"},
  };
}

class KavblkRefusesInput : public testing::TestWithParam<RefusedCase> {};

// A refusal must leave the directory as it was: the old output file keeps its contents, and no new
// file, such as a half-written one, stays behind.
TEST_P(KavblkRefusesInput, LeavesNoOutput) {
  const RefusedCase& C = GetParam();
  TempDir Dir;
  // The parameter is const and shared, so the large text is put before a copy of the first input.
  Files Inputs = C.Inputs;
  if (C.bAfterLargeHex) {
    const std::string Large = LargeHex();
    Inputs.front().second.insert(Inputs.front().second.begin(), Large.begin(), Large.end());
  }
  for (const auto& [Name, Content] : Inputs) {
    Dir.Write(Name, Content);
  }
  // An output from an earlier run, so the test can tell a file left alone from one emptied,
  // replaced or deleted. It must be written before Before is taken, or it would count as a new
  // entry.
  Dir.WriteText("out.blk", "old");
  const std::set<std::string> Before = Entries(Dir);
  Words Args = C.Args;
  Args.insert(Args.end(), {"-o", "out.blk"});
  const RunResult Run = Kavblk(Dir, Args);
  EXPECT_EQ(Run.Status, C.Status) << C.Name << ":\n" << Run.Output;
  // rfind from position 0 can match only at the very start, so this is a test for a prefix. Text
  // before the message fails it, text after it does not.
  EXPECT_EQ(Run.Output.rfind(C.Message, 0), 0u) << C.Name << ": wants\n" << C.Message << "\ngot\n" << Run.Output;
  EXPECT_TRUE(Dir.Read("out.blk") == Text("old")) << C.Name;
  EXPECT_EQ(Entries(Dir), Before) << C.Name;
}

// Google Test wants names of letters, digits and underscores, each used once in a suite. The case
// names contain blanks and hyphens, so they go through CaseTestName and must still differ
// afterwards.
INSTANTIATE_TEST_SUITE_P(Cases, KavblkRefusesInput, testing::ValuesIn(RefusedCases()),
                         [](const testing::TestParamInfo<RefusedCase>& Info) { return CaseTestName(Info.param.Name); });

// A pipe has no size to ask for beforehand and can't be read again from its start, unlike the
// files of the other tests. The format must still be recognised and the whole content read.
TEST(Kavblk, ReadsAPipe) {
  TempDir Dir;
  Dir.WriteText("in.hex", GoodHex);
  const RunResult Run =
      RunProgram("/bin/sh", {"-c", std::string("cat in.hex | ") + KAVBLK_EXE + " /dev/stdin -o out.blk"}, In(Dir.Root));
  // The shell gives the status of the last program in the pipe, which is kavblk. Without success
  // there may be no output file to look into, so the test stops here.
  ASSERT_EQ(Run.Status, 0) << Run.Output;
  EXPECT_EQ(ReadBlocks(Dir.Read("out.blk")).Blocks, (std::vector<BlkBlock>{{0x1000, 32}}));
}

// Two failures at different steps: in the first no file can be made beside the output, as its
// directory does not exist; in the second the finished file can't take the place of a directory.
TEST(KavblkRefuses, AnOutputItCannotPutInPlace) {
  TempDir Dir;
  Dir.WriteText("in.hex", GoodHex);
  std::filesystem::create_directory(Dir.Path("taken"));
  RunResult Run = Kavblk(Dir, {"in.hex", "-o", "missing/out.blk"});
  EXPECT_EQ(Run.Status, 1);
  EXPECT_EQ(Run.Output.rfind("kavblk: missing/out.blk: can't write beside it: No such file or directory", 0), 0u)
      << Run.Output;
  Run = Kavblk(Dir, {"in.hex", "-o", "taken"});
  EXPECT_EQ(Run.Status, 1);
  EXPECT_EQ(Run.Output.rfind("kavblk: taken: can't put the file in place: Is a directory", 0), 0u) << Run.Output;
  // Neither run may create the directory "missing" or leave a working file beside "taken".
  EXPECT_EQ(Entries(Dir), (std::set<std::string>{"in.hex", "taken"}));
}

// One image and the blocks it must be cut into, each as its start address and number of data
// bytes, in the order of the file.
struct LayoutCase {
  const char* Name;
  Files Inputs;
  Words Args;
  std::vector<BlkBlock> Blocks;
};

// Listed by its name.
void PrintTo(const LayoutCase& C, std::ostream* Out) { *Out << C.Name; }

std::vector<LayoutCase> LayoutCases() {
  // 544 bytes from 0x10F0 up to 0x130F. Blocks of 100 give five full ones and 44 bytes. Aligned
  // blocks of 256 first take the 16 bytes up to 0x1100, then two full blocks, then the 16 bytes
  // left from 0x1300. The 4336 in one case is 0x10F0 in decimal.
  const Bytes Wide = InfoData(0x10F0, 0, 0, "", 544);
  // The second input repeats bytes 16 to 47 of this at 0x1010, where they already stand. Equal
  // values are no conflict, so the result is still one run of 64 bytes.
  const Bytes Shared = InfoData(0x1000, 0, 0, "", 64);
  // 2500 bytes are 1024 + 1024 + 452, with starts 0x400 apart. 20 bytes from 0x1000 end before
  // 0x1014: a record at 0x1015 leaves one address undefined and begins a new block, while one at
  // 0x1014 joins, even if it comes first in the file. The last case ends at 2^32, which does not
  // fit 32 bits although each address of the data does.
  return {
      {"1024 at most",
       {{"a.bin", InfoData(0x1000, 0, 0, "", 2500)}},
       {"-b", "0x1000", "a.bin"},
       {{0x1000, 1024}, {0x1400, 1024}, {0x1800, 452}}},
      {"a block size",
       {{"a.bin", Wide}},
       {"--block-size", "100", "-b", "4336", "a.bin"},
       {{0x10F0, 100}, {0x1154, 100}, {0x11B8, 100}, {0x121C, 100}, {0x1280, 100}, {0x12E4, 44}}},
      {"aligned",
       {{"a.bin", Wide}},
       {"--block-size", "256", "--align", "-b", "0x10F0", "a.bin"},
       {{0x10F0, 16}, {0x1100, 256}, {0x1200, 256}, {0x1300, 16}}},
      {"a gap begins a block",
       {{"a.hex", Text(IHex(0x1000, 0, InfoData(0x1000, 0, 0, "", 20)) + IHex(0x1015, 0, Pattern(20)))}},
       {"a.hex"},
       {{0x1000, 20}, {0x1015, 20}}},
      {"touching records join, in any order",
       {{"a.hex", Text(IHex(0x1014, 0, Pattern(20)) + IHex(0x1000, 0, InfoData(0x1000, 0, 0, "", 20)))}},
       {"a.hex"},
       {{0x1000, 40}}},
      {"equal bytes twice",
       {{"a.bin", Shared}, {"b.hex", Text(IHex(0x1010, 0, Bytes(Shared.begin() + 16, Shared.begin() + 48)))}},
       {"-b", "0x1000", "a.bin", "b.hex"},
       {{0x1000, 64}}},
      {"up to the last address",
       {{"a.bin", InfoData(0xFFFFFF00, 0, 0, "", 256)}},
       {"--block-size", "100", "--base", "0xFFFFFF00", "a.bin"},
       {{0xFFFFFF00, 100}, {0xFFFFFF64, 100}, {0xFFFFFFC8, 56}}},
  };
}

class KavblkLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(KavblkLayout, CutsTheImageIntoBlocks) {
  const LayoutCase& C = GetParam();
  TempDir Dir;
  for (const auto& [Name, Content] : C.Inputs) {
    Dir.Write(Name, Content);
  }
  Words Args = C.Args;
  Args.insert(Args.end(), {"-o", "out.blk"});
  const RunResult Run = Kavblk(Dir, Args);
  // The checks below index into the output file, so they make sense only after a successful run.
  ASSERT_EQ(Run.Status, 0) << C.Name << ":\n" << Run.Output;
  const Bytes File = Dir.Read("out.blk");
  EXPECT_EQ(ReadBlocks(File).Blocks, C.Blocks) << C.Name;
  // The checksum stands low byte first in the file. It is compared with one computed from the file
  // itself, so cutting the image differently must not leave a stale value.
  EXPECT_EQ(File[CRCPos(File)] | File[CRCPos(File) + 1] << 8, ExpectedCRC(File)) << C.Name;
}

INSTANTIATE_TEST_SUITE_P(Cases, KavblkLayout, testing::ValuesIn(LayoutCases()),
                         [](const testing::TestParamInfo<LayoutCase>& Info) { return CaseTestName(Info.param.Name); });

// One information record before and after kavblk has run over it. Adress is used both to build
// Data and as the value of -b, and the two must agree, as the record's position depends on the
// address.
struct RecordCase {
  const char* Name;
  uint32_t Adress;
  Bytes Data;
  Words Args;
  const char* Row;  // DispVer's row (without trailing blanks), its checksum as %04X
  Bytes Text;       // the 6 bytes of the text's room afterwards
};

// "abc", its terminator and two zero bytes, 6 bytes of room for a text; then
// bytes that are none.
Bytes RoomOf6(uint32_t Adress) {
  // The room ends at the first byte that is not zero after the text, here 0x5A. A text may thus
  // have 5 characters and its terminator. The zero between the later 0x5A bytes does not belong to
  // the room.
  Bytes Data = InfoData(Adress, 0x01, 0x07, "abc");
  Data.insert(Data.end(), {0, 0, 0x5A, 0x5A, 0, 0x5A});
  return Data;
}

// Listed by its name.
void PrintTo(const RecordCase& C, std::ostream* Out) { *Out << C.Name; }

std::vector<RecordCase> RecordCases() {
  // Version numbers are hex digits, so "a.B" shows as 0A.0B. "vwxyz" fills the room up to its
  // terminator; an empty text leaves six zeros and a row that ends after the address. Texts with
  // zero bytes give their length of 6, or the string would stop at the first zero.
  return {
      {"left as it is",
       0x1000,
       RoomOf6(0x1000),
       {},
       "     out.blk 01.07 %04Xh 001000h abc",
       Text(std::string("abc\0\0\0", 6))},
      {"version and text",
       0x1000,
       RoomOf6(0x1000),
       {"--fw-version", "2.15", "--text", "new"},
       "     out.blk 02.15 %04Xh 001000h new",
       Text(std::string("new\0\0\0", 6))},
      {"the whole room",
       0x1000,
       RoomOf6(0x1000),
       {"--text", "vwxyz"},
       "     out.blk 01.07 %04Xh 001000h vwxyz",
       Text(std::string("vwxyz\0", 6))},
      {"a shorter text clears the rest",
       0x1000,
       RoomOf6(0x1000),
       {"--text", ""},
       "     out.blk 01.07 %04Xh 001000h",
       Text(std::string("\0\0\0\0\0\0", 6))},
      {"4 bytes further in at 0x00800000",
       0x00800000,
       RoomOf6(0x00800000),
       {"--fw-version", "a.B", "--text", "boot"},
       "     out.blk 0A.0B %04Xh 800000h boot",
       Text(std::string("boot\0\0", 6))},
      {"4 bytes further in at 0",
       0,
       RoomOf6(0),
       {"--fw-version", "FF.0"},
       "     out.blk FF.00 %04Xh 000000h abc",
       Text(std::string("abc\0\0\0", 6))},
  };
}

class KavblkRecord : public testing::TestWithParam<RecordCase> {};

// Checks the written record twice: byte by byte in the file, and through korband's DispVer, which
// must find the same version, checksum, address and text.
TEST_P(KavblkRecord, IsWrittenAsAsked) {
  const RecordCase& C = GetParam();
  TempDir Dir;
  Dir.Write("in.bin", C.Data);
  Words Args = C.Args;
  // to_string gives the address in decimal, so 0x00800000 is passed as 8388608.
  Args.insert(Args.end(), {"-b", std::to_string(C.Adress), "in.bin", "-o", "out.blk"});
  const RunResult Run = Kavblk(Dir, Args);
  ASSERT_EQ(Run.Status, 0) << C.Name << ":\n" << Run.Output;
  const Bytes File = Dir.Read("out.blk");
  // The text follows directly on the two bytes of the checksum.
  const size_t TextAt = CRCPos(File) + 2;
  EXPECT_TRUE(Bytes(File.begin() + TextAt, File.begin() + TextAt + 6) == C.Text) << C.Name;
  // The data fits one block, which adds 8 bytes of its own. Setting the version or the text must
  // overwrite bytes and not insert any.
  EXPECT_EQ(File.size(), C.Data.size() + 8) << C.Name;
  // The last 4 bytes of the data lie right behind the room. If they are unchanged, the new text
  // did not run past its end.
  EXPECT_TRUE(Bytes(File.begin() + TextAt + 6, File.end()) == Bytes(C.Data.end() - 4, C.Data.end())) << C.Name;
  Dir.WriteText("fw.lst", "out.blk\n");
  const RunResult Shown = RunKorband({"DispVer", "fw.lst"}, In(Dir.Root));
  char Row[80];
  // Row serves as the format string, so each must hold exactly one conversion for the checksum,
  // which is known only once the file is written. A percent sign meant as text would have to be
  // doubled.
  std::snprintf(Row, sizeof Row, C.Row, ExpectedCRC(File));
  const std::vector<std::string> Lines = Shown.Lines();
  EXPECT_TRUE(std::any_of(Lines.begin(), Lines.end(),
                          [&](std::string Line) {
                            // Line is a copy and may be trimmed. For a line of blanks
                            // find_last_not_of gives npos, and adding 1 wraps to 0, so the whole
                            // line is erased.
                            Line.erase(Line.find_last_not_of(' ') + 1);
                            return Line == Row;
                          }))
      << C.Name << ":\n"
      << Shown.Output;
}

INSTANTIATE_TEST_SUITE_P(Cases, KavblkRecord, testing::ValuesIn(RecordCases()),
                         [](const testing::TestParamInfo<RecordCase>& Info) { return CaseTestName(Info.param.Name); });

// One command line, its exit status and the start of what it prints. An empty Output matches
// whatever is printed and leaves the status as the only check.
struct UsageCase {
  const char* Name;
  Words Args;
  int Status;
  std::string Output;  // how the output begins
};

// Listed by its name.
void PrintTo(const UsageCase& C, std::ostream* Out) { *Out << C.Name; }

std::vector<UsageCase> UsageCases() {
  const std::string Try = "\nTry 'kavblk --help' for more information.\n";
  // The refused numbers lie just past their limits: 1025 after 1024, and 0x100000000 after the
  // last 32-bit address. "12ab" has no 0x and so is not read as hex; it also shows a value
  // attached with '='. The last case gives options after the output file and must succeed.
  return {
      {"Help", {"--help"}, 0, "Usage: kavblk [OPTION]... INPUT... -o OUT.BLK\n"},
      {"HelpWinsOverTheOtherWords", {"in.hex", "-h", "--bogus"}, 0, "Usage: kavblk"},
      {"Version", {"--version"}, 0, "kavblk " KAVBLK_VERSION "\n"},
      {"NoInput", {}, 2, "kavblk: no input file" + Try},
      {"NoOutput", {"in.hex"}, 2, "kavblk: no output file (-o FILE)" + Try},
      {"UnknownOption", {"--bogus", "in.hex", "-o", "x"}, 2, "kavblk: unknown option '--bogus'" + Try},
      {"OptionWithoutItsValue", {"in.hex", "-o"}, 2, "kavblk: option needs a value: '-o'" + Try},
      {"BlockSizeZero",
       {"--block-size", "0", "in.hex", "-o", "x"},
       2,
       "kavblk: invalid value '0' for --block-size" + Try},
      {"BlockSizeOver1024",
       {"--block-size", "1025", "in.hex", "-o", "x"},
       2,
       "kavblk: invalid value '1025' for --block-size" + Try},
      {"BasePast4GiB",
       {"--base", "0x100000000", "in.hex", "-o", "x"},
       2,
       "kavblk: invalid value '0x100000000' for --base" + Try},
      {"BaseThatIsNoNumber", {"--base=12ab", "in.hex", "-o", "x"}, 2, "kavblk: invalid value '12ab' for --base" + Try},
      {"VersionOfThreeDigits",
       {"--fw-version", "2.150", "in.hex", "-o", "x"},
       2,
       "kavblk: invalid value '2.150' for --fw-version" + Try},
      {"VersionWithoutItsDot",
       {"--fw-version", "2", "in.hex", "-o", "x"},
       2,
       "kavblk: invalid value '2' for --fw-version" + Try},
      {"VersionThatIsNotHex",
       {"--fw-version", "g.1", "in.hex", "-o", "x"},
       2,
       "kavblk: invalid value 'g.1' for --fw-version" + Try},
      {"UnknownFormat",
       {"--format", "coff", "in.hex", "-o", "x"},
       2,
       "kavblk: invalid value 'coff' for --format" + Try},
      {"UnknownOutputFormat", {"--to", "elf", "in.blk", "-o", "x"}, 2, "kavblk: invalid value 'elf' for --to" + Try},
      {"AlignWithTo",
       {"--to", "hex", "--align", "in.blk", "-o", "x"},
       2,
       "kavblk: --align has no meaning with --to" + Try},
      {"OptionsAfterTheOutput", {"in.hex", "-o", "out.blk", "--block-size", "1024", "--fw-version", "0.1"}, 0, ""},
  };
}

class KavblkCommandLine : public testing::TestWithParam<UsageCase> {};

// Only in.hex exists in the directory. The cases that name in.blk must fail on their options,
// before any input is opened.
TEST_P(KavblkCommandLine, GivesTheStatusAndMessage) {
  const UsageCase& C = GetParam();
  TempDir Dir;
  Dir.WriteText("in.hex", GoodHex);
  const RunResult Run = Kavblk(Dir, C.Args);
  EXPECT_EQ(Run.Status, C.Status) << Run.Output;
  // substr stops at the end of a shorter output, so too little text shows up as a difference and
  // does not throw.
  EXPECT_EQ(Run.Output.substr(0, C.Output.size()), C.Output);
}

// Here the case names become test names unchanged, so a new one must have no blanks or hyphens.
INSTANTIATE_TEST_SUITE_P(Words, KavblkCommandLine, testing::ValuesIn(UsageCases()),
                         [](const testing::TestParamInfo<UsageCase>& Info) { return Info.param.Name; });

}  // namespace
