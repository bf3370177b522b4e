// OR and AND: flags, sizes, lanes, access order and cycles.
#include <gtest/gtest.h>

#include "cpu/m68000/alu_bench.h"

using namespace m68k_test;

namespace {

// Runs OR and AND opcodes on an alu_bench and compares registers, memory, flags, cycle totals and
// bus traffic with fixed expectations. Table rows go through run_cases: a setup lambda (or
// nullptr) prepares state, the opcode words run, and the cycle count, the access string (p program
// read, r data read, w write) and a closing lambda judge the outcome. The log keeps accesses in
// order, so its indexes match the letters of that string. Two further tests drive the bench
// directly, for odd addresses and for an interrupt raised in the middle of an instruction.
TEST(M68kOrAnd, ToDataRegister) {
  run_cases({
      {"OR.B D1,D2 keeps the upper bits",
       {0x8401},
       [](alu_bench& b) {
         b.d(1) = 0xFFFFFF80;
         b.d(2) = 0x5600;
         // X, V and C start set, so the expected 0x18 shows that OR clears V and C, leaves X alone
         // and sets N from bit 7 of the byte 0x80.
         b.m.cpu.sr = 0x2713;
       },
       4,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0x5680u);
         EXPECT_EQ(b.ccr(), 0x18);
       }},
      {"OR.W #0,D0 Z from the low word",
       {0x807C, 0x0000},
       [](alu_bench& b) { b.d(0) = 0xFFFF0000; },
       8,
       "pp",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(0), 0xFFFF0000u);
         EXPECT_EQ(b.ccr(), 0x04);
       }},
      {"OR.L D1,D2 low word zero",
       {0x8481},
       [](alu_bench& b) {
         // The only set bit lies in the high half. A Z flag taken from the low word alone would
         // give 0x04 here instead of 0x00.
         b.d(1) = 0x10000;
         b.d(2) = 0;
       },
       8,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0x10000u);
         EXPECT_EQ(b.ccr(), 0x00);
       }},
      {"OR.L #,D2 N from bit 31",
       {0x84BC, 0x8000, 0x0000},
       [](alu_bench& b) { b.d(2) = 0; },
       16,
       "ppp",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0x80000000u);
         EXPECT_EQ(b.ccr(), 0x08);
       }},
      {"OR.L (A0),D2",
       {0x8490},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         b.m.mem.poke32(0x3000, 0x80000000);
         b.d(2) = 1;
       },
       14,
       "rrp",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0x80000001u);
         EXPECT_EQ(b.ccr(), 0x08);
         // A long operand is read high word first, so the first access is at A0 itself.
         EXPECT_EQ(b.m.mem.log[0].address, 0x3000u);
       }},
      {"OR.L zero from memory",
       {0x8490},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         b.m.mem.poke32(0x3000, 0);
         b.d(2) = 0;
       },
       14,
       "rrp",
       [](alu_bench& b) { EXPECT_EQ(b.ccr(), 0x04); }},
      {"OR.B (A7)+ steps 2",
       {0x801F},
       [](alu_bench& b) {
         b.a(7) = 0x3000;
         b.m.mem.poke(0x3000, 0x42);
       },
       8,
       "rp",
       [](alu_bench& b) {
         // A byte step through A7 is 2, not 1, which keeps the stack pointer even.
         EXPECT_EQ(b.a(7), 0x3002u);
         EXPECT_EQ(b.d(0) & 0xFF, 0x42u);
         // An even byte address uses the upper lane of the 16-bit bus.
         EXPECT_EQ(b.m.mem.log[0].mask, 0xFF00);
       }},
      {"OR.B -(A3) low lane",
       {0x8023},
       [](alu_bench& b) {
         b.a(3) = 0x3000;
         // The decrement comes before the read: 0x3000 - 1 = 0x2FFF, an odd address, so the byte
         // arrives on the low lane.
         b.m.mem.poke(0x2FFF, 0x01);
       },
       10,
       "rp",
       [](alu_bench& b) {
         EXPECT_EQ(b.a(3), 0x2FFFu);
         EXPECT_EQ(b.d(0) & 0xFF, 0x01u);
         EXPECT_EQ(b.m.mem.log[0].mask, 0x00FF);
       }},
      {"OR.W d8(A0,D1.W)",
       {0x8070, 0x1002},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         // Only the low word counts as the index: 0xFFFE is -2, and 0x3000 + 2 - 2 = 0x3000. The
         // set bit 16 would move the address if the whole register were used.
         b.d(1) = 0x1FFFE;
         b.m.mem.poke16(0x3000, 0x1234);
       },
       14,
       "prp",
       [](alu_bench& b) {
         EXPECT_EQ(b.m.mem.log[1].address, 0x3000u);
         EXPECT_EQ(b.d(0) & 0xFFFF, 0x1234u);
       }},
      {"OR.W d8(A0,D1.L)",
       {0x8070, 0x1802},
       [](alu_bench& b) {
         b.a(0) = 0x3000;
         // The same register value as a long index keeps bit 16: 0x3000 + 2 + 0x1FFFE = 0x23000.
         b.d(1) = 0x1FFFE;
       },
       14,
       "prp",
       [](alu_bench& b) { EXPECT_EQ(b.m.mem.log[1].address, 0x23000u); }},
      {"OR.W abs.W sign-extends",
       {0x8078, 0x8000},
       nullptr,
       12,
       "prp",
       [](alu_bench& b) {
         // 0x8000 extends to 0xFFFF8000, of which the 24-bit address bus carries 0xFF8000.
         EXPECT_EQ(b.m.mem.log[1].address, 0xFF8000u);
         // The logged pc is already past both instruction words when the operand is read; with
         // abs.L it is past three, hence kAt + 6 there.
         EXPECT_EQ(b.m.mem.log[1].pc, kAt + 4);
       }},
      {"OR.W abs.L",
       {0x8079, 0x0012, 0x3456},
       nullptr,
       16,
       "pprp",
       [](alu_bench& b) {
         EXPECT_EQ(b.m.mem.log[2].address, 0x123456u);
         EXPECT_EQ(b.m.mem.log[2].pc, kAt + 6);
       }},
      {"OR.W d16(PC) in program space",
       {0x807A, 0x0010},
       [](alu_bench& b) { b.m.mem.poke16(0x1012, 0x00F0); },
       12,
       "ppp",
       [](alu_bench& b) {
         // The base is the address of the extension word, not of the opcode: 0x1002 + 0x10 =
         // 0x1012. The operand read counts as a program access, so it shows as the middle p.
         EXPECT_EQ(b.m.mem.log[1].address, 0x1012u);
         EXPECT_EQ(b.d(0) & 0xFFFF, 0x00F0u);
       }},
      {"OR.L d8(PC,D0)",
       {0x80BB, 0x0004},
       [](alu_bench& b) {
         // D0 is both index and destination. Zero makes the address 0x1002 + 4 = 0x1006 and lets
         // the operand come through the OR unchanged.
         b.d(0) = 0;
         b.m.mem.poke32(0x1006, 0x00010002);
       },
       20,
       "pppp",
       [](alu_bench& b) { EXPECT_EQ(b.d(0), 0x00010002u); }},
      {"OR.B #imm uses the low byte",
       {0x803C, 0xFF01},
       [](alu_bench& b) { b.d(0) = 0; },
       8,
       "pp",
       [](alu_bench& b) { EXPECT_EQ(b.d(0), 1u); }},
      {"AND.B D1,D2",
       {0xC401},
       [](alu_bench& b) {
         b.d(1) = 0x0F;
         b.d(2) = 0xAABBCCF5;
         // With all five flags set beforehand, 0x10 shows that N, Z, V and C were all rewritten
         // and X was kept.
         b.m.cpu.sr = 0x271F;
       },
       4,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0xAABBCC05u);
         EXPECT_EQ(b.ccr(), 0x10);
       }},
      {"AND.L -(A0),D2",
       {0xC4A0},
       [](alu_bench& b) {
         b.a(0) = 0x3004;
         b.m.mem.poke32(0x3000, 0xFFFF0000);
         // Neither operand is zero, but their set bits do not overlap, so both result halves are 0
         // and Z is set.
         b.d(2) = 0x0000FFFF;
       },
       16,
       "rrp",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0u);
         EXPECT_EQ(b.a(0), 0x3000u);
         EXPECT_EQ(b.ccr(), 0x04);
       }},
      {"AND.L D1,D2",
       {0xC481},
       [](alu_bench& b) {
         b.d(1) = 0xFFFF0000;
         // The low halves AND to 0 while bit 31 survives, so N must be set and Z clear.
         b.d(2) = 0x8000FFFF;
       },
       8,
       "p",
       [](alu_bench& b) {
         EXPECT_EQ(b.d(2), 0x80000000u);
         EXPECT_EQ(b.ccr(), 0x08);
       }},
  });
}

TEST(M68kOrAnd, ToMemory) {
  run_cases({
      {"OR.B D1,(A2) odd: low lane both ways",
       {0x8312},
       [](alu_bench& b) {
         b.d(1) = 0x81;
         b.a(2) = 0x3001;
         b.m.mem.poke(0x3001, 0x02);
       },
       12,
       "rpw",
       [](alu_bench& b) {
         EXPECT_EQ(b.m.mem.peek(0x3001), 0x83);
         EXPECT_EQ(b.m.mem.log[0].mask, 0x00FF);
         EXPECT_EQ(b.m.mem.log[2].mask, 0x00FF);
         // The byte 0x81 | 0x02 = 0x83 is driven on both halves of the data bus; the mask alone
         // selects the lane that is stored.
         EXPECT_EQ(b.m.mem.log[2].data, 0x8383);
         EXPECT_EQ(b.ccr(), 0x08);
       }},
      {"OR.L D1,(A0): read high, low; write low, high",
       {0x8390},
       [](alu_bench& b) {
         b.a(0) = 0x4000;
         b.d(1) = 0x00000001;
         b.m.mem.poke32(0x4000, 0x12340000);
       },
       20,
       "rrpww",
       [](alu_bench& b) {
         const auto& l = b.m.mem.log;
         EXPECT_EQ(l[0].address, 0x4000u);
         EXPECT_EQ(l[1].address, 0x4002u);
         // Entry 2 is the prefetch, which sits between the reads and the writes. The write order
         // is the reverse of the read order.
         EXPECT_EQ(l[3].address, 0x4002u);
         EXPECT_EQ(l[4].address, 0x4000u);
         EXPECT_EQ(b.m.mem.peek32(0x4000), 0x12340001u);
       }},
      {"OR.L D1,-(A0)",
       {0x83A0},
       [](alu_bench& b) {
         // The register drops by 4 before the first read, and the predecrement adds 2 cycles to
         // the 20 of the (A0) form.
         b.a(0) = 0x4004;
         b.d(1) = 0;
         b.m.mem.poke32(0x4000, 0);
       },
       22,
       "rrpww",
       [](alu_bench& b) {
         EXPECT_EQ(b.a(0), 0x4000u);
         EXPECT_EQ(b.ccr(), 0x04);
       }},
      {"AND.W D1,(A0)+",
       {0xC358},
       [](alu_bench& b) {
         b.a(0) = 0x4000;
         b.d(1) = 0x8F0F;
         b.m.mem.poke16(0x4000, 0xFFF0);
       },
       12,
       "rpw",
       [](alu_bench& b) {
         EXPECT_EQ(b.m.mem.peek16(0x4000), 0x8F00);
         EXPECT_EQ(b.a(0), 0x4002u);
         EXPECT_EQ(b.ccr(), 0x08);
       }},
      {"AND.L D1,abs.L",
       {0xC3B9, 0x0000, 0x4000},
       [](alu_bench& b) {
         b.d(1) = 0x0000FFFF;
         b.m.mem.poke32(0x4000, 0xFFFF0000);
       },
       28,
       "pprrpww",
       [](alu_bench& b) {
         EXPECT_EQ(b.m.mem.peek32(0x4000), 0u);
         EXPECT_EQ(b.ccr(), 0x04);
       }},
  });
}

// State 2 is where an odd word or long access leaves the core. The operand never arrives, so the
// destination and the flags keep their values. The word form has already stepped A1 by 2 when it
// faults, while the long form has not stepped it at all.
TEST(M68kOrAnd, OddAddressFaultsBeforeAnyChange) {
  alu_bench b({0x8059});  // OR.W (A1)+,D0
  b.a(1) = 0x3001;
  b.d(0) = 0x1234;
  b.run();
  EXPECT_EQ(b.m.cpu.inst_state, 2);
  EXPECT_EQ(b.a(1), 0x3003u);
  EXPECT_EQ(b.d(0), 0x1234u);
  alu_bench l({0x8099});  // OR.L (A1)+,D0: A1 not yet moved
  l.a(1) = 0x3001;
  l.run();
  EXPECT_EQ(l.m.cpu.inst_state, 2);
  EXPECT_EQ(l.a(1), 0x3001u);
  alu_bench w({0x8350});  // OR.W D1,(A0): nothing written
  w.a(0) = 0x3001;
  w.m.cpu.sr = 0x2700;
  w.run();
  EXPECT_EQ(w.m.cpu.inst_state, 2);
  for (const auto& x : w.m.mem.log) EXPECT_NE(x.kind, 'w');
  EXPECT_EQ(w.m.cpu.sr, 0x2700);
}

// Byte and word take the pending interrupt before their last prefetch, the
// long forms after it.
TEST(M68kOrAnd, InterruptSampledAtTheDecodePoint) {
  for (bool lng : {false, true}) {
    alu_bench b({uint16_t(lng ? 0x8481 : 0x8441)});
    // An interrupt mask of 0 lets the level 3 request through.
    b.m.cpu.sr = 0x2000;
    b.m.boundary(kAt);
    b.m.cpu.icount = 4;  // the slice ends at the last prefetch
    b.m.cpu.opcode = b.m.cpu.ird;
    m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_df, b.m.cpu.inst_state);
    // A non-zero substate proves that the instruction is suspended halfway; without that, the
    // resume below would test nothing.
    ASSERT_NE(b.m.cpu.inst_substate, 0);
    // The request arrives during the pause. The word form has sampled its interrupts by then and
    // goes on to the next opcode, 0x4E71; the long form samples later and ends in state 4.
    b.m.cpu.execute_set_input(3, 1);
    b.m.cpu.icount = 100;
    m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_dp, b.m.cpu.inst_state);
    EXPECT_EQ(b.m.cpu.inst_state, lng ? 4 : b.m.cpu.decode_table[0x4E71]) << lng;
  }
}

}  // namespace
