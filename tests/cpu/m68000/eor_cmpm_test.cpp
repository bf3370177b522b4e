// EOR and CMPM: flags, register steps, access order and cycles.
#include <gtest/gtest.h>

#include "cpu/m68000/alu_bench.h"

using namespace m68k_test;

namespace {

// Checks EOR and CMPM through tables of cases, each giving the instruction words, a setup
// function, the cycle count, the expected access string and a function that checks the outcome.
// run_cases takes the whole table, and the access string fixes the bus order, with p for a
// prefetch, r for an operand read and w for a write. Cases that end in an address fault use a
// bench directly, because they are judged by the state and registers left behind.
TEST(M68kEor, RegisterAndMemory) {
  run_cases({
      {"EOR.B D2,D2 clears the byte",
       {0xB502},
       [](alu_bench& b) { b.d(2) = 0x123456FF; },
       4,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0x12345600u);
         EXPECT_EQ(b.ccr(), 0x04);
       }},
      {"EOR.W D1,D2",
       {0xB342},
       [](alu_bench& b) {
         b.d(1) = 0x8001;
         b.d(2) = 0xAAAA0001;
         b.m.cpu.sr = 0x2713;
       },
       4,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0xAAAA8000u);
         // The result 0x8000 sets N, X stays from the initial 0x2713, and V and C are cleared.
         EXPECT_EQ(b.ccr(), 0x18);
       }},
      {"EOR.L D1,D2 low word zero",
       {0xB382},
       [](alu_bench& b) {
         b.d(1) = 0x00011234;
         b.d(2) = 0x00001234;
       },
       8,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0x00010000u);
         // The low pass alone gives zero, but the high word is 1, so Z must end up clear.
         EXPECT_EQ(b.ccr(), 0x00);
       }},
      {"EOR.L D1,D1",
       {0xB381},
       [](alu_bench& b) { b.d(1) = 0x80000001; },
       8,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(1), 0u);
         EXPECT_EQ(b.ccr(), 0x04);
       }},
      {"EOR.B D1,-(A7) steps 2",
       {0xB327},
       [](alu_bench& b) {
         b.d(1) = 0xFF;
         b.a(7) = 0x3002;
         b.m.mem.poke(0x3000, 0x0F);
       },
       14,
       "rpw",
       [](alu_bench& b) {
         EXPECT_EQ(b.a(7), 0x3000u);
         EXPECT_EQ(b.m.mem.peek(0x3000), 0xF0);
         // 0x3000 is even, so the byte goes out on the upper lane.
         EXPECT_EQ(b.m.mem.log[2].mask, 0xFF00);
         EXPECT_EQ(b.ccr(), 0x08);
       }},
      {"EOR.L D1,d16(A0): low word first",
       {0xB3A8, 0x0010},
       [](alu_bench& b) {
         b.a(0) = 0x4000;
         b.d(1) = 0xFFFFFFFF;
         b.m.mem.poke32(0x4010, 0x7FFFFFFF);
       },
       24,
       "prrpww",
       [](alu_bench& b) {
         EXPECT_EQ(b.m.mem.peek32(0x4010), 0x80000000u);
         EXPECT_EQ(b.m.mem.log[4].address, 0x4012u);
         EXPECT_EQ(b.m.mem.log[5].address, 0x4010u);
         EXPECT_EQ(b.ccr(), 0x08);
       }},
  });
}

TEST(M68kCmpm, Compares) {
  // Builds a long compare of dst - src, with src read through A0 and dst through A1. The lambdas
  // capture by value because they run after this call has returned. For 0x80000000 - 1 the result
  // 0x7FFFFFFF overflows, giving V alone; for 0x10000 - 0 the zero low word must not set Z.
  auto cmpl = [](uint32_t dst, uint32_t src, uint16_t ccr) {
    return alu_case{"CMPM.L",
                    {0xB388},
                    [=](alu_bench& b) {
                      b.a(0) = 0x3000;
                      b.a(1) = 0x4000;
                      b.m.mem.poke32(0x3000, src);
                      b.m.mem.poke32(0x4000, dst);
                    },
                    20,
                    "rrrrp",
                    [=](alu_bench& b) {
                      EXPECT_EQ(b.ccr(), ccr) << std::hex << dst << " " << src;
                      EXPECT_EQ(b.a(0), 0x3004u);
                      EXPECT_EQ(b.a(1), 0x4004u);
                    }};
  };
  run_cases({
      cmpl(0, 1, 0x09),
      cmpl(0x80000000, 1, 0x02),
      cmpl(0x10000, 0x10000, 0x04),
      cmpl(0x10000, 0, 0x00),
      {"CMPM.B (A3)+,(A3)+",
       {0xB70B},
       [](alu_bench& b) {
         b.a(3) = 0x3000;
         b.m.mem.poke(0x3000, 5);
         b.m.mem.poke(0x3001, 5);
         b.m.cpu.sr = 0x2710;
       },
       12,
       "rrp",
       [](alu_bench& b) {
         // One register serves both operands and steps after each read, so the bytes come from
         // 0x3000 and 0x3001.
         EXPECT_EQ(b.a(3), 0x3002u);
         // Equal bytes set Z, and a compare leaves X as it was, giving 0x14.
         EXPECT_EQ(b.ccr(), 0x14);
         EXPECT_EQ(b.m.mem.log[0].mask, 0xFF00);
         EXPECT_EQ(b.m.mem.log[1].mask, 0x00FF);
       }},
      {"CMPM.B (A7)+,(A7)+ steps 2",
       {0xBF0F},
       [](alu_bench& b) {
         b.a(7) = 0x3000;
         b.m.mem.poke(0x3000, 1);
         b.m.mem.poke(0x3002, 0);
       },
       12,
       "rrp",
       [](alu_bench& b) {
         EXPECT_EQ(b.a(7), 0x3004u);
         // The source is the 1 read first and the destination the 0 at 0x3002, so 0 - 1 sets N and
         // C.
         EXPECT_EQ(b.ccr(), 0x09);
       }},
      {"CMPM.W (A0)+,(A1)+",
       {0xB348},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         b.a(1) = 0x4000;
         b.m.mem.poke16(0x3000, 0x0001);
         b.m.mem.poke16(0x4000, 0x8000);
       },
       12,
       "rrp",
       [](alu_bench& b) {
         EXPECT_EQ(b.ccr(), 0x02);
         EXPECT_EQ(b.a(0), 0x3002u);
         EXPECT_EQ(b.a(1), 0x4002u);
       }},
  });
}

TEST(M68kCmpm, OddRegistersFault) {
  alu_bench l({0xB388});  // CMPM.L (A0)+,(A1)+ with A0 odd: one step of 2
  l.a(0) = 0x3001;
  l.a(1) = 0x4000;
  run_result r = l.run();
  EXPECT_EQ(l.m.cpu.inst_state, 2);
  // The faulting read has already moved A0 by one word, not by the full 4, and A1 is untouched.
  EXPECT_EQ(l.a(0), 0x3003u);
  EXPECT_EQ(l.a(1), 0x4000u);
  EXPECT_EQ(r.cycles, 8);
  alu_bench w({0xB348});  // CMPM.W with A1 odd: faults at the second read
  w.a(0) = 0x3000;
  w.a(1) = 0x4001;
  r = w.run();
  EXPECT_EQ(w.m.cpu.inst_state, 2);
  EXPECT_EQ(r.cycles, 12);
  EXPECT_EQ(w.a(0), 0x3002u);
  // Here the first read completed and stepped A0, while the faulting A1 keeps its value.
  EXPECT_EQ(w.a(1), 0x4001u);
}

}  // namespace
