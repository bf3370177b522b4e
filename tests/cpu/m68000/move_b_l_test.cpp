// MOVE.B to every destination, MOVE.L to Dn, (An), (An)+, -(An) and MOVEA.L:
// address steps and same-register cases, byte lanes, flags (also what
// alu_ccr keeps), the order of the destination accesses, odd addresses,
// the early close with T and the long-index substates.
#include <gtest/gtest.h>

#include "cpu/m68000/m68k_harness.h"

using namespace m68k_test;

namespace {

// Checks byte and long moves by running a single instruction on a fresh machine and comparing
// registers, flags, cycles and the bus log with tables of expected values. Opcodes are packed by
// move(), and the bench constructor stores them at A together with the status register. Registers
// and memory are then set, and run() or stop_at() loads the prefetch registers straight from
// memory, so a poke into the program must come before that call. run() lets the instruction
// finish, while stop_at() starves it of cycles to show the substate it stops in. Tests that need a
// different pending trace set up the boundary by hand.
constexpr uint32_t A = insn_machine::at;

// The inherited constructor leaves SSP at 0x8000 and USP at 0x7000; a(7) names whichever of them
// sp_index selects, so a test with a user-mode sr changes the other stack pointer.
struct bench : insn_machine {
  using insn_machine::insn_machine;
  // The limit of one state makes run_one stop before an exception state that follows, so
  // afterwards inst_state still tells where the core was heading, for example 2 after an odd
  // address or 5 for a trace.
  run_result run(uint32_t at = A) {
    m.boundary(at);
    return run_one(m, 0, 1);
  }
  // Calls the handler directly with a small budget and returns the substate it parked in when the
  // cycles ran out. It takes the place of run_one, so it has to copy ird into opcode itself before
  // the call.
  uint16_t stop_at(int budget) {
    m.boundary(A);
    m.cpu.icount = budget;
    m.cpu.opcode = m.cpu.ird;
    m68k_test::call_state(m.cpu, m68000_device::s_handlers_df, m.cpu.inst_state);
    return m.cpu.inst_substate;
  }
  // the accesses as "r1 001000", "w 003000 4141/FF00", ...
  std::vector<std::string> accesses() const {
    std::vector<std::string> v;
    char buf[48];
    for (const auto& x : m.mem.log) {
      // Writes show data and mask because a byte is driven on both halves of the word and the mask
      // alone tells which half is stored. Reads leave both out, so the expected traces need not
      // repeat program words.
      if (x.kind == 'w')
        snprintf(buf, sizeof buf, "w %06X %04X/%04X", x.address, x.data, x.mask);
      else
        snprintf(buf, sizeof buf, "r%d %06X", x.space, x.address);
      v.push_back(buf);
    }
    return v;
  }
};

// Packs a MOVE opcode; size is 1 for byte and 2 for long. The destination has its register above
// its mode, the reverse of the source. MOVE.B D1,(A2) is move(1, 2, 2, 0, 1) = 0x1000 | 0x400 |
// 0x80 | 1 = 0x1481. Arguments are not masked, so a mode or register above 7 would spill into the
// next field.
uint16_t move(int size, int dst_mode, int dst_reg, int src_mode, int src_reg) {
  return uint16_t(size << 12 | dst_reg << 9 | dst_mode << 6 | src_mode << 3 | src_reg);
}

// ------------------------------------------------------------------ MOVE.B

TEST(M68kMoveB, SameRegisterAndSteps) {
  struct row {
    int src_mode, dst_mode;              // 3 (An)+, 4 -(An), 2 (An)
    int read_off, write_off, after_off;  // in units of the step
  };
  // The source step is complete before the destination address is formed. For (A0)+ to (A0)+ from
  // 0x5000 the read is at 0x5000, the write at 0x5001 and A0 ends at 0x5002; for -(A0) to -(A0)
  // they are 0x4FFF, 0x4FFE and 0x4FFE.
  const row rows[] = {
      {3, 3, 0, 1, 2}, {4, 3, -1, -1, 0}, {3, 4, 0, 0, 0}, {4, 4, -1, -2, -2}, {2, 3, 0, 0, 1}, {2, 4, 0, -1, -1},
  };
  for (int reg : {0, 7}) {
    // A7 steps by 2 even for a byte, which keeps the stack pointer even; the offsets in the table
    // are scaled by this.
    int step = reg == 7 ? 2 : 1;
    for (const row& w : rows) {
      bench b({move(1, w.dst_mode, reg, w.src_mode, reg)});
      uint32_t base = 0x5000;
      b.a(reg) = base;
      // Gives the bytes around the base different values, 0x3C to 0x43, so the byte found at the
      // destination tells which address it was read from.
      for (int k = -4; k < 4; k++) b.m.mem.poke(base + k, uint8_t(0x40 + k));
      run_result r = b.run();
      uint32_t rd = base + w.read_off * step, wr = base + w.write_off * step;
      std::string what = "MOVE.B " + std::to_string(w.src_mode) + "->" + std::to_string(w.dst_mode) + " A" +
                         std::to_string(reg);
      EXPECT_EQ(b.a(reg), base + uint32_t(w.after_off * step)) << what;
      EXPECT_EQ(b.m.mem.peek(wr), uint8_t(0x40 + w.read_off * step)) << what;
      // Three bus accesses of 4 cycles, plus 2 for a predecrement source. A predecrement
      // destination adds nothing.
      int cycles = 12 + (w.src_mode == 4 ? 2 : 0);
      EXPECT_EQ(r.cycles, cycles) << what;
      ASSERT_EQ(b.m.mem.log.size(), 3u) << what;
      // The bus sees an even word address and the lost low bit turns into the mask: a read of
      // 0x4FFF is logged as 0x4FFE with mask 0x00FF.
      EXPECT_EQ(b.m.mem.log[0].address, rd & 0xFFFFFE) << what;
      EXPECT_EQ(b.m.mem.log[0].mask, (rd & 1) ? 0x00FF : 0xFF00) << what;
    }
  }
}

TEST(M68kMoveB, FlagsAndLanes) {
  struct row {
    uint8_t byte;
    uint16_t sr_before, sr_after;
  };
  // X is kept, N and Z follow the byte, V and C are cleared: 0x80 with 0x13 before (X, V and C
  // set) leaves 0x18, X and N.
  const row rows[] = {{0x80, 0x2713, 0x2718}, {0x00, 0x2713, 0x2714}, {0x7F, 0x270F, 0x2700}, {0x00, 0x2700, 0x2704}};
  for (const row& w : rows)
    for (uint32_t addr : {0x3000u, 0x3001u}) {
      // MOVE.B (A0),(A1) and MOVE.B (A0),D1
      bench b({move(1, 2, 1, 2, 0)}, w.sr_before);
      b.a(0) = addr;
      // Flips the low bit as well as the page, so 0x3000 goes to 0x3101 and 0x3001 to 0x3100: the
      // byte has to change lanes on its way.
      b.a(1) = addr ^ 0x101;
      b.m.mem.poke(addr, w.byte);
      // The other byte of the source word is non-zero and negative, so taking the wrong lane would
      // show in the data and, for 0x00 and 0x7F, in N.
      b.m.mem.poke(addr ^ 1, 0xEE);
      b.run();
      EXPECT_EQ(b.m.cpu.sr, w.sr_after) << int(w.byte);
      // A byte move sets its flags in one pass, so alu_ccr and the low bits of sr agree; for a
      // long they can differ.
      EXPECT_EQ(b.m.cpu.alu_ccr, w.sr_after & 0x1F) << int(w.byte);
      ASSERT_EQ(b.m.mem.log.size(), 3u);
      EXPECT_EQ(b.m.mem.log[0].mask, (addr & 1) ? 0x00FF : 0xFF00);
      EXPECT_EQ(b.m.mem.log[1].mask, (addr & 1) ? 0xFF00 : 0x00FF);
      // The byte is repeated on both halves of the bus, 0x80 as 0x8080, whichever lane the mask
      // picks.
      EXPECT_EQ(b.m.mem.log[1].data, w.byte * 0x0101);
      bench d({move(1, 0, 1, 2, 0)}, w.sr_before);
      d.a(0) = addr;
      d.d(1) = 0x12345678;
      d.m.mem.poke(addr, w.byte);
      d.m.mem.poke(addr ^ 1, 0xEE);
      EXPECT_EQ(d.run().cycles, 8);
      // A byte move to a data register replaces the low 8 bits and leaves the upper 24 alone.
      EXPECT_EQ(d.d(1), 0x12345600u | w.byte);
      EXPECT_EQ(d.m.cpu.sr, w.sr_after);
    }
}

TEST(M68kMoveB, SourceModes) {
  struct row {
    const char* what;
    std::initializer_list<uint16_t> words;
    uint32_t addr;  // where the byte is read
    int space, cycles;
  };
  // Displacements, word indexes and absolute short addresses are sign-extended. With D2 =
  // 0x0001FFFE, D2.W counts as -2 and D2.L as 0x1FFFE, so a displacement of 0xFE gives 0x2FFFC or
  // 0x4FFFC. PC-relative addresses start from the extension word at A + 2, and their operand is
  // read in space 1 instead of 0.
  const row rows[] = {
      {"d16(A0)", {move(1, 0, 1, 5, 0), 0x8000}, 0x30000 - 0x8000, 0, 12},
      {"d8(A0,D2.W)", {move(1, 0, 1, 6, 0), 0x20FE}, 0x30000 - 2 - 2, 0, 14},
      {"d8(A0,D2.L)", {move(1, 0, 1, 6, 0), 0x28FE}, 0x30000 + 0x1FFFE - 2, 0, 14},
      {"d8(A0,A7.L)", {move(1, 0, 1, 6, 0), 0xF800}, 0x38000, 0, 14},
      {"$8000.W", {move(1, 0, 1, 7, 0), 0x8000}, 0xFF8000, 0, 12},
      {"$00012345.L", {move(1, 0, 1, 7, 1), 0x0001, 0x2345}, 0x12345, 0, 16},
      {"d16(PC)", {move(1, 0, 1, 7, 2), 0x0021}, A + 2 + 0x21, 1, 12},
      {"d8(PC,D3.W)", {move(1, 0, 1, 7, 3), 0x3010}, A + 2 + 0x10 - 1, 1, 14},
  };
  for (const auto& k : rows) {
    bench b(k.words);
    b.a(0) = 0x30000;
    b.d(2) = 0x0001FFFE;
    b.d(3) = 0x0000FFFF;
    b.m.mem.poke(k.addr & 0xFFFFFF, 0x5A);
    run_result r = b.run();
    EXPECT_EQ(r.cycles, k.cycles) << k.what;
    EXPECT_EQ(b.d(1) & 0xFF, 0x5Au) << k.what;
    // Program words are read with the full mask 0xFFFF, so a partial mask picks out the operand
    // read wherever it falls in the log.
    const m68k_test::access* op = nullptr;
    for (const auto& x : b.m.mem.log)
      if (x.mask != 0xFFFF) op = &x;
    ASSERT_NE(op, nullptr) << k.what;
    EXPECT_EQ(op->space, k.space) << k.what;
    EXPECT_EQ(op->address, k.addr & 0xFFFFFE) << k.what;
  }
  // An immediate byte is the low half of its extension word; the 0x12 above it is ignored.
  bench i({move(1, 0, 1, 7, 4), 0x12AB});  // MOVE.B #$AB,D1
  EXPECT_EQ(i.run().cycles, 8);
  EXPECT_EQ(i.d(1) & 0xFF, 0xABu);
}

TEST(M68kMoveB, DestinationOrder) {
  struct row {
    const char* what;
    std::initializer_list<uint16_t> words;
    std::vector<std::string> want;
    int cycles;
  };
  // The place of the write among the prefetches depends on both operands. -(A2) prefetches first
  // and writes last. For an absolute long destination, a register or immediate source fetches the
  // whole address before the write, while a memory source writes before the last two prefetches.
  const row rows[] = {
      {"D1,(A2)", {move(1, 2, 2, 0, 1)}, {"w 003000 8181/FF00", "r1 001004"}, 8},
      {"D1,-(A2)", {move(1, 4, 2, 0, 1)}, {"r1 001004", "w 002FFE 8181/00FF"}, 8},
      {"(A0),16(A2)", {move(1, 5, 2, 2, 0), 0x0011}, {"r0 004000", "r1 001004", "w 003010 5A5A/00FF", "r1 001006"}, 16},
      {"D1,16(A2)", {move(1, 5, 2, 0, 1), 0x0010}, {"r1 001004", "w 003010 8181/FF00", "r1 001006"}, 12},
      {"#,1(A2,D1.W)",
       {move(1, 6, 2, 7, 4), 0x0077, 0x1001},
       {"r1 001004", "r1 001006", "w 003082 7777/FF00", "r1 001008"},
       18},
      {"D1,$3000.W", {move(1, 7, 0, 0, 1), 0x3000}, {"r1 001004", "w 003000 8181/FF00", "r1 001006"}, 12},
      {"(A0),$3001.L",
       {move(1, 7, 1, 2, 0), 0x0000, 0x3001},
       {"r0 004000", "r1 001004", "w 003000 5A5A/00FF", "r1 001006", "r1 001008"},
       20},
      {"D1,$3001.L",
       {move(1, 7, 1, 0, 1), 0x0000, 0x3001},
       {"r1 001004", "r1 001006", "w 003000 8181/00FF", "r1 001008"},
       16},
      {"#,$3000.L",
       {move(1, 7, 1, 7, 4), 0xFF00, 0x0000, 0x3000},
       {"r1 001004", "r1 001006", "r1 001008", "w 003000 0000/FF00", "r1 00100A"},
       20},
  };
  for (const auto& k : rows) {
    bench b(k.words, 0x2700);
    b.a(0) = 0x4000;
    b.a(2) = 0x3000;
    // Serves as the stored byte and as the word index: 1(A2,D1.W) is 0x3000 + 0x81 + 1 = 0x3082.
    b.d(1) = 0x00000081;
    b.m.mem.poke(0x4000, 0x5A);
    run_result r = b.run();
    EXPECT_EQ(b.accesses(), k.want) << k.what;
    EXPECT_EQ(r.cycles, k.cycles) << k.what;
  }
}

TEST(M68kMoveB, OddPrefetch) {
  // MOVE.B D1,(A2)+ at an odd address: the byte is written and A2 stepped
  // before the prefetch fails
  bench p({0x4E71});
  // boundary() fills the prefetch registers without a bus access, so the opcode at an odd address
  // still decodes and the failure comes at the instruction's own first prefetch.
  p.m.mem.poke16(A + 3, move(1, 3, 2, 0, 1));
  p.a(2) = 0x3000;
  run_result r = p.run(A + 3);
  EXPECT_EQ(p.m.cpu.inst_state, 2);
  EXPECT_EQ(r.cycles, 12);
  EXPECT_EQ(p.a(2), 0x3001u);
  // ird has already moved on to the next word, 0x714E as read across two NOPs at the odd address.
  // In the -(A2) case below it still holds the MOVE, because that one fails earlier.
  EXPECT_EQ(p.m.cpu.ird, p.m.mem.peek16(A + 5));
  ASSERT_EQ(p.m.mem.log.size(), 1u);
  // MOVE.B D1,-(A2): the prefetch comes first; nothing is written
  bench q({0x4E71});
  q.m.mem.poke16(A + 3, move(1, 4, 2, 0, 1));
  q.a(2) = 0x3000;
  r = q.run(A + 3);
  EXPECT_EQ(q.m.cpu.inst_state, 2);
  EXPECT_EQ(r.cycles, 8);
  EXPECT_EQ(q.a(2), 0x3000u);
  EXPECT_EQ(q.m.cpu.ird, move(1, 4, 2, 0, 1));
  EXPECT_TRUE(q.m.mem.log.empty() || q.m.mem.log[0].kind != 'w');
}

TEST(M68kMoveB, EarlyCloseWithTrace) {
  // T set and no trace pending at the start: a memory source to d16(An)
  // closes early and traces right after itself, a register source does not.
  bench mem({move(1, 5, 2, 2, 0), 0x0010}, 0xA700);
  mem.a(0) = 0x4000;
  mem.a(2) = 0x3000;
  mem.m.boundary(A);
  // boundary() sets next_state to 5 when T is set, as if a trace were already pending. Clearing it
  // gives the case under test, and run() cannot be used because it would call boundary() again.
  mem.m.cpu.next_state = 0;
  run_one(mem.m, 0, 1);
  EXPECT_EQ(mem.m.cpu.inst_state, 5);
  bench reg({move(1, 5, 2, 0, 1), 0x0010}, 0xA700);
  reg.a(2) = 0x3000;
  reg.m.boundary(A);
  reg.m.cpu.next_state = 0;
  run_one(reg.m, 0, 1);
  EXPECT_NE(reg.m.cpu.inst_state, 5);
  // Without the early close the trace is only left pending: the next instruction's state is
  // selected first and 5 waits in next_state.
  EXPECT_EQ(reg.m.cpu.next_state, 5u);
  // absolute long after a memory source has no early close
  bench abs({move(1, 7, 1, 2, 0), 0x0000, 0x3000}, 0xA700);
  abs.a(0) = 0x4000;
  abs.m.boundary(A);
  abs.m.cpu.next_state = 0;
  run_one(abs.m, 0, 1);
  EXPECT_NE(abs.m.cpu.inst_state, 5);
  EXPECT_EQ(abs.m.cpu.next_state, 5u);
}

TEST(M68kMoveB, LongIndexSubstates) {
  struct row {
    std::initializer_list<uint16_t> words;
    int budget;
    uint16_t want;
  };
  // 0x1800 selects D1.L as index and 0x1000 selects D1.W. A budget of 6 runs out in the first
  // index calculation, 10 allows for the immediate's fetch before it, and 16 gets past an indexed
  // source into the destination's calculation. The value wanted is the second of each pair named
  // at the right.
  const row rows[] = {
      {{move(1, 0, 1, 6, 0), 0x1800}, 6, 8},            // to Dn: 7/8
      {{move(1, 2, 1, 6, 0), 0x1800}, 6, 10},           // to (An): 9/10
      {{move(1, 4, 1, 6, 0), 0x1800}, 6, 10},           // to -(An): 9/10
      {{move(1, 5, 1, 6, 0), 0x1800, 0}, 6, 12},        // to d16(An): 11/12
      {{move(1, 7, 0, 6, 0), 0x1800, 0}, 6, 12},        // to abs.W: 11/12
      {{move(1, 7, 1, 6, 0), 0x1800, 0, 0}, 6, 14},     // to abs.L: 13/14
      {{move(1, 6, 1, 6, 0), 0x1800, 0x1000}, 6, 14},   // d8 to d8: source 13/14
      {{move(1, 6, 1, 6, 0), 0x1000, 0x1800}, 16, 12},  // d8 to d8: destination 11/12
      {{move(1, 6, 1, 6, 0), 0x1800, 0x1800}, 16, 12}, {{move(1, 6, 1, 0, 0), 0x1800}, 6, 8},  // Dn to d8: 7/8
      {{move(1, 6, 1, 7, 4), 0x0001, 0x1800}, 10, 10},                                         // # to d8: 9/10
  };
  for (const row& w : rows) {
    bench b(w.words);
    b.a(0) = 0x4000;
    b.a(1) = 0x3000;
    EXPECT_EQ(b.stop_at(w.budget), w.want) << std::hex << *w.words.begin();
  }
}

// ------------------------------------------------------------------ MOVE.L

TEST(M68kMoveL, FlagsOfTheLong) {
  // Zero and non-zero halves are combined so that flags taken from one half show up: 0x00008000
  // must not set N, and neither 0x00000001 nor 0x00010000 may set Z in sr.
  const uint32_t values[] = {0x00000000, 0x00000001, 0x00010000, 0x00008000, 0x80000000, 0xFFFF0000};
  for (uint32_t v : values)
    for (uint16_t sr : {0x271Fu, 0x270Fu, 0x2700u}) {
      bench b({move(2, 0, 1, 0, 0)}, sr);  // MOVE.L D0,D1
      b.d(0) = v;
      EXPECT_EQ(b.run().cycles, 4);
      EXPECT_EQ(b.d(1), v);
      uint16_t want = uint16_t((sr & 0xFF10) | ((v >> 31) ? 8 : 0) | (v ? 0 : 4));
      EXPECT_EQ(b.m.cpu.sr, want) << std::hex << v;
      // alu_ccr takes Z from the high word alone, while sr takes it from all 32 bits. Moving
      // 0x00000001 with sr 0x2700 leaves Z clear in sr but alu_ccr at 0x04.
      uint16_t ccr = uint16_t((sr & 0x10) | ((v >> 31) ? 8 : 0) | ((v >> 16) ? 0 : 4));
      EXPECT_EQ(b.m.cpu.alu_ccr, ccr) << std::hex << v;
      // the same through memory and (An), (An)+, -(An): the same flags
      for (int dst : {2, 3, 4}) {
        bench m({move(2, dst, 2, 2, 0)}, sr);
        m.a(0) = 0x4000;
        m.a(2) = 0x3000;
        m.m.mem.poke32(0x4000, v);
        // Two reads, two writes and a prefetch at 4 cycles each; -(An) as destination costs no
        // more than the other two modes.
        EXPECT_EQ(m.run().cycles, 20);
        EXPECT_EQ(m.m.cpu.sr, want) << std::hex << v << " to mode " << dst;
        EXPECT_EQ(m.m.cpu.alu_ccr, ccr) << std::hex << v << " to mode " << dst;
      }
    }
}

TEST(M68kMoveL, MoveaKeepsSrAndUsesTheActiveStack) {
  // One status word with S set and one without, so A7 means SSP in the first pass and USP in the
  // second; the stack pointer not in use must keep its starting value.
  for (uint16_t sr : {0x2715u, 0x0015u}) {
    bench b({move(2, 1, 7, 7, 4), 0x8000, 0x0001}, sr);  // MOVEA.L #$80000001,A7
    EXPECT_EQ(b.run().cycles, 12);
    EXPECT_EQ(b.m.cpu.sr, sr);
    EXPECT_EQ(b.m.cpu.regs[(sr & 0x2000) ? 16 : 15], 0x80000001u);
    EXPECT_EQ(b.m.cpu.regs[(sr & 0x2000) ? 15 : 16], (sr & 0x2000) ? 0x7000u : 0x8000u);
  }
  // MOVEA.L (A0)+,A0 and -(A0),A0 end with the long read
  for (int mode : {3, 4}) {
    bench b({move(2, 1, 0, mode, 0)});
    b.a(0) = 0x4004;
    b.m.mem.poke32(0x4004, 0x11112222);
    b.m.mem.poke32(0x4000, 0x33334444);
    b.run();
    // The loaded long replaces the stepped address: with (A0)+ neither 0x4004 nor 0x4008 survives
    // in A0.
    EXPECT_EQ(b.a(0), mode == 3 ? 0x11112222u : 0x33334444u);
  }
}

TEST(M68kMoveL, SameRegister) {
  struct row {
    int src_mode, dst_mode;
    int read_off, high_off, after_off;  // -1: no read
  };
  // Source mode 1 is the address register itself, and its value is taken before the destination
  // steps it: MOVE.L A0,-(A0) from 0x5000 stores 0x5000 at 0x4FFC.
  const row rows[] = {
      {1, 2, -1, 0, 0}, {2, 2, 0, 0, 0},   {3, 2, 0, 4, 4}, {4, 2, -4, -4, -4}, {1, 3, -1, 0, 4}, {1, 4, -1, -4, -4},
      {3, 3, 0, 4, 8},  {4, 3, -4, -4, 0}, {3, 4, 0, 0, 0}, {4, 4, -4, -8, -8}, {2, 3, 0, 0, 4},  {2, 4, 0, -4, -4},
  };
  for (int reg : {0, 7}) {
    for (const row& w : rows) {
      bench b({move(2, w.dst_mode, reg, w.src_mode, reg)});
      uint32_t base = 0x5000;
      b.a(reg) = base;
      // Puts the offset into both halves of each long, such as 0xA0040004 at base - 4, so a word
      // from the wrong long or a wrong address is visible.
      for (int k = -8; k < 8; k += 4) b.m.mem.poke32(base + k, 0xA0000000u + uint32_t(k + 8) * 0x10001);
      // Taken before the run, because the write may land on the long that was read, as with (A0)+
      // to -(A0).
      uint32_t want_long = w.read_off == -1 ? base : b.m.mem.peek32(base + w.read_off);
      b.run();
      std::string what = "MOVE.L " + std::to_string(w.src_mode) + "->" + std::to_string(w.dst_mode) + " A" +
                         std::to_string(reg);
      EXPECT_EQ(b.a(reg), base + uint32_t(w.after_off)) << what;
      EXPECT_EQ(b.m.mem.peek32(base + w.high_off), want_long) << what;
    }
  }
}

TEST(M68kMoveL, DestinationOrderAndWrap) {
  // (An)+ through the top of the 24-bit space: the register keeps 32 bits
  bench p({move(2, 3, 2, 0, 1)});
  p.a(2) = 0xFFFFFE;
  p.d(1) = 0x11223344;
  EXPECT_EQ(p.run().cycles, 12);
  EXPECT_EQ(p.a(2), 0x1000002u);
  // The extra parentheses keep the preprocessor from splitting the braced list into several macro
  // arguments.
  EXPECT_EQ(p.accesses(), (std::vector<std::string>{"w FFFFFE 1122/FFFF", "w 000000 3344/FFFF", "r1 001004"}));
  // -(An) from 0: the prefetch, the low word, then the high word
  bench q({move(2, 4, 2, 0, 1)});
  q.a(2) = 0;
  q.d(1) = 0x11223344;
  EXPECT_EQ(q.run().cycles, 12);
  EXPECT_EQ(q.a(2), 0xFFFFFFFCu);
  EXPECT_EQ(q.accesses(), (std::vector<std::string>{"r1 001004", "w FFFFFE 3344/FFFF", "w FFFFFC 1122/FFFF"}));
  // a memory source to (An): two reads, the high word written first
  bench m({move(2, 2, 2, 5, 0), 0x0010});
  m.a(0) = 0x4000;
  m.a(2) = 0x3000;
  m.m.mem.poke32(0x4010, 0xCAFEBABE);
  EXPECT_EQ(m.run().cycles, 24);
  EXPECT_EQ(m.accesses(), (std::vector<std::string>{"r1 001004", "r0 004010", "r0 004012", "w 003000 CAFE/FFFF",
                                                    "w 003002 BABE/FFFF", "r1 001006"}));
}

TEST(M68kMoveL, OddAddresses) {
  struct row {
    const char* what;
    std::initializer_list<uint16_t> words;
    int cycles;
    uint16_t sr;  // after, from $2700 with D1 = $00008000
    uint32_t a2;
    uint32_t pc;  // the opcode is at A, so P = A + 2
  };
  // An odd destination is found after the source has been read and some flags set: the long at
  // 0x4000 is 0x00008000, yet sr shows N, taken from its low word. A2 keeps its value except as a
  // -(A2) source, where the decrement by 4 has already been stored.
  const row rows[] = {
      {"D1,(A2)", {move(2, 2, 2, 0, 1)}, 8, 0x2700, 0x3001, A + 4},
      {"D1,(A2)+", {move(2, 3, 2, 0, 1)}, 8, 0x2700, 0x3001, A + 4},
      {"D1,-(A2)", {move(2, 4, 2, 0, 1)}, 12, 0x2700, 0x3001, A + 4},
      {"(A0),(A2)", {move(2, 2, 2, 2, 0)}, 16, 0x2708, 0x3001, A + 4},
      {"(A2),D1", {move(2, 0, 1, 2, 2)}, 8, 0x2700, 0x3001, A + 2},
      {"(A2)+,D1", {move(2, 0, 1, 3, 2)}, 8, 0x2700, 0x3001, A + 2},
      {"-(A2),D1", {move(2, 0, 1, 4, 2)}, 10, 0x2700, 0x3001 - 4, A + 2},
      {"$3001.L,D1", {move(2, 0, 1, 7, 1), 0x0000, 0x3001}, 16, 0x2700, 0x3001, A + 6},
  };
  for (const auto& k : rows) {
    bench b(k.words);
    b.a(0) = 0x4000;
    b.a(2) = 0x3001;
    b.d(1) = 0x00008000;
    b.m.mem.poke16(0x4002, 0x8000);
    run_result r = b.run();
    EXPECT_EQ(b.m.cpu.inst_state, 2) << k.what;
    EXPECT_EQ(r.cycles, k.cycles) << k.what;
    EXPECT_EQ(b.m.cpu.sr, k.sr) << k.what;
    EXPECT_EQ(b.a(2), k.a2) << k.what;
    EXPECT_EQ(b.m.cpu.pc, k.pc) << k.what;
    // The failure comes before the opcode registers advance, so ird still holds the MOVE.
    EXPECT_EQ(b.m.cpu.ird, *k.words.begin()) << k.what;
  }
}

TEST(M68kMoveL, LongIndexSubstates) {
  struct row {
    uint16_t opcode;
    uint16_t want;
  };
  // The long-index pair depends on the destination: 9/10 for a data or address register, 13/14 for
  // the three memory modes. The PC-relative index, mode 7 register 3, stops at the same numbers as
  // the An form.
  for (const row& w : {row{move(2, 0, 1, 6, 0), 10}, row{move(2, 1, 1, 7, 3), 10}, row{move(2, 2, 1, 6, 0), 14},
                       row{move(2, 3, 1, 7, 3), 14}, row{move(2, 4, 1, 6, 0), 14}}) {
    bench b({w.opcode, 0x1800});
    b.a(0) = 0x4000;
    b.a(1) = 0x3000;
    EXPECT_EQ(b.stop_at(6), w.want) << std::hex << w.opcode;
  }
}

// pc at every access (the error frames take it); the opcode is at A
TEST(M68kMoveBL, PcAtEveryAccess) {
  struct row {
    const char* what;
    std::initializer_list<uint16_t> words;
    std::vector<int> pcs;
  };
  // Offsets from A, one for each access in order, so the length also fixes the number of accesses.
  // MOVE.B (A0),D1 reads its operand with pc at A + 2, but -(A0) has already moved pc to A + 4 by
  // then.
  const row rows[] = {
      {"MOVE.B (A0),D1", {move(1, 0, 1, 2, 0)}, {2, 4}},
      {"MOVE.B -(A0),D1", {move(1, 0, 1, 4, 0)}, {4, 4}},
      {"MOVE.B d16(A0),D1", {move(1, 0, 1, 5, 0), 0x0010}, {2, 2, 6}},
      {"MOVE.B $xxxx.W,D1", {move(1, 0, 1, 7, 0), 0x4000}, {4, 4, 6}},
      {"MOVE.B $xxxxxxxx.L,D1", {move(1, 0, 1, 7, 1), 0x0000, 0x4000}, {2, 6, 6, 8}},
      {"MOVE.B D1,(A2)", {move(1, 2, 2, 0, 1)}, {4, 4}},
      {"MOVE.B (A0),16(A2)", {move(1, 5, 2, 2, 0), 0x0010}, {2, 4, 4, 6}},
      {"MOVE.B D1,$3000.L", {move(1, 7, 1, 0, 1), 0x0000, 0x3000}, {2, 6, 6, 8}},
      {"MOVE.B (A0),$3000.L", {move(1, 7, 1, 2, 0), 0x0000, 0x3000}, {2, 4, 4, 6, 8}},
      {"MOVE.L (A0),D1", {move(2, 0, 1, 2, 0)}, {2, 2, 4}},
      {"MOVE.L $xxxxxxxx.L,D1", {move(2, 0, 1, 7, 1), 0x0000, 0x4000}, {2, 6, 6, 6, 8}},
      {"MOVE.L D1,(A2)", {move(2, 2, 2, 0, 1)}, {4, 4, 4}},
      {"MOVE.L D1,-(A2)", {move(2, 4, 2, 0, 1)}, {4, 4, 4}},
      {"MOVE.L d16(A0),(A2)+", {move(2, 3, 2, 5, 0), 0x0010}, {2, 2, 2, 6, 6, 6}},
      {"MOVE.L #,-(A2)", {move(2, 4, 2, 7, 4), 0x1234, 0x5678}, {2, 6, 8, 8, 8}},
  };
  for (const auto& k : rows) {
    bench b(k.words);
    b.a(0) = 0x4000;
    b.a(2) = 0x3000;
    b.run();
    std::vector<int> pcs;
    // The bus records pc at the moment of the access, so this catches a pc that steps too early or
    // too late even when its final value is right.
    for (const auto& x : b.m.mem.log) pcs.push_back(int(x.pc - A));
    EXPECT_EQ(pcs, k.pcs) << k.what;
  }
}

}  // namespace
