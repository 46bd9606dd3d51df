// Block reading rules, the file checksum and the list file, in isolation.
#include "korband/blockfile.h"

#include <gtest/gtest.h>

#include "fixture.h"

namespace {

std::FILE* OpenBytes(const TempDir& Dir, const Bytes& Content) {
  Dir.Write("f.bin", Content);
  return std::fopen(Dir.Path("f.bin").c_str(), "rb");
}

TEST(BlockFile, ReadBlkGivesBlocksInOrderWithTheirChecksum) {
  TempDir Dir;
  std::FILE* h = OpenBytes(Dir, BlockFile({{0x00012345, {0xAA, 0xBB, 0xCC}}, {0x2000, {}}, {0x3000, Bytes(1024, 0xFF)}}));
  ReadBlk(h, &Blk);
  EXPECT_EQ(Blk.Adress, 0x00012345u);
  EXPECT_EQ(Blk.Size, 3u);
  EXPECT_EQ(Blk.CRC, 0x029D);
  ReadBlk(h, &Blk);
  EXPECT_EQ(Blk.Size, 0u);
  EXPECT_EQ(Blk.CRC, 0x20);  // header bytes only
  EXPECT_EQ(Blk.Data[0], 0);  // nothing of the earlier block shows through
  ReadBlk(h, &Blk);
  EXPECT_EQ(Blk.Size, 1024u);
  EXPECT_EQ(Blk.CRC, static_cast<uint16_t>(0x30 + 0x04 + 1024 * 0xFF));
  std::fclose(h);
}

TEST(BlockFile, SumFileCrossesReadPiecesAndWraps) {
  TempDir Dir;
  std::FILE* h = OpenBytes(Dir, Bytes(300, 0xFF));
  EXPECT_EQ(SumFile(h), 0x2AD4);
  std::fclose(h);
  for (const size_t Size : {1023u, 1024u, 1025u, 5000u}) {
    const Bytes Content = Pattern(Size, 3);
    uint32_t Want = 0;
    for (const uint8_t b : Content) {
      Want += b;
    }
    h = OpenBytes(Dir, Content);
    EXPECT_EQ(SumFile(h), static_cast<uint16_t>(Want)) << Size;
    std::fclose(h);
  }
}

TEST(BlockFile, FileCRCCountsTheStoredBytesAsZero) {
  TempDir Dir;
  for (const uint32_t Adress : {0x1000u, 0x00800000u, 0u, 0x00800004u}) {
    Bytes File = BlockFile({{Adress, InfoData(Adress, 1, 2, "text", 16)}, {Adress + 0x100, Pattern(700)}});
    Stamp(File);
    const uint16_t Stored = static_cast<uint16_t>(File[CRCPos(File)] | File[CRCPos(File) + 1] << 8);
    std::FILE* h = OpenBytes(Dir, File);
    const uint32_t Offset = InfoOffset(Adress);
    EXPECT_EQ(CRCFileOffset(Offset), CRCPos(File)) << Adress;
    EXPECT_EQ(FileCRC(h, Offset), Stored) << Adress;
    EXPECT_EQ(StoredCRC(h, Offset), Stored) << Adress;
    std::fclose(h);
  }
}

TEST(BlockFile, NamesAreSplitOnDosAndPosixPaths) {
  struct Case {
    const char* Path;
    const char* Name;
    const char* Ext;
    const char* Short;
  };
  const Case Cases[] = {
      {"C:\\IMG\\BOOT.BLK", "BOOT", ".BLK", "BOOT"},
      {"PROGRAMMED.BLK", "PROGRAMMED", ".BLK", "PROGRAMM"},
      {"/srv/fw/app.v2.bin", "app.v2", ".bin", "app.v2"},
      {"D:noext", "noext", "", "noext"},
      {"dir.d/file", "file", "", "file"},
      {"mixed\\dos/unix.x", "unix", ".x", "unix"},
  };
  for (const Case& C : Cases) {
    std::string_view Name, Ext;
    SplitFileName(C.Path, Name, Ext);
    EXPECT_EQ(Name, C.Name) << C.Path;
    EXPECT_EQ(Ext, C.Ext) << C.Path;
    EXPECT_EQ(ShortName(C.Path), C.Short) << C.Path;
  }
}

std::vector<std::string> Entries(const std::string& Text) {
  TempDir Dir;
  Dir.WriteText("fw.lst", Text);
  T_LIST_FILE List = OpenList(Dir.Path("fw.lst"));
  std::vector<std::string> Got;
  ForEachListLine(List, [&](const std::string& Line) { Got.push_back(Line); });
  // A second pass after a rewind gives the same entries.
  RewindList(List);
  std::vector<std::string> Again;
  ForEachListLine(List, [&](const std::string& Line) { Again.push_back(Line); });
  EXPECT_EQ(Again, Got);
  CloseList(List);
  return Got;
}

TEST(ListFile, EntriesAreReadAsOnDos) {
  using V = std::vector<std::string>;
  const std::string L79(79, 'a'), L80(80, 'b');
  EXPECT_EQ(Entries(""), V{});
  EXPECT_EQ(Entries("\n\r\n\n"), V{});
  EXPECT_EQ(Entries("A.BLK\nB.BLK"), (V{"A.BLK", "B.BLK"}));
  EXPECT_EQ(Entries("A.B\rLK\r\n"), V{"A.BLK"});
  EXPECT_EQ(Entries(" spaced name \n"), V{" spaced name "});
  EXPECT_EQ(Entries("A.BLK\n\x1a" "B.BLK\n"), V{"A.BLK"});
  EXPECT_EQ(Entries(L79 + "\nC\n"), (V{L79, "C"}));
  EXPECT_EQ(Entries(L80 + "\n"), (V{std::string(79, 'b'), "b"}));
  EXPECT_EQ(Entries(std::string(30, '\r') + L79 + "\r\n"), V{L79});
  EXPECT_EQ(Entries("A\nA\n"), (V{"A", "A"}));
}

}  // namespace
