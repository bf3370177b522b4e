// Shifts and rotates: results, flags and the count-dependent cycles of the
// register forms, and the one-bit memory forms.
#include <gtest/gtest.h>

#include "cpu/m68000/alu_bench.h"

using namespace m68k_test;

namespace {

// Checks shift and rotate opcodes against expected results, flags and cycles. Register forms come
// from a table of these rows, which the first test runs one by one on a new alu_bench, with the
// value in D0 and a possible count in D1. Memory forms go through run_cases, which also matches
// the order of bus accesses. The last test splits one instruction into two time slices, starting
// it with the s_handlers_df table and resuming it with s_handlers_dp, to see the flags in between.
struct shift_row {
  const char* what;
  uint16_t opcode;  // on D0, count register D1
  // Rows with an immediate count leave d1 at 0, since the opcode itself holds the count.
  uint32_t d0, d1;
  // The X bit given here is rotated in by ROXL, and with a count of 0 it is copied to C.
  uint16_t sr;
  uint32_t result;
  uint16_t ccr;
  // Byte and word forms take 6 + 2n cycles and long forms 8 + 2n, where n is the count modulo 64.
  // A count of 0x8001 gives n = 1 and 8 cycles; 40 on a long gives 88.
  int cycles;
};

TEST(M68kShift, Registers) {
  // V records a sign change at any step of ASL: 0x40 shifted by 2 passes through 0x80 and ends at
  // 0 with V still set. C is the last bit shifted out, so LSR.B of 0x81 by 8 sets it and by 9 does
  // not.
  const shift_row rows[] = {
      {"ASL.B #1 0x40", 0xE300, 0x40, 0, 0x2700, 0x80, 0x0A, 8},
      {"ASL.B #2 0x40 keeps V", 0xE500, 0x40, 0, 0x2700, 0x00, 0x17, 10},
      {"ASR.W #8 0x8000", 0xE040, 0x8000, 0, 0x2700, 0xFF80, 0x08, 22},
      {"LSR.L #8 0xFF", 0xE088, 0xFF, 0, 0x2700, 0, 0x15, 24},
      {"ROXL.B #1 X set 0x80", 0xE310, 0x80, 0, 0x2710, 0x01, 0x11, 8},
      {"ROL.W #1 0x8000", 0xE358, 0x8000, 0, 0x2700, 0x0001, 0x01, 8},
      {"ROR.B #8 keeps the byte", 0xE018, 0xA5, 0, 0x2700, 0xA5, 0x09, 22},
      {"byte leaves the upper bits", 0xE308, 0x12345601, 0, 0x2700, 0x12345602, 0x00, 8},
      {"ASL.L count field 0 is 8", 0xE180, 1, 0, 0x2700, 0x100, 0x00, 24},
      {"ASL.L #1 bit 30", 0xE380, 0x40000000, 0, 0x2700, 0x80000000, 0x0A, 10},
      {"LSR.B D1=9", 0xE228, 0x81, 9, 0x2700, 0, 0x04, 24},
      {"LSR.B D1=8", 0xE228, 0x81, 8, 0x2700, 0, 0x15, 22},
      {"ASR.B D1=63 on 0x80", 0xE220, 0x80, 63, 0x2700, 0xFF, 0x19, 132},
      {"ASR.B D1=63 on 0x7F", 0xE220, 0x7F, 63, 0x2700, 0x00, 0x04, 132},
      {"ASL.L D1=40 on 1", 0xE3A0, 1, 40, 0x2700, 0, 0x06, 88},
      {"ROL.B D1=8 on 1", 0xE338, 1, 8, 0x2700, 1, 0x01, 22},
      {"ROR.L D1=32 bit 31", 0xE2B8, 0x80000000, 32, 0x2700, 0x80000000, 0x09, 72},
      {"ROL.L D1=33 bit 31", 0xE3B8, 0x80000000, 33, 0x2700, 1, 0x01, 74},
      {"ROXL.B D1=9 on 0xA5", 0xE330, 0xA5, 9, 0x2710, 0xA5, 0x19, 24},
      {"ASR.W D1=0x8001", 0xE260, 0x8000, 0x8001, 0x2700, 0xC000, 0x08, 8},
      {"LSR.W D1=0xFFFF", 0xE268, 0xFFFF, 0xFFFF, 0x2700, 0, 0x04, 132},
      {"ROXL.B D1=0 X set", 0xE330, 0x00, 0, 0x2710, 0x00, 0x15, 6},
      {"ROR.B D1=0 on 0x80", 0xE238, 0x80, 0, 0x270F, 0x80, 0x08, 6},
      {"LSL.L D1=64 on 0x10000", 0xE3A8, 0x10000, 64, 0x2700, 0x10000, 0x00, 8},
      {"LSL.L D1=0 bit 31", 0xE3A8, 0x80000000, 0, 0x2700, 0x80000000, 0x08, 8},
      {"D1=0x10000 acts as 0", 0xE3A8, 5, 0x10000, 0x2700, 5, 0x00, 8},
  };
  for (const shift_row& r : rows) {
    SCOPED_TRACE(r.what);
    alu_bench b({r.opcode}, r.sr);
    b.d(0) = r.d0;
    b.d(1) = r.d1;
    run_result res = b.run();
    EXPECT_EQ(b.d(0), r.result);
    EXPECT_EQ(b.ccr(), r.ccr);
    EXPECT_EQ(res.cycles, r.cycles);
    // A register shift makes one prefetch whatever its count; the remaining cycles are internal.
    EXPECT_EQ(b.kinds(), "p");
  }
}

TEST(M68kShift, CountFromTheCountRegisterBeforeTheShift) {
  alu_bench b({0xE3A9});  // LSL.L D1,D1
  // The register is its own count: 4 << 4 = 64.
  b.d(1) = 4;
  b.run();
  EXPECT_EQ(b.d(1), 64u);
}

TEST(M68kShift, Memory) {
  run_cases({
      {"ASL (A0) overflow",
       {0xE1D0},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         // Bit 14 moves into the sign bit, so N and V are set, while the 0 shifted out leaves C
         // and X clear.
         b.m.mem.poke16(0x3000, 0x4000);
       },
       12,
       "rpw",
       [](alu_bench& b) {
         EXPECT_EQ(b.m.mem.peek16(0x3000), 0x8000);
         EXPECT_EQ(b.ccr(), 0x0A);
       }},
      {"LSR -(A0)",
       {0xE2E0},
       [](alu_bench& b) {
         b.a(0) = 0x3002;
         b.m.mem.poke16(0x3000, 0x0001);
       },
       14,
       "rpw",
       [](alu_bench& b) {
         EXPECT_EQ(b.m.mem.peek16(0x3000), 0);
         EXPECT_EQ(b.a(0), 0x3000u);
         EXPECT_EQ(b.ccr(), 0x15);
       }},
      {"ROXR (A0)+ with X",
       {0xE4D8},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         b.m.mem.poke16(0x3000, 0x0002);
         // X enters at bit 15, turning 0x0002 into 0x8001, and the 0 leaving bit 0 then clears
         // both X and C.
         b.m.cpu.sr = 0x2710;
       },
       12,
       "rpw",
       [](alu_bench& b) {
         EXPECT_EQ(b.m.mem.peek16(0x3000), 0x8001);
         EXPECT_EQ(b.a(0), 0x3002u);
         EXPECT_EQ(b.ccr(), 0x08);
       }},
      {"ROL d16(A0) keeps X",
       {0xE7E8, 0x0010},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         b.m.mem.poke16(0x3010, 0x8000);
       },
       16,
       "prpw",
       [](alu_bench& b) {
         EXPECT_EQ(b.m.mem.peek16(0x3010), 0x0001);
         // The bit that wraps round reaches C but not X; a plain shift would have given 0x11.
         EXPECT_EQ(b.ccr(), 0x01);
       }},
      {"ASR abs.L",
       {0xE0F9, 0x0000, 0x3000},
       [](alu_bench& b) { b.m.mem.poke16(0x3000, 0x8001); },
       20,
       "pprpw",
       [](alu_bench& b) {
         EXPECT_EQ(b.m.mem.peek16(0x3000), 0xC000);
         EXPECT_EQ(b.ccr(), 0x19);
       }},
  });
  alu_bench odd({0xE2D0});  // LSR (A0) odd: address error, memory unchanged
  odd.a(0) = 0x3001;
  run_result r = odd.run();
  EXPECT_EQ(odd.m.cpu.inst_state, 2);
  // The faulting access ends the run before the prefetch and the write of the normal 12 cycles.
  EXPECT_EQ(r.cycles, 8);
}

// The long forms' flags before the shift come from the low word: an address
// error at the prefetch shows them.
TEST(M68kShift, ResumedAfterThePrefetch) {
  alu_bench b({0xE388});  // LSL.L #1,D0
  b.d(0) = 0x10000;
  b.m.boundary(kAt);
  b.m.cpu.opcode = b.m.cpu.ird;
  // Four cycles pay for the prefetch only, so the call returns before the shift is done.
  b.m.cpu.icount = 4;
  m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_df, b.m.cpu.inst_state);
  EXPECT_EQ(b.m.cpu.inst_substate, 2);
  EXPECT_EQ(b.ccr(), 0x04);
  b.m.cpu.icount = 100;
  m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_dp, b.m.cpu.inst_state);
  // The whole instruction takes 8 + 2 = 10 cycles, and the prefetch has already used 4 of them.
  EXPECT_EQ(b.m.cpu.icount, 100 - 6);
  EXPECT_EQ(b.d(0), 0x20000u);
  EXPECT_EQ(b.ccr(), 0x00);
}

}  // namespace
