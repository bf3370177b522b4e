// MOVE.W to every destination, MOVEA.W, and MOVE.L to d16(An), d8(An,Xn)
// and the absolute destinations: same-register cases, access order, the
// flags of the two long passes as an address error sees them, the early
// close with T, the long-index substates and the odd-address exits.
#include <gtest/gtest.h>

#include "cpu/m68000/m68k_harness.h"

using namespace m68k_test;

namespace {

// The access tables below spell addresses out, so they hold only while A is 0x1000: the prefetch
// at A + 4 is written there as "r1 001004".
constexpr uint32_t A = insn_machine::at;

struct bench : insn_machine {
  using insn_machine::insn_machine;
  run_result run() {
    m.boundary(A);
    return run_one(m, 0, 1);
  }
  // Only the instruction's own handler: leaves the fields an exception
  // state would take. Returns the cycles charged.
  int handler() {
    m.boundary(A);
    m.cpu.opcode = m.cpu.ird;
    // The budget is far above the dearest case checked through this method, 20 cycles, so the
    // handler does not stop halfway and what is missing from 1000 is its cost.
    m.cpu.icount = 1000;
    m68k_test::call_state(m.cpu, m68000_device::s_handlers_df, m.cpu.inst_state);
    return 1000 - m.cpu.icount;
  }
  // The substates a budget of 4 cycles a slice stops in, in turn.
  std::vector<int> stops() {
    std::vector<int> v;
    m.boundary(A);
    m.cpu.opcode = m.cpu.ird;
    // The state is saved because a finishing handler may put another one in inst_state, while each
    // resume has to enter the same instruction. The first call goes through s_handlers_df, the
    // resumes through s_handlers_dp.
    uint16_t st = m.cpu.inst_state;
    m.cpu.icount = 4;
    m68k_test::call_state(m.cpu, m68000_device::s_handlers_df, st);
    // Substate 0 means the instruction has finished; the cap of 20 ends the loop if a handler
    // never gets there. Adding 4 to icount instead of setting it carries an overdraft into the
    // next slice.
    while (m.cpu.inst_substate != 0 && v.size() < 20) {
      v.push_back(m.cpu.inst_substate);
      m.cpu.icount += 4;
      m68k_test::call_state(m.cpu, m68000_device::s_handlers_dp, st);
    }
    return v;
  }
  // Turns the bus log into strings that compare in order. Writes show their data; reads show the
  // space digit instead, which separates a data read (r0) from a prefetch (r1) in the tables.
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

// The destination has its register above its mode, the reverse of the source. For example move(W,
// 4, 2, 0, 1) gives 0x3000 | 0x0400 | 0x0100 | 0x0001 = 0x3501, MOVE.W D1,-(A2).
uint16_t move(int size, int dst_mode, int dst_reg, int src_mode, int src_reg) {
  return uint16_t(size << 12 | dst_reg << 9 | dst_mode << 6 | src_mode << 3 | src_reg);
}
constexpr int W = 3, L = 2;

TEST(M68kMoveW, SameRegister) {
  struct row {
    const char* what;
    int dst_mode, src_mode;
    int read_off, write_off, after_off;  // from the register's start value
  };
  // The names give the source first, but the fields give the destination mode first. In the second
  // row -(An) reads at base - 2, then (An)+ writes to the same place and steps the register back
  // to base.
  const row rows[] = {
      {"(An)+,(An)+", 3, 3, 0, 2, 4},    {"-(An),(An)+", 3, 4, -2, -2, 0}, {"(An)+,-(An)", 4, 3, 0, 0, 0},
      {"-(An),-(An)", 4, 4, -2, -4, -4}, {"(An)+,(An)", 2, 3, 0, 2, 2},    {"-(An),(An)", 2, 4, -2, -2, -2},
  };
  for (int reg : {3, 7}) {
    for (const row& w : rows) {
      bench b({move(W, w.dst_mode, reg, w.src_mode, reg)});
      const uint32_t base = 0x5000;
      b.a(reg) = base;
      // Each word encodes its own offset (base - 2 holds 0x3FFE), so the value found at the
      // destination tells which address the source was read from.
      for (int k = -8; k < 8; k += 2) b.m.mem.poke16(base + uint32_t(k), uint16_t(0x4000 + k));
      b.run();
      std::string what = std::string(w.what) + " A" + std::to_string(reg);
      EXPECT_EQ(b.a(reg), base + uint32_t(w.after_off)) << what;
      EXPECT_EQ(b.m.mem.peek16(base + uint32_t(w.write_off)), uint16_t(0x4000 + w.read_off)) << what;
    }
  }
  // MOVE.W An,(An)+ writes the old low word; MOVE.W An,-(An) the value from
  // before the decrement; MOVEA.W (An)+,An keeps the loaded word.
  bench p({move(W, 3, 5, 1, 5)});
  p.a(5) = 0x00056000;
  p.run();
  EXPECT_EQ(p.m.mem.peek16(0x56000), 0x6000);
  EXPECT_EQ(p.a(5), 0x56002u);
  bench q({move(W, 4, 5, 1, 5)});
  q.a(5) = 0x00056000;
  q.run();
  // A source taken after the decrement would store 0x5FFE here.
  EXPECT_EQ(q.m.mem.peek16(0x55FFE), 0x6000);
  bench r({move(W, 1, 7, 3, 7)});  // MOVEA.W (A7)+,A7
  r.m.mem.poke16(0x8000, 0x9234);
  r.run();
  // The loaded word, sign-extended, replaces the stepped address 0x8002. regs[16] is the stack
  // pointer in use in supervisor mode; the user one in regs[15] must stay as it was.
  EXPECT_EQ(r.m.cpu.regs[16], 0xFFFF9234u);
  EXPECT_EQ(r.m.cpu.regs[15], 0x7000u);
}

TEST(M68kMoveW, MoveaKeepsSr) {
  // As a plain MOVE these values would give Z, N and neither, so with all five flags set
  // beforehand a stray flag update would show in sr. Only alu_ccr loses its V and C bits.
  for (uint16_t v : {0x0000, 0x8000, 0x7FFF}) {
    bench b({move(W, 1, 2, 7, 4), v}, 0x271F);  // MOVEA.W #v,A2
    b.m.cpu.alu_ccr = 0x1F;
    run_result r = b.run();
    EXPECT_EQ(r.cycles, 8);
    EXPECT_EQ(b.a(2), uint32_t(int32_t(int16_t(v))));
    EXPECT_EQ(b.m.cpu.sr, 0x271F);
    EXPECT_EQ(b.m.cpu.alu_ccr & 3, 0);
  }
}

TEST(M68kMoveW, DestinationOrder) {
  struct row {
    const char* what;
    // The rows are initialised in place as aggregates, which keeps the arrays behind these lists
    // alive as long as the table. In a std::vector of rows they would dangle.
    std::initializer_list<uint16_t> words;
    std::vector<std::string> want;
    int cycles;
  };
  // Each access costs 4 cycles and the indexed destination 2 more: four accesses make 4 * 4 + 2 =
  // 18. For an absolute long destination the source decides the order: from memory the write comes
  // before the last two prefetches, from a register or immediate only one prefetch follows it.
  // Addresses are cut to 24 bits, so $8000.W, sign-extended, appears as FF8000.
  const row rows[] = {
      {"D1,-(A2)", {move(W, 4, 2, 0, 1)}, {"r1 001004", "w 002FFE 8181"}, 8},
      {"(A0),16(A2)", {move(W, 5, 2, 2, 0), 0x0010}, {"r0 004000", "r1 001004", "w 003010 5A5A", "r1 001006"}, 16},
      {"d16(A0),-2(A2)",
       {move(W, 5, 2, 5, 0), 0x0002, 0xFFFE},
       {"r1 001004", "r0 004002", "r1 001006", "w 002FFE 5A5A", "r1 001008"},
       20},
      {"#,2(A2,D0.W)",
       {move(W, 6, 2, 7, 4), 0x1234, 0x0002},
       {"r1 001004", "r1 001006", "w 003002 1234", "r1 001008"},
       18},
      {"D1,$8000.W", {move(W, 7, 0, 0, 1), 0x8000}, {"r1 001004", "w FF8000 8181", "r1 001006"}, 12},
      {"(A0),$12345678.L",
       {move(W, 7, 1, 2, 0), 0x1234, 0x5678},
       {"r0 004000", "r1 001004", "w 345678 5A5A", "r1 001006", "r1 001008"},
       20},
      {"D1,$12345678.L",
       {move(W, 7, 1, 0, 1), 0x1234, 0x5678},
       {"r1 001004", "r1 001006", "w 345678 8181", "r1 001008"},
       16},
      {"#,$3000.L",
       {move(W, 7, 1, 7, 4), 0x7777, 0x0000, 0x3000},
       {"r1 001004", "r1 001006", "r1 001008", "w 003000 7777", "r1 00100A"},
       20},
  };
  for (const auto& k : rows) {
    bench b(k.words);
    b.a(0) = 0x4000;
    b.a(2) = 0x3000;
    b.d(1) = 0x00008181;
    b.m.mem.poke16(0x4000, 0x5A5A);
    b.m.mem.poke16(0x4002, 0x5A5A);
    b.d(0) = 0;
    run_result r = b.run();
    EXPECT_EQ(b.accesses(), k.want) << k.what;
    EXPECT_EQ(r.cycles, k.cycles) << k.what;
  }
}

TEST(M68kMoveLDst, FlagsOfTheTwoPasses) {
  struct row {
    uint32_t v;
    uint16_t sr_after;
  };
  // Each value would give wrong flags if only one half counted. 0x00008000 has the sign bit of its
  // low word set, yet N stays clear; 0x00010000 has a zero low word, yet Z stays clear; 0x80000000
  // takes N from the high word.
  const row rows[] = {{0, 0x2704}, {0x00008000, 0x2700}, {0x00010000, 0x2700}, {0x80000000, 0x2708}};
  for (const row& w : rows)
    for (int src : {0, 2}) {  // D2 and (A0)
      bench b({move(L, 5, 1, src, src == 0 ? 2 : 0), 0x0010}, 0x2713);
      b.d(2) = w.v;
      b.a(0) = 0x4000;
      b.a(1) = 0x3000;
      b.m.mem.poke32(0x4000, w.v);
      run_result r = b.run();
      // X was set in the starting 0x2713 and has to survive, while V and C, also set there, have
      // to be cleared.
      EXPECT_EQ(b.m.cpu.sr, w.sr_after | 0x10) << std::hex << w.v << " src " << src;
      EXPECT_EQ(b.m.cpu.alu_ccr & 3, 0);
      EXPECT_EQ(b.m.mem.peek32(0x3010), w.v);
      // From D2 there are four accesses: two prefetches and two writes. From (A0) the two reads of
      // the long add 8 cycles.
      EXPECT_EQ(r.cycles, src == 0 ? 16 : 24);
    }
}

TEST(M68kMoveLDst, OddDestinationSeesThePartialFlags) {
  // MOVE.L D2,d16(A1) with Z, V and C set: the high-word update keeps V and
  // C and keeps Z for a zero high word; the memory form has the final flags.
  bench b({move(L, 5, 1, 0, 2), 0x0001}, 0x2707);
  // Only the low word is nonzero, so Z still standing shows that the low word has not been counted
  // yet; the finished move would leave 0x2700.
  b.d(2) = 0x00001234;
  b.a(1) = 0x3000;
  EXPECT_EQ(b.handler(), 12);
  EXPECT_EQ(b.m.cpu.inst_state, 2);
  EXPECT_EQ(b.m.cpu.sr, 0x2707);
  EXPECT_EQ(b.m.cpu.aob, 0x3001u);
  // The refused write leaves 0x01, whereas the refused read in OddSource leaves 0x11.
  EXPECT_EQ(b.m.cpu.access_status, 0x01);
  EXPECT_EQ(b.m.cpu.pc, A + 4);
  EXPECT_EQ(b.m.cpu.ird, move(L, 5, 1, 0, 2));
  bench c({move(L, 5, 1, 2, 0), 0x0001}, 0x2707);
  c.a(0) = 0x4000;
  c.a(1) = 0x3000;
  c.m.mem.poke32(0x4000, 0x00001234);
  EXPECT_EQ(c.handler(), 20);
  EXPECT_EQ(c.m.cpu.inst_state, 2);
  EXPECT_EQ(c.m.cpu.sr, 0x2700);
  // MOVE.L (A0),(xxx).L: only the low-word update stands at the first write
  bench x({move(L, 7, 1, 2, 0), 0x0000, 0x3001}, 0x2700);
  x.a(0) = 0x4000;
  // The zero low word sets Z and the high word's N is not there yet, so sr reads 0x2704 where the
  // completed move would have 0x2708.
  x.m.mem.poke32(0x4000, 0x80000000);
  EXPECT_EQ(x.handler(), 20);
  EXPECT_EQ(x.m.cpu.sr, 0x2704);
  EXPECT_EQ(x.m.cpu.pc, A + 4);
  for (const auto& a : x.m.mem.log) EXPECT_NE(a.kind, 'w');
  // MOVE.W D1,(xxx).L: the next opcode is already fetched
  bench w({move(W, 7, 1, 0, 1), 0x0000, 0x1235}, 0x2700);
  w.d(1) = 0x8000;
  EXPECT_EQ(w.handler(), 16);
  EXPECT_EQ(w.m.cpu.pc, A + 6);
  EXPECT_EQ(w.m.cpu.irc, 0x4E71);
  EXPECT_EQ(w.m.cpu.sr, 0x2708);
  EXPECT_EQ(w.m.cpu.aob, 0x1235u);
}

TEST(M68kMoveLDst, OddSource) {
  // (A0)+ has not stepped when the high-word read faults; -(A0) has.
  bench p({move(L, 5, 1, 3, 0), 0x0010});
  p.a(0) = 0x4001;
  EXPECT_EQ(p.handler(), 8);
  EXPECT_EQ(p.a(0), 0x4001u);
  bench q({move(L, 5, 1, 4, 0), 0x0010});
  q.a(0) = 0x4001;
  EXPECT_EQ(q.handler(), 10);
  // The predecrement takes the whole long at once, 0x4001 - 4 = 0x3FFD, and accounts for the 2
  // cycles above the postincrement case.
  EXPECT_EQ(q.a(0), 0x3FFDu);
  EXPECT_EQ(q.m.cpu.access_status, 0x11);
  // MOVE.W (A0)+,(xxx).W steps first
  bench w({move(W, 7, 0, 3, 0), 0x3000});
  w.a(0) = 0x4001;
  EXPECT_EQ(w.handler(), 8);
  EXPECT_EQ(w.a(0), 0x4003u);
  EXPECT_EQ(w.m.cpu.pc, A + 2);
}

TEST(M68kMoveWL, EarlyCloseWithTrace) {
  struct row {
    const char* what;
    std::initializer_list<uint16_t> words;
    uint16_t state;  // T set, pending 0, an interrupt requested
  };
  // State 5 is the trace and 4 the interrupt, so the column tells which of the two the handler
  // picked. The source matters, and in opposite ways: for 16(A1) a memory source ends in 5 and D2
  // in 4, but for $3000.L D2 ends in 5 and memory in 4. Word and long moves agree wherever both
  // are listed.
  const row rows[] = {
      {"MOVE.W (A2),16(A1)", {move(W, 5, 1, 2, 2), 0x0010}, 5},
      {"MOVE.W D2,16(A1)", {move(W, 5, 1, 0, 2), 0x0010}, 4},
      {"MOVE.W (A2),2(A1,D0.W)", {move(W, 6, 1, 2, 2), 0x0002}, 5},
      {"MOVE.W D2,2(A1,D0.W)", {move(W, 6, 1, 0, 2), 0x0002}, 4},
      {"MOVE.W D2,$3000.W", {move(W, 7, 0, 0, 2), 0x3000}, 5},
      {"MOVE.W D2,$3000.L", {move(W, 7, 1, 0, 2), 0x0000, 0x3000}, 5},
      {"MOVE.W (A2),$3000.L", {move(W, 7, 1, 2, 2), 0x0000, 0x3000}, 4},
      {"MOVE.L (A2),16(A1)", {move(L, 5, 1, 2, 2), 0x0010}, 5},
      {"MOVE.L D2,16(A1)", {move(L, 5, 1, 0, 2), 0x0010}, 4},
      {"MOVE.L D2,$3000.W", {move(L, 7, 0, 0, 2), 0x3000}, 5},
      {"MOVE.L (A2),$3000.L", {move(L, 7, 1, 2, 2), 0x0000, 0x3000}, 4},
      {"MOVE.L #,$3000.L", {move(L, 7, 1, 7, 4), 0, 0, 0x0000, 0x3000}, 5},
  };
  for (const auto& k : rows) {
    bench b(k.words, 0xA000);
    b.a(1) = 0x3000;
    b.a(2) = 0x4000;
    b.d(0) = 0;
    b.m.boundary(A);
    // Starting from 0 means that a 5 found in next_state afterwards was put there by the handler.
    b.m.cpu.next_state = 0;
    b.m.cpu.irq_request = 0x03000004;
    b.m.cpu.opcode = b.m.cpu.ird;
    b.m.cpu.icount = 1000;
    m68k_test::call_state(b.m.cpu, m68000_device::s_handlers_df, b.m.cpu.inst_state);
    EXPECT_EQ(b.m.cpu.inst_state, k.state) << k.what;
    // the trace request is made after the instruction, or already stands
    if (k.state == 5) {
      EXPECT_EQ(b.m.cpu.next_state, 5u) << k.what;
    }
  }
}

TEST(M68kMoveWL, LongIndexSubstates) {
  struct row {
    const char* what;
    std::initializer_list<uint16_t> words;
    std::vector<int> want;
  };
  // Bit 11 of the extension word selects the long index: 0x3800 is D3.L, 0x4000 is D4.W. A long
  // index stops in a substate numbered outside the run, then joins the sequence shared with the
  // word form. With two long indexes both detours appear: 18 for the source, then 16 between 6 and
  // 10 for the destination.
  const row rows[] = {
      {"MOVE.W d8(A2,D3.L),d8(A1,D4.W)", {move(W, 6, 1, 6, 2), 0x3800, 0x4000}, {14, 4, 6, 8, 10}},
      {"MOVE.W D2,d8(A1,D4.L)", {move(W, 6, 1, 0, 2), 0x4800}, {8, 4, 6}},
      {"MOVE.L d8(A3,D1.L),d16(A2)", {move(L, 5, 2, 6, 3), 0x1800, 0x0010}, {16, 4, 6, 8, 10, 12, 14}},
      {"MOVE.L D2,d8(A5,D1.L)", {move(L, 6, 5, 0, 2), 0x1800}, {10, 4, 6, 8}},
      {"MOVE.L d8(A2,D4.L),d8(A5,D1.L)", {move(L, 6, 5, 6, 2), 0x4800, 0x1800}, {18, 4, 6, 16, 10, 12, 14}},
      {"MOVE.L d8(A0,D1.L),$3000.L", {move(L, 7, 1, 6, 0), 0x1800, 0x0000, 0x3000}, {18, 4, 6, 8, 10, 12, 14, 16}},
      {"MOVE.W d8(PC,D1.L),$3000.W", {move(W, 7, 0, 7, 3), 0x1800, 0x3000}, {12, 4, 6, 8, 10}},
  };
  for (const auto& k : rows) {
    bench b(k.words);
    // Even bases and an even index keep the operands on even addresses, for example 0x3200 + 0x10
    // = 0x3210, since an odd one would leave the normal sequence of substates. A7 is left as the
    // bench set it.
    for (int r = 0; r < 7; r++) b.a(r) = 0x3000 + 0x100 * uint32_t(r);
    for (int r = 0; r < 8; r++) b.d(r) = 0x10;
    EXPECT_EQ(b.stops(), k.want) << k.what;
  }
}

}  // namespace
