// SPDX-License-Identifier: MIT
// Insertion rules of the region map, in isolation.
#include "korband/regionmap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>

#include "fixture.h"

namespace {

// Checks how a series of blocks, entered one at a time, ends up as a sorted and merged list of
// regions, or ends the program when two of them collide. Enter empties the shared MemList and
// feeds it through InsertBlk, and Map takes a snapshot of it that can be compared with the
// expected regions. The accepted cases run in the test's own process and empty the list again
// afterwards. The collision cases run as death tests, since a collision exits the process. The
// order of the entries is part of each case, because each block is judged against the regions
// entered before it.
struct Entry {
  uint32_t Adress, Size;
  const char* Name;
};

// The defaulted comparison takes in all three members, so a region with the right range but the
// wrong file name still fails a case.
struct Region {
  uint32_t Start;
  // One past the last byte, hence 64 bits wide: 0xFFFFFE00 + 0x200 is 0x100000000, which would
  // wrap to 0 in 32 bits.
  uint64_t End;
  std::string Name;
  bool operator==(const Region&) const = default;
};

void Enter(const std::vector<Entry>& Entries) {
  // MemList outlives a single test, so regions left from an earlier set would merge or collide
  // with these.
  FreeListMem();
  for (const Entry& E : Entries) {
    const T_BLK_INFO Info{E.Adress, E.Size};
    InsertBlk(&Info, E.Name);
  }
}

std::vector<Region> Map() {
  std::vector<Region> Got;
  for (const auto& [Key, p] : MemList) {
    // The key repeats the region's start, and a merge or an insertion in front must not let the
    // two drift apart. The check doesn't stop the loop, so the whole list is still returned for
    // the comparison.
    EXPECT_EQ(Key, p.StartAdr);
    Got.push_back({p.StartAdr, p.EndAdr, p.FileName});
  }
  return Got;
}

// Want has to be in ascending address order whatever the order of Entries, because the vectors are
// compared element by element.
struct AcceptedCase {
  const char* Name;
  std::vector<Entry> Entries;
  std::vector<Region> Want;
};

// Listed by its name.
void PrintTo(const AcceptedCase& C, std::ostream* Out) { *Out << C.Name; }

class RegionMapAccepted : public testing::TestWithParam<AcceptedCase> {};

TEST_P(RegionMapAccepted, SetsAreSortedAndMerged) {
  Enter(GetParam().Entries);
  EXPECT_EQ(Map(), GetParam().Want);
  // Emptying the list is itself under test here, and it has to come after Map has read the
  // regions.
  FreeListMem();
  EXPECT_TRUE(MemList.empty());
}

// Ends are exclusive, so touching is no overlap here: 0x1000 + 0x400 gives 0x1400, where the next
// block may start. A merge needs the same name and a block that starts where the region ends. The
// empty block leaves two regions with key 0x1000, so the list has to hold equal keys and keep the
// newer one in front.
INSTANTIATE_TEST_SUITE_P(
    Sets, RegionMapAccepted,
    testing::Values(AcceptedCase{"contiguous blocks of a file merge",
                                 {{0x1000, 0x400, "A"}, {0x1400, 0x400, "A"}},
                                 {{0x1000, 0x1800, "A"}}},
                    AcceptedCase{"touching at the end, other file",
                                 {{0x1000, 0x400, "A"}, {0x1400, 0x400, "B"}},
                                 {{0x1000, 0x1400, "A"}, {0x1400, 0x1800, "B"}}},
                    AcceptedCase{"touching in front",
                                 {{0x2000, 0x100, "A"}, {0x1F00, 0x100, "B"}},
                                 {{0x1F00, 0x2000, "B"}, {0x2000, 0x2100, "A"}}},
                    AcceptedCase{"merge fills the gap up to the next region",
                                 {{0x1000, 0x100, "A"}, {0x1200, 0x100, "B"}, {0x1100, 0x100, "A"}},
                                 {{0x1000, 0x1200, "A"}, {0x1200, 0x1300, "B"}}},
                    AcceptedCase{"merge key is case-sensitive",
                                 {{0x1000, 0x100, "BOOT"}, {0x1100, 0x100, "boot"}},
                                 {{0x1000, 0x1100, "BOOT"}, {0x1100, 0x1200, "boot"}}},
                    AcceptedCase{"blocks out of order",
                                 {{0x3000, 0x10, "A"}, {0x1000, 0x10, "A"}, {0x2000, 0x10, "A"}},
                                 {{0x1000, 0x1010, "A"}, {0x2000, 0x2010, "A"}, {0x3000, 0x3010, "A"}}},
                    AcceptedCase{"empty block at the first region's start goes in front",
                                 {{0x1000, 0x10, "A"}, {0x1000, 0, "B"}},
                                 {{0x1000, 0x1000, "B"}, {0x1000, 0x1010, "A"}}},
                    // A region reaching 0xFFFFFFFF ends at 2^32: the rules hold there too.
                    AcceptedCase{"merged up to the top of memory",
                                 {{0xFFFFFC00, 0x200, "A"}, {0xFFFFFE00, 0x200, "A"}},
                                 {{0xFFFFFC00, 0x100000000, "A"}}},
                    AcceptedCase{"touching the top region in front",
                                 {{0xFFFFFF00, 0x100, "B"}, {0xFFFFFE00, 0x100, "A"}},
                                 {{0xFFFFFE00, 0xFFFFFF00, "A"}, {0xFFFFFF00, 0x100000000, "B"}}},
                    AcceptedCase{"last byte of memory after another file",
                                 {{0xFFFFFC00, 0x3FF, "A"}, {0xFFFFFFFF, 1, "B"}},
                                 {{0xFFFFFC00, 0xFFFFFFFF, "A"}, {0xFFFFFFFF, 0x100000000, "B"}}}),
    [](const testing::TestParamInfo<AcceptedCase>& Info) { return CaseTestName(Info.param.Name); });

// The report goes to standard output; the death test reads standard error.
void EnterShowingReport(const std::vector<Entry>& Entries) {
  // Runs in the death test's child process, so the test run's own standard output stays where it
  // was.
  dup2(STDERR_FILENO, STDOUT_FILENO);
  Enter(Entries);
}

// Report is part of a regular expression: its dots stand for any one character. The first address
// is the lower region's exclusive end, the second the start of the region above it.
struct CollisionCase {
  const char* Name;
  std::vector<Entry> Entries;
  const char* Report;
};

// Listed by its name.
void PrintTo(const CollisionCase& C, std::ostream* Out) { *Out << C.Name; }

class RegionMapCollision : public testing::TestWithParam<CollisionCase> {};

TEST_P(RegionMapCollision, EndsTheRunWith253) {
  // A set that is accepted returns from the statement instead of exiting, and that fails the test
  // just as a wrong status or report does.
  EXPECT_EXIT(EnterShowingReport(GetParam().Entries), testing::ExitedWithCode(253),
              std::string("Overlap :.*  ").append(GetParam().Report));
}

// A new region between two others may not even touch them: 0x1100 against an end of 0x1100 is
// reported, though the same block would be accepted after the last region. An end at the top of
// memory prints with nine digits, as 0xFFFFFC00 + 0x400 is 100000000.
INSTANTIATE_TEST_SUITE_P(
    Sets, RegionMapCollision,
    testing::Values(CollisionCase{"between, touching below",
                                  {{0x1000, 0x100, "A"}, {0x3000, 0x100, "A"}, {0x1100, 0x100, "B"}},
                                  "A at 00001100.with.  B at 00001100"},
                    CollisionCase{"between, touching above: merges only into the nearest below",
                                  {{0x1000, 0x100, "A"}, {0x3000, 0x100, "A"}, {0x2F00, 0x100, "A"}},
                                  "A at 00003000.with.  A at 00003000"},
                    CollisionCase{"in front, reaching past",
                                  {{0x2000, 0x100, "A"}, {0x1000, 0x1001, "A"}},
                                  "A at 00002001.with.  A at 00002000"},
                    CollisionCase{"appended inside the last region",
                                  {{0x1000, 0x100, "A"}, {0x10FF, 0x10, "B"}},
                                  "A at 00001100.with.  B at 000010FF"},
                    CollisionCase{"merge grows into the next region",
                                  {{0x1000, 0x100, "A"}, {0x1180, 0x10, "B"}, {0x1100, 0x100, "A"}},
                                  "A at 00001200.with.  B at 00001180"},
                    CollisionCase{"same start as the first region",
                                  {{0x8000, 0x10, "B"}, {0x8000, 0x10, "B"}},
                                  "B at 00008010.with.  B at 00008000"},
                    CollisionCase{"appended inside a region reaching the top",
                                  {{0xFFFFFC00, 0x400, "A"}, {0xFFFFFE00, 0x20, "B"}},
                                  "A at 100000000.with.  B at FFFFFE00"},
                    CollisionCase{"merge at the top grows into the next region",
                                  {{0xFFFFF000, 0x100, "A"}, {0xFFFFFF00, 0x100, "B"}, {0xFFFFF100, 0xE01, "A"}},
                                  "A at FFFFFF01.with.  B at FFFFFF00"},
                    CollisionCase{"between, touching the top region",
                                  {{0x1000, 0x10, "A"}, {0xFFFFFF00, 0x100, "A"}, {0xFFFFFE00, 0x100, "B"}},
                                  "B at FFFFFF00.with.  A at FFFFFF00"},
                    CollisionCase{"in front, reaching into the top region",
                                  {{0xFFFFFF00, 0x100, "A"}, {0xFFFFFE00, 0x101, "B"}},
                                  "B at FFFFFF01.with.  A at FFFFFF00"}),
    [](const testing::TestParamInfo<CollisionCase>& Info) { return CaseTestName(Info.param.Name); });

}  // namespace
