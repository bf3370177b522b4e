// ADD, ADDA and ADDX: flags, sizes, access order and cycles.
#include <gtest/gtest.h>

#include "cpu/m68000/alu_bench.h"

using namespace m68k_test;

namespace {

// Each row gives an encoding, a set-up, the cycle count, the order of bus accesses and the final
// checks, and run_cases executes it. The set-up is also run on further benches to seed the
// resumption check, which takes over only memory, registers and sr, so it should change nothing
// else.
TEST(M68kAdd, Table) {
  run_cases({
      {"ADD.B carry",
       {0xD401},
       [](alu_bench& b) {
         b.d(1) = 0x01;
         b.d(2) = 0xAAAA00FF;
       },
       4,
       "p",
       [](alu_bench& b) {
         // Only the low byte is added: 0xFF + 1 wraps to 0 with no carry into bit 8, setting X, Z
         // and C.
         EXPECT_EQ(b.d(2), 0xAAAA0000u);
         EXPECT_EQ(b.ccr(), 0x15);
       }},
      {"ADD.W overflow",
       {0xD441},
       [](alu_bench& b) {
         b.d(1) = 1;
         b.d(2) = 0x7FFF;
       },
       4,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0x8000u);
         EXPECT_EQ(b.ccr(), 0x0A);
       }},
      {"ADD.L carry across halves",
       {0xD481},
       [](alu_bench& b) {
         b.d(1) = 1;
         b.d(2) = 0xFFFF;
       },
       8,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0x10000u);
         // The low word of the result is zero, but Z covers all 32 bits and stays clear.
         EXPECT_EQ(b.ccr(), 0x00);
       }},
      {"ADD.L to zero",
       {0xD481},
       [](alu_bench& b) {
         b.d(1) = 1;
         b.d(2) = 0xFFFFFFFF;
       },
       8,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0u);
         EXPECT_EQ(b.ccr(), 0x15);
       }},
      {"ADD.L d16(A0),D2",
       {0xD4A8, 0x0004},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         b.m.mem.poke32(0x3004, 0x7FFFFFFF);
         b.d(2) = 1;
       },
       18,
       "prrp",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0x80000000u);
         EXPECT_EQ(b.ccr(), 0x0A);
       }},
      {"ADDA.W sign-extends",
       {0xD2FC, 0xFFFE},
       [](alu_bench& b) { b.a(1) = 0x10000; },
       12,
       "pp",
       [](alu_bench& b) {
         // The immediate 0xFFFE extends to -2 and is added to the whole register: 0x10000 - 2 =
         // 0xFFFE.
         EXPECT_EQ(b.a(1), 0xFFFEu);
         EXPECT_EQ(b.ccr(), 0x00);
       }},
      {"ADDA.L A1,A1",
       {0xD3C9},
       [](alu_bench& b) { b.a(1) = 0x40000000; },
       8,
       "p",
       [](alu_bench& b) { EXPECT_EQ(b.a(1), 0x80000000u); }},
      {"ADD.W D1,(A0)+",
       {0xD358},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         b.d(1) = 0x8000;
         b.m.mem.poke16(0x3000, 0x8000);
       },
       12,
       "rpw",
       [](alu_bench& b) {
         EXPECT_EQ(b.m.mem.peek16(0x3000), 0);
         EXPECT_EQ(b.a(0), 0x3002u);
         // 0x8000 + 0x8000 leaves a zero word with a carry out, and two negatives giving a
         // non-negative result set V, hence X, Z, V and C.
         EXPECT_EQ(b.ccr(), 0x17);
       }},
      {"ADD.L D1,(A0)",
       {0xD390},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         b.d(1) = 0x0000FFFF;
         b.m.mem.poke32(0x3000, 1);
       },
       20,
       "rrpww",
       [](alu_bench& b) {
         EXPECT_EQ(b.m.mem.peek32(0x3000), 0x10000u);
         // Entry 3 is the first of the two writes, so the low word at 0x3002 goes out before the
         // high word.
         EXPECT_EQ(b.m.mem.log[3].address, 0x3002u);
       }},
      {"ADDX.B with X",
       {0xD300},
       [](alu_bench& b) {
         b.d(0) = 0xFF;
         b.d(1) = 0;
         // Sets X and Z. X makes the sum 0xFF + 0 + 1 = 0x100, and Z must be set beforehand
         // because ADDX can clear it but not set it.
         b.m.cpu.sr = 0x2714;
       },
       4,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(1), 0u);
         EXPECT_EQ(b.ccr(), 0x15);
       }},
      {"ADDX.L -(A0),-(A1)",
       {0xD388},
       [](alu_bench& b) {
         // Both pointers start just past their operands and drop by 4. In the access string, one
         // result word is written before the prefetch and the other after it.
         b.a(0) = 0x3004;
         b.a(1) = 0x4004;
         b.m.mem.poke32(0x3000, 0x0000FFFF);
         b.m.mem.poke32(0x4000, 1);
         b.m.cpu.sr = 0x2700;
       },
       30,
       "rrrrwpw",
       [](alu_bench& b) {
         EXPECT_EQ(b.m.mem.peek32(0x4000), 0x10000u);
         EXPECT_EQ(b.a(0), 0x3000u);
         EXPECT_EQ(b.a(1), 0x4000u);
         EXPECT_EQ(b.ccr(), 0x00);
       }},
  });
}

}  // namespace
