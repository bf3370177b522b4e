// The BLQ DSP check: it passes on this build, over its own table and over
// every opcode of the smaller classes with more cases; the snapshot listing
// it reports with; the one-state check.
#include <gtest/gtest.h>

#include "rec/blqdsp/blqdsp_native.h"

namespace {

TEST(BlqdspCheck, Passes) {
  std::string report = "untouched";
  EXPECT_TRUE(wkz::blqdsp_self_check(report));
  EXPECT_EQ(report, "untouched");
}

TEST(BlqdspCheck, EveryOpcodeOfTheSmallClassesAndMoreOperationWords) {
  struct row {
    int kind;
    unsigned step;
  } rows[] = {{0, 997}, {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}};
  for (const row& r : rows) {
    const wkz::blqdsp_counts c = wkz::blqdsp_check_kind(r.kind, r.step, 6, uint64_t(r.kind) * 31 + 5);
    EXPECT_EQ(c.failed, 0u) << "kind " << r.kind << ": " << (c.messages.empty() ? "" : c.messages[0]);
    EXPECT_EQ(c.completed, c.passed);
    EXPECT_GT(c.cycles, 0u);
  }
}

TEST(BlqdspCheck, SnapshotListing) {
  wkz::blqdsp_state a, b;
  EXPECT_EQ(a.diff(b), "");
  EXPECT_TRUE(a == b);
  a.data[0x10] = 1;
  a.data[0x20] = 2;
  EXPECT_EQ(a.diff(b), "data[10] 00000001/00000000");
  a = b;
  a.PC = 0xAB;
  b.LOP = 0xBEEF;
  a.icount = -1;
  a.MUL = 0x123456789AULL;
  EXPECT_EQ(a.diff(b), "PC AB/0, LOP 0/BEEF, MUL 123456789A/0, icount FFFFFFFF/0");
  EXPECT_FALSE(a == b);
  a = b;
  a.program[3] = 7;  // program RAM is not compared
  EXPECT_EQ(a.diff(b), "");
}

TEST(BlqdspCheck, OneGivenState) {
  wkz::blqdsp_state s;
  s.program[0] = 4u << 26;     // add
  s.program[1] = 0xD0000000u;  // jump to 0
  s.program[2] = 2u << 26;     // or, in the slot
  s.PL = 0x80000000u;
  s.icount = 0;  // raised to 1
  wkz::blqdsp_counts c;
  wkz::blqdsp_check_state(s, 200, 3, c);
  EXPECT_EQ(c.passed, 1u);
  EXPECT_EQ(c.failed, 0u);
}

}  // namespace
