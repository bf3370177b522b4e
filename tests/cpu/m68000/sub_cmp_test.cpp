// SUB, SUBA, SUBX, CMP and CMPA: flags, sizes, access order and cycles.
#include <gtest/gtest.h>

#include "cpu/m68000/alu_bench.h"

using namespace m68k_test;

namespace {

// Checks subtraction and comparison opcodes for results, flags, cycles and bus order, using tables
// passed to run_cases. A row prepares registers and memory, runs its opcode words and inspects the
// bench afterwards. Many operands are chosen so that the two 16-bit halves of a long disagree,
// which exposes flags or borrows taken from one half only. The groups cover register destinations,
// memory destinations together with SUBX, and compares, which change nothing but flags.
TEST(M68kSub, ToRegister) {
  run_cases({
      {"SUB.B D1,D2 borrow",
       {0x9401},
       [](alu_bench& b) {
         b.d(1) = 1;
         // 0x00 - 0x01 borrows, but the borrow stops at bit 7: the upper three bytes stay, and X
         // and C record it.
         b.d(2) = 0x12345600;
       },
       4,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0x123456FFu);
         EXPECT_EQ(b.ccr(), 0x19);
       }},
      {"SUB.W overflow",
       {0x9441},
       [](alu_bench& b) {
         b.d(1) = 1;
         // The most negative word minus 1 becomes 0x7FFF, a signed overflow without a borrow, so V
         // stands alone.
         b.d(2) = 0x8000;
       },
       4,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0x7FFFu);
         EXPECT_EQ(b.ccr(), 0x02);
       }},
      {"SUB.L D1,D2 zero",
       {0x9481},
       [](alu_bench& b) {
         b.d(1) = 0x12345678;
         b.d(2) = 0x12345678;
       },
       8,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0u);
         EXPECT_EQ(b.ccr(), 0x04);
       }},
      {"SUB.L high half zero only",
       {0x9481},
       [](alu_bench& b) {
         b.d(1) = 0x00000001;
         // The high half of the result is 0 and the low half is 2; Z needs both to be 0.
         b.d(2) = 0x00000003;
       },
       8,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 2u);
         EXPECT_EQ(b.ccr(), 0x00);
       }},
      {"SUB.L borrow across halves",
       {0x9481},
       [](alu_bench& b) {
         b.d(1) = 1;
         // The low half borrows from the high half, leaving 0x0000FFFF. That inner borrow must not
         // reach C or X, and N follows bit 31, not bit 15.
         b.d(2) = 0x10000;
       },
       8,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0xFFFFu);
         EXPECT_EQ(b.ccr(), 0x00);
       }},
      {"SUB.L (A0),D2",
       {0x9490},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         b.m.mem.poke32(0x3000, 1);
         b.d(2) = 0;
       },
       14,
       "rrp",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0xFFFFFFFFu);
         EXPECT_EQ(b.ccr(), 0x19);
       }},
      {"SUB.L #imm,D2",
       {0x94BC, 0x0001, 0x0000},
       [](alu_bench& b) { b.d(2) = 0x00010000; },
       16,
       "ppp",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0u);
         EXPECT_EQ(b.ccr(), 0x04);
       }},
      {"SUB.W A1,D2",
       {0x9449},
       [](alu_bench& b) {
         // Only the low word of A1 takes part: 3 - 2 = 1, and the upper half of D2 stays 0xFFFF.
         b.a(1) = 0x00050002;
         b.d(2) = 0xFFFF0003;
       },
       4,
       "p",
       [](alu_bench& b) { EXPECT_EQ(b.d(2), 0xFFFF0001u); }},
      {"SUBA.W sign-extends, no flags",
       {0x92C0},
       [](alu_bench& b) {
         // The word 0xFFFF is extended to -1 before the subtraction, so A1 rises to 0x1001.
         b.d(0) = 0xFFFF;
         b.a(1) = 0x1000;
         b.m.cpu.sr = 0x2715;
       },
       8,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.a(1), 0x1001u);
         EXPECT_EQ(b.ccr(), 0x15);
       }},
      {"SUBA.W (A0),A1",
       {0x92D0},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         // Extended, the operand is 0xFFFF8000, and 0 minus that is 0x00008000. Without the
         // extension A1 would end at 0xFFFF8000.
         b.m.mem.poke16(0x3000, 0x8000);
         b.a(1) = 0;
       },
       12,
       "rp",
       [](alu_bench& b) { EXPECT_EQ(b.a(1), 0x8000u); }},
      {"SUBA.L (A0)+,A7",
       {0x9FD8},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         b.m.mem.poke32(0x3000, 0x100);
         b.a(7) = 0x8000;
       },
       14,
       "rrp",
       [](alu_bench& b) {
         EXPECT_EQ(b.a(7), 0x7F00u);
         EXPECT_EQ(b.a(0), 0x3004u);
       }},
  });
}

TEST(M68kSub, ToMemoryAndExtended) {
  run_cases({
      {"SUB.W D1,(A0)",
       {0x9350},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         b.d(1) = 1;
         b.m.mem.poke16(0x3000, 0);
       },
       12,
       "rpw",
       [](alu_bench& b) {
         EXPECT_EQ(b.m.mem.peek16(0x3000), 0xFFFF);
         EXPECT_EQ(b.ccr(), 0x19);
       }},
      {"SUB.L D1,(A0): low word written first",
       {0x9390},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         b.d(1) = 1;
         b.m.mem.poke32(0x3000, 0x10000);
       },
       20,
       "rrpww",
       [](alu_bench& b) {
         EXPECT_EQ(b.m.mem.peek32(0x3000), 0xFFFFu);
         // The prefetch is entry 2, and the low word at A0 + 2 goes out before the high word.
         EXPECT_EQ(b.m.mem.log[3].address, 0x3002u);
         EXPECT_EQ(b.m.mem.log[4].address, 0x3000u);
         EXPECT_EQ(b.ccr(), 0x00);
       }},
      {"SUBX.B 0-0-X",
       {0x9300},
       [](alu_bench& b) {
         b.d(0) = 0;
         b.d(1) = 0;
         // X is the borrow coming in: 0 - 0 - 1 = 0xFF. Z starts set and is cleared by the
         // non-zero result.
         b.m.cpu.sr = 0x2714;
       },
       4,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(1), 0xFFu);
         EXPECT_EQ(b.ccr(), 0x19);
         // The ALU output keeps 16 bits even for a byte operation; D1 receives only the low 8.
         EXPECT_EQ(b.m.cpu.alu_out, 0xFFFF);
       }},
      {"SUBX.B zero keeps Z clear",
       {0x9300},
       [](alu_bench& b) {
         b.d(0) = 5;
         b.d(1) = 5;
         // SUBX can clear Z but not set it, so a zero result leaves the clear Z as it was. This
         // lets Z cover a whole chain of subtractions.
         b.m.cpu.sr = 0x2700;
       },
       4,
       "p",
       [](alu_bench& b) { EXPECT_EQ(b.ccr(), 0x00); }},
      {"SUBX.B overflow",
       {0x9300},
       [](alu_bench& b) {
         b.d(0) = 0xFF;
         b.d(1) = 0x7F;
         // As signed bytes this is 127 - (-1) - 1 = 127, which fits, so V stays clear. Unsigned,
         // 0x7F - 0x100 borrows and sets X and C.
         b.m.cpu.sr = 0x2710;
       },
       4,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(1), 0x7Fu);
         EXPECT_EQ(b.ccr(), 0x11);
       }},
      {"SUBX.L zero keeps Z",
       {0x9380},
       [](alu_bench& b) {
         b.d(0) = 0x1FFFF;
         b.d(1) = 0x20000;
         // With X the subtraction is 0x20000 - 0x1FFFF - 1 = 0. Z survives because it was set
         // before, and X is cleared as no borrow leaves bit 31.
         b.m.cpu.sr = 0x2714;
       },
       8,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(1), 0u);
         EXPECT_EQ(b.ccr(), 0x04);
       }},
      {"SUBX.L non-zero clears Z",
       {0x9380},
       [](alu_bench& b) {
         b.d(0) = 0x10001;
         // The low half gives 0xFFFF and clears Z; the high half, 2 - 1 - 1 = 0, must not set it
         // again.
         b.d(1) = 0x20000;
         b.m.cpu.sr = 0x2704;
       },
       8,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(1), 0xFFFFu);
         EXPECT_EQ(b.ccr(), 0x00);
       }},
      {"SUBX.B -(A0),-(A0)",
       {0x9108},
       [](alu_bench& b) {
         // One register serves both operands and is decremented twice: the source is at 0x2003,
         // the destination at 0x2002, and 3 - 1 = 2 is stored there.
         b.a(0) = 0x2004;
         b.m.mem.poke(0x2003, 1);
         b.m.mem.poke(0x2002, 3);
       },
       18,
       "rrpw",
       [](alu_bench& b) {
         EXPECT_EQ(b.a(0), 0x2002u);
         EXPECT_EQ(b.m.mem.log[0].mask, 0x00FF);
         EXPECT_EQ(b.m.mem.log[1].address, 0x2002u);
         EXPECT_EQ(b.m.mem.peek(0x2002), 2);
       }},
      {"SUBX.L -(A0),-(A0)",
       {0x9188},
       [](alu_bench& b) {
         b.a(0) = 0x2008;
         b.m.mem.poke32(0x2004, 1);
         b.m.mem.poke32(0x2000, 0x10000);
       },
       30,
       "rrrrwpw",
       [](alu_bench& b) {
         const auto& l = b.m.mem.log;
         // Both longs are read low word first, the source before the destination, as the address
         // counts down from 0x2008.
         EXPECT_EQ(l[0].address, 0x2006u);
         EXPECT_EQ(l[1].address, 0x2004u);
         EXPECT_EQ(l[2].address, 0x2002u);
         EXPECT_EQ(l[3].address, 0x2000u);
         EXPECT_EQ(l[4].address, 0x2002u);
         // Entry 5 is the prefetch, which here falls between the two writes, unlike SUB.L to
         // memory where it precedes both.
         EXPECT_EQ(l[6].address, 0x2000u);
         EXPECT_EQ(b.m.mem.peek32(0x2000), 0xFFFFu);
         EXPECT_EQ(b.a(0), 0x2000u);
       }},
  });
}

TEST(M68kCmp, Compares) {
  run_cases({
      {"CMP.B keeps X and D2",
       {0xB401},
       [](alu_bench& b) {
         b.d(1) = 1;
         b.d(2) = 0;
         // X starts set and has to stay set, since a compare updates only N, Z, V and C.
         b.m.cpu.sr = 0x2710;
       },
       4,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0u);
         EXPECT_EQ(b.ccr(), 0x19);
       }},
      {"CMP.L D1,D2 is p n",
       {0xB481},
       [](alu_bench& b) {
         b.d(1) = 0x10000;
         b.d(2) = 0x10000;
       },
       6,
       "p",
       [](alu_bench& b) { EXPECT_EQ(b.ccr(), 0x04); }},
      {"CMP.L #imm is p p p n",
       {0xB4BC, 0x8000, 0x0000},
       [](alu_bench& b) { b.d(2) = 0; },
       14,
       "ppp",
       [](alu_bench& b) { EXPECT_EQ(b.ccr(), 0x0B); }},
      {"CMP.L low words equal only",
       {0xB481},
       [](alu_bench& b) {
         b.d(1) = 0;
         // The low words match but the high words differ, so Z must stay clear.
         b.d(2) = 0x10000;
       },
       6,
       "p",
       [](alu_bench& b) { EXPECT_EQ(b.ccr(), 0x00); }},
      {"CMPA.W sign-extends",
       {0xB2C0},
       [](alu_bench& b) {
         // The word operand is extended to 0xFFFFFFFF and compared with all 32 bits of A1, which
         // makes the two equal.
         b.d(0) = 0xFFFF;
         b.a(1) = 0xFFFFFFFF;
       },
       6,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.ccr(), 0x04);
         EXPECT_EQ(b.a(1), 0xFFFFFFFFu);
       }},
      {"CMPA.L (A0),A1",
       {0xB3D0},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         // 0 - 0x80000000 gives 0x80000000, which sets N, V and C; X stays clear despite the
         // borrow.
         b.m.mem.poke32(0x3000, 0x80000000);
         b.a(1) = 0;
       },
       14,
       "rrp",
       [](alu_bench& b) { EXPECT_EQ(b.ccr(), 0x0B); }},
  });
}

}  // namespace
