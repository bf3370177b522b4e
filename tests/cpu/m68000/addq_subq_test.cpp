// ADDQ and SUBQ: results and all five flags per size, the address-register
// forms that change all 32 bits and no flag, the memory bus order, and the
// long forms stopped between their two passes.
#include <gtest/gtest.h>

#include "cpu/m68000/line45_bench.h"

using namespace m68k_test;

namespace {

TEST(M68kQuick, DataRegisterResultsAndFlags) {
  struct row {
    uint16_t op;
    uint32_t before, after;
    uint16_t sr, ccr;
  } rows[] = {
      {0x5200, 0x123456FF, 0x12345600, 0x2700, 0x15},  // ADDQ.B #1: X Z C, bits 31-8 kept
      {0x5300, 0x12345600, 0x123456FF, 0x2700, 0x19},  // SUBQ.B #1: X N C
      {0x5200, 0x0000007F, 0x00000080, 0x2700, 0x0A},  // N V
      {0x5300, 0x00000080, 0x0000007F, 0x2700, 0x02},  // V
      {0x5700, 0x00000003, 0x00000000, 0x271F, 0x04},  // SUBQ.B #3 from 3: Z alone
      {0x5000, 0x000000F8, 0x00000000, 0x2700, 0x15},  // ADDQ.B #8
      {0x5240, 0xABCDFFFF, 0xABCD0000, 0x2700, 0x15},  // ADDQ.W #1
      {0x5340, 0xABCD0000, 0xABCDFFFF, 0x2700, 0x19},  // SUBQ.W #1
      {0x5240, 0x00007FFF, 0x00008000, 0x2700, 0x0A}, {0x5140, 0x00008007, 0x00007FFF, 0x2700, 0x02},  // SUBQ.W #8
      {0x5040, 0x0000FFF8, 0x00000000, 0x2700, 0x15},                                                  // ADDQ.W #8
      {0x5280, 0xFFFFFFFF, 0x00000000, 0x2700, 0x15},                                                  // ADDQ.L #1
      {0x5080, 0xFFFFFFF8, 0x00000000, 0x2700, 0x15},                                                  // ADDQ.L #8
      {0x5280, 0x0000FFFF, 0x00010000, 0x2704, 0x00},  // a zero low word alone is not Z
      {0x5380, 0x00010000, 0x0000FFFF, 0x2700, 0x00},  // SUBQ.L #1
      {0x5380, 0x00000000, 0xFFFFFFFF, 0x2700, 0x19}, {0x5380, 0x00000001, 0x00000000, 0x2700, 0x04},
      {0x5280, 0x7FFFFFFF, 0x80000000, 0x2700, 0x0A}, {0x5380, 0x80000000, 0x7FFFFFFF, 0x2700, 0x02},
      {0x5280, 0x00000005, 0x00000006, 0x271F, 0x00},  // X replaced like the others
  };
  for (const row& t : rows) {
    bench b({t.op}, t.sr);
    b.d(0) = t.before;
    run_result r = b.run();
    EXPECT_EQ(b.d(0), t.after) << std::hex << t.op << " " << t.before;
    EXPECT_EQ(b.ccr(), t.ccr) << std::hex << t.op << " " << t.before;
    EXPECT_EQ(b.m.cpu.sr & 0xFFE0, t.sr & 0xFFE0);
    EXPECT_EQ(r.cycles, (t.op & 0xC0) == 0x80 ? 8 : 4);
  }
}

TEST(M68kQuick, AddressRegisterAllBitsNoFlags) {
  struct row {
    uint16_t op;
    int reg;
    uint32_t before, after;
    uint16_t sr;
  } rows[] = {
      {0x5248, 0, 0x0000FFFF, 0x00010000, 0x2715},  // ADDQ.W #1,A0
      {0x5348, 0, 0x00010000, 0x0000FFFF, 0x2700},  // SUBQ.W #1,A0
      {0x5188, 0, 0x00000004, 0xFFFFFFFC, 0x271F},  // SUBQ.L #8,A0
      {0x508F, 7, 0x00008000, 0x00008008, 0x2700},  // ADDQ.L #8,A7: SSP
      {0x508F, 7, 0x00007000, 0x00007008, 0x0000},  // user mode: USP
  };
  for (const row& t : rows) {
    bench b({t.op}, t.sr);
    b.a(t.reg) = t.before;
    run_result r = b.run();
    EXPECT_EQ(b.a(t.reg), t.after) << std::hex << t.op;
    EXPECT_EQ(b.m.cpu.sr, t.sr);
    EXPECT_EQ(r.cycles, 8);
  }
}

TEST(M68kQuick, MemoryOrderAndLanes) {
  {
    bench b({0x5290});  // ADDQ.L #1,(A0): reads high, low; prefetch; writes low, high
    b.a(0) = 0x3000;
    b.m.mem.poke32(0x3000, 0x0000FFFF);
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 20);
    EXPECT_EQ(b.trace(),
              "r0 003000 0000/FFFF; r0 003002 FFFF/FFFF; r1 001004 4E71/FFFF; w  003002 0000/FFFF; "
              "w  003000 0001/FFFF; ");
    EXPECT_EQ(b.ccr(), 0x00);
  }
  for (uint32_t ea : {0x3000u, 0x3001u}) {
    bench b({0x5310});  // SUBQ.B #1,(A0)
    b.a(0) = ea;
    b.m.mem.poke(ea, 0x00);
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 12);
    ASSERT_EQ(b.kinds(), "rpw");
    uint16_t lane = ea & 1 ? 0x00FF : 0xFF00;
    EXPECT_EQ(b.m.mem.log[0].mask, lane);
    EXPECT_EQ(b.m.mem.log[2].mask, lane);
    EXPECT_EQ(b.m.mem.log[2].data, 0xFFFF);
    EXPECT_EQ(b.ccr(), 0x19);
  }
  {
    bench b({0x52B8, 0x8000});  // ADDQ.L #1,$8000.W
    b.m.mem.poke32(0xFF8000, 0x12345678);
    b.run();
    EXPECT_EQ(b.m.mem.peek32(0xFF8000), 0x12345679u);
  }
  {
    bench b({0x5358});  // SUBQ.W #1,(A0)+ with A0 odd: the read faults, A0 stepped
    b.a(0) = 0x3001;
    b.run();
    EXPECT_EQ(b.m.cpu.inst_state, 2);
    EXPECT_EQ(b.a(0), 0x3003u);
    EXPECT_TRUE(b.m.mem.log.empty());
  }
}

// A long form stopped at its prefetch holds the low pass's result; the
// resumption finishes the high pass from the kept carry.
TEST(M68kQuick, LongStoppedBetweenPasses) {
  bench b({0x5280});  // ADDQ.L #1,D0
  b.d(0) = 0xFFFFFFFF;
  b.start();
  b.m.cpu.opcode = b.m.cpu.ird;
  b.m.cpu.icount = 4;
  m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_df, b.m.cpu.inst_state);
  EXPECT_EQ(b.m.cpu.inst_substate, 2);
  EXPECT_EQ(b.d(0), 0xFFFF0000u);
  EXPECT_EQ(b.ccr(), 0x15);
  b.m.cpu.icount = 100;
  m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_dp, b.m.cpu.inst_state);
  EXPECT_EQ(b.d(0), 0u);
  EXPECT_EQ(b.ccr(), 0x15);
  EXPECT_EQ(b.m.cpu.inst_substate, 0);
}

// Carries across the halves, cut after every cycle and refused.
TEST(M68kQuick, ResumeWithCarries) {
  struct row {
    uint16_t op;
    uint32_t value;
  } rows[] = {{0x5282, 0xFFFFFFFF}, {0x538A, 0x00010000}, {0x524A, 0x0000FFFF},
              {0x5292, 0x0000FFFF}, {0x53AA, 0x00010000}, {0x52B2, 0xFFFFFFFF}};
  for (const row& t : rows) {
    check_resume(
        [&](machine& m) {
          m.program(A, {t.op, 0x0010, 0x4E71, 0x4E71});
          m.cpu.regs[2] = t.value;
          m.cpu.regs[10] = (t.op & 0x38) == 0x08 ? t.value : 0x3000;
          m.mem.poke32(0x3000, t.value);
          m.mem.poke32(0x3010, t.value);
          m.mem.poke32(0x2FFC, t.value);
          m.cpu.regs[16] = 0x8000;
          m.cpu.sr = 0x2700;
          m.boundary(A);
        },
        "quick " + std::to_string(t.op));
  }
}

}  // namespace
