// MULU, MULS, DIVU and DIVS: results, flags and the operand-dependent
// cycle counts over tables of operands, the zero-divide frame, and
// resumption at every access.
#include <gtest/gtest.h>

#include "cpu/m68000/alu_bench.h"

using namespace m68k_test;

namespace {

struct mul_row {
  uint32_t d0;
  uint16_t src;
  uint32_t product;
  int cycles;  // MUL D1,D0
  uint16_t ccr;
};

// The junk in the upper half of D1 must not reach the product, because only the low words are
// multiplied.
void run_mul(uint16_t opcode, const std::vector<mul_row>& rows, uint16_t sr = 0x2700) {
  for (const mul_row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.d0 << " x " << r.src);
    alu_bench b({opcode}, sr);
    b.d(0) = r.d0;
    b.d(1) = 0xABCD0000u | r.src;
    run_result res = b.run();
    EXPECT_EQ(b.d(0), r.product);
    EXPECT_EQ(res.cycles, r.cycles);
    EXPECT_EQ(b.ccr(), r.ccr);
    EXPECT_EQ(b.m.cpu.pc, kAt + 4);
    EXPECT_EQ(b.m.cpu.au, kAt + 6);
  }
}

TEST(M68kMul, Mulu) {
  // The time is 38 cycles plus 2 for each 1 bit in the source: 0x5555 has eight, so 38 + 16 = 54.
  // The flags cover all 32 bits, so 0xFFFF does not set N and 0x10000 does not set Z.
  run_mul(0xC0C1, {
                      {0x1234FFFF, 0xFFFF, 0xFFFE0001, 70, 0x08},
                      {0x1234FFFF, 0x0000, 0, 38, 0x04},
                      {0x00000000, 0xFFFF, 0, 70, 0x04},
                      {0x00000003, 0x5555, 0xFFFF, 54, 0x00},
                      {0x00000002, 0x8000, 0x10000, 40, 0x00},
                  });
  run_mul(0xC0C1, {{0x00000002, 0x0003, 6, 42, 0x10}}, 0x2710);  // X kept
}

TEST(M68kMul, Muls) {
  // Here the time is 38 plus 2 for each change between neighbouring bits of the source with a 0
  // appended below bit 0. 0x7FFF changes twice, giving 42; 0x5555 changes 16 times, giving 70;
  // 0xAAAA ends in two zeros and changes 15 times, giving 68.
  run_mul(0xC1C1, {
                      {0x0000FFFF, 0xFFFF, 1, 40, 0x00},
                      {0x00008000, 0x8000, 0x40000000, 40, 0x00},
                      {0x00008000, 0x7FFF, 0xC0008000, 42, 0x08},
                      {0x0000FFFF, 0x0001, 0xFFFFFFFF, 42, 0x08},
                      {0x00000001, 0xFFFF, 0xFFFFFFFF, 40, 0x08},
                      {0x00000003, 0x5555, 0x0000FFFF, 70, 0x00},
                      {0x12340000, 0xAAAA, 0, 68, 0x04},
                  });
}

TEST(M68kMul, ImmediateAndSuspension) {
  alu_case c{"MULU.W #imm,D0",
             {0xC0FC, 0x0003},
             [](alu_bench& b) { b.d(0) = 7; },
             42 + 4,
             "pp",
             [](alu_bench& b) { EXPECT_EQ(b.d(0), 21u); }};
  run_cases({c});
  // Stopped at the final prefetch: the low word of D0 reads 0 and Z is set.
  alu_bench b({0xC0C1});
  b.d(0) = 0x00050005;
  b.d(1) = 3;
  b.m.boundary(kAt);
  b.m.cpu.opcode = b.m.cpu.ird;
  // The prefetch uses up all 4 cycles, so the handler stops before the product 15 is stored, with
  // the old upper word of D0 still in place.
  b.m.cpu.icount = 4;
  m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_df, b.m.cpu.inst_state);
  EXPECT_EQ(b.m.cpu.inst_substate, 2);
  EXPECT_EQ(b.d(0), 0x00050000u);
  EXPECT_EQ(b.ccr(), 0x04);
  // With 5 cycles left the multiply runs to its end at once.
  alu_bench o({0xC0C1});
  o.d(1) = 0xFFFF;
  o.m.boundary(kAt);
  o.m.cpu.opcode = o.m.cpu.ird;
  o.m.cpu.icount = 5;
  m68k_test::call_state(o.m.cpu, m68000_device::s_handlers_df, o.m.cpu.inst_state);
  // The prefetch leaves 1 cycle, enough to go on, and the full cost of 70 for 0xFFFF is then
  // charged: 5 - 70 = -65.
  EXPECT_EQ(o.m.cpu.icount, -65);
  EXPECT_EQ(o.m.cpu.inst_substate, 0);
}

struct div_row {
  uint32_t d0;
  uint16_t src;
  // The remainder is in the upper word and the quotient in the lower; on overflow D0 keeps the
  // dividend.
  uint32_t result;  // D0 afterwards
  int cycles;       // DIV D1,D0
  uint16_t ccr;
};

void run_div(uint16_t opcode, const std::vector<div_row>& rows) {
  for (const div_row& r : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << r.d0 << " / " << r.src);
    alu_bench b({opcode});
    b.d(0) = r.d0;
    b.d(1) = 0x55550000u | r.src;
    run_result res = b.run();
    EXPECT_EQ(b.d(0), r.result);
    EXPECT_EQ(res.cycles, r.cycles);
    EXPECT_EQ(b.ccr(), r.ccr);
    // Even an overflow makes exactly one access, the prefetch.
    EXPECT_EQ(b.kinds(), "p");
  }
}

TEST(M68kDiv, Divu) {
  // Overflow shows at once when the dividend's upper word is not below the divisor, and costs 10
  // cycles. Otherwise 136 is the ceiling and each quotient 1 above bit 0 saves 2, or 4 if the
  // shift before it carried out: 100 / 3 has quotient 0x21, one such bit, so 134. The last two
  // rows leave D0 looking like the dividend although they succeed; the clear V tells them from an
  // overflow.
  run_div(0x80C1, {
                      {100, 3, 0x00010021, 134, 0x00},
                      {0x00010000, 1, 0x00010000, 10, 0x0A},
                      {0xFFFF0000, 0xFFFF, 0xFFFF0000, 10, 0x0A},
                      {0xFFFE0001, 0xFFFF, 0x0000FFFF, 76, 0x08},
                      {0, 1, 0, 136, 0x04},
                      {0x00008000, 1, 0x00008000, 134, 0x08},
                      {0x7FFFFFFF, 0x8000, 0x7FFFFFFF, 106, 0x08},
                  });
}

TEST(M68kDiv, Divs) {
  // Both halves are cut to 16 bits so that a negative quotient cannot spill into the remainder:
  // w(2, -14) is 0x0002FFF2.
  auto w = [](int rem, int quo) { return (uint32_t(uint16_t(rem)) << 16) | uint16_t(quo); };
  // The remainder takes the dividend's sign, so -100 / 7 gives -14 and -2. Overflow comes early,
  // at 16 or 18 cycles, if the upper word of the dividend's magnitude reaches the divisor's
  // magnitude, and otherwise only after the long division: 32768 / 1 takes 148 cycles and leaves
  // D0 alone. The quotient range is lopsided: -32768 / 1 fits, while -32768 / -1 overflows.
  run_div(0x81C1, {
                      {100, 7, w(2, 14), 144, 0x00},
                      {uint32_t(-100), 7, w(-2, -14), 150, 0x08},
                      {100, uint16_t(-7), w(2, -14), 146, 0x08},
                      {uint32_t(-100), uint16_t(-7), w(-2, 14), 148, 0x00},
                      {uint32_t(-14), 7, w(0, -2), 154, 0x08},
                      {0x7FFF0000, 1, 0x7FFF0000, 16, 0x0A},
                      {0x80000000, 1, 0x80000000, 18, 0x0A},
                      {0x80000000, 0x8000, 0x80000000, 18, 0x0A},
                      {0x00008000, 1, 0x00008000, 148, 0x0A},
                      {0xFFFF8000, 1, 0x00008000, 154, 0x08},
                      {0x00008000, 0xFFFF, 0x00008000, 150, 0x08},
                      {0xFFFF8000, 0xFFFF, 0xFFFF8000, 152, 0x0A},
                      {0x40000000, 0x8000, 0x00008000, 150, 0x08},
                      {0x0000FFFF, 1, 0x0000FFFF, 120, 0x0A},
                      {0x00007FFF, 1, 0x00007FFF, 122, 0x00},
                      {0xFFFFFFFF, 2, 0xFFFF0000, 156, 0x04},
                      {0, 1, 0, 150, 0x04},
                      {0, 0xFFFF, 0, 152, 0x04},
                  });
}

TEST(M68kDiv, ImmediateSource) {
  run_cases({
      {"DIVU #3,D1",
       {0x82FC, 0x0003},
       [](alu_bench& b) { b.d(1) = 100; },
       138,
       "pp",
       [](alu_bench& b) { EXPECT_EQ(b.d(1), 0x00010021u); }},
      {"DIVS #7,D0",
       {0x81FC, 0x0007},
       [](alu_bench& b) { b.d(0) = 100; },
       148,
       "pp",
       [](alu_bench& b) { EXPECT_EQ(b.d(0), 0x0002000Eu); }},
      {"DIVS (A0)+,D0 overflow",
       {0x81D8},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         b.m.mem.poke16(0x3000, 1);
         b.d(0) = 0x7FFF0000;
       },
       20,
       "rp",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(0), 0x7FFF0000u);
         // The postincrement stands even though the overflow discards the result.
         EXPECT_EQ(b.a(0), 0x3002u);
       }},
  });
}

// A zero divisor pushes the frame of vector 5 and continues at its handler.
TEST(M68kDiv, ZeroDivide) {
  for (uint16_t op : {uint16_t(0x80C1), uint16_t(0x81C1)}) {
    SCOPED_TRACE(op);
    alu_case c{"zero divisor",
               {op},
               [](alu_bench& b) {
                 b.d(0) = 5;
                 b.d(1) = 0x12340000;
                 // Vector 5 lies at 5 * 4 = 20.
                 b.m.mem.poke32(20, 0x00002400);
                 b.m.program(0x2400, {0x4E71, 0x4E71});
               },
               38,
               "wwwrrpp",
               [](alu_bench& b) {
                 // The frame is not written in address order: low word of the PC, then SR, then
                 // the high word of the PC. The stacked PC is that of the following instruction,
                 // so a return does not repeat the division. Z in the stacked SR comes from the
                 // zero upper word of the dividend 5.
                 const auto& l = b.m.mem.log;
                 EXPECT_EQ(l[0].address, 0x7FFEu);
                 EXPECT_EQ(l[0].data, 0x1002);
                 EXPECT_EQ(l[1].address, 0x7FFAu);
                 EXPECT_EQ(l[1].data, 0x2704);
                 EXPECT_EQ(l[2].address, 0x7FFCu);
                 EXPECT_EQ(l[2].data, 0x0000);
                 EXPECT_EQ(l[3].address, 20u);
                 EXPECT_EQ(l[5].address, 0x2400u);
                 EXPECT_EQ(l[6].address, 0x2402u);
                 EXPECT_EQ(b.m.cpu.regs[16], 0x7FFAu);
                 EXPECT_EQ(b.d(0), 5u);
                 EXPECT_EQ(b.m.cpu.pc, 0x2402u);
                 EXPECT_EQ(b.m.cpu.sr, 0x2704);
               }};
    run_cases({c});
  }
}

// The division runs whole once begun: with 1 cycle left it ends far below
// zero and suspends after its final prefetch.
TEST(M68kDiv, OneCycleLeft) {
  alu_bench b({0x80C1});  // DIVU D1,D0
  b.d(0) = 100;
  b.d(1) = 3;
  b.m.boundary(kAt);
  b.m.cpu.opcode = b.m.cpu.ird;
  b.m.cpu.icount = 1;
  m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_df, b.m.cpu.inst_state);
  // The charge is the same 134 as for 100 / 3 in the DIVU table; a small budget changes where the
  // handler stops, not what it costs.
  EXPECT_EQ(b.m.cpu.icount, 1 - 134);
  EXPECT_EQ(b.m.cpu.inst_substate, 4);
  EXPECT_EQ(b.d(0), 0x00010021u);
  alu_bench s({0x81C1});  // DIVS D1,D0, late overflow: the overflow prefetch
  // -32768 / -1 gives 32768, one too many for a signed word, which shows only after the full 152
  // cycles.
  s.d(0) = 0xFFFF8000;
  s.d(1) = 0xFFFF;
  s.m.boundary(kAt);
  s.m.cpu.opcode = s.m.cpu.ird;
  s.m.cpu.icount = 1;
  m68k_test::call_state(s.m.cpu, m68000_device::s_handlers_df, s.m.cpu.inst_state);
  EXPECT_EQ(s.m.cpu.icount, 1 - 152);
  EXPECT_EQ(s.m.cpu.inst_substate, 2);
}

// From user mode with T set: the frame goes to the supervisor stack, T is
// cleared, and the trace runs before the handler's first instruction.
TEST(M68kDiv, ZeroDivideFromTracedUserMode) {
  alu_bench b({0x80C1}, 0x8019);  // T, X, N, C
  b.m.mem.poke32(20, 0x00002400);
  b.d(0) = 0x80000000;
  b.d(1) = 0;
  run_result r = b.run();
  EXPECT_EQ(r.cycles, 38);
  EXPECT_EQ(b.m.cpu.regs[16], 0x7FFAu);
  EXPECT_EQ(b.m.cpu.regs[15], 0x7000u);
  // C is cleared and X kept before SR is stacked, turning 0x8019 into 0x8018. The stacked copy
  // still has T, while the live sr swaps T for S.
  EXPECT_EQ(b.m.mem.peek16(0x7FFA), 0x8018);  // N from the dividend's upper word
  EXPECT_EQ(b.m.cpu.sr, 0x2018);
  EXPECT_EQ(b.m.cpu.inst_state, 5);
  EXPECT_EQ(b.d(0), 0x80000000u);
}

TEST(M68kDiv, ZeroDivideWithOddStack) {
  alu_bench b({0x81C1});
  b.m.cpu.regs[16] = 0x8001;
  b.d(1) = 0;
  run_result r = b.run();
  EXPECT_EQ(r.cycles, 16);
  EXPECT_EQ(b.m.cpu.inst_state, 2);
  EXPECT_EQ(b.m.cpu.regs[16], 0x8001u);
  // The first push would go to 0x8001 - 2 = 0x7FFF. It is refused, so the stack pointer keeps its
  // value and the cost stays at 16 cycles instead of the 38 of a complete frame.
  EXPECT_EQ(b.m.cpu.aob, 0x7FFFu);
  EXPECT_EQ(b.m.cpu.sr & 0x2004, 0x2004);
}

}  // namespace
