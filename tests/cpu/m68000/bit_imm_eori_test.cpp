// BTST, BCHG, BCLR and BSET with an immediate bit number, and EORI: the bit
// chosen, the half of a register, cycles by half, the byte lanes, the
// program-space forms, the long-index substates, CCR and SR.
#include <gtest/gtest.h>

#include "cpu/m68000/m68k_harness.h"

using namespace m68k_test;

namespace {

// Executes one bit-manipulation or EORI instruction at a time on a small simulated machine and
// compares registers, flags, cycles and bus accesses with worked values. Each test builds a bench
// with the instruction words at A, sets operands through its registers and memory, then either
// runs the whole instruction or halts its handler partway on a cycle budget. The machine's log
// records the accesses in order, with space 1 marking program space, so a test can check sequence
// and byte lanes as well as results. Faults, interrupts and traces are checked by the state the
// cpu is left in.
constexpr uint32_t A = 0x1000;

struct bench {
  machine m;
  explicit bench(std::initializer_list<uint16_t> words, uint16_t sr = 0x2700) {
    m.program(A, words);
    // NOPs fill the space up to A + 40, so prefetches past the tested words read a valid opcode.
    // With two words loaded the fill starts at A + 4.
    for (uint32_t a = A + 2 * uint32_t(words.size()); a < A + 40; a += 2) m.mem.poke16(a, 0x4E71);
    // A7 is regs[16] in supervisor mode and regs[15] in user mode. Different values make it
    // visible which one an instruction used.
    m.cpu.regs[16] = 0x8000;
    m.cpu.regs[15] = 0x7000;
    m.cpu.sr = sr;
    // Vectors 8 to 0xFC all point at the NOPs at 0x2000, so an exception through one of them lands
    // on valid code.
    for (uint32_t v = 8; v < 0x100; v += 4) m.mem.poke32(v, 0x2000);
    m.program(0x2000, {0x4E71, 0x4E71});
  }
  uint32_t& d(int n) { return m.cpu.regs[n]; }
  // a(7) is regs[15], the user stack pointer. Tests with S set must go to regs[16] for A7.
  uint32_t& a(int n) { return m.cpu.regs[8 + n]; }
  run_result run(int budget = 0) {
    m.boundary(A);
    return run_one(m, budget, 1);
  }
  // stops the start half after `budget` cycles and returns the substate
  uint16_t stop_at(int budget) {
    m.boundary(A);
    m.cpu.icount = budget;
    // The handler is called directly here, so the opcode is copied from ird by hand first.
    m.cpu.opcode = m.cpu.ird;
    m68k_test::call_state(m.cpu, m68000_device::s_handlers_df, m.cpu.inst_state);
    return m.cpu.inst_substate;
  }
};

// ------------------------------------------------------------- Dn forms

struct dn_case {
  const char* what;
  uint16_t opcode, bit_word;
  uint32_t before, after;
  // Z reflects the bit before the change: BCHG #15 on 0 sets the bit and still expects Z set.
  bool z;
  int cycles;
};

// The bit number counts modulo 32, so 33 and 0x0101 both select bit 1. Changing a bit in the upper
// half costs two more cycles, as BCHG shows with 10 for bit 15 and 12 for bit 16, while BTST takes
// 10 for either half.
TEST(M68kBitImm, DataRegister) {
  const dn_case cases[] = {
      {"BTST #33 tests bit 1", 0x0800, 33, 0x2, 0x2, false, 10},
      {"BTST #255 tests bit 31", 0x0800, 255, 0x7FFFFFFF, 0x7FFFFFFF, true, 10},
      {"BTST: the high byte is ignored", 0x0800, 0x0101, 0x0, 0x0, true, 10},
      {"BTST #19", 0x0800, 0x13, 0x80000, 0x80000, false, 10},
      {"BCHG #15", 0x0840, 15, 0x0, 0x8000, true, 10},
      {"BCHG #16", 0x0840, 16, 0x10000, 0x0, false, 12},
      {"BCLR #3 leaves the upper half", 0x0880, 3, 0xFFFF000F, 0xFFFF0007, false, 12},
      {"BCLR of a clear bit", 0x0880, 3, 0x0, 0x0, true, 12},
      {"BCLR #16", 0x0880, 16, 0xFFFFFFFF, 0xFFFEFFFF, false, 14},
      {"BSET #20 changes only bit 20", 0x08C0, 20, 0x0000FFFF, 0x0010FFFF, true, 12},
      {"BSET #37 sets bit 5", 0x08C0, 37, 0x0, 0x20, true, 10},
  };
  for (const auto& k : cases) {
    bench b({uint16_t(k.opcode | 1), k.bit_word}, 0x271B);  // on D1; X N V C set, Z clear
    b.d(1) = k.before;
    run_result r = b.run();
    EXPECT_EQ(b.d(1), k.after) << k.what;
    EXPECT_EQ(b.m.cpu.sr, k.z ? 0x271F : 0x271B) << k.what;
    EXPECT_EQ(r.cycles, k.cycles) << k.what;
    // Prefetch leaves pc two past the next opcode, which is at A + 4 after a two-word instruction.
    EXPECT_EQ(b.m.cpu.pc, A + 6) << k.what;
    // V and C are clear in alu_ccr while sr still has them set, so only Z may be carried over into
    // sr.
    EXPECT_EQ(b.m.cpu.alu_ccr & 0x07, k.z ? 0x04 : 0x00) << k.what;
  }
}

TEST(M68kBitImm, StopAfterTheSecondReadKeepsTheLatches) {
  bench b({0x0880, 0x0003});  // BCLR #3,D0
  b.d(0) = 0x8;
  ASSERT_EQ(b.stop_at(8), 4);
  // A second read of D0 would leave 0x1234, whose bit 3 is already clear. The latched 8 gives 0
  // instead.
  b.d(0) = 0x1234;  // not read again
  b.m.cpu.icount = 100;
  m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_dp, b.m.cpu.inst_state);
  EXPECT_EQ(b.d(0), 0x0000u);
  // The resumed part costs 4 cycles, which with the 8 already spent makes the 12 of a BCLR in the
  // lower half.
  EXPECT_EQ(b.m.cpu.icount, 96);
  EXPECT_EQ(b.m.cpu.sr & 0x04, 0);
}

// ---------------------------------------------------------- memory forms

TEST(M68kBitImm, MemoryByte) {
  // In memory the bit number counts modulo 8: 13 selects bit 5, so BCLR turns 0xFF into 0xDF.
  struct row {
    const char* what;
    std::initializer_list<uint16_t> words;
    uint32_t addr;
    uint8_t before, after;
    bool z;
    int cycles;
  };
  const row rows[] = {
      {"BTST #9 tests bit 1", {0x0810, 9}, 0x3000, 0x02, 0x02, false, 12},
      {"BCHG (A0) odd", {0x0850, 7}, 0x3001, 0x00, 0x80, true, 16},
      {"BCLR (A0)", {0x0890, 13}, 0x3000, 0xFF, 0xDF, false, 16},
      {"BSET (A0) odd", {0x08D0, 0}, 0x3001, 0x80, 0x81, true, 16},
  };
  for (const auto& k : rows) {
    bench b(k.words, 0x271B);
    b.a(0) = k.addr;
    b.m.mem.poke(k.addr, k.before);
    // The other byte of the word must survive, which proves that the write touches one lane only.
    b.m.mem.poke(k.addr ^ 1, 0x5A);
    run_result r = b.run();
    EXPECT_EQ(b.m.mem.peek(k.addr), k.after) << k.what;
    EXPECT_EQ(b.m.mem.peek(k.addr ^ 1), 0x5A) << k.what;
    EXPECT_EQ(b.m.cpu.sr, k.z ? 0x271F : 0x271B) << k.what;
    EXPECT_EQ(r.cycles, k.cycles) << k.what;
    uint16_t mask = (k.addr & 1) ? 0x00FF : 0xFF00;
    for (const auto& x : b.m.mem.log) {
      if (x.space == 1) continue;
      EXPECT_EQ(x.mask, mask) << k.what;
      if (x.kind == 'w') {
        // A byte write drives the value on both lanes, 0x80 as 0x8080, and the mask picks the one
        // that is stored.
        EXPECT_EQ(x.data, k.after * 0x0101) << k.what;
      }
    }
  }
}

// Byte steps are 1 for A0 but 2 for A7, which keeps the stack pointer even. For register 7 the
// start value is the bench's 0x8000.
TEST(M68kBitImm, AddressSteps) {
  for (int reg : {0, 7}) {
    bench p({uint16_t(0x08E0 | reg), 1});  // BSET #1,-(An)
    if (reg == 0) p.a(0) = 0x3000;
    run_result r = p.run();
    EXPECT_EQ(p.m.cpu.regs[reg == 7 ? 16 : 8], reg == 7 ? 0x7FFEu : 0x2FFFu);
    EXPECT_EQ(r.cycles, 18);
    bench q({uint16_t(0x0818 | reg), 1});  // BTST #1,(An)+
    if (reg == 0) q.a(0) = 0x3000;
    r = q.run();
    EXPECT_EQ(q.m.cpu.regs[reg == 7 ? 16 : 8], reg == 7 ? 0x8002u : 0x3001u);
    EXPECT_EQ(r.cycles, 12);
  }
}

TEST(M68kBitImm, ProgramCounterRelative) {
  // BTST #0,d16(PC): the base is the displacement word's own address
  bench b({0x083A, 0x0000, 0x0010});
  b.m.mem.poke(A + 4 + 0x10, 0x01);
  run_result r = b.run();
  EXPECT_EQ(r.cycles, 16);
  ASSERT_EQ(b.m.mem.log.size(), 4u);
  EXPECT_EQ(b.m.mem.log[2].space, 1);
  EXPECT_EQ(b.m.mem.log[2].address, A + 0x14);
  EXPECT_EQ(b.m.cpu.sr & 0x04, 0);
  // BTST #0,d8(PC,D1.W) with D1 = $0001FFFF: -1
  bench i({0x083B, 0x0000, 0x1004});
  i.d(1) = 0x0001FFFF;
  r = i.run();
  EXPECT_EQ(r.cycles, 18);
  ASSERT_EQ(i.m.mem.log.size(), 4u);
  EXPECT_EQ(i.m.mem.log[2].space, 1);
  // The index is the sign-extended low word, so the operand is at 0x1007. The log shows the even
  // address 0x1006, with the lower lane in the mask.
  EXPECT_EQ(i.m.mem.log[2].address, (A + 4 + 4 - 1) & 0xFFFFFE);
  EXPECT_EQ(i.m.mem.log[2].mask, 0x00FF);
}

// Bit 11 of the extension word selects a long index (0x1800) over a word one (0x1000). The same
// 10-cycle budget must stop in different substates for the two, so that a resume continues on the
// right path.
TEST(M68kBitImm, LongIndexSubstates) {
  struct row {
    uint16_t opcode;
    uint16_t want_long, want_word;
  };
  for (const row& w : {row{0x0830, 10, 4}, row{0x083B, 10, 4}, row{0x0870, 12, 4}, row{0x08F0, 12, 4}}) {
    bench l({w.opcode, 0x0001, 0x1800});
    l.a(0) = 0x3000;
    EXPECT_EQ(l.stop_at(10), w.want_long) << std::hex << w.opcode;
    bench s({w.opcode, 0x0001, 0x1000});
    s.a(0) = 0x3000;
    EXPECT_EQ(s.stop_at(10), w.want_word) << std::hex << w.opcode;
  }
}

// ---------------------------------------------------------------- EORI

TEST(M68kEori, Results) {
  struct row {
    const char* what;
    std::initializer_list<uint16_t> words;
    uint32_t before, after;
    uint16_t ccr;
    int cycles;
  };
  const row rows[] = {
      {"EORI.B #$FF,D0", {0x0A00, 0x00FF}, 0x12345680, 0x1234567F, 0x10, 8},
      {"EORI.W result $8000", {0x0A40, 0x8001}, 0x00000001, 0x00008000, 0x18, 8},
      {"EORI.W result 0", {0x0A40, 0x1234}, 0xFFFF1234, 0xFFFF0000, 0x14, 8},
      {"EORI.L both halves 0", {0x0A80, 0x0001, 0x0000}, 0x00010000, 0x0, 0x14, 16},
      {"EORI.L low half 0 only", {0x0A80, 0x0001, 0x0000}, 0x0, 0x00010000, 0x10, 16},
      {"EORI.L sign", {0x0A80, 0x8000, 0x0000}, 0x1, 0x80000001, 0x18, 16},
  };
  for (const auto& k : rows) {
    // X, V and C start set. EORI keeps X and clears V and C, so each expected ccr contains 0x10.
    bench b(k.words, 0x2713);
    b.d(0) = k.before;
    run_result r = b.run();
    EXPECT_EQ(b.d(0), k.after) << k.what;
    EXPECT_EQ(b.m.cpu.sr, 0x2700 | k.ccr) << k.what;
    EXPECT_EQ(r.cycles, k.cycles) << k.what;
  }
  // a long keeps the Z of its high word alone in alu_ccr
  for (uint16_t op : {uint16_t(0x0A80), uint16_t(0x0A90)}) {
    // The low word is 1 and the high word 0, so Z is clear in sr for the whole long but set in
    // alu_ccr for the last pass.
    bench z({op, 0x0000, 0x0001}, 0x2700);  // EORI.L #1,D0 / (A0)
    z.d(0) = 0;
    z.a(0) = 0x3000;
    z.run();
    EXPECT_EQ(z.m.cpu.sr & 0x1F, 0x00) << std::hex << op;
    EXPECT_EQ(z.m.cpu.alu_ccr, 0x04) << std::hex << op;
  }
  // EORI.L to memory: high word read first, low word written first
  bench m({0x0A98, 0xFFFF, 0x0000});  // EORI.L #$FFFF0000,(A0)+
  m.a(0) = 0x3000;
  m.m.mem.poke32(0x3000, 0xFFFF1234);
  run_result r = m.run();
  EXPECT_EQ(r.cycles, 28);
  EXPECT_EQ(m.m.mem.peek32(0x3000), 0x00001234u);
  EXPECT_EQ(m.a(0), 0x3004u);
  ASSERT_EQ(m.m.mem.log.size(), 7u);
  EXPECT_EQ(m.m.mem.log[2].address, 0x3000u);
  EXPECT_EQ(m.m.mem.log[3].address, 0x3002u);
  EXPECT_EQ(m.m.mem.log[5].address, 0x3002u);
  EXPECT_EQ(m.m.mem.log[6].address, 0x3000u);
}

TEST(M68kEori, CcrAndSr) {
  // bits 5-7 of the immediate change nothing; the next word is read twice
  bench c({0x0A3C, 0x00E0}, 0x2715);
  run_result r = c.run();
  EXPECT_EQ(c.m.cpu.sr, 0x2715);
  EXPECT_EQ(r.cycles, 20);
  ASSERT_EQ(c.m.mem.log.size(), 3u);
  EXPECT_EQ(c.m.mem.log[0].address, A + 4);
  EXPECT_EQ(c.m.mem.log[1].address, A + 4);
  EXPECT_EQ(c.m.mem.log[2].address, A + 6);
  bench f({0x0A3C, 0xFFFF}, 0x2715);
  f.run();
  // Only the five flag bits flip, 0x15 ^ 0x1F = 0x0A, and the system byte stays 0x27.
  EXPECT_EQ(f.m.cpu.sr, 0x270A);
  EXPECT_EQ(f.m.cpu.alu_ccr, 0x270A);
  // to SR in user mode: state 7 with no access and no cycle
  bench u({0x0A7C, 0x0000}, 0x0000);
  u.m.boundary(A);
  u.m.cpu.icount = 50;
  u.m.cpu.opcode = u.m.cpu.ird;
  m68k_test::call_state(u.m.cpu, m68000_device::s_handlers_df, u.m.cpu.inst_state);
  EXPECT_EQ(u.m.cpu.inst_state, 7);
  EXPECT_EQ(u.m.cpu.icount, 50);
  EXPECT_TRUE(u.m.mem.log.empty());
  // clearing S switches A7 to the user stack pointer
  bench s({0x0A7C, 0x2000}, 0x2700);
  r = s.run();
  EXPECT_EQ(r.cycles, 20);
  EXPECT_EQ(s.m.cpu.sr, 0x0700);
  EXPECT_EQ(s.m.cpu.sp_index, 15u);
  // lowering the mask below a pending level makes the interrupt next
  bench i({0x0A7C, 0x0700}, 0x2700);
  i.m.cpu.execute_set_input(3, 1);
  i.run();
  // 0x2700 ^ 0x0700 drops the mask from 7 to 0, which lets the level 3 input through; state 4 is
  // the interrupt.
  EXPECT_EQ(i.m.cpu.sr, 0x2000);
  EXPECT_EQ(i.m.cpu.inst_state, 4);
  // setting T: the trace follows the instruction after this one
  bench t({0x0A7C, 0x8000}, 0x2700);
  t.run();
  EXPECT_EQ(t.m.cpu.sr, 0xA700);
  // The trace is only queued in next_state, so inst_state must not be 5 yet.
  EXPECT_EQ(t.m.cpu.next_state, 5u);
  EXPECT_NE(t.m.cpu.inst_state, 5);
}

TEST(M68kEori, OddWordOperand) {
  bench b({0x0A50, 0x00FF}, 0x2700);  // EORI.W #$FF,(A0)
  b.a(0) = 0x3001;
  run_result r = b.run();
  // State 2 is the address fault. The run ends on entering it, before a stack frame is written,
  // hence no 'w' in the log.
  EXPECT_EQ(b.m.cpu.inst_state, 2);
  EXPECT_EQ(r.cycles, 12);
  EXPECT_EQ(b.m.cpu.pc, A + 4);
  for (const auto& x : b.m.mem.log) EXPECT_NE(x.kind, 'w');
  bench l({0x0AB9, 0x0000, 0x00FF, 0x0000, 0x3001});  // EORI.L #,(xxx).L odd
  r = l.run();
  EXPECT_EQ(l.m.cpu.inst_state, 2);
  EXPECT_EQ(r.cycles, 24);
  EXPECT_EQ(l.m.cpu.pc, A + 10);
}

TEST(M68kEori, LongIndexSubstates) {
  bench w({0x0A70, 0x0001, 0x1800});  // EORI.W #1,d8(A0,D1.L)
  w.a(0) = 0x3000;
  EXPECT_EQ(w.stop_at(10), 12);
  // The second immediate word costs one more 4-cycle read, so the budget is 14 instead of 10.
  bench l({0x0AB0, 0x0000, 0x0001, 0x1800});  // EORI.L
  l.a(0) = 0x3000;
  EXPECT_EQ(l.stop_at(14), 18);
}

}  // namespace
