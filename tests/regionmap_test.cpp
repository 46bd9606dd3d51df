// SPDX-License-Identifier: MIT
// Insertion rules of the region map, in isolation.
#include "korband/regionmap.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

struct Entry {
  uint32_t Adress, Size;
  const char* Name;
};

struct Region {
  uint32_t Start;
  uint64_t End;
  std::string Name;
  bool operator==(const Region&) const = default;
};

void Enter(const std::vector<Entry>& Entries) {
  FreeListMem();
  for (const Entry& E : Entries) {
    const T_BLK_INFO Info{E.Adress, E.Size};
    InsertBlk(&Info, E.Name);
  }
}

std::vector<Region> Map() {
  std::vector<Region> Got;
  for (const auto& [Key, p] : MemList) {
    EXPECT_EQ(Key, p.StartAdr);
    Got.push_back({p.StartAdr, p.EndAdr, p.FileName});
  }
  return Got;
}

TEST(RegionMap, AcceptedSetsAreSortedAndMerged) {
  struct Case {
    const char* Name;
    std::vector<Entry> Entries;
    std::vector<Region> Want;
  };
  const std::vector<Case> Cases = {
      {"contiguous blocks of a file merge", {{0x1000, 0x400, "A"}, {0x1400, 0x400, "A"}}, {{0x1000, 0x1800, "A"}}},
      {"touching at the end, other file",
       {{0x1000, 0x400, "A"}, {0x1400, 0x400, "B"}},
       {{0x1000, 0x1400, "A"}, {0x1400, 0x1800, "B"}}},
      {"touching in front",
       {{0x2000, 0x100, "A"}, {0x1F00, 0x100, "B"}},
       {{0x1F00, 0x2000, "B"}, {0x2000, 0x2100, "A"}}},
      {"merge fills the gap up to the next region",
       {{0x1000, 0x100, "A"}, {0x1200, 0x100, "B"}, {0x1100, 0x100, "A"}},
       {{0x1000, 0x1200, "A"}, {0x1200, 0x1300, "B"}}},
      {"merge key is case-sensitive",
       {{0x1000, 0x100, "BOOT"}, {0x1100, 0x100, "boot"}},
       {{0x1000, 0x1100, "BOOT"}, {0x1100, 0x1200, "boot"}}},
      {"blocks out of order",
       {{0x3000, 0x10, "A"}, {0x1000, 0x10, "A"}, {0x2000, 0x10, "A"}},
       {{0x1000, 0x1010, "A"}, {0x2000, 0x2010, "A"}, {0x3000, 0x3010, "A"}}},
      {"empty block at the first region's start goes in front",
       {{0x1000, 0x10, "A"}, {0x1000, 0, "B"}},
       {{0x1000, 0x1000, "B"}, {0x1000, 0x1010, "A"}}},
      // A region reaching 0xFFFFFFFF ends at 2^32: the rules hold there too.
      {"merged up to the top of memory",
       {{0xFFFFFC00, 0x200, "A"}, {0xFFFFFE00, 0x200, "A"}},
       {{0xFFFFFC00, 0x100000000, "A"}}},
      {"touching the top region in front",
       {{0xFFFFFF00, 0x100, "B"}, {0xFFFFFE00, 0x100, "A"}},
       {{0xFFFFFE00, 0xFFFFFF00, "A"}, {0xFFFFFF00, 0x100000000, "B"}}},
      {"last byte of memory after another file",
       {{0xFFFFFC00, 0x3FF, "A"}, {0xFFFFFFFF, 1, "B"}},
       {{0xFFFFFC00, 0xFFFFFFFF, "A"}, {0xFFFFFFFF, 0x100000000, "B"}}},
  };
  for (const Case& C : Cases) {
    Enter(C.Entries);
    EXPECT_EQ(Map(), C.Want) << C.Name;
  }
  FreeListMem();
  EXPECT_TRUE(MemList.empty());
}

// The report goes to standard output; the death test reads standard error.
void EnterShowingReport(const std::vector<Entry>& Entries) {
  dup2(STDERR_FILENO, STDOUT_FILENO);
  Enter(Entries);
}

TEST(RegionMap, CollisionsEndTheRunWith253) {
  struct Case {
    const char* Name;
    std::vector<Entry> Entries;
    const char* Report;
  };
  const std::vector<Case> Cases = {
      {"between, touching below",
       {{0x1000, 0x100, "A"}, {0x3000, 0x100, "A"}, {0x1100, 0x100, "B"}},
       "A at 00001100.with.  B at 00001100"},
      {"between, touching above: merges only into the nearest below",
       {{0x1000, 0x100, "A"}, {0x3000, 0x100, "A"}, {0x2F00, 0x100, "A"}},
       "A at 00003000.with.  A at 00003000"},
      {"in front, reaching past", {{0x2000, 0x100, "A"}, {0x1000, 0x1001, "A"}}, "A at 00002001.with.  A at 00002000"},
      {"appended inside the last region",
       {{0x1000, 0x100, "A"}, {0x10FF, 0x10, "B"}},
       "A at 00001100.with.  B at 000010FF"},
      {"merge grows into the next region",
       {{0x1000, 0x100, "A"}, {0x1180, 0x10, "B"}, {0x1100, 0x100, "A"}},
       "A at 00001200.with.  B at 00001180"},
      {"same start as the first region",
       {{0x8000, 0x10, "B"}, {0x8000, 0x10, "B"}},
       "B at 00008010.with.  B at 00008000"},
      {"appended inside a region reaching the top",
       {{0xFFFFFC00, 0x400, "A"}, {0xFFFFFE00, 0x20, "B"}},
       "A at 100000000.with.  B at FFFFFE00"},
      {"merge at the top grows into the next region",
       {{0xFFFFF000, 0x100, "A"}, {0xFFFFFF00, 0x100, "B"}, {0xFFFFF100, 0xE01, "A"}},
       "A at FFFFFF01.with.  B at FFFFFF00"},
      {"between, touching the top region",
       {{0x1000, 0x10, "A"}, {0xFFFFFF00, 0x100, "A"}, {0xFFFFFE00, 0x100, "B"}},
       "B at FFFFFF00.with.  A at FFFFFF00"},
      {"in front, reaching into the top region",
       {{0xFFFFFF00, 0x100, "A"}, {0xFFFFFE00, 0x101, "B"}},
       "B at FFFFFF01.with.  A at FFFFFF00"},
  };
  for (const Case& C : Cases) {
    EXPECT_EXIT(EnterShowingReport(C.Entries), testing::ExitedWithCode(253), std::string("Overlap :.*  ") + C.Report)
        << C.Name;
  }
}

}  // namespace
