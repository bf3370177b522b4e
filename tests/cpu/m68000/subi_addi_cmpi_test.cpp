// SUBI, ADDI and CMPI: results and flags, pc at every access, the address
// steps, stops inside the long forms, the long-index substates, odd
// addresses and the byte lanes.
#include <gtest/gtest.h>

#include "cpu/m68000/m68k_harness.h"

using namespace m68k_test;

namespace {

constexpr uint32_t A = 0x1000;  // where each test's instruction lies

// Puts one instruction at A in a fresh machine, in supervisor mode with interrupts masked unless a
// test passes another sr. Zero words fill the space up to A + 40, so prefetches beyond the
// instruction read known data.
struct bench {
  machine m;
  explicit bench(std::initializer_list<uint16_t> words, uint16_t sr = 0x2700) {
    m.program(A, words);
    for (uint32_t a = A + 2 * uint32_t(words.size()); a < A + 40; a += 2) m.mem.poke16(a, 0x0000);
    // regs[16] is the stack pointer that A7 forms use while the supervisor bit of sr is set;
    // regs[15] is the user one. The different values show which of the two an instruction stepped.
    m.cpu.regs[16] = 0x8000;
    m.cpu.regs[15] = 0x7000;
    m.cpu.sr = sr;
    // Vectors 8 to 0x2C, address error among them, all lead to two NOPs at 0x2000, so an exception
    // has somewhere to go.
    for (uint32_t v = 8; v < 0x30; v += 4) m.mem.poke32(v, 0x2000);
    m.program(0x2000, {0x4E71, 0x4E71});
  }
  uint32_t& d(int n) { return m.cpu.regs[n]; }
  // a(7) gives regs[15], the user stack pointer. A test that wants the supervisor A7 must read
  // regs[16], as AddressSteps does.
  uint32_t& a(int n) { return m.cpu.regs[8 + n]; }
  run_result run(int budget = 0) {
    m.boundary(A);
    return run_one(m, budget, 1);
  }
  // The pc at each logged access as an offset from A, in bus order, so the expected lists do not
  // depend on where the instruction lies.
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

// ---------------------------------------------------------------- results

struct reg_case {
  const char* what;
  std::initializer_list<uint16_t> words;
  uint32_t d_before, d_after;
  // ccr_after holds the low five bits of sr: X 0x10, N 8, Z 4, V 2, C 1. For example 0x00 - 0x01
  // in a byte gives 0xFF with a borrow: X, N and C, 0x19.
  uint16_t sr_before, ccr_after;
  int cycles;
};

TEST(M68kSubiAddi, RegisterResultsAndFlags) {
  // Byte and word rows carry data above the operand to prove it stays. ADDI.W #$8000 on 0x12348000
  // wraps the low word to 0 and sets X, Z, V and C (0x17), with 0x1234 untouched. Long rows aim at
  // the join of the two word passes: in "equal low words" the low pass gives zero, yet 0x20000 -
  // 0x10000 is not zero, so Z must be clear.
  const reg_case cases[] = {
      {"SUBI.B #1,D0", {0x0400, 0x0001}, 0x5600, 0x56FF, 0x2700, 0x19, 8},
      {"SUBI.B keeps bits 8-31", {0x0400, 0xFF80}, 0x12345600, 0x12345680, 0x2700, 0x1B, 8},
      {"ADDI.W #$8000,D0", {0x0640, 0x8000}, 0x12348000, 0x12340000, 0x2700, 0x17, 8},
      {"ADDI.B #$7F,D0", {0x0600, 0x007F}, 0x01, 0x80, 0x2700, 0x0A, 8},
      {"SUBI.W #1,D0", {0x0440, 0x0001}, 0x8000, 0x7FFF, 0x271F, 0x02, 8},
      {"SUBI.L #1,D0", {0x0480, 0x0000, 0x0001}, 0x10000, 0xFFFF, 0x2700, 0x00, 16},
      {"SUBI.L #$10000,D0", {0x0480, 0x0001, 0x0000}, 0x10000, 0, 0x2700, 0x04, 16},
      {"SUBI.L #1 from 0", {0x0480, 0x0000, 0x0001}, 0, 0xFFFFFFFF, 0x2700, 0x19, 16},
      {"ADDI.L #1,D0 overflow", {0x0680, 0x0000, 0x0001}, 0x7FFFFFFF, 0x80000000, 0x2700, 0x0A, 16},
      {"ADDI.L #$FFFF,D0 carry into the high word", {0x0680, 0x0000, 0xFFFF}, 0x1, 0x10000, 0x2704, 0x00, 16},
      {"CMPI.B #$30,D0", {0x0C00, 0x0030}, 0x20, 0x20, 0x2700, 0x09, 8},
      {"CMPI.B keeps X", {0x0C00, 0x0030}, 0x30, 0x30, 0x2710, 0x14, 8},
      {"CMPI.W #$8000,D0", {0x0C40, 0x8000}, 0xFFFF0000, 0xFFFF0000, 0x2700, 0x0B, 8},
      {"CMPI.L equal", {0x0C80, 0x0001, 0x0000}, 0x10000, 0x10000, 0x2700, 0x04, 14},
      {"CMPI.L equal low words", {0x0C80, 0x0001, 0x0000}, 0x20000, 0x20000, 0x2700, 0x00, 14},
      {"CMPI.L #1 against $10000", {0x0C80, 0x0000, 0x0001}, 0x10000, 0x10000, 0x2710, 0x10, 14},
  };
  for (const auto& k : cases) {
    bench b(k.words, k.sr_before);
    b.d(0) = k.d_before;
    run_result r = b.run();
    EXPECT_EQ(b.d(0), k.d_after) << k.what;
    EXPECT_EQ(b.m.cpu.sr & 0x1F, k.ccr_after) << k.what;
    EXPECT_EQ(b.m.cpu.sr & 0xFF00, k.sr_before & 0xFF00) << k.what;
    EXPECT_EQ(r.cycles, k.cycles) << k.what;
    // The prefetch queue leaves pc one word past the next opcode and au one word past that. A
    // two-word instruction ends with pc = A + 6 and au = A + 8.
    EXPECT_EQ(b.m.cpu.pc, A + 2 * uint32_t(k.words.size()) + 2) << k.what;
    EXPECT_EQ(b.m.cpu.au, b.m.cpu.pc + 2) << k.what;
  }
}

// The long compare runs as two word passes. The low pass is 0 - 1 = 0xFFFF with a borrow, the high
// pass 1 - 0 - 1 = 0, so alu_ccr ends with Z alone. sr must combine both passes, and since the
// whole result is 0xFFFF its Z stays clear.
TEST(M68kCmpi, LongKeepsTheHighPassZInAluCcr) {
  bench b({0x0C80, 0x0000, 0x0001});  // CMPI.L #1,D0 with D0 = $10000
  b.d(0) = 0x10000;
  b.run();
  EXPECT_EQ(b.m.cpu.sr & 0x0F, 0x00);
  EXPECT_EQ(b.m.cpu.alu_ccr, 0x04);
  bench c({0x0C00, 0x0001});  // CMPI.B #1 against 0
  c.d(0) = 0;
  c.run();
  // alu_ccr takes the X of the subtraction (0x19), but CMPI copies only N, Z, V and C to sr, so X
  // stays as it was and sr shows 0x09.
  EXPECT_EQ(c.m.cpu.alu_ccr, 0x19);
  EXPECT_EQ(c.m.cpu.sr & 0x1F, 0x09);
}

TEST(M68kSubiAddi, MemoryOperands) {
  // SUBI.W #1,(A0)
  bench b({0x0450, 0x0001});
  b.a(0) = 0x3000;
  b.m.mem.poke16(0x3000, 0x0000);
  EXPECT_EQ(b.run().cycles, 16);
  EXPECT_EQ(b.m.mem.peek16(0x3000), 0xFFFF);
  EXPECT_EQ(b.m.cpu.sr & 0x1F, 0x19);
  // ADDI.L #$00010001,(A0): high word read first, low word written first
  bench l({0x0690, 0x0001, 0x0001});
  l.a(0) = 0x3000;
  l.m.mem.poke32(0x3000, 0x7FFFFFFF);
  EXPECT_EQ(l.run().cycles, 28);
  // Low words: 0xFFFF + 1 = 0x0000 with a carry. High words: 0x7FFF + 1 + 1 = 0x8001, which
  // overflows into the sign.
  EXPECT_EQ(l.m.mem.peek32(0x3000), 0x80010000u);
  EXPECT_EQ(l.m.cpu.sr & 0x1F, 0x0A);  // N V: the low words carried, the long did not
  // The seven accesses are two program reads, the high and low operand reads, the last prefetch,
  // then the low and high writes. The indexes below rely on that order.
  ASSERT_EQ(l.m.mem.log.size(), 7u);
  EXPECT_EQ(l.m.mem.log[2].address, 0x3000u);
  EXPECT_EQ(l.m.mem.log[3].address, 0x3002u);
  EXPECT_EQ(l.m.mem.log[5].address, 0x3002u);
  EXPECT_EQ(l.m.mem.log[5].data, 0x0000);
  EXPECT_EQ(l.m.mem.log[6].address, 0x3000u);
  EXPECT_EQ(l.m.mem.log[6].data, 0x8001);
  // CMPI never writes
  bench c({0x0C90, 0x0001, 0x0000});
  c.a(0) = 0x3000;
  c.m.mem.poke32(0x3000, 0x00010000);
  EXPECT_EQ(c.run().cycles, 20);
  for (const auto& x : c.m.mem.log) EXPECT_NE(x.kind, 'w');
  EXPECT_EQ(c.m.cpu.sr & 0x0F, 0x04);
}

// -------------------------------------------------------- pc at every access

struct pc_row {
  std::initializer_list<uint16_t> words;
  std::vector<int> pcs;
  // Each access costs 4 cycles and the rest is internal time. SUBI.W #1,(A0) makes 4 accesses, 16
  // cycles; -(A0) and the indexed form add 2, and ADDI.L to a register makes 3 accesses plus 4, 16
  // in all.
  int cycles;
};

TEST(M68kSubiAddi, PcAtEveryAccess) {
  const pc_row rows[] = {
      {{0x0440, 0x0001}, {4, 6}, 8},
      {{0x0450, 0x0001}, {4, 4, 6, 6}, 16},
      {{0x0458, 0x0001}, {4, 4, 6, 6}, 16},
      {{0x0460, 0x0001}, {4, 6, 6, 6}, 18},
      {{0x0468, 0x0001, 0x0010}, {4, 4, 4, 8, 8}, 20},
      {{0x0470, 0x0001, 0x0010}, {4, 4, 4, 8, 8}, 22},
      {{0x0478, 0x0001, 0x3000}, {4, 6, 6, 8, 8}, 20},
      {{0x0479, 0x0001, 0x0000, 0x3000}, {4, 4, 8, 8, 10, 10}, 24},
      {{0x0680, 0x0000, 0x0001}, {2, 6, 8}, 16},
      {{0x0690, 0x0000, 0x0001}, {2, 6, 6, 6, 8, 8, 8}, 28},
      {{0x0698, 0x0000, 0x0001}, {2, 6, 6, 6, 8, 8, 8}, 28},
      {{0x06A0, 0x0000, 0x0001}, {2, 6, 6, 6, 8, 8, 8}, 30},
      {{0x06A8, 0x0000, 0x0001, 0x0010}, {2, 6, 6, 6, 6, 10, 10, 10}, 32},
      {{0x06B0, 0x0000, 0x0001, 0x0010}, {2, 6, 6, 6, 6, 10, 10, 10}, 34},
      {{0x06B8, 0x0000, 0x0001, 0x3000}, {2, 6, 8, 8, 8, 10, 10, 10}, 32},
      {{0x06B9, 0x0000, 0x0001, 0x0000, 0x3000}, {2, 6, 6, 10, 10, 10, 12, 12, 12}, 36},
  };
  for (const pc_row& w : rows) {
    bench b(w.words);
    b.a(0) = 0x3000;
    // The indexed rows use D0 as index, so 0 here puts their operand at A0 + 0x10.
    b.d(0) = 0;
    EXPECT_EQ(b.run().cycles, w.cycles) << b.trace();
    EXPECT_EQ(b.pcs(), w.pcs) << b.trace();
  }
}

TEST(M68kCmpi, PcAtEveryAccess) {
  // Same sequences as in the table above without the writes: one access less for a word in memory,
  // two less for a long, so ADDI.L #,(A0) takes 28 cycles and CMPI.L #,(A0) takes 20. The long
  // register form has no write to drop and differs only in its internal time, 14 against 16.
  const pc_row rows[] = {
      {{0x0C40, 0x0001}, {4, 6}, 8},
      {{0x0C50, 0x0001}, {4, 4, 6}, 12},
      {{0x0C58, 0x0001}, {4, 4, 6}, 12},
      {{0x0C60, 0x0001}, {4, 6, 6}, 14},
      {{0x0C68, 0x0001, 0x0010}, {4, 4, 4, 8}, 16},
      {{0x0C70, 0x0001, 0x0010}, {4, 4, 4, 8}, 18},
      {{0x0C78, 0x0001, 0x3000}, {4, 6, 6, 8}, 16},
      {{0x0C79, 0x0001, 0x0000, 0x3000}, {4, 4, 8, 8, 10}, 20},
      {{0x0C80, 0x0000, 0x0001}, {2, 6, 8}, 14},
      {{0x0C90, 0x0000, 0x0001}, {2, 6, 6, 6, 8}, 20},
      {{0x0CA0, 0x0000, 0x0001}, {2, 6, 6, 6, 8}, 22},
      {{0x0CA8, 0x0000, 0x0001, 0x0010}, {2, 6, 6, 6, 6, 10}, 24},
      {{0x0CB0, 0x0000, 0x0001, 0x0010}, {2, 6, 6, 6, 6, 10}, 26},
      {{0x0CB8, 0x0000, 0x0001, 0x3000}, {2, 6, 8, 8, 8, 10}, 24},
      {{0x0CB9, 0x0000, 0x0001, 0x0000, 0x3000}, {2, 6, 6, 10, 10, 10, 12}, 28},
  };
  for (const pc_row& w : rows) {
    bench b(w.words);
    b.a(0) = 0x3000;
    b.d(0) = 0;
    EXPECT_EQ(b.run().cycles, w.cycles) << b.trace();
    EXPECT_EQ(b.pcs(), w.pcs) << b.trace();
  }
}

// ------------------------------------------------------------ address steps

TEST(M68kSubiAddi, AddressSteps) {
  struct row {
    uint16_t opcode;
    int reg;
    // A byte step on A7 is 2, to keep the stack pointer even, so 0x8000 becomes 0x8002 or 0x7FFE;
    // on other registers it is 1. Words step by 2 and longs by 4.
    uint32_t after;
    int cycles;
  };
  const row rows[] = {
      {0x041F, 7, 0x8002, 16},  // SUBI.B #,(A7)+
      {0x041B, 3, 0x3001, 16},  // SUBI.B #,(A3)+
      {0x0427, 7, 0x7FFE, 18},  // SUBI.B #,-(A7)
      {0x0C1F, 7, 0x8002, 12},  // CMPI.B #,(A7)+
      {0x0C5B, 3, 0x3002, 12},  // CMPI.W #,(A3)+
      {0x06A0, 0, 0x2FFC, 30},  // ADDI.L #,-(A0)
      {0x0CA2, 2, 0x2FFC, 22},  // CMPI.L #,-(A2)
      {0x0698, 0, 0x3004, 28},  // ADDI.L #,(A0)+
  };
  for (const row& w : rows) {
    // Bits 7-6 of the opcode hold the size, and 10 means long, which needs a second immediate
    // word.
    bool l = (w.opcode & 0xC0) == 0x80;
    bench b = l ? bench({w.opcode, 0x0000, 0x0001}) : bench({w.opcode, 0x0001});
    if (w.reg != 7) b.a(w.reg) = 0x3000;
    run_result r = b.run();
    EXPECT_EQ(b.m.cpu.regs[w.reg == 7 ? 16 : 8 + w.reg], w.after) << std::hex << w.opcode;
    EXPECT_EQ(r.cycles, w.cycles) << std::hex << w.opcode;
  }
}

TEST(M68kSubiAddi, IndexSizeAndLongIndexSubstates) {
  // SUBI.W #1,d8(A0,D1.W) and d8(A0,D1.L): D1 = $0001FFFE
  for (bool whole : {false, true}) {
    // Extension word: D1 as index, bit 11 for a long index, displacement 4.
    uint16_t ext = uint16_t(0x1000 | (whole ? 0x0800 : 0) | 0x04);
    bench b({0x0470, 0x0001, ext});
    b.a(0) = 0x30000;
    b.d(1) = 0x0001FFFE;
    b.run();
    // The word index takes the low half of D1, 0xFFFE, as -2 and gives 0x30002. The long index
    // uses all of D1 and gives 0x50002. Entries 2 and 4 of the log are the operand read and the
    // write back, which must hit the same address.
    uint32_t ea = whole ? 0x30000 + 4 + 0x1FFFE : 0x30000 + 4 - 2;
    ASSERT_EQ(b.m.mem.log.size(), 5u);
    EXPECT_EQ(b.m.mem.log[2].address, ea & 0xFFFFFE) << whole;
    EXPECT_EQ(b.m.mem.log[4].address, ea & 0xFFFFFE) << whole;
  }
  // a budget that ends at the program read after the internal cycles
  struct row {
    std::initializer_list<uint16_t> words;
    // 10 cycles cover two program reads and the 2 internal cycles; the long forms read one more
    // immediate word, hence 14.
    int budget;
    // Both index sizes take the same time but stop in different substates, 12 and 4 for the word
    // form, and a resume has to continue from the right one.
    uint16_t want;
  };
  const row rows[] = {
      {{0x0470, 0x0001, 0x1800}, 10, 12},          // .W, long index
      {{0x0470, 0x0001, 0x1000}, 10, 4},           // .W, word index
      {{0x04B0, 0x0000, 0x0001, 0x1800}, 14, 18},  // .L, long index
      {{0x0CB0, 0x0000, 0x0001, 0x1800}, 14, 14},  // CMPI.L, long index
      {{0x0C30, 0x0001, 0x1800}, 10, 10},          // CMPI.B, long index
  };
  for (const row& w : rows) {
    bench b(w.words);
    b.a(0) = 0x3000;
    b.m.boundary(A);
    b.m.cpu.icount = w.budget;
    b.m.cpu.opcode = b.m.cpu.ird;
    // Calls the handler by hand, without run_one, so the test can look at the state where the
    // budget ran out. The df table starts an instruction; the tests below resume through the dp
    // table.
    m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_df, b.m.cpu.inst_state);
    EXPECT_EQ(b.m.cpu.inst_substate, w.want) << b.trace();
    // and the rest follows from there
    run_result r = run_one(b.m, 0, 1);
    EXPECT_EQ(b.m.cpu.inst_substate, 0);
    (void)r;
  }
}

// --------------------------------------------------------- stops and resume

TEST(M68kSubiAddi, LongRegisterStoppedAtTheThirdRead) {
  bench b({0x0482, 0x0000, 0x0001});  // SUBI.L #1,D2
  b.d(2) = 0x10000;
  b.m.boundary(A);
  // 12 cycles pay for exactly three program reads, so the handler stops with only the low word of
  // the result stored.
  b.m.cpu.icount = 12;
  b.m.cpu.opcode = b.m.cpu.ird;
  m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_df, b.m.cpu.inst_state);
  EXPECT_EQ(b.m.cpu.inst_substate, 6);
  EXPECT_EQ(b.d(2), 0x1FFFFu);  // new low word, old high word
  b.m.cpu.icount = 100;
  m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_dp, b.m.cpu.inst_state);
  EXPECT_EQ(b.m.cpu.inst_substate, 0);
  // The resumed high pass is 1 - 0 - 1 = 0: the borrow of the low pass has to survive the stop. Z
  // stays clear because the low word is 0xFFFF.
  EXPECT_EQ(b.d(2), 0xFFFFu);
  EXPECT_EQ(b.m.cpu.icount, 96);  // the two internal steps
  EXPECT_EQ(b.m.cpu.sr & 0x1F, 0x00);
}

TEST(M68kSubiAddi, BudgetOfFive) {
  bench b({0x0450, 0x0001});  // SUBI.W #1,(A0)
  b.a(0) = 0x3000;
  b.m.boundary(A);
  // The first access leaves 1 cycle, which is enough to begin the next one. The operand read
  // therefore completes and icount ends at 5 - 8 = -3.
  b.m.cpu.icount = 5;
  b.m.cpu.opcode = b.m.cpu.ird;
  m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_df, b.m.cpu.inst_state);
  EXPECT_EQ(b.m.cpu.inst_substate, 4);
  EXPECT_EQ(b.m.cpu.icount, -3);
  // the resumed half subtracts once and charges the prefetch and the write
  b.m.cpu.icount = 100;
  m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_dp, b.m.cpu.inst_state);
  EXPECT_EQ(b.m.cpu.icount, 92);
  EXPECT_EQ(b.m.mem.peek16(0x3000), 0xFFFF);
}

TEST(M68kSubiAddi, RefusedWriteIsMadeAgain) {
  bench b({0x0611, 0x0001});  // ADDI.B #1,(A1)
  b.a(1) = 0x3001;
  b.m.mem.poke(0x3001, 0x41);
  b.m.boundary(A);
  // Bus calls count from 0, so call 3 is the fourth access.
  b.m.mem.refuse_call = 3;  // the write
  run_result r = run_one(b.m, 0, 1);
  // The retry must reuse the finished sum; adding again would leave 0x43.
  EXPECT_EQ(b.m.mem.peek(0x3001), 0x42);
  EXPECT_EQ(r.cycles - b.m.mem.lost, 16);
  // The refused attempt does not appear in the log, and its cost is taken out through lost, so
  // both match an undisturbed run.
  ASSERT_EQ(b.m.mem.log.size(), 4u);
  EXPECT_EQ(b.m.mem.log[3].mask, 0x00FF);
  // A byte write drives the value on both halves of the bus, and the mask selects the half that
  // counts: 0x00FF for an odd address, 0xFF00 for an even one.
  EXPECT_EQ(b.m.mem.log[3].data, 0x4242);
}

// ------------------------------------------------------------ odd addresses

TEST(M68kSubiAddi, OddAddresses) {
  // ADDI.W #1,(A0)+ with A0 odd: address error after the read, A0 stepped
  bench w({0x0658, 0x0001});
  w.a(0) = 0x3001;
  run_result r = w.run();
  EXPECT_EQ(w.m.cpu.inst_state, 2);
  // The long form below reads one more immediate word before its fault, so it takes 4 cycles more.
  EXPECT_EQ(r.cycles, 12);
  EXPECT_EQ(w.a(0), 0x3003u);
  EXPECT_EQ(w.m.cpu.aob, 0x3001u);
  // SUBI.L #1,(A1)+ with A1 odd: the first read faults, A1 unchanged
  bench l({0x0499, 0x0000, 0x0001});
  l.a(1) = 0x3001;
  r = l.run();
  EXPECT_EQ(l.m.cpu.inst_state, 2);
  EXPECT_EQ(r.cycles, 16);
  EXPECT_EQ(l.a(1), 0x3001u);
  EXPECT_EQ(l.m.cpu.pc, A + 6);
  // CMPI.W to an odd address: sr unchanged
  bench c({0x0C50, 0x0001}, 0x271F);
  c.a(0) = 0x3001;
  c.run();
  EXPECT_EQ(c.m.cpu.inst_state, 2);
  EXPECT_EQ(c.m.cpu.sr, 0x271F);
  // bytes use the lanes and never fault
  for (uint32_t addr : {0x3000u, 0x3001u}) {
    bench b({0x0410, 0x0001});  // SUBI.B #1,(A0)
    b.a(0) = addr;
    b.m.mem.poke(addr, 0x10);
    b.run();
    EXPECT_EQ(b.m.mem.peek(addr), 0x0F);
    ASSERT_EQ(b.m.mem.log.size(), 4u);
    uint16_t mask = (addr & 1) ? 0x00FF : 0xFF00;
    EXPECT_EQ(b.m.mem.log[1].mask, mask);
    EXPECT_EQ(b.m.mem.log[3].mask, mask);
    EXPECT_EQ(b.m.mem.log[3].data, 0x0F0F);
  }
}

// ------------------------------------------------------------- interrupts

TEST(M68kSubiAddi, InterruptAfterTheSamplingWaits) {
  // SUBI.W #1,(A0): the sample is made between the last prefetch and the
  // write. A request raised after the write is seen only after the next
  // instruction.
  bench b({0x0450, 0x0001}, 0x2000);
  b.a(0) = 0x3000;
  b.m.boundary(A);
  // 16 cycles are the whole instruction, so the handler stops behind its last access with the
  // sample already made.
  b.m.cpu.icount = 16;
  b.m.cpu.opcode = b.m.cpu.ird;
  m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_df, b.m.cpu.inst_state);
  ASSERT_EQ(b.m.cpu.inst_substate, 8);  // stopped after the write
  b.m.cpu.execute_set_input(3, 1);
  b.m.cpu.icount = 100;
  m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_dp, b.m.cpu.inst_state);
  EXPECT_NE(b.m.cpu.inst_state, 4);
  EXPECT_EQ(b.m.cpu.next_state, 0u);
  // raised before the stop point, it is taken after this instruction
  bench c({0x0450, 0x0001}, 0x2000);
  c.a(0) = 0x3000;
  c.m.boundary(A);
  // 8 cycles end after the operand read, ahead of the last prefetch, so the request is there when
  // the resumed half samples.
  c.m.cpu.icount = 8;
  c.m.cpu.opcode = c.m.cpu.ird;
  m68k_test::call_state(c.m.cpu, m68000_device::s_handlers_df, c.m.cpu.inst_state);
  ASSERT_EQ(c.m.cpu.inst_substate, 4);
  c.m.cpu.execute_set_input(3, 1);
  c.m.cpu.icount = 100;
  m68k_test::call_state(c.m.cpu, m68000_device::s_handlers_dp, c.m.cpu.inst_state);
  EXPECT_EQ(c.m.cpu.inst_state, 4);
}

}  // namespace
