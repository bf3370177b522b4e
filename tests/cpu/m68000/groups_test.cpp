// ORI, ANDI, BTST, MOVEP, BCHG/BCLR/BSET: cases checked by hand against the
// published instruction behaviour (cycles, bus order, flags, pc per access).
#include <gtest/gtest.h>

#include "cpu/m68000/m68k_harness.h"

using namespace m68k_test;

namespace {

constexpr uint32_t A = 0x1000;  // where each test's instruction lies

// A machine in supervisor mode with the words at A and ORI.B #0,D0 after them.
struct bench {
  machine m;
  explicit bench(std::initializer_list<uint16_t> words, uint16_t sr = 0x2700) {
    m.program(A, words);
    for (uint32_t a = A + 2 * uint32_t(words.size()); a < A + 40; a += 2) m.mem.poke16(a, 0x0000);
    m.cpu.regs[16] = 0x8000;
    m.cpu.regs[15] = 0x7000;
    m.cpu.sr = sr;
    for (uint32_t v = 8; v < 0x30; v += 4) m.mem.poke32(v, 0x2000);
    m.program(0x2000, {0x4E71, 0x4E71});
  }
  uint32_t& d(int n) { return m.cpu.regs[n]; }
  uint32_t& a(int n) { return m.cpu.regs[8 + n]; }
  run_result run(int max_states = 1) {
    m.boundary(A);
    return run_one(m, 0, max_states);
  }
  // pc - A at each access
  std::vector<int> pcs() const {
    std::vector<int> v;
    for (const auto& x : m.mem.log) v.push_back(int(x.pc - A));
    return v;
  }
  std::string trace() const {
    std::string s;
    for (const auto& x : m.mem.log) s += describe(x) + "; ";
    return s;
  }
};

// ---------------------------------------------------------------- ORI

TEST(M68kOri, ByteToDataRegister) {
  bench b({0x0003, 0xFF80});  // ORI.B #$80,D3 (high byte of the word ignored)
  b.d(3) = 0x12345601;
  run_result r = b.run();
  EXPECT_EQ(b.d(3), 0x12345681u);
  EXPECT_EQ(r.cycles, 8);
  EXPECT_EQ(b.m.cpu.sr & 0x1F, 0x08);  // N
  EXPECT_EQ(b.pcs(), (std::vector<int>{4, 6}));
  EXPECT_EQ(b.m.cpu.pc, A + 6);
  EXPECT_EQ(b.m.cpu.au, A + 8);
  EXPECT_EQ(b.m.cpu.ird, 0x0000);
}

TEST(M68kOri, WordZeroStillWrites) {
  bench b({0x0050, 0x0000});  // ORI.W #0,(A0)
  b.a(0) = 0x3000;
  b.m.mem.poke16(0x3000, 0x0000);
  b.m.cpu.sr = 0x2713;  // X N... kept X, V C cleared
  run_result r = b.run();
  EXPECT_EQ(r.cycles, 16);
  ASSERT_EQ(b.m.mem.log.size(), 4u);
  EXPECT_EQ(b.m.mem.log[1].kind, 'r');
  EXPECT_EQ(b.m.mem.log[3].kind, 'w');
  EXPECT_EQ(b.m.mem.log[3].address, 0x3000u);
  EXPECT_EQ(b.m.cpu.sr & 0x1F, 0x14);  // X kept, Z set
  EXPECT_EQ(b.pcs(), (std::vector<int>{4, 4, 6, 6}));
}

TEST(M68kOri, ByteStepThroughA7) {
  for (int reg : {7, 3}) {
    bench b({uint16_t(0x0018 | reg), 0x0001});  // ORI.B #1,(An)+
    b.m.cpu.regs[reg == 7 ? 16 : 8 + reg] = 0x3000;
    b.run();
    EXPECT_EQ(b.m.cpu.regs[reg == 7 ? 16 : 8 + reg], reg == 7 ? 0x3002u : 0x3001u);
    bench c({uint16_t(0x0020 | reg), 0x0001});  // ORI.B #1,-(An)
    c.m.cpu.regs[reg == 7 ? 16 : 8 + reg] = 0x3000;
    run_result r = c.run();
    EXPECT_EQ(c.m.cpu.regs[reg == 7 ? 16 : 8 + reg], reg == 7 ? 0x2FFEu : 0x2FFFu);
    EXPECT_EQ(r.cycles, 18);
    EXPECT_EQ(c.pcs(), (std::vector<int>{4, 6, 6, 6}));
  }
}

TEST(M68kOri, LongMemoryOrder) {
  bench b({0x0090, 0x8000, 0x0001});  // ORI.L #$80000001,(A0)
  b.a(0) = 0x3000;
  b.m.mem.poke32(0x3000, 0x00010000);
  run_result r = b.run();
  EXPECT_EQ(r.cycles, 28);
  EXPECT_EQ(b.m.mem.peek16(0x3000), 0x8001);
  EXPECT_EQ(b.m.mem.peek16(0x3002), 0x0001);
  // np np nR nr np nw nW: An, An+2, then An+2, An
  ASSERT_EQ(b.m.mem.log.size(), 7u);
  EXPECT_EQ(b.m.mem.log[2].address, 0x3000u);
  EXPECT_EQ(b.m.mem.log[3].address, 0x3002u);
  EXPECT_EQ(b.m.mem.log[5].address, 0x3002u);
  EXPECT_EQ(b.m.mem.log[6].address, 0x3000u);
  EXPECT_EQ(b.pcs(), (std::vector<int>{2, 6, 6, 6, 8, 8, 8}));
  EXPECT_EQ(b.m.cpu.sr & 0x0F, 0x08);
}

TEST(M68kOri, LongRegisterFlagsAndPc) {
  bench b({0x0080, 0x0001, 0x0000});  // ORI.L #$10000,D0
  b.d(0) = 0;
  run_result r = b.run();
  EXPECT_EQ(b.d(0), 0x10000u);
  EXPECT_EQ(b.m.cpu.sr & 0x0F, 0);  // zero low word, non-zero high: Z clear
  EXPECT_EQ(r.cycles, 16);
  EXPECT_EQ(b.pcs(), (std::vector<int>{2, 6, 8}));
}

TEST(M68kOri, PcPerAccessOfTheOtherRows) {
  struct row {
    std::initializer_list<uint16_t> words;
    std::vector<int> pcs;
  };
  const row rows[] = {
      {{0x0068, 0x0001, 0x0010}, {4, 4, 4, 8, 8}},                      // .W d16(A0)
      {{0x0070, 0x0001, 0x0010}, {4, 4, 4, 8, 8}},                      // .W d8(A0,D0)
      {{0x0078, 0x0001, 0x3000}, {4, 6, 6, 8, 8}},                      // .W abs.W
      {{0x0079, 0x0001, 0x0000, 0x3000}, {4, 4, 8, 8, 10, 10}},         // .W abs.L
      {{0x003C, 0x0001}, {4, 4, 6}},                                    // CCR
      {{0x00A8, 0x0000, 0x0001, 0x0010}, {2, 6, 6, 6, 6, 10, 10, 10}},  // .L d16(A0)
      {{0x00B8, 0x0000, 0x0001, 0x3000}, {2, 6, 8, 8, 8, 10, 10, 10}},  // .L abs.W
      {{0x00B9, 0x0000, 0x0001, 0x0000, 0x3000}, {2, 6, 6, 10, 10, 10, 12, 12, 12}},
  };
  for (const row& w : rows) {
    bench b(w.words);
    b.a(0) = 0x3000;
    b.d(0) = 0;
    b.run();
    EXPECT_EQ(b.pcs(), w.pcs) << b.trace();
  }
}

TEST(M68kOri, Ccr) {
  bench b({0x003C, 0x00FF});
  b.m.cpu.sr = 0x2700;
  run_result r = b.run();
  EXPECT_EQ(b.m.cpu.sr, 0x271F);
  EXPECT_EQ(r.cycles, 20);
  // the next opcode is read twice
  ASSERT_EQ(b.m.mem.log.size(), 3u);
  EXPECT_EQ(b.m.mem.log[0].address, A + 4);
  EXPECT_EQ(b.m.mem.log[1].address, A + 4);
  EXPECT_EQ(b.m.mem.log[2].address, A + 6);
}

TEST(M68kOri, SrRaisesMaskAndSetsTrace) {
  bench b({0x007C, 0x0700}, 0x2300);
  b.m.cpu.execute_set_input(4, 1);
  b.run();
  EXPECT_EQ(b.m.cpu.sr, 0x2700);
  EXPECT_EQ(b.m.cpu.irq_request, 0u);
  // T set: the trace follows the instruction after this one.
  bench t({0x007C, 0x8000, 0x4E71});
  t.run();
  EXPECT_EQ(t.m.cpu.sr & 0x8000, 0x8000);
  EXPECT_EQ(t.m.cpu.next_state, 5u);
  EXPECT_GE(t.m.cpu.inst_state, 6);
}

TEST(M68kOri, SuspendAfterOperandReadDoesNotReadAgain) {
  bench b({0x0010, 0x0001});  // ORI.B #1,(A0)
  b.a(0) = 0x3000;
  b.m.boundary(A);
  run_result r = run_one(b.m, 8, 1);  // runs out at the operand read
  EXPECT_EQ(r.slices, 2);
  int reads = 0;
  for (const auto& x : b.m.mem.log) reads += x.kind == 'r' && x.space == 0;
  EXPECT_EQ(reads, 1);
}

// --------------------------------------------------------------- ANDI

TEST(M68kAndi, Basics) {
  bench b({0x0203, 0xFF0F});  // ANDI.B #$0F,D3
  b.d(3) = 0xAABBCCF5;
  b.run();
  EXPECT_EQ(b.d(3), 0xAABBCC05u);

  bench l({0x0280, 0xFFFF, 0xFFFF});  // ANDI.L #-1,D0
  l.d(0) = 0x12340000;
  run_result r = l.run();
  EXPECT_EQ(r.cycles, 16);
  EXPECT_EQ(l.d(0), 0x12340000u);
  EXPECT_EQ(l.m.cpu.sr & 0x0F, 0);

  bench z({0x0280, 0x1234, 0x0000});
  z.d(0) = 0x0000FFFF;
  z.run();
  EXPECT_EQ(z.d(0), 0u);
  EXPECT_EQ(z.m.cpu.sr & 0x0F, 0x04);

  bench w({0x0278, 0x00FF, 0x8000});  // ANDI.W #$FF,$8000.W
  w.run();
  ASSERT_GE(w.m.mem.log.size(), 3u);
  EXPECT_EQ(w.m.mem.log[2].address, 0xFF8000u);
}

TEST(M68kAndi, OddOperands) {
  bench w({0x0258, 0x00FF});  // ANDI.W #,(A0)+ with A0 odd
  w.a(0) = 0x3001;
  w.run();
  EXPECT_EQ(w.m.cpu.inst_state, 2);
  EXPECT_EQ(w.a(0), 0x3003u);
  bench l({0x0298, 0x00FF, 0x00FF});  // ANDI.L #,(A0)+ with A0 odd
  l.a(0) = 0x3001;
  l.run();
  EXPECT_EQ(l.m.cpu.inst_state, 2);
  EXPECT_EQ(l.a(0), 0x3001u);
  bench by({0x0210, 0x000F});  // ANDI.B #,(A0) with A0 odd: the low lane
  by.a(0) = 0x3001;
  by.m.mem.poke(0x3001, 0xFF);
  by.run();
  EXPECT_GE(by.m.cpu.inst_state, 10);
  EXPECT_EQ(by.m.mem.log[1].mask, 0x00FF);
  EXPECT_EQ(by.m.mem.log[3].mask, 0x00FF);
  EXPECT_EQ(by.m.mem.log[3].data, 0x0F0F);
  EXPECT_EQ(by.m.mem.peek(0x3001), 0x0F);
}

TEST(M68kAndi, CcrAndSr) {
  bench c({0x023C, 0x0000}, 0x271F);
  c.run();
  EXPECT_EQ(c.m.cpu.sr, 0x2700);
  bench s({0x027C, 0xDFFF}, 0x2700);  // S cleared: A7 is USP
  s.run();
  EXPECT_EQ(s.m.cpu.sr, 0x0700);
  EXPECT_EQ(s.m.cpu.sp_index, 15u);

  // Mask lowered below a pending level: the interrupt follows at once.
  bench i({0x027C, 0xF8FF}, 0x2700);
  i.m.cpu.execute_set_input(3, 1);
  i.run();
  EXPECT_EQ(i.m.cpu.inst_state, 4);
  EXPECT_EQ(i.m.cpu.next_state, (3u << 24) | 4);
  bench j({0x027C, 0xFBFF}, 0x2700);  // mask 3: level 3 waits
  j.m.cpu.execute_set_input(3, 1);
  j.run();
  EXPECT_GE(j.m.cpu.inst_state, 10);

  // T cleared while a trace is pending: the trace still follows.
  bench t({0x027C, 0x7FFF}, 0xA700);
  t.run();
  EXPECT_EQ(t.m.cpu.sr, 0x2700);
  EXPECT_EQ(t.m.cpu.inst_state, 5);
}

// --------------------------------------------------------------- BTST

TEST(M68kBtst, Register) {
  struct c {
    uint32_t d1, d0;
    bool z;
  };
  for (c x : {c{35, 0x08, false}, c{35, 0xF7, true}, c{16, 0x10000, false}, c{0xFFFFFFFF, 0x7FFFFFFF, true}}) {
    bench b({0x0300});  // BTST D1,D0
    b.d(1) = x.d1;
    b.d(0) = x.d0;
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 6);
    EXPECT_EQ((b.m.cpu.sr & 4) != 0, x.z) << x.d1;
    EXPECT_EQ(b.d(0), x.d0);
  }
}

TEST(M68kBtst, MemoryForms) {
  bench b({0x0310});  // BTST D1,(A0), bit 9 mod 8 = 1
  b.d(1) = 9;
  b.a(0) = 0x3001;
  b.m.mem.poke(0x3001, 0x02);
  run_result r = b.run();
  EXPECT_EQ(r.cycles, 8);
  EXPECT_EQ(b.m.cpu.sr & 4, 0);
  EXPECT_EQ(b.m.mem.log[0].mask, 0x00FF);
  EXPECT_EQ(b.m.mem.log[0].address, 0x3000u);

  bench i({0x033C, 0x1234});  // BTST D1,#$34
  i.d(1) = 2;
  r = i.run();
  EXPECT_EQ(r.cycles, 10);
  EXPECT_EQ(i.m.cpu.sr & 4, 0);
  EXPECT_EQ(i.m.mem.log.size(), 2u);

  bench p({0x033A, 0x0010});  // BTST D1,16(PC): program space
  p.d(1) = 0;
  p.run();
  ASSERT_EQ(p.m.mem.log.size(), 3u);
  EXPECT_EQ(p.m.mem.log[1].space, 1);
  EXPECT_EQ(p.m.mem.log[1].address, (A + 2 + 0x10) & ~1u);
  EXPECT_EQ(p.m.mem.log[1].mask, 0xFF00);

  bench x({0x0330, 0x0002});  // BTST D1,2(A0,D0.W), D0 low word -1
  x.d(0) = 0x1234FFFF;
  x.a(0) = 0x3000;
  r = x.run();
  EXPECT_EQ(r.cycles, 14);
  EXPECT_EQ(x.m.mem.log[1].address, 0x3000u);
  EXPECT_EQ(x.m.mem.log[1].mask, 0x00FF);
  bench y({0x0330, 0x0802});  // long index: all 32 bits
  y.d(0) = 0x00000010;
  y.a(0) = 0x3000;
  y.run();
  EXPECT_EQ(y.m.mem.log[1].address, 0x3012u);
}

// -------------------------------------------------------------- MOVEP

TEST(M68kMovep, LongToMemory) {
  for (uint32_t base : {0x3000u, 0x3001u}) {
    bench b({0x01C8, 0x0000});  // MOVEP.L D0,0(A0)
    b.d(0) = 0x12345678;
    b.a(0) = base;
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 24);
    ASSERT_EQ(b.m.mem.log.size(), 6u);
    const uint16_t want[] = {0x1212, 0x3434, 0x5656, 0x7878};
    for (int i = 0; i < 4; i++) {
      EXPECT_EQ(b.m.mem.log[1 + i].data, want[i]);
      EXPECT_EQ(b.m.mem.log[1 + i].mask, base & 1 ? 0x00FF : 0xFF00);
      EXPECT_EQ(b.m.mem.log[1 + i].address, (base & ~1u) + 2 * i);
    }
    EXPECT_EQ(b.m.cpu.inst_state >= 10, true);
  }
}

TEST(M68kMovep, FromMemory) {
  bench b({0x0108, 0x0000});  // MOVEP.W 0(A0),D0
  b.a(0) = 0x3000;
  b.d(0) = 0xAAAA5555;
  b.m.mem.poke(0x3000, 0x12);
  b.m.mem.poke(0x3002, 0x34);
  run_result r = b.run();
  EXPECT_EQ(b.d(0), 0xAAAA1234u);
  EXPECT_EQ(r.cycles, 16);

  bench n({0x0309, 0xFFFE});  // MOVEP.W -2(A1),D1
  n.a(1) = 0x3002;
  n.run();
  EXPECT_EQ(n.m.mem.log[1].address, 0x3000u);
  EXPECT_EQ(n.m.mem.log[2].address, 0x3002u);

  // Suspended at the read of A+4: the high word is in, the low one not.
  bench l({0x0148, 0x0000});  // MOVEP.L 0(A0),D0
  l.a(0) = 0x3000;
  l.d(0) = 0xAAAA5555;
  for (int i = 0; i < 4; i++) l.m.mem.poke(0x3000 + 2 * i, uint8_t(0x12 + 0x22 * i));
  l.m.boundary(A);
  l.m.cpu.icount = 16;
  l.m.cpu.opcode = l.m.cpu.ird;
  m68k_test::call_state(l.m.cpu, m68000_device::s_handlers_df, 49);
  EXPECT_EQ(l.m.cpu.inst_substate, 8);
  EXPECT_EQ(l.d(0), 0x12345555u);
  l.m.cpu.icount = 100;
  m68k_test::call_state(l.m.cpu, m68000_device::s_handlers_dp, 49);
  EXPECT_EQ(l.d(0), 0x12345678u);
  EXPECT_EQ(l.m.cpu.sr, 0x2700);
}

// ----------------------------------------------------- BCHG BCLR BSET

TEST(M68kBitChange, RegisterCycles) {
  struct c {
    uint16_t op;
    uint32_t d1, d0_before, d0_after;
    int cycles;
  };
  const c cases[] = {
      {0x0340, 35, 0, 8, 6},                     // BCHG: bit 3
      {0x0340, 16, 0, 0x10000, 8},               // BCHG: bit 16
      {0x0340, 0xFFFFFFFF, 0, 0x80000000, 8},    // BCHG: bit 31
      {0x0380, 3, 0xFF, 0xF7, 8},                // BCLR 0-15
      {0x0380, 20, 0xFFFFFFFF, 0xFFEFFFFF, 10},  // BCLR 16-31
      {0x03C0, 1, 0, 2, 6},                      // BSET
      {0x03C0, 17, 0, 0x20000, 8},
  };
  for (const c& x : cases) {
    bench b({x.op});
    b.d(1) = x.d1;
    b.d(0) = x.d0_before;
    b.m.cpu.sr = 0x271B;
    run_result r = b.run();
    EXPECT_EQ(b.d(0), x.d0_after) << std::hex << x.op << " " << x.d1;
    EXPECT_EQ(r.cycles, x.cycles) << std::hex << x.op << " " << x.d1;
    EXPECT_EQ(b.m.cpu.sr & 0x1B, 0x1B);  // X N V C kept
  }
  bench s({0x0140});  // BCHG D0,D0 with D0 = 5
  s.d(0) = 5;
  s.run();
  EXPECT_EQ(s.d(0), 37u);
  EXPECT_EQ(s.m.cpu.sr & 4, 4);
}

TEST(M68kBitChange, Memory) {
  bench b({0x03D0});  // BSET D1,(A0)
  b.d(1) = 9;
  b.a(0) = 0x3000;
  b.m.mem.poke(0x3000, 0x00);
  run_result r = b.run();
  EXPECT_EQ(r.cycles, 12);
  EXPECT_EQ(b.m.mem.peek(0x3000), 0x02);
  ASSERT_EQ(b.m.mem.log.size(), 3u);
  EXPECT_EQ(b.m.mem.log[2].data, 0x0202);
  EXPECT_EQ(b.m.mem.log[2].mask, 0xFF00);
  EXPECT_EQ(b.pcs(), (std::vector<int>{2, 4, 4}));

  bench s({0x03D0});  // BSET of a set bit: Z clear, written anyway
  s.d(1) = 1;
  s.a(0) = 0x3001;
  s.m.mem.poke(0x3001, 0x02);
  s.run();
  EXPECT_EQ(s.m.cpu.sr & 4, 0);
  ASSERT_EQ(s.m.mem.log.size(), 3u);
  EXPECT_EQ(s.m.mem.log[2].mask, 0x00FF);

  bench c({0x0390});  // BCLR of a clear bit: Z set, written anyway
  c.d(1) = 1;
  c.a(0) = 0x3000;
  c.m.mem.poke(0x3000, 0x00);
  c.run();
  EXPECT_EQ(c.m.cpu.sr & 4, 4);
  EXPECT_EQ(c.m.mem.log.size(), 3u);

  for (int reg : {7, 3}) {
    bench p({uint16_t(0x03D8 | reg)});  // BSET D1,(An)+
    uint32_t& an = p.m.cpu.regs[reg == 7 ? 16 : 8 + reg];
    an = 0x3000;
    p.run();
    EXPECT_EQ(an, reg == 7 ? 0x3002u : 0x3001u);
    EXPECT_EQ(p.m.mem.log[0].address, 0x3000u);
    bench q({uint16_t(0x03E0 | reg)});  // BSET D1,-(An)
    uint32_t& aq = q.m.cpu.regs[reg == 7 ? 16 : 8 + reg];
    aq = 0x3000;
    run_result rq = q.run();
    EXPECT_EQ(aq, reg == 7 ? 0x2FFEu : 0x2FFFu);
    EXPECT_EQ(rq.cycles, 14);
    EXPECT_EQ(q.pcs(), (std::vector<int>{4, 4, 4}));
  }

  bench w({0x0378, 0x8000});  // BCHG D1,$8000.W
  w.d(1) = 0;
  w.run();
  EXPECT_EQ(w.m.mem.log[1].address, 0xFF8000u);
  EXPECT_EQ(w.pcs(), (std::vector<int>{4, 4, 6, 6}));

  bench x({0x03B0, 0x0000});  // BCLR D1,0(A0,D2.W) with D2 = $FFFF
  x.d(2) = 0xFFFF;
  x.a(0) = 0x3001;
  x.m.mem.poke16(A + 2, 0x2000);
  x.run();
  EXPECT_EQ(x.m.mem.log[1].address, 0x3000u);  // 0x3001 - 1
  bench y({0x03B0, 0x2800});
  y.d(2) = 0xFFFF;
  y.a(0) = 0x3001;
  y.run();
  EXPECT_EQ(y.m.mem.log[1].address, 0x13000u);

  bench l({0x0379, 0x0000, 0x3000});  // BCHG D1,$3000.L
  l.d(1) = 0;
  run_result rl = l.run();
  EXPECT_EQ(rl.cycles, 20);
  EXPECT_EQ(l.pcs(), (std::vector<int>{2, 6, 6, 8, 8}));
}

}  // namespace

namespace {

// Largest substates and the long-index site numbers, from the published tables.
TEST(M68kSubstates, LargestAndLongIndexSites) {
  const std::pair<int, int> largest[] = {{0, 12},  {1, 22},  {2, 22},  {4, 16}, {5, 14},  {6, 14},  {10, 4},
                                         {15, 12}, {17, 12}, {18, 6},  {27, 6}, {28, 6},  {29, 14}, {33, 18},
                                         {35, 18}, {36, 2},  {37, 8},  {42, 8}, {44, 8},  {47, 4},  {48, 2},
                                         {49, 12}, {54, 10}, {56, 10}, {57, 2}, {63, 10}, {93, 6},  {100, 18}};
  for (auto [state, sub] : largest) {
    const m68000_state_info* s = m68000_device::s_state_info;
    while (s->state >= 0 && s->state != state) s++;
    ASSERT_GE(s->state, 0) << state;
    EXPECT_EQ(s->max_substate, sub) << s->name;
  }
  struct c {
    std::initializer_list<uint16_t> words;
    int budget, substate;
  };
  // Cut at the prefetch after the index word, with a long index.
  const c cases[] = {
      {{0x0030, 0x0001, 0x0800}, 10, 12},          // ORI.B #,d8(A0,D0.L): 11/12
      {{0x00B0, 0x0000, 0x0001, 0x0800}, 14, 18},  // ORI.L: 17/18
      {{0x0330, 0x0800}, 6, 8},                    // BTST: 7/8
      {{0x03F0, 0x0800}, 6, 10},                   // BSET: 9/10
  };
  for (const c& x : cases) {
    bench b(x.words);
    b.a(0) = 0x3000;
    b.m.boundary(A);
    b.m.cpu.opcode = b.m.cpu.ird;
    b.m.cpu.icount = x.budget;
    m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_df, b.m.cpu.inst_state);
    EXPECT_EQ(b.m.cpu.inst_substate, x.substate) << std::hex << *x.words.begin();
  }
}

}  // namespace
