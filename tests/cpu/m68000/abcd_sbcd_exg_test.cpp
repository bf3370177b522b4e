// ABCD, SBCD and EXG: the decimal corrections and flags, the register
// steps of the memory forms, and the exchanges.
#include <gtest/gtest.h>

#include "cpu/m68000/alu_bench.h"

using namespace m68k_test;

namespace {

// Checks decimal add and subtract through rows of operands, incoming X and Z, and the expected
// byte and flags, all run by one helper on D1 and D0. The memory forms and EXG go through
// run_cases instead, which also compares the order of bus accesses and repeats each case with
// interruptions.
struct bcd_row {
  uint8_t s, d;
  bool x, z_before;
  uint8_t result;
  uint16_t ccr;  // X N Z V C after
};

void run_bcd(uint16_t opcode, const std::vector<bcd_row>& rows) {
  for (const bcd_row& r : rows) {
    alu_bench b({opcode});  // op D1,D0
    // The upper 24 bits of both registers hold patterns, because the operation may change only the
    // low byte of D0.
    b.d(1) = 0xABCDEF00u | r.s;
    b.d(0) = 0x12345600u | r.d;
    // Supervisor mode with X in bit 4 and Z in bit 2. Both are inputs: X joins the sum, and Z
    // survives a zero result.
    b.m.cpu.sr = uint16_t(0x2700 | (r.x ? 0x10 : 0) | (r.z_before ? 0x04 : 0));
    run_result res = b.run();
    EXPECT_EQ(res.cycles, 6);
    EXPECT_EQ(b.d(0), 0x12345600u | r.result) << std::hex << int(r.s) << " " << int(r.d);
    EXPECT_EQ(b.d(1), 0xABCDEF00u | r.s);
    EXPECT_EQ(b.ccr(), r.ccr) << std::hex << int(r.s) << " " << int(r.d);
  }
}

// 0x35 + 0x45 is 0x7A, corrected to 0x80; the correction turns bit 7 on, which sets V along with
// N. 0x01 + 0x99 wraps to 0 with X and C, and Z shows only because it was set before.
TEST(M68kBcd, Abcd) {
  run_bcd(0xC101, {
                      {0x33, 0x45, false, false, 0x78, 0x00},
                      {0x01, 0x99, false, true, 0x00, 0x15},
                      {0x49, 0x49, true, false, 0x99, 0x08},
                      {0x35, 0x45, false, false, 0x80, 0x0A},
                      {0x99, 0x99, true, false, 0x99, 0x1B},
                      {0xFF, 0xFF, true, false, 0x65, 0x11},
                      {0x00, 0x0F, false, false, 0x15, 0x00},
                  });
}

// Computes D0 - D1 - X. Invalid digits are corrected too: 0x10 - 0x0B is 5, and taking 6 for the
// borrowed digit gives 0xFF with X, N and C.
TEST(M68kBcd, Sbcd) {
  run_bcd(0x8101, {
                      {0x12, 0x45, false, true, 0x33, 0x00},
                      {0x01, 0x00, false, false, 0x99, 0x19},
                      {0x00, 0x00, true, false, 0x99, 0x19},
                      {0x00, 0x00, false, true, 0x00, 0x04},
                      {0x0B, 0x10, false, false, 0xFF, 0x19},
                  });
}

TEST(M68kBcd, MemoryForms) {
  run_cases({
      {"ABCD -(A0),-(A0)",
       {0xC108},
       [](alu_bench& b) {
         // One register serves both operands, so it steps twice: the source is read at 0x3003 and
         // the destination at 0x3002.
         b.a(0) = 0x3004;
         b.m.mem.poke(0x3003, 0x01);
         b.m.mem.poke(0x3002, 0x09);
       },
       18,
       "rrpw",
       [](alu_bench& b) {
         EXPECT_EQ(b.a(0), 0x3002u);
         EXPECT_EQ(b.m.mem.peek(0x3002), 0x10);
         // The odd address uses the low byte lane, and the write to the even address, fourth in
         // the log, uses the high one.
         EXPECT_EQ(b.m.mem.log[0].mask, 0x00FF);
         EXPECT_EQ(b.m.mem.log[3].mask, 0xFF00);
       }},
      {"ABCD -(A7),-(A1)",
       {0xC30F},
       [](alu_bench& b) {
         // A7 moves by 2 even for a byte, which keeps the stack pointer even, while A1 moves by 1.
         b.a(7) = 0x3002;
         b.a(1) = 0x4001;
         b.m.mem.poke(0x3000, 0x22);
         b.m.mem.poke(0x4000, 0x11);
       },
       18,
       "rrpw",
       [](alu_bench& b) {
         EXPECT_EQ(b.a(7), 0x3000u);
         EXPECT_EQ(b.a(1), 0x4000u);
         EXPECT_EQ(b.m.mem.peek(0x4000), 0x33);
       }},
      {"SBCD -(A1),-(A2)",
       {0x8509},
       [](alu_bench& b) {
         b.a(1) = 0x3001;
         b.a(2) = 0x4001;
         b.m.mem.poke(0x3000, 0x01);
         b.m.mem.poke(0x4000, 0x10);
       },
       18,
       "rrpw",
       [](alu_bench& b) {
         EXPECT_EQ(b.m.mem.peek(0x4000), 0x09);
         EXPECT_EQ(b.ccr(), 0x00);
       }},
  });
}

TEST(M68kExg, Exchanges) {
  run_cases({
      {"EXG D0,D1",
       {0xC141},
       [](alu_bench& b) {
         b.d(0) = 0x11111111;
         b.d(1) = 0x22222222;
         // All five flags start set, so any that EXG altered would show.
         b.m.cpu.sr = 0x271F;
       },
       6,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(0), 0x22222222u);
         EXPECT_EQ(b.d(1), 0x11111111u);
         EXPECT_EQ(b.ccr(), 0x1F);
       }},
      {"EXG D0,D0",
       {0xC140},
       [](alu_bench& b) { b.d(0) = 0x11111111; },
       6,
       "p",
       [](alu_bench& b) { EXPECT_EQ(b.d(0), 0x11111111u); }},
      {"EXG A7,A0 in supervisor mode",
       {0xCF48},
       [](alu_bench& b) { b.a(0) = 0x1234; },
       6,
       "p",
       [](alu_bench& b) {
         // In supervisor mode A7 is regs[16]. The user stack pointer in regs[15] must keep the
         // 0x7000 the bench gave it.
         EXPECT_EQ(b.m.cpu.regs[16], 0x1234u);
         EXPECT_EQ(b.a(0), 0x8000u);
         EXPECT_EQ(b.m.cpu.regs[15], 0x7000u);
       }},
      {"EXG D1,A2",
       {0xC38A},
       [](alu_bench& b) {
         b.d(1) = 5;
         b.a(2) = 6;
       },
       6,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(1), 6u);
         EXPECT_EQ(b.a(2), 5u);
       }},
  });
}

}  // namespace
