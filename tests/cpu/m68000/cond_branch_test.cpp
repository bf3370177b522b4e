// Scc, DBcc, Bcc, BRA, BSR and MOVEQ: every condition against every flag
// combination, the loop counter's three ways out, the branch paths with
// their cycles, the interrupt and trace sampling that differs between
// paths, and the odd targets.
#include <gtest/gtest.h>

#include "cpu/m68000/line45_bench.h"

using namespace m68k_test;

namespace {

// The conditions 2-15 written out from the flags.
bool holds(int c, uint16_t sr) {
  bool C = sr & 1, V = sr & 2, Z = sr & 4, N = sr & 8;
  switch (c) {
    case 2: return !C && !Z;
    case 3: return C || Z;
    case 4: return !C;
    case 5: return C;
    case 6: return !Z;
    case 7: return Z;
    case 8: return !V;
    case 9: return V;
    case 10: return !N;
    case 11: return N;
    case 12: return N == V;
    case 13: return N != V;
    case 14: return !Z && N == V;
    default: return Z || N != V;
  }
}

TEST(M68kConditions, EveryConditionAndFlagCombination) {
  for (int c = 2; c <= 15; c++) {
    for (uint16_t f = 0; f < 32; f++) {
      const uint16_t sr = uint16_t(0x2700 | f);
      const bool t = holds(c, sr);
      const uint16_t cc = uint16_t(c << 8);
      {
        bench b({uint16_t(0x50C3 | cc)}, sr);  // Scc D3
        b.d(3) = 0x12345678;
        run_result r = b.run();
        EXPECT_EQ(b.d(3), t ? 0x123456FFu : 0x12345600u) << c << " " << f;
        EXPECT_EQ(r.cycles, t ? 6 : 4);
        EXPECT_EQ(b.m.cpu.sr, sr);
      }
      {
        bench b({uint16_t(0x6004 | cc)}, sr);  // Bcc.B *+6
        run_result r = b.run();
        EXPECT_EQ(b.m.cpu.pc, t ? A + 8 : A + 4) << c << " " << f;
        EXPECT_EQ(r.cycles, t ? 10 : 8);
        if (t && (c == 5 || c == 7 || c == 9 || c == 11)) {
          EXPECT_EQ(b.m.cpu.cond_latch, uint32_t(sr & (c == 5 ? 1 : c == 7 ? 4 : c == 9 ? 2 : 8)));
        } else {
          EXPECT_EQ(b.m.cpu.cond_latch != 0, t);
        }
      }
      {
        bench b({uint16_t(0x6000 | cc), 0x0010}, sr);  // Bcc.W
        run_result r = b.run();
        EXPECT_EQ(b.m.cpu.pc, t ? A + 0x14 : A + 6) << c << " " << f;
        EXPECT_EQ(r.cycles, t ? 10 : 12);
      }
      {
        bench b({uint16_t(0x50CB | cc), 0x0010}, sr);  // DBcc D3
        b.d(3) = 0xAAAA0005;
        run_result r = b.run();
        EXPECT_EQ(b.d(3), t ? 0xAAAA0005u : 0xAAAA0004u) << c << " " << f;
        EXPECT_EQ(b.m.cpu.pc, t ? A + 6 : A + 0x14);
        EXPECT_EQ(r.cycles, t ? 12 : 10);
      }
      {
        bench b({uint16_t(0x50D0 | cc)}, sr);  // Scc (A0)
        b.a(0) = 0x3000;
        b.m.mem.poke(0x3000, 0x5A);
        run_result r = b.run();
        EXPECT_EQ(b.m.mem.peek(0x3000), t ? 0xFF : 0x00) << c << " " << f;
        EXPECT_EQ(b.kinds(), "rpw");
        EXPECT_EQ(r.cycles, 12);
      }
    }
  }
}

TEST(M68kDbcc, CounterPaths) {
  struct row {
    uint16_t sr;
    uint32_t d0, d0_after;
    std::vector<uint32_t> reads;
    int cycles;
    uint32_t latch;
  } rows[] = {
      {0x2700, 0x12340005, 0x12340005, {0x1004, 0x1006}, 12, 1},          // NE holds
      {0x2704, 0x12340005, 0x12340004, {0x1000, 0x1002}, 10, 0},          // loops
      {0x2704, 0x12340000, 0x1234FFFF, {0x1000, 0x1004, 0x1006}, 14, 4},  // runs out
      {0x2704, 0x00008000, 0x00007FFF, {0x1000, 0x1002}, 10, 0},
      {0x2704, 0x00000001, 0x00000000, {0x1000, 0x1002}, 10, 0},
  };
  for (const row& t : rows) {
    bench b({0x56C8, 0xFFFE}, t.sr);  // DBNE D0,*  (target: the DBNE itself)
    b.d(0) = t.d0;
    run_result r = b.run();
    EXPECT_EQ(b.d(0), t.d0_after);
    EXPECT_EQ(b.addresses(), t.reads);
    EXPECT_EQ(r.cycles, t.cycles);
    EXPECT_EQ(b.m.cpu.pc, t.reads.back() + 0u);
    EXPECT_EQ(b.m.cpu.cond_latch, t.latch);
    EXPECT_EQ(b.m.cpu.sr, t.sr);
  }
}

TEST(M68kDbcc, OddTargetAndDbtDbf) {
  for (uint32_t low : {0u, 5u}) {
    bench b({0x51C8, 0x0011});  // DBF D0 with an odd displacement
    b.d(0) = low;
    run_result r = b.run();
    EXPECT_EQ(b.m.cpu.inst_state, 2);
    EXPECT_EQ(r.cycles, 10);
    EXPECT_EQ(b.m.cpu.aob, 0x1013u);
    EXPECT_EQ(b.m.cpu.pc, 0x1004u);
    EXPECT_EQ(b.d(0), low);
  }
  {
    bench b({0x51C8, 0x0010});  // DBF falling through
    b.d(0) = 0xABCD0000;
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 14);
    EXPECT_EQ(b.d(0), 0xABCDFFFFu);
    EXPECT_EQ(b.m.cpu.pc, A + 6);
  }
  {
    bench b({0x51C8, 0xFFFE});  // DBF to itself: 10 cycles a pass
    b.d(0) = 3;
    EXPECT_EQ(b.run().cycles, 10);
    EXPECT_EQ(b.m.cpu.pc, A + 2);
    EXPECT_EQ(b.m.cpu.ird, 0x51C8);
  }
  {
    bench b({0x50C8, 0x0011});  // DBT: steps over the displacement
    b.d(0) = 7;
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 12);
    EXPECT_EQ(b.addresses(), (std::vector<uint32_t>{A + 4, A + 6}));
    EXPECT_EQ(b.d(0), 7u);
    EXPECT_EQ(b.m.cpu.pc, A + 6);
  }
}

// With T set, next_state 0 and an interrupt pending: the paths that sample
// twice end in the trace, the loop path in the interrupt.
TEST(M68kDbcc, TraceAgainstInterrupt) {
  struct row {
    uint16_t sr;
    uint32_t d0;
    uint16_t state;
  } rows[] = {{0xA000, 5, 5}, {0xA004, 0, 5}, {0xA004, 5, 4}};
  for (const row& t : rows) {
    bench b({0x56C8, 0x0010}, t.sr);
    b.d(0) = t.d0;
    b.m.cpu.execute_set_input(1, 1);
    b.start();
    b.m.cpu.next_state = 0;
    run_one(b.m, 0, 1);
    EXPECT_EQ(b.m.cpu.inst_state, t.state) << std::hex << t.sr << " " << t.d0;
    // the interrupt state keeps its level in next_state (the frame makes
    // no trace request over it)
    EXPECT_EQ(b.m.cpu.next_state, t.state == 5 ? 5u : 0x1000004u);
  }
}

TEST(M68kBranch, Targets) {
  struct row {
    std::initializer_list<uint16_t> words;
    uint16_t sr;
    uint32_t next;  // address of the next instruction
    int cycles;
  } rows[] = {
      {{0x6002}, 0x2700, A + 4, 10},          // BRA.B *+4
      {{0x60FE}, 0x2700, A, 10},              // to itself
      {{0x6000, 0x0000}, 0x2700, A + 2, 10},  // BRA.W to its own displacement word
      {{0x6201}, 0x2704, A + 2, 8},           // BHI.B, odd but not taken
      {{0x6600, 0x1235}, 0x2704, A + 4, 12},  // BNE.W not taken over an odd displacement
      {{0x6080}, 0x2700, A + 2 - 128, 10},
      {{0x6000, 0x8000}, 0x2700, A + 2 - 0x8000, 10},
  };
  for (const row& t : rows) {
    bench b(t.words, t.sr);
    run_result r = b.run();
    EXPECT_EQ(b.m.cpu.pc, t.next + 2) << std::hex << *t.words.begin();
    EXPECT_EQ(r.cycles, t.cycles) << std::hex << *t.words.begin();
  }
  bench b({0x6600, 0x1235}, 0x2704);
  b.run();
  EXPECT_EQ(b.m.cpu.movem_mask, 0x1235);
  bench odd({0x60FF});  // BRA.B to A+1
  run_result r = odd.run();
  EXPECT_EQ(odd.m.cpu.inst_state, 2);
  EXPECT_EQ(r.cycles, 10);
  EXPECT_EQ(odd.m.cpu.aob, A + 1);
  EXPECT_EQ(odd.m.cpu.pc, A + 2);
}

TEST(M68kBsr, PushesAndBranches) {
  {
    bench b({0x6100, 0x0100});  // BSR.W
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 18);
    EXPECT_EQ(b.trace(), "w  007FFC 0000/FFFF; w  007FFE 1004/FFFF; r1 001102 0000/FFFF; r1 001104 0000/FFFF; ");
    EXPECT_EQ(b.m.cpu.regs[16], 0x7FFCu);
    EXPECT_EQ(b.m.cpu.regs[15], 0x7000u);
    EXPECT_EQ(b.m.cpu.pc, 0x1104u);
  }
  {
    bench b({0x6100, 0x0100}, 0x0000);  // user mode: USP
    b.run();
    EXPECT_EQ(b.m.mem.peek32(0x6FFC), A + 4);
  }
  {
    bench b({0x61FF});  // BSR.B to A+1: both words pushed, then the fault
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 18);
    EXPECT_EQ(b.m.cpu.inst_state, 2);
    EXPECT_EQ(b.m.mem.peek32(0x7FFC), A + 2);
    EXPECT_EQ(b.m.cpu.pc, A + 1);
  }
  {
    bench b({0x6102});  // odd stack pointer: the fault at the first write
    b.m.cpu.regs[16] = 0x8001;
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 10);
    EXPECT_EQ(b.m.cpu.inst_state, 2);
    EXPECT_EQ(b.m.cpu.regs[16], 0x7FFDu);
    EXPECT_EQ(b.m.cpu.pc, A + 2);
  }
}

TEST(M68kMoveq, ValuesAndFlags) {
  struct row {
    uint16_t op;
    int reg;
    uint32_t value;
    uint16_t sr, sr_after;
  } rows[] = {
      {0x7A85, 5, 0xFFFFFF85, 0x2700, 0x2708}, {0x7000, 0, 0, 0x2713, 0x2714}, {0x707F, 0, 0x7F, 0x2700, 0x2700},
      {0x70FF, 0, 0xFFFFFFFF, 0x2700, 0x2708}, {0x7601, 3, 1, 0x2700, 0x2700}, {0x7001, 0, 1, 0x271F, 0x2710},
      {0x7E00, 7, 0, 0x2700, 0x2704},
  };
  for (const row& t : rows) {
    bench b({t.op}, t.sr);
    b.d(t.reg) = 0xFFFFFFFF;
    run_result r = b.run();
    EXPECT_EQ(b.d(t.reg), t.value) << std::hex << t.op;
    EXPECT_EQ(b.m.cpu.sr, t.sr_after) << std::hex << t.op;
    EXPECT_EQ(r.cycles, 4);
  }
}

TEST(M68kScc, MemoryForms) {
  {
    bench b({0x50F8, 0x8001});  // ST $8001.W: the lower lane at 0xFF8000
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 16);
    EXPECT_EQ(b.m.mem.log[1].address, 0xFF8000u);
    EXPECT_EQ(b.m.mem.log[3].mask, 0x00FF);
    EXPECT_EQ(b.m.mem.peek(0xFF8001), 0xFF);
  }
  {
    bench b({0x51E7});  // SF -(A7)
    b.m.mem.poke(0x7FFE, 0x77);
    EXPECT_EQ(b.run().cycles, 14);
    EXPECT_EQ(b.m.cpu.regs[16], 0x7FFEu);
    EXPECT_EQ(b.m.mem.peek(0x7FFE), 0x00);
  }
  {
    bench b({0x57D1}, 0x2704);  // SEQ (A1) at an odd address
    b.a(1) = 0x3001;
    b.run();
    EXPECT_EQ(b.m.mem.log[0].mask, 0x00FF);
    EXPECT_EQ(b.m.mem.log[2].mask, 0x00FF);
    EXPECT_EQ(b.m.mem.peek(0x3001), 0xFF);
    EXPECT_EQ(b.a(1), 0x3001u);
  }
}

// Where the next opcode enters ird after the last prefetch (ST to memory),
// an interrupt raised while the state is stopped there is taken at its end;
// where it enters before (SF Dn), only after the next instruction.
TEST(M68kScc, InterruptWhileStoppedAfterThePrefetch) {
  struct row {
    uint16_t op;
    int32_t budget;
    bool taken;
  } rows[] = {{0x50D0, 8, true}, {0x51C0, 4, false}};
  for (const row& t : rows) {
    bench b({t.op}, 0x2000);
    b.a(0) = 0x3000;
    b.start();
    b.m.cpu.opcode = b.m.cpu.ird;
    b.m.cpu.icount = t.budget;
    m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_df, b.m.cpu.inst_state);
    ASSERT_NE(b.m.cpu.inst_substate, 0);
    b.m.cpu.execute_set_input(1, 1);
    b.m.cpu.icount = 100;
    m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_dp, b.m.cpu.inst_state);
    EXPECT_EQ(b.m.cpu.inst_state == 4, t.taken) << std::hex << t.op;
  }
}

// The paths the generic fixture does not take, cut and refused.
TEST(M68kConditions, ResumeOnEveryPath) {
  struct row {
    uint16_t op, ext, sr;
    uint32_t d0;
  } rows[] = {
      {0x56C8, 0x0010, 0x2704, 0},  // DBNE runs out
      {0x56C8, 0x0010, 0x2704, 5},  // DBNE loops
      {0x56C8, 0x0010, 0x2700, 5},  // DBNE holds
      {0x51C8, 0x0010, 0x2700, 0},  // DBF runs out
      {0x6600, 0x0010, 0x2704, 0},  // BNE.W not taken
      {0x6600, 0x0010, 0x2700, 0},  // taken
      {0x6610, 0x0000, 0x2704, 0},  // BNE.B not taken
      {0x6610, 0x0000, 0x2700, 0},  // taken
      {0x6110, 0x0000, 0x2700, 0},  // BSR.B
      {0x56F0, 0x0810, 0x2700, 0},  // SNE d8(A0,D0.L), true
      {0x56F0, 0x0810, 0x2704, 0},  // false
      {0x56F9, 0x0000, 0x2704, 0},  // SNE abs.L, false
      {0x56C0, 0x0000, 0x2704, 0},  // SNE D0, false
  };
  for (const row& t : rows) {
    check_resume(
        [&](machine& m) {
          m.program(A, {t.op, t.ext, 0x3000, 0x4E71, 0x4E71, 0x4E71});
          m.cpu.regs[0] = t.d0;
          m.cpu.regs[8] = 0x3000;
          m.cpu.regs[16] = 0x8000;
          m.cpu.sr = t.sr;
          m.boundary(A);
        },
        "cond " + std::to_string(t.op) + " sr " + std::to_string(t.sr));
  }
}

}  // namespace
