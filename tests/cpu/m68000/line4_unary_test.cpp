// The line 4 unary group: NEG, NEGX, NOT, CLR, NBCD (flags and results),
// the long read-modify-write order, MOVE to and from SR and CCR, CHK with
// its trap, LEA, PEA and SWAP.
#include <gtest/gtest.h>

#include "cpu/m68000/m68k_harness.h"

using namespace m68k_test;

namespace {

constexpr uint32_t A = insn_machine::at;

struct bench : insn_machine {
  using insn_machine::insn_machine;
  // Only the instruction's own handler; returns the cycles charged.
  int handler() {
    m.boundary(A);
    m.cpu.opcode = m.cpu.ird;
    m.cpu.icount = 1000;
    m68k_test::call_state(m.cpu, m68000_device::s_handlers_df, m.cpu.inst_state);
    return 1000 - m.cpu.icount;
  }
  std::vector<std::string> accesses() const {
    std::vector<std::string> v;
    char buf[48];
    for (const auto& x : m.mem.log) {
      if (x.kind == 'w')
        snprintf(buf, sizeof buf, "w %06X %04X", x.address, x.data);
      else
        snprintf(buf, sizeof buf, "r%d %06X", x.space, x.address);
      v.push_back(buf);
    }
    return v;
  }
};

// ---- NEG, NEGX, NOT, CLR on a data register ----------------------------------

struct alu_row {
  uint16_t opcode;  // on D1
  uint32_t in;
  uint16_t ccr_in;
  uint32_t out;
  uint16_t ccr_out;
};

TEST(M68kUnary, RegisterResultsAndFlags) {
  const alu_row rows[] = {
      // NEG
      {0x4441, 0x00000000, 0x1F, 0x00000000, 0x04},
      {0x4441, 0x00008000, 0x00, 0x00008000, 0x1B},
      {0x4401, 0x12345680, 0x00, 0x12345680, 0x1B},
      {0x4481, 0x00010000, 0x00, 0xFFFF0000, 0x19},
      {0x4481, 0xFFFF0001, 0x04, 0x0000FFFF, 0x11},
      {0x4481, 0x80000000, 0x00, 0x80000000, 0x1B},
      // NEGX: Z only ever cleared
      {0x4041, 0x00000000, 0x14, 0x0000FFFF, 0x19},
      {0x4041, 0x00000000, 0x04, 0x00000000, 0x04},
      {0x4041, 0x00000000, 0x00, 0x00000000, 0x00},
      {0x4041, 0x0000FFFF, 0x14, 0x00000000, 0x15},
      {0x4001, 0x00000080, 0x10, 0x0000007F, 0x11},
      {0x4001, 0x00000080, 0x04, 0x00000080, 0x1B},
      {0x4081, 0x0000FFFF, 0x14, 0xFFFF0000, 0x19},
      {0x4081, 0xFFFFFFFF, 0x14, 0x00000000, 0x15},
      {0x4081, 0x80000000, 0x04, 0x80000000, 0x1B},
      // NOT: X kept, V and C cleared
      {0x4641, 0x1234FFFF, 0x13, 0x12340000, 0x14},
      {0x4601, 0x0000007F, 0x03, 0x00000080, 0x08},
      {0x4681, 0x0000FFFF, 0x00, 0xFFFF0000, 0x08},
      {0x4681, 0xFFFFFFFF, 0x1B, 0x00000000, 0x14},
      // CLR
      {0x4201, 0x123456FF, 0x1B, 0x12345600, 0x14},
      {0x4241, 0x1234FFFF, 0x0B, 0x12340000, 0x04},
      {0x4281, 0xFFFFFFFF, 0x00, 0x00000000, 0x04},
  };
  for (const alu_row& k : rows) {
    bench b({k.opcode}, uint16_t(0x2700 | k.ccr_in));
    b.d(1) = k.in;
    int cycles = b.handler();
    EXPECT_EQ(b.d(1), k.out) << std::hex << k.opcode << " " << k.in;
    EXPECT_EQ(b.m.cpu.sr, 0x2700 | k.ccr_out) << std::hex << k.opcode << " " << k.in;
    EXPECT_EQ(cycles, (k.opcode & 0xC0) == 0x80 ? 6 : 4);
  }
}

TEST(M68kUnary, SixtyFourBitNegate) {
  // NEG.L D0 then NEGX.L D1: 0x00000000_00000001 -> 0xFFFFFFFF_FFFFFFFF
  bench b({0x4480, 0x4081});
  b.d(0) = 1;
  b.d(1) = 0;
  b.handler();
  b.m.boundary(A + 2);
  b.m.cpu.opcode = b.m.cpu.ird;
  m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_df, b.m.cpu.inst_state);
  EXPECT_EQ(b.d(0), 0xFFFFFFFFu);
  EXPECT_EQ(b.d(1), 0xFFFFFFFFu);
  EXPECT_EQ(b.m.cpu.sr & 0x1F, 0x19);
  // 0 as 64 bits keeps Z set through the chain
  bench z({0x4480, 0x4081});
  z.handler();
  z.m.boundary(A + 2);
  z.m.cpu.opcode = z.m.cpu.ird;
  m68k_test::call_state(z.m.cpu, m68000_device::s_handlers_df, z.m.cpu.inst_state);
  EXPECT_EQ(z.m.cpu.sr & 0x1F, 0x04);
}

TEST(M68kUnary, LongMemoryOrder) {
  // NEGX.L (A0) with X set: reads high then low, writes low then high; a
  // stop at the prefetch shows the low pass's flags.
  bench b({0x4090}, 0x2714);
  b.a(0) = 0x4000;
  b.m.mem.poke32(0x4000, 0x0000FFFF);
  b.m.boundary(A);
  b.m.cpu.opcode = b.m.cpu.ird;
  b.m.cpu.icount = 12;
  m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_df, b.m.cpu.inst_state);
  EXPECT_EQ(b.m.cpu.inst_substate, 6);
  EXPECT_EQ(b.m.cpu.sr & 0x1F, 0x15);  // low pass: 0 - 0xFFFF - 1 = 0 with a borrow, Z kept
  b.m.cpu.icount = 100;
  m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_dp, b.m.cpu.inst_state);
  EXPECT_EQ(b.m.mem.peek32(0x4000), 0xFFFF0000u);
  EXPECT_EQ(b.m.cpu.sr & 0x1F, 0x19);
  const std::vector<std::string> want = {"r0 004000", "r0 004002", "r1 001004", "w 004002 0000", "w 004000 FFFF"};
  EXPECT_EQ(b.accesses(), want);
  // NOT.L (A0) leaves N and Z of the upper result word alone in alu_ccr
  bench n({0x4690}, 0x2700);
  n.a(0) = 0x4000;
  n.m.mem.poke32(0x4000, 0xFFFF0000);
  n.handler();
  EXPECT_EQ(n.m.mem.peek32(0x4000), 0x0000FFFFu);
  EXPECT_EQ(n.m.cpu.sr & 0x1F, 0x00);
  EXPECT_EQ(n.m.cpu.alu_ccr, 0x04);
}

TEST(M68kUnary, OddOperand) {
  struct row {
    uint16_t opcode;  // on A0
    int cycles;
    uint32_t a0_after, pc_after;
  };
  const row rows[] = {
      {0x4450, 8, 0x4001, A + 2},  {0x4458, 8, 0x4003, A + 2},  {0x4498, 8, 0x4001, A + 2},
      {0x4460, 10, 0x3FFF, A + 4}, {0x44A0, 10, 0x3FFD, A + 2}, {0x4258, 8, 0x4003, A + 2},
  };
  for (const row& k : rows) {
    bench b({k.opcode}, 0x2700);
    b.a(0) = 0x4001;
    EXPECT_EQ(b.handler(), k.cycles) << std::hex << k.opcode;
    EXPECT_EQ(b.m.cpu.inst_state, 2);
    EXPECT_EQ(b.a(0), k.a0_after) << std::hex << k.opcode;
    EXPECT_EQ(b.m.cpu.pc, k.pc_after) << std::hex << k.opcode;
    EXPECT_EQ(b.m.cpu.sr, 0x2700);
    EXPECT_TRUE(b.m.mem.log.empty());
  }
  // bytes take the odd lane and no address error; (A7)+ steps by 2
  bench c({0x4218}, 0x2700);  // CLR.B (A0)+
  c.a(0) = 0x4001;
  c.m.mem.poke(0x4001, 0x55);
  c.handler();
  EXPECT_EQ(c.m.cpu.inst_state, c.m.cpu.decode_table[0x4E71]);
  EXPECT_EQ(c.m.mem.peek(0x4001), 0);
  EXPECT_EQ(c.m.mem.log.back().mask, 0x00FF);
  bench s({0x441F}, 0x2700);  // NEG.B (A7)+
  s.handler();
  EXPECT_EQ(s.m.cpu.regs[16], 0x8002u);
}

// ---- NBCD ---------------------------------------------------------------------

TEST(M68kUnary, Nbcd) {
  struct row {
    uint8_t v;
    bool x;
    uint8_t r;
    uint16_t ccr;  // with Z set before
  };
  const row rows[] = {
      {0x00, 0, 0x00, 0x04}, {0x00, 1, 0x99, 0x19}, {0x01, 0, 0x99, 0x19}, {0x09, 0, 0x91, 0x19},
      {0x19, 1, 0x80, 0x19}, {0x20, 1, 0x79, 0x13}, {0x50, 0, 0x50, 0x13}, {0x80, 1, 0x19, 0x11},
      {0x99, 1, 0x00, 0x15}, {0x9A, 0, 0x00, 0x15}, {0x0F, 1, 0x8A, 0x19}, {0xFF, 0, 0x9B, 0x19},
  };
  for (const row& k : rows) {
    bench b({0x4801}, uint16_t(0x2704 | (k.x ? 0x10 : 0)));  // NBCD D1
    b.d(1) = 0x12345600 | k.v;
    EXPECT_EQ(b.handler(), 6);
    EXPECT_EQ(b.d(1), 0x12345600u | k.r) << std::hex << int(k.v) << " " << k.x;
    EXPECT_EQ(b.m.cpu.sr & 0x1F, k.ccr) << std::hex << int(k.v) << " " << k.x;
    bench m({0x4810}, uint16_t(0x2704 | (k.x ? 0x10 : 0)));  // NBCD (A0), odd address
    m.a(0) = 0x4003;
    m.m.mem.poke(0x4003, k.v);
    EXPECT_EQ(m.handler(), 12);
    EXPECT_EQ(m.m.mem.peek(0x4003), k.r);
    EXPECT_EQ(m.m.mem.log.back().data, k.r * 0x0101);
  }
}

// ---- MOVE to CCR, to SR, from SR ------------------------------------------------

TEST(M68kUnary, MoveToCcrAndSr) {
  bench c({0x44FC, 0xFFFF}, 0xA700);  // MOVE #$FFFF,CCR
  EXPECT_EQ(c.handler(), 16);
  EXPECT_EQ(c.m.cpu.sr, 0xA71F);
  EXPECT_EQ(c.m.cpu.next_state, 5u);
  const std::vector<std::string> want = {"r1 001004", "r1 001004", "r1 001006"};
  EXPECT_EQ(c.accesses(), want);
  bench p({0x44FA, 0x0010}, 0x2700);  // MOVE d16(PC),CCR
  p.m.mem.poke16(A + 2 + 0x10, 0x0015);
  EXPECT_EQ(p.handler(), 20);
  EXPECT_EQ(p.m.cpu.sr, 0x2715);
  EXPECT_EQ(p.m.mem.log[1].space, 1);
  // user mode: the privilege violation, nothing charged or stepped
  bench u({0x46DF}, 0x0000);  // MOVE (A7)+,SR
  EXPECT_EQ(u.handler(), 0);
  EXPECT_EQ(u.m.cpu.inst_state, 7);
  EXPECT_EQ(u.m.cpu.regs[15], 0x7000u);
  EXPECT_TRUE(u.m.mem.log.empty());
  // MOVE (A7)+,SR clearing S steps SSP and leaves A7 naming USP
  bench s({0x46DF}, 0x2700);
  s.m.mem.poke16(0x8000, 0x0005);
  EXPECT_EQ(s.handler(), 16);
  EXPECT_EQ(s.m.cpu.regs[16], 0x8002u);
  EXPECT_EQ(s.m.cpu.sp_index, 15u);
  EXPECT_EQ(s.m.cpu.sr, 0x0005);
  // lowering the mask below a pending level: the interrupt follows at once
  bench i({0x46FC, 0x2000}, 0x2700);
  i.m.cpu.execute_set_input(3, 1);
  i.handler();
  EXPECT_EQ(i.m.cpu.inst_state, 4);
  // MOVE SR,D1 and MOVE SR,(A0)
  bench f({0x40C1, 0x40D0}, 0xA71B);
  f.d(1) = 0x12345678;
  EXPECT_EQ(f.handler(), 6);
  EXPECT_EQ(f.d(1), 0x1234A71Bu);
  f.a(0) = 0x4000;
  f.m.boundary(A + 2);
  f.m.cpu.opcode = f.m.cpu.ird;
  m68k_test::call_state(f.m.cpu, m68000_device::s_handlers_df, f.m.cpu.inst_state);
  EXPECT_EQ(f.m.mem.peek16(0x4000), 0xA71B);
  EXPECT_EQ(f.m.cpu.alu_ccr, 0x18);
}

// ---- CHK ---------------------------------------------------------------------------

TEST(M68kUnary, Chk) {
  struct row {
    uint16_t d, b;
    bool trap;
    int cycles;
    uint16_t ccr;  // X set before
  };
  const row rows[] = {
      {5, 10, false, 10, 0x10},    {0, 0, false, 10, 0x14},          {0x7FFF, 0x7FFF, false, 10, 0x10},
      {5, 3, true, 38, 0x10},      {0xFFFF, 10, true, 40, 0x18},     {0xFFFF, 0x7FFF, true, 38, 0x18},
      {0x8000, 0, true, 38, 0x18}, {0xFFFE, 0xFFFF, true, 40, 0x18}, {0, 0x8000, true, 38, 0x14},
  };
  for (const row& k : rows) {
    bench b({0x4380}, 0x071F);  // CHK D0,D1 in user mode
    b.d(1) = 0xABCD0000 | k.d;
    b.d(0) = k.b;
    b.m.mem.poke32(0x18, 0x00003000);
    b.m.program(0x3000, {0x4E71, 0x4E71});
    EXPECT_EQ(b.handler(), k.cycles) << k.d << " " << k.b;
    if (!k.trap) {
      EXPECT_EQ(b.m.cpu.sr, 0x0700 | k.ccr);
      EXPECT_EQ(b.m.cpu.pc, A + 4);
      continue;
    }
    EXPECT_EQ(b.m.cpu.sr, 0x2700 | k.ccr);
    EXPECT_EQ(b.m.cpu.regs[16], 0x8000u - 6);
    EXPECT_EQ(b.m.cpu.regs[15], 0x7000u);
    EXPECT_EQ(b.m.mem.peek16(0x7FFA), 0x0700 | k.ccr);
    EXPECT_EQ(b.m.mem.peek32(0x7FFC), A + 2);
    EXPECT_EQ(b.m.cpu.pc, 0x3002u);
    const std::vector<std::string> want = {
        "w 007FFE 1002", "w 007FFA " + std::string(k.ccr == 0x14 ? "0714" : k.ccr == 0x18 ? "0718" : "0710"),
        "w 007FFC 0000", "r0 000018",
        "r0 00001A",     "r1 003000",
        "r1 003002"};
    EXPECT_EQ(b.accesses(), want);
  }
  // an odd supervisor stack: one word written below, SSP unchanged
  bench o({0x4380}, 0x2700);
  o.m.cpu.regs[16] = 0x8001;
  o.d(1) = 5;
  o.d(0) = 3;
  EXPECT_EQ(o.handler(), 8 + 16 - 8);
  EXPECT_EQ(o.m.cpu.inst_state, 2);
  EXPECT_EQ(o.m.cpu.regs[16], 0x8001u);
  EXPECT_EQ(o.m.cpu.pc, A + 2);
}

TEST(M68kUnary, ChkCyclesPerMode) {
  struct row {
    const char* what;
    std::initializer_list<uint16_t> words;
    int e;  // cycles of the operand steps
  };
  const row rows[] = {
      {"D0", {0x4380}, 0},
      {"(A0)", {0x4390}, 4},
      {"(A0)+", {0x4398}, 4},
      {"-(A0)", {0x43A0}, 6},
      {"16(A0)", {0x43A8, 0x0010}, 8},
      {"0(A0,D2.W)", {0x43B0, 0x2000}, 10},
      {"$4010.W", {0x43B8, 0x4010}, 8},
      {"$4010.L", {0x43B9, 0x0000, 0x4010}, 12},
      {"d16(PC)", {0x43BA, uint16_t(0x4010 - (A + 2))}, 8},
      {"d8(PC,D3.W)", {0x43BB, 0x3000}, 10},
  };
  struct outcome {
    uint16_t d, b;
    int extra;
  };
  for (const row& k : rows)
    for (const outcome& o : {outcome{5, 10, 10}, outcome{5, 3, 38}, outcome{0xFFFF, 10, 40}}) {
      bench b(k.words, 0x2700);
      b.a(0) = 0x4002;
      if (std::string(k.what) != "-(A0)") b.a(0) = 0x4000;
      b.d(0) = o.b;
      b.d(1) = o.d;
      b.d(2) = 0x10;
      b.d(3) = 0x4010 - (A + 2);
      b.m.mem.poke16(0x4000, o.b);
      b.m.mem.poke16(0x4010, o.b);
      b.m.mem.poke32(0x18, 0x00003000);
      EXPECT_EQ(b.handler(), k.e + o.extra) << k.what << " " << o.d << " " << o.b;
    }
  bench i({0x43BC, 10}, 0x2700);  // #10
  i.d(1) = 5;
  EXPECT_EQ(i.handler(), 14);
}

// ---- LEA, PEA, SWAP ------------------------------------------------------------------

TEST(M68kUnary, LeaPeaSwap) {
  bench l({0x41E8, 0x0010});  // LEA 16(A0),A0, resumed after the first fetch
  l.a(0) = 0x4000;
  l.m.boundary(A);
  l.m.cpu.opcode = l.m.cpu.ird;
  l.m.cpu.icount = 4;
  m68k_test::call_state(l.m.cpu, m68000_device::s_handlers_df, l.m.cpu.inst_state);
  EXPECT_EQ(l.m.cpu.inst_substate, 2);
  l.m.cpu.icount = 100;
  m68k_test::call_state(l.m.cpu, m68000_device::s_handlers_dp, l.m.cpu.inst_state);
  EXPECT_EQ(l.a(0), 0x4010u);
  bench x({0x41F0, 0x8880});  // LEA -128(A0,A0.L),A0
  x.a(0) = 0x4000;
  EXPECT_EQ(x.handler(), 12);
  EXPECT_EQ(x.a(0), 0x8000u - 128);
  EXPECT_EQ(x.m.cpu.alu_ccr, 0x08);
  bench p({0x4857});  // PEA (A7)
  EXPECT_EQ(p.handler(), 12);
  EXPECT_EQ(p.m.cpu.regs[16], 0x7FFCu);
  EXPECT_EQ(p.m.mem.peek32(0x7FFC), 0x8000u);
  bench w({0x4878, 0x8000}, 0xA700);  // PEA $8000.W with T set: traced at once
  w.m.boundary(A);
  w.m.cpu.next_state = 0;
  w.m.cpu.opcode = w.m.cpu.ird;
  w.m.cpu.icount = 100;
  m68k_test::call_state(w.m.cpu, m68000_device::s_handlers_df, w.m.cpu.inst_state);
  EXPECT_EQ(w.m.cpu.inst_state, 5);
  EXPECT_EQ(w.m.mem.peek32(0x7FFC), 0xFFFF8000u);
  const std::vector<std::string> want = {"r1 001004", "w 007FFC FFFF", "w 007FFE 8000", "r1 001006"};
  EXPECT_EQ(w.accesses(), want);
  struct row {
    uint32_t in, out;
    uint16_t ccr;
  };
  const row rows[] = {
      {0, 0, 0x04}, {0x00008000, 0x80000000, 0x08}, {0x0000FFFF, 0xFFFF0000, 0x08}, {0x00010000, 0x00000001, 0x00}};
  for (const row& k : rows) {
    bench s({0x4843}, 0x2713);  // SWAP D3
    s.d(3) = k.in;
    EXPECT_EQ(s.handler(), 4);
    EXPECT_EQ(s.d(3), k.out);
    EXPECT_EQ(s.m.cpu.sr, 0x2710 | k.ccr);
  }
}

}  // namespace
