// SPDX-License-Identifier: MIT
// Block reading rules, the file checksum and the list file, in isolation.
#include "korband/blockfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>

#include "fixture.h"
#include "korband/lifecycle.h"

namespace {

// Feeds hand-built block files and list files to the reading routines and checks what comes back
// or how the run ends. The block and checksum tests mostly use a T_BLK_FILE filled in memory,
// whose path is only a label; the tests of loading and of lists write real files into a TempDir.
// ReadBlk hands out a file's blocks in sequence and leaves each in the shared Blk, so the order of
// calls on one file matters. A refusal ends the process, so it is tested in a death test's child,
// by way of ShowingReport.
T_BLK_FILE InMemory(const Bytes& Content) {
  T_BLK_FILE File;
  File.Path = "f.bin";
  File.Bytes = Content;
  return File;
}

// Failures are reported on standard output; the death test reads standard error.
template <typename T_ACT>
void ShowingReport(T_ACT Act) {
  // Runs in the child process of EXPECT_EXIT, so the test program's own output is not redirected.
  // If Act returns, the child has not exited and the death test fails.
  dup2(STDERR_FILENO, STDOUT_FILENO);
  InstallExitHooks();
  Act();
}

TEST(BlockFile, ReadBlkGivesBlocksInOrderWithTheirChecksum) {
  T_BLK_FILE File = InMemory(BlockFile({{0x00012345, {0xAA, 0xBB, 0xCC}}, {0x2000, {}}, {0x3000, Bytes(1024, 0xFF)}}));
  ReadBlk(File, &Blk);
  EXPECT_EQ(Blk.Adress, 0x00012345u);
  EXPECT_EQ(Blk.Size, 3u);
  // The sum takes in the header: 0x45 + 0x23 + 0x01 from the address and 3 from the size give
  // 0x6C, and the data adds 0x231.
  EXPECT_EQ(Blk.CRC, 0x029D);
  ReadBlk(File, &Blk);
  EXPECT_EQ(Blk.Size, 0u);
  EXPECT_EQ(Blk.CRC, 0x20);   // header bytes only
  EXPECT_EQ(Blk.Data[0], 0);  // nothing of the earlier block shows through
  ReadBlk(File, &Blk);
  EXPECT_EQ(Blk.Size, 1024u);
  // The address gives 0x30, the size 0x0400 gives 0x04 and the data 0x3FC00; of the total 0x3FC34
  // the 16-bit checksum keeps 0xFC34.
  EXPECT_EQ(Blk.CRC, static_cast<uint16_t>(0x30 + 0x04 + 1024 * 0xFF));
  EXPECT_TRUE(AtEnd(File));
}

// Memory ends at 0xFFFFFFFF: a block may reach it, not run past it.
struct TopCase {
  const char* Name;
  uint32_t Adress;
  size_t Size;
};

// Listed by its name.
void PrintTo(const TopCase& C, std::ostream* Out) { *Out << C.Name; }

// GoogleTest takes only letters, digits and underscores in a case's name, and no name twice in a
// suite, so the Name fields have to keep to that.
std::string TopCaseName(const testing::TestParamInfo<TopCase>& Info) { return Info.param.Name; }

class BlockFileUpToTheTop : public testing::TestWithParam<TopCase> {};

// 0xFFFFFC00 + 1024 is 2^32, one past the last address, and still allowed. In 32 bits that end
// would wrap to 0, so the limit can't be tested on a 32-bit sum alone.
TEST_P(BlockFileUpToTheTop, IsRead) {
  T_BLK_FILE File = InMemory(BlockFile({{GetParam().Adress, Bytes(GetParam().Size, 1)}}));
  ReadBlk(File, &Blk);
  EXPECT_EQ(Blk.Size, GetParam().Size);
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockFileUpToTheTop,
                         testing::Values(TopCase{"LastByte", 0xFFFFFFFF, 1}, TopCase{"LastKilobyte", 0xFFFFFC00, 1024},
                                         TopCase{"EmptyAtTheLastAddress", 0xFFFFFFFF, 0}),
                         TopCaseName);

class BlockFilePastTheTop : public testing::TestWithParam<TopCase> {};

// Both cases end at 2^32 + 1, the smallest possible overrun. All their data is in the file, so
// only the address can be the ground for refusal.
TEST_P(BlockFilePastTheTop, IsRefused) {
  EXPECT_EXIT(ShowingReport([] {
                T_BLK_FILE File = InMemory(BlockFile({{GetParam().Adress, Bytes(GetParam().Size, 1)}}));
                ReadBlk(File, &Blk);
              }),
              testing::ExitedWithCode(254), "Can't Read BLK-File");
}

INSTANTIATE_TEST_SUITE_P(Blocks, BlockFilePastTheTop,
                         testing::Values(TopCase{"TwoBytesFromTheLastAddress", 0xFFFFFFFF, 2},
                                         TopCase{"KilobyteOneByteHigher", 0xFFFFFC01, 1024}),
                         TopCaseName);

TEST(BlockFile, SumFileWraps) {
  // 300 * 0xFF is 0x12AD4, of which the low 16 bits stay.
  EXPECT_EQ(SumFile(InMemory(Bytes(300, 0xFF))), 0x2AD4);
  const Bytes Content = Pattern(5000, 3);
  uint32_t Want = 0;
  for (const uint8_t b : Content) {
    Want += b;
  }
  // Cutting the 32-bit total once at the end gives the same value as wrapping at every addition.
  EXPECT_EQ(SumFile(InMemory(Content)), static_cast<uint16_t>(Want));
}

// A file whose first block loads at Adress.
struct CRCCase {
  const char* Name;
  uint32_t Adress;
};

// Listed by its name.
void PrintTo(const CRCCase& C, std::ostream* Out) { *Out << C.Name; }

class BlockFileCRC : public testing::TestWithParam<CRCCase> {};

// Stamp puts the checksum into the content first, so FileCRC meets stored bytes that are not blank
// and must still arrive at the same value. The second block makes the sum reach beyond the block
// that holds the record.
TEST_P(BlockFileCRC, CountsTheStoredBytesAsZero) {
  const uint32_t Adress = GetParam().Adress;
  Bytes Content = BlockFile({{Adress, InfoData(Adress, 1, 2, "text", 16)}, {Adress + 0x100, Pattern(700)}});
  Stamp(Content);
  // The low byte is stored first; the shift binds tighter than the |.
  const uint16_t Stored = static_cast<uint16_t>(Content[CRCPos(Content)] | Content[CRCPos(Content) + 1] << 8);
  const T_BLK_FILE File = InMemory(Content);
  const uint32_t Offset = InfoOffset(Adress);
  EXPECT_EQ(CRCFileOffset(Offset), CRCPos(Content));
  EXPECT_EQ(FileCRC(File, Offset), Stored);
  EXPECT_EQ(StoredCRC(File, Offset), Stored);
}

INSTANTIATE_TEST_SUITE_P(Records, BlockFileCRC,
                         testing::Values(CRCCase{"RecordInPlaceAt1000", 0x1000u},
                                         CRCCase{"RecordShiftedAt800000", 0x00800000u}, CRCCase{"RecordShiftedAt0", 0u},
                                         CRCCase{"RecordInPlaceAt800004", 0x00800004u}),
                         [](const testing::TestParamInfo<CRCCase>& Info) { return Info.param.Name; });

// What a command holds of the files is bounded: a file of more than the
// room left is refused without being read.
TEST(BlockFile, AFileOverTheRoomLeftIsRefused) {
  TempDir Dir;
  Dir.Write("f.bin", Pattern(100));
  // The limit is inclusive: 100 bytes fit a room of 100, and a room of 99 is one too few.
  EXPECT_EQ(LoadBlkFile(Dir.Path("f.bin"), false, 100).Bytes, Pattern(100));
  EXPECT_EXIT(ShowingReport([&] { LoadBlkFile(Dir.Path("f.bin"), false, 99); }), testing::ExitedWithCode(254),
              "BLK-File too large : .*f.bin");
}

struct NameCase {
  const char* Name;
  const char* Path;
  const char* FileName;
  const char* Ext;
  const char* Short;
};

// Listed by its name.
void PrintTo(const NameCase& C, std::ostream* Out) { *Out << C.Name; }

class BlockFileName : public testing::TestWithParam<NameCase> {};

// A name starts after the last backslash, slash or colon, and the extension runs from the last dot
// after that, dot included. So "dir.d/file" has no extension and "app.v2.bin" keeps "app.v2".
// ShortName cuts the name to eight characters: PROGRAMMED becomes PROGRAMM.
TEST_P(BlockFileName, IsSplitOnDosAndPosixPaths) {
  const NameCase& C = GetParam();
  std::string_view Name, Ext;
  SplitFileName(C.Path, Name, Ext);
  EXPECT_EQ(Name, C.FileName) << C.Path;
  EXPECT_EQ(Ext, C.Ext) << C.Path;
  EXPECT_EQ(ShortName(C.Path), C.Short) << C.Path;
}

INSTANTIATE_TEST_SUITE_P(Paths, BlockFileName,
                         testing::Values(NameCase{"DosPath", "C:\\IMG\\BOOT.BLK", "BOOT", ".BLK", "BOOT"},
                                         NameCase{"LongName", "PROGRAMMED.BLK", "PROGRAMMED", ".BLK", "PROGRAMM"},
                                         NameCase{"PosixPathWithTwoDots", "/srv/fw/app.v2.bin", "app.v2", ".bin",
                                                  "app.v2"},
                                         NameCase{"DriveWithoutExtension", "D:noext", "noext", "", "noext"},
                                         NameCase{"DotInTheFolderOnly", "dir.d/file", "file", "", "file"},
                                         NameCase{"MixedSeparators", "mixed\\dos/unix.x", "unix", ".x", "unix"}),
                         [](const testing::TestParamInfo<NameCase>& Info) { return Info.param.Name; });

// Goes through a real file, so that ReadList and ForEachListLine are tested together.
std::vector<std::string> Entries(const std::string& Text) {
  TempDir Dir;
  Dir.WriteText("fw.lst", Text);
  const T_LIST_FILE List = ReadList(Dir.Path("fw.lst"));
  std::vector<std::string> Got;
  ForEachListLine(List, [&](const std::string& Line) { Got.push_back(Line); });
  return Got;
}

TEST(ListFile, EntriesAreReadAsOnDos) {
  using V = std::vector<std::string>;
  // An entry holds at most 79 characters. L79 just fits; L80 comes out as two entries, of 79
  // characters and 1.
  const std::string L79(79, 'a'), L80(80, 'b');
  EXPECT_EQ(Entries(""), V{});
  EXPECT_EQ(Entries("\n\r\n\n"), V{});
  EXPECT_EQ(Entries("A.BLK\nB.BLK"), (V{"A.BLK", "B.BLK"}));
  EXPECT_EQ(Entries("A.B\rLK\r\n"), V{"A.BLK"});
  EXPECT_EQ(Entries(" spaced name \n"), V{" spaced name "});
  // The literal is split because B is a hex digit: unsplit, it would become part of the \x1a
  // escape.
  EXPECT_EQ(Entries("A.BLK\n\x1a"
                    "B.BLK\n"),
            V{"A.BLK"});
  EXPECT_EQ(Entries(L79 + "\nC\n"), (V{L79, "C"}));
  EXPECT_EQ(Entries(L80 + "\n"), (V{std::string(79, 'b'), "b"}));
  // Carriage returns are dropped before the length is counted, so thirty of them don't push the 79
  // characters over the limit.
  EXPECT_EQ(Entries(std::string(30, '\r') + L79 + "\r\n"), V{L79});
  EXPECT_EQ(Entries("A\nA\n"), (V{"A", "A"}));
  // What follows a Ctrl-Z is not read: neither a 0 byte nor its length counts.
  EXPECT_EQ(Entries(std::string("A\n\x1a"
                                "B\0\n") +
                    std::string(MaxListSize, 'x')),
            V{"A"});
}

struct RefusedListCase {
  const char* Name;
  // A std::string built with an explicit length, because a C string would end at the 0 byte that
  // the cases are about.
  std::string Text;
  const char* Report;
  size_t Padding = 0;  // bytes 'x' after Text, made only for the case
};

// Listed by its name.
void PrintTo(const RefusedListCase& C, std::ostream* Out) { *Out << C.Name; }

class ListFileRefused : public testing::TestWithParam<RefusedListCase> {};

TEST_P(ListFileRefused, EndsWith254) {
  const RefusedListCase& C = GetParam();
  TempDir Dir;
  Dir.WriteText("fw.lst", C.Text + std::string(C.Padding, 'x'));
  EXPECT_EXIT(ShowingReport([&] { ReadList(Dir.Path("fw.lst")); }), testing::ExitedWithCode(254), C.Report);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListFileRefused,
    testing::Values(
        // Opened as the name cut at the 0 byte, the line would name another file.
        RefusedListCase{"ZeroByteInALine", std::string("GOOD.BLK\r\n\r\nA.BLK\0x\x1b\r\nB.BLK\n", 28),
                        "NUL Byte in List Line 3 : A.BLK.x."},
        RefusedListCase{"ZeroByteOnTheFirstLine", std::string("\0", 1), "NUL Byte in List Line 1 : "},
        RefusedListCase{"OneByteOverTheLimit", "", "List File over 16 MB : .*fw.lst", MaxListSize + 1}),
    [](const testing::TestParamInfo<RefusedListCase>& Info) { return Info.param.Name; });

// The limit itself is allowed. The content is all line ends, so a list of full size yields no
// entry.
TEST(ListFile, AListAtTheLimitIsTaken) {
  EXPECT_EQ(Entries(std::string(MaxListSize, '\n')), std::vector<std::string>{});
}

}  // namespace
