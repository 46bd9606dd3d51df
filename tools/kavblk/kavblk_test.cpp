// SPDX-License-Identifier: MIT
// kavblk against independent tools: images that srec_cat writes as Intel HEX
// and S-records and that ld and gcc link into ELF files, converted to block
// files; their blocks, their checksum, and the --to output as srec_cat and
// objcopy read it. Then a converted file downloaded through kavsim.
#include <gtest/gtest.h>

#include "kavblk_testing.h"

namespace {

using Words = std::vector<std::string>;

// The block file must hold the image, in ascending blocks of 1 to 1024 data
// bytes, with the checksum korband computes.
void ExpectBlocksOf(const Bytes& File, const Segments& Image, const std::string& Name) {
  uint16_t Stored = 0;
  const BlkLayout Layout = ReadBlocks(Unstamped(File, Stored));
  EXPECT_EQ(Stored, ExpectedCRC(File)) << Name;
  EXPECT_EQ(Layout.Image.size(), Image.size()) << Name;
  EXPECT_TRUE(Layout.Image == Image) << Name << ": the blocks hold another image";
  for (size_t i = 0; i < Layout.Blocks.size(); ++i) {
    EXPECT_GE(Layout.Blocks[i].Size, 1u) << Name;
    EXPECT_LE(Layout.Blocks[i].Size, 1024u) << Name;
    if (i > 0) {
      EXPECT_GE(Layout.Blocks[i].Adress, uint64_t{Layout.Blocks[i - 1].Adress} + Layout.Blocks[i - 1].Size) << Name;
    }
  }
}

// Writes the block file without its stamp, so that --to gives back the
// input's image as it was.
void WriteUnstamped(const TempDir& Dir, const std::string& From, const std::string& To) {
  uint16_t Stored = 0;
  Dir.Write(To, Unstamped(Dir.Read(From), Stored));
}

// --to hex and --to srec of the block file read back by srec_cat: the same
// image as the reference's.
void ExpectBackAsText(const TempDir& Dir, const std::string& Blk, const Bytes& Reference, const std::string& Name) {
  for (const auto& [To, Format] : {std::pair{"hex", "-intel"}, std::pair{"srec", "-motorola"}}) {
    const RunResult Back = Kavblk(Dir, {"--to", To, Blk, "-o", std::string("back.") + To});
    ASSERT_EQ(Back.Status, 0) << Name << " --to " << To << ":\n" << Back.Output;
    EXPECT_EQ(Canonical(Dir, {std::string("back.") + To, Format}), Reference) << Name << " --to " << To;
  }
}

struct TextCase {
  const char* Name;
  Words Writer;      // srec_cat's output format
  const char* Read;  // srec_cat's input format for the same file
  uint32_t Lowest, Highest;
  Segments Fixed;  // runs above Highest: across a 64 KiB boundary, at the top
};

class TextFormats : public testing::TestWithParam<TextCase> {};

TEST_P(TextFormats, RoundTripThroughReferenceTools) {
  const TextCase& C = GetParam();
  for (const uint32_t Seed : {1u, 2u, 3u}) {
    TempDir Dir;
    Segments Image = RandomImage(Seed, 6, 3000, C.Lowest, C.Highest);
    Image.insert(Image.end(), C.Fixed.begin(), C.Fixed.end());
    ClearChecksum(Image);
    Words Make = SegmentInputs(Dir, Image);
    Make.insert(Make.end(), {"-o", "in.txt"});
    Make.insert(Make.end(), C.Writer.begin(), C.Writer.end());
    Tool(Dir, SREC_CAT_EXE, Make);
    const std::string Name = std::string(C.Name) + " seed " + std::to_string(Seed);

    const RunResult Run = Kavblk(Dir, {"in.txt", "-o", "out.blk"});
    ASSERT_EQ(Run.Status, 0) << Name << ":\n" << Run.Output;
    ExpectBlocksOf(Dir.Read("out.blk"), Image, Name);
    WriteUnstamped(Dir, "out.blk", "plain.blk");
    ExpectBackAsText(Dir, "plain.blk", Canonical(Dir, {"in.txt", C.Read}), Name);

    // A binary only where the image spans little.
    if (Image.back().Adress - Image.front().Adress < (1u << 20)) {
      const RunResult Bin = Kavblk(Dir, {"--to", "bin", "plain.blk", "-o", "back.bin"});
      ASSERT_EQ(Bin.Status, 0) << Name << ":\n" << Bin.Output;
      EXPECT_NE(Bin.Output.find("base address " + Hex(Image.front().Adress)), std::string::npos) << Bin.Output;
      Tool(Dir, OBJCOPY_EXE,
           {"-I", C.Read == std::string("-intel") ? "ihex" : "srec", "-O", "binary", "--gap-fill", "0xff", "in.txt",
            "objcopy.bin"});
      EXPECT_TRUE(Dir.Read("back.bin") == Dir.Read("objcopy.bin")) << Name;
    }
  }
}

// Above the random runs: across a 64 KiB boundary, and up to the last address.
Segments Across64KAndTop(uint32_t Boundary) { return {{Boundary - 16, Pattern(48)}, {0xFFFFFFC0, Pattern(64, 9)}}; }

INSTANTIATE_TEST_SUITE_P(
    Kavblk, TextFormats,
    testing::Values(
        TextCase{"Intel HEX, linear", {"-intel"}, "-intel", 0x00010000, 0x0FFFFFFF, Across64KAndTop(0x10000000)},
        TextCase{"Intel HEX, segmented",
                 {"-intel", "-address-length=3"},
                 "-intel",
                 0x00000000,
                 0xDFFFF,
                 {{0xEFFF8, Pattern(40)}}},
        TextCase{"S19", {"-motorola", "-address-length=2"}, "-motorola", 0x0100, 0xFFEF, {}},
        TextCase{"S28",
                 {"-motorola", "-address-length=3"},
                 "-motorola",
                 0x00800000,
                 0x00EFFFFF,
                 {{0x00FFFFC0, Pattern(64)}}},
        TextCase{"S37",
                 {"-motorola", "-address-length=4"},
                 "-motorola",
                 0x01000000,
                 0xEFFFFFFF,
                 Across64KAndTop(0xF1230000)}),
    [](const testing::TestParamInfo<TextCase>& Info) {
      std::string Name;
      for (const char* p = Info.param.Name; *p != 0; ++p) {
        Name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return Name;
    });

// A linker script that puts each run in a loadable segment of its own at its
// address as the load address, linked 0x40000000 higher, followed by
// zero-fill that belongs to no image.
std::string LinkerScript(const Segments& Image) {
  std::string Headers = "PHDRS {\n", Sections = "SECTIONS {\n";
  for (size_t i = 0; i < Image.size(); ++i) {
    const std::string n = std::to_string(i);
    Headers += "  p" + n + " PT_LOAD;\n";
    Sections += "  .s" + n + " " + Hex(Image[i].Adress + 0x40000000) + " : AT(" + Hex(Image[i].Adress) + ") { run" + n +
                ".bin(.data) } :p" + n + "\n  .z" + n + " (NOLOAD) : { . += 0x40; } :p" + n + "\n";
  }
  return Headers + "}\n" + Sections + "}\n";
}

class ElfForms : public testing::TestWithParam<const char*> {};

TEST_P(ElfForms, LoadableSegmentsAtTheirLoadAddresses) {
  TempDir Dir;
  Segments Image = RandomImage(7, 4, 2000, 0x00100000, 0x0FFFFFFF);
  ClearChecksum(Image);
  SegmentInputs(Dir, Image);
  Dir.WriteText("image.ld", LinkerScript(Image));
  // The inputs before the script: a file the script names first would be
  // read as an object file.
  Words Link = {"-m", "elf_i386", "--oformat", GetParam(), "-o", "image.elf", "-b", "binary"};
  for (size_t i = 0; i < Image.size(); ++i) {
    Link.push_back("run" + std::to_string(i) + ".bin");
  }
  Link.insert(Link.end(), {"-T", "image.ld"});
  Tool(Dir, LD_EXE, Link);

  const RunResult Run = Kavblk(Dir, {"image.elf", "-o", "out.blk"});
  ASSERT_EQ(Run.Status, 0) << Run.Output;
  ExpectBlocksOf(Dir.Read("out.blk"), Image, GetParam());
  Tool(Dir, OBJCOPY_EXE, {"-O", "ihex", "image.elf", "objcopy.hex"});
  WriteUnstamped(Dir, "out.blk", "plain.blk");
  ExpectBackAsText(Dir, "plain.blk", Canonical(Dir, {"objcopy.hex", "-intel"}), GetParam());
}

INSTANTIATE_TEST_SUITE_P(Kavblk, ElfForms, testing::Values("elf32-little", "elf32-big", "elf64-little", "elf64-big"),
                         [](const testing::TestParamInfo<const char*>& Info) {
                           std::string Name = Info.param;
                           Name.erase(Name.find('-'), 1);
                           return Name;
                         });

// A program as a firmware build makes it: its record and code in flash, its
// initialised data stored in flash behind them and copied to RAM at start,
// its zeroed data only in RAM.
const char* const Program = R"(
const unsigned char record[32] __attribute__((section(".record"), used)) = {
  0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x15, 0, 0, 'b', 'u', 'i', 'l', 'd', 0 };
int counter = 5;
int table[4] = { 1, 2, 3, 4 };
int scratch[64];
void _start(void) { scratch[counter] = table[counter & 3]; for (;;) {} }
)";
const char* const ProgramScript = R"(
PHDRS { flash PT_LOAD; ram PT_LOAD; }
SECTIONS {
  .record 0x00010000 : { KEEP(*(.record)) } :flash
  .text : { *(.text*) *(.rodata*) } :flash
  .data 0x20000000 : AT(0x00018000) { *(.data*) } :ram
  .bss : { *(.bss*) *(COMMON) } :ram
  /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) }
}
)";

TEST(Kavblk, ElfFromACompilerAsObjcopyReadsIt) {
  TempDir Dir;
  Dir.WriteText("app.c", Program);
  Dir.WriteText("app.ld", ProgramScript);
  Tool(Dir, GCC_EXE,
       {"-O1", "-nostdlib", "-static", "-fno-pie", "-no-pie", "-fno-asynchronous-unwind-tables", "-Wl,--build-id=none",
        "-Wl,-T,app.ld", "app.c", "-o", "app.elf"});
  const RunResult Run = Kavblk(Dir, {"app.elf", "-o", "app.blk"});
  ASSERT_EQ(Run.Status, 0) << Run.Output;
  const Bytes File = Dir.Read("app.blk");
  EXPECT_EQ(ReadBlocks(File).Image.size(), 2u) << "flash and the stored data, no RAM image";
  EXPECT_EQ(ReadBlocks(File).Blocks.front().Adress, 0x00010000u);
  Tool(Dir, OBJCOPY_EXE, {"-O", "ihex", "app.elf", "objcopy.hex"});
  WriteUnstamped(Dir, "app.blk", "plain.blk");
  ExpectBackAsText(Dir, "plain.blk", Canonical(Dir, {"objcopy.hex", "-intel"}), "gcc");

  Dir.WriteText("fw.lst", "app.blk\n");
  const RunResult Shown = RunKorband({"DispVer", "fw.lst"}, In(Dir.Root));
  EXPECT_EQ(Shown.Status, 0) << Shown.Output;
  char Row[64];
  std::snprintf(Row, sizeof Row, "     app.blk 02.15 %04Xh 010000h build", ExpectedCRC(File));
  EXPECT_NE(Shown.Output.find(Row), std::string::npos) << Shown.Output;
}

TEST(Kavblk, ConvertedHexLoadsThroughTheSimulator) {
  TempDir Dir;
  Segments Image = RandomImage(11, 5, 2500, 0x00800000, 0x0080FFFF);
  Image.front().Adress = 0x00800000;  // the record 4 bytes further in
  ClearChecksum(Image);
  Words Make = SegmentInputs(Dir, Image);
  Make.insert(Make.end(), {"-o", "app.hex", "-intel"});
  Tool(Dir, SREC_CAT_EXE, Make);
  const RunResult Run = Kavblk(Dir, {"app.hex", "--fw-version", "1.2", "-o", "app.blk"});
  ASSERT_EQ(Run.Status, 0) << Run.Output;
  Dir.WriteText("fw.lst", "app.blk\n");

  const RunResult Load = RunProgram(
      KAVSIM_EXE, {"--no-pace", "--image", Dir.Path("image.blk"), "--", KORBAND_EXE, "{port}", "fw.lst"}, In(Dir.Root));
  ASSERT_EQ(Load.Status, 0) << Load.Output;
  EXPECT_NE(Load.Output.find("All OK !!!"), std::string::npos) << Load.Output;
  const Bytes Received = Dir.Read("image.blk");
  EXPECT_TRUE(Received == Dir.Read("app.blk"));
  Image.front().Data[4 + 8] = 0x01;
  Image.front().Data[4 + 9] = 0x02;
  ExpectBlocksOf(Received, Image, "received");
}

}  // namespace
