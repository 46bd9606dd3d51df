// SPDX-License-Identifier: MIT
#include "kavblk_testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>

// Gives the tests random images, turns them into files for the reference tools, and reads block
// files back for comparison. RandomImage makes the runs and SegmentInputs stores them with the
// words srec_cat needs. Kavblk and Tool run programs in the test's folder. ReadBlocks takes a
// block file apart, while Canonical brings other formats into one comparable text. ClearChecksum
// and Unstamped zero the checksum bytes on either side, so that the stamp does not count as a
// difference.
Segments RandomImage(uint32_t Seed, size_t Count, size_t MaxSize, uint32_t Lowest, uint32_t Highest) {
  std::mt19937 Random(Seed);
  const uint64_t Span = uint64_t{Highest} - Lowest + 1;
  // Room for every run and a gap after it; the rest spread at random.
  const uint64_t Slot = Span / Count;
  Segments Image;
  for (size_t i = 0; i < Count; ++i) {
    // At most Slot - 1 bytes, and a start that keeps the slot's last address free, so neighbouring
    // runs never touch. With a Slot of 100 and a Size of 40 the offset is 0 to 59 and the last
    // byte lies at 98 or lower.
    const size_t Size = std::uniform_int_distribution<size_t>(16, std::min<uint64_t>(MaxSize, Slot - 1))(Random);
    const uint64_t Start = Lowest + i * Slot + std::uniform_int_distribution<uint64_t>(0, Slot - 1 - Size)(Random);
    Bytes Data(Size);
    for (uint8_t& Byte : Data) {
      Byte = static_cast<uint8_t>(Random());
    }
    Image.push_back({static_cast<uint32_t>(Start), Data});
  }
  return Image;
}

Segments Joined(Segments Image) {
  Segments Out;
  for (TestBlock& Run : Image) {
    // Looks only at the last run, so Image must be ascending. The sum is 64 bits wide because a
    // run ending at 0xFFFFFFFF would otherwise wrap to 0.
    if (!Out.empty() && uint64_t{Out.back().Adress} + Out.back().Data.size() == Run.Adress) {
      Out.back().Data.insert(Out.back().Data.end(), Run.Data.begin(), Run.Data.end());
    } else if (!Run.Data.empty()) {
      Out.push_back(std::move(Run));
    }
  }
  return Out;
}

BlkLayout ReadBlocks(const Bytes& File) {
  BlkLayout Layout;
  Segments Runs;
  for (size_t At = 0; At < File.size();) {
    EXPECT_LE(At + 8, File.size()) << "a block header cut short";
    // EXPECT_LE records the failure but goes on, so the loop has to stop here before it reads past
    // the end.
    if (At + 8 > File.size()) {
      break;
    }
    const auto LE32 = [&](size_t i) {
      return File[i] | File[i + 1] << 8 | File[i + 2] << 16 | static_cast<uint32_t>(File[i + 3]) << 24;
    };
    const BlkBlock Block{LE32(At), LE32(At + 4)};
    EXPECT_LE(At + 8 + Block.Size, File.size()) << "a block cut short";
    if (At + 8 + Block.Size > File.size()) {
      break;
    }
    Layout.Blocks.push_back(Block);
    const auto From = File.begin() + static_cast<long>(At + 8);
    Runs.push_back({Block.Adress, Bytes(From, From + Block.Size)});
    At += 8 + Block.Size;
  }
  Layout.Image = Joined(Runs);
  return Layout;
}

RunResult Kavblk(const TempDir& Dir, const std::vector<std::string>& Words) {
  return RunProgram(KAVBLK_EXE, Words, In(Dir.Root));
}

void Tool(const TempDir& Dir, const char* Program, const std::vector<std::string>& Words) {
  const RunResult Result = RunProgram(Program, Words, In(Dir.Root));
  // ASSERT_EQ leaves only this function, which must return void for it; the caller carries on.
  ASSERT_EQ(Result.Status, 0) << Program << ":\n" << Result.Output;
}

std::string Hex(uint32_t Value) {
  char Text[16];
  std::snprintf(Text, sizeof Text, "0x%08X", Value);
  return Text;
}

std::vector<std::string> SegmentInputs(const TempDir& Dir, const Segments& Image) {
  std::vector<std::string> Words;
  for (size_t i = 0; i < Image.size(); ++i) {
    const std::string Name = "run" + std::to_string(i) + ".bin";
    Dir.Write(Name, Image[i].Data);
    Words.insert(Words.end(), {Name, "-binary", "-offset", Hex(Image[i].Adress)});
  }
  return Words;
}

Bytes Canonical(const TempDir& Dir, std::vector<std::string> Inputs) {
  Inputs.insert(Inputs.end(),
                {"-o", "canonical.hex", "-intel", "-obs=16", "-address-length=4", "-disable=exec-start-address"});
  Tool(Dir, SREC_CAT_EXE, Inputs);
  return Dir.Read("canonical.hex");
}

Bytes Unstamped(const Bytes& File, uint16_t& Stored) {
  Bytes Zeroed = File;
  const size_t At = CRCPos(File);
  // Low byte first: 34 12 in the file gives 0x1234.
  Stored = static_cast<uint16_t>(File[At] | File[At + 1] << 8);
  Zeroed[At] = Zeroed[At + 1] = 0;
  return Zeroed;
}

void ClearChecksum(Segments& Image) {
  const size_t At = RecordOffset(Image.front().Adress) + 10;
  Image.front().Data[At] = Image.front().Data[At + 1] = 0;
}
