// Integer, control and memory instructions of the i960 interpreter.
#include <cstring>

#include "i960_fixture.h"

using namespace i960_regs;
using A = i960_asm;

namespace {

// The tests assemble a short program at CODE, load it, set registers and ac by hand, then
// single-step and compare the core's state and the bus counters. Registers are set after load and
// before step, and a later load in the same test restarts execution at CODE while leaving
// registers as they were. The table tests run one instruction per row, and the longer ones follow
// state such as the carry, a half-done burst or a link register from one instruction to the next.
class I960Integer : public i960_fixture {};

TEST_F(I960Integer, ResetStateAndStateEntries) {
  EXPECT_EQ(cpu.pc, 0x001F2002u);
  EXPECT_EQ(cpu.icr, 0xFF000000u);
  EXPECT_EQ(cpu.ip, CODE);
  EXPECT_EQ(cpu.sat, SAT);
  EXPECT_EQ(cpu.prcb, PRCB);
  EXPECT_EQ(cpu.regs[fp], ISTACK);
  EXPECT_EQ(cpu.regs[sp], ISTACK + 64);
  // The bound leaves out register 31, which is fp, and the body skips sp, because both were just
  // checked to hold stack addresses.
  for (int i = 0; i < 31; i++) {
    if (i != sp) {
      EXPECT_EQ(cpu.regs[i], 0u) << i;
    }
  }
  ASSERT_EQ(cpu.state_entries.size(), 41u);
  EXPECT_STREQ(cpu.state_entry(34)->name, "pc");
  EXPECT_EQ(cpu.state_entry(34)->value, &cpu.pc);
  EXPECT_STREQ(cpu.state_entry(37)->name, "pip");
  EXPECT_EQ(cpu.state_entry(31)->value, &cpu.regs[31]);
  EXPECT_EQ(cpu.icount_ref, &cpu.icount);
  cpu.ac = 0x123;  // cc 011
  std::string text;
  // The condition code is rendered as text from the low three bits of ac: 0x123 ends in 011, the
  // equal bit (2) plus the greater bit (1), hence "ge".
  cpu.state_string_export(*cpu.state_entry(-3), text);
  EXPECT_EQ(text, "ge");
  std::vector<uint32_t> words;
  cpu.state_words(words);
  EXPECT_EQ(words.size(), 131u);
}

// Operand order matters in the rows: s1 is the subtrahend, divisor, shift count or bit number, and
// s2 is the value worked on. So subo 5,7 gives 7 - 5 = 2, divo 3,10 gives 3, and shro 4,0x80 gives
// 8.
struct alu_case {
  const char* m;
  uint32_t s1, s2;
  uint32_t d;
  int cc;          // expected cc, -1: unchanged
  // Some instructions read this as input. Bit 1 (value 2) is the carry for addc, so 0 + 0 gives 1,
  // and the bit that alterbit copies: bit 4 of 0 becomes 0x10 with cc 2, while 0xFF becomes 0xEF
  // with cc 0.
  uint32_t cc_in;  // cc before
};

// d = m(s1 = g0, s2 = g1) into g2.
const alu_case alu_cases[] = {
    {"addo", 5, 7, 12, -1, 0},
    {"addi", 0x7FFFFFFF, 1, 0x80000000, -1, 0},
    {"subo", 5, 7, 2, -1, 0},
    {"subi", 7, 5, 0xFFFFFFFE, -1, 0},
    {"shro", 4, 0x80, 8, -1, 0},
    {"shro", 32, 0xFFFFFFFF, 0, -1, 0},
    {"shro", 0xFFFFFFFF, 0xFFFFFFFF, 0, -1, 0},
    {"shri", 4, 0x80000000, 0xF8000000, -1, 0},
    {"shri", 40, 0x80000000, 0xFFFFFFFF, -1, 0},
    {"shri", 40, 0x40000000, 0, -1, 0},
    {"shrdi", 1, uint32_t(-7), uint32_t(-3), -1, 0},
    {"shrdi", 1, uint32_t(-8), uint32_t(-4), -1, 0},
    {"shrdi", 2, 7, 1, -1, 0},
    {"shrdi", 33, uint32_t(-7), 0, -1, 0},
    {"shlo", 4, 1, 16, -1, 0},
    {"shlo", 32, 1, 0, -1, 0},
    {"shli", 31, 1, 0x80000000, -1, 0},
    {"rotate", 36, 0x80000001, 0x18, -1, 0},
    {"rotate", 0, 0x1234, 0x1234, -1, 0},
    {"and", 0xF0F0, 0xFF00, 0xF000, -1, 0},
    {"andnot", 0xF0F0, 0xFF00, 0x0F00, -1, 0},
    {"notand", 0xF0F0, 0xFF00, 0x00F0, -1, 0},
    {"or", 0xF0F0, 0xFF00, 0xFFF0, -1, 0},
    {"xor", 0xF0F0, 0xFF00, 0x0FF0, -1, 0},
    {"nor", 0xF0F0, 0xFF00, 0xFFFF000F, -1, 0},
    {"xnor", 0xF0F0, 0xFF00, 0xFFFFF00F, -1, 0},
    {"not", 0xF0F0, 0, 0xFFFF0F0F, -1, 0},
    {"ornot", 0xF0F0, 0xFF00, 0xFFFFFF0F, -1, 0},
    {"notor", 0xF0F0, 0xFF00, 0xFFFFF0FF, -1, 0},
    {"nand", 0xF0F0, 0xFF00, 0xFFFF0FFF, -1, 0},
    {"setbit", 33, 0, 2, -1, 0},
    {"clrbit", 1, 3, 1, -1, 0},
    {"notbit", 0, 1, 0, -1, 0},
    {"alterbit", 4, 0, 0x10, -1, 2},
    {"alterbit", 4, 0xFF, 0xEF, -1, 0},
    {"mulo", 0x10000, 0x10000, 0, -1, 0},
    {"muli", uint32_t(-3), 5, uint32_t(-15), -1, 0},
    {"divo", 3, 10, 3, -1, 0},
    {"divo", 0, 10, 0, -1, 0},
    {"remo", 3, 10, 1, -1, 0},
    {"divi", 2, uint32_t(-7), uint32_t(-3), -1, 0},
    {"remi", 2, uint32_t(-7), uint32_t(-1), -1, 0},
    {"modi", 2, uint32_t(-7), 1, -1, 0},
    {"modi", uint32_t(-2), 7, uint32_t(-1), -1, 0},
    {"modi", 2, 6, 0, -1, 0},
    {"remi", uint32_t(-1), 0x80000000, 0, -1, 0},
    {"modi", uint32_t(-1), 0x80000000, 0, -1, 0},
    {"cmpinco", 1, 2, 3, 4, 0},
    {"cmpinci", uint32_t(-1), 1, 2, 4, 0},
    {"cmpdeco", 2, 2, 1, 2, 0},
    {"cmpdeci", 5, uint32_t(-5), uint32_t(-6), 1, 0},
    {"addc", 0xFFFFFFFF, 1, 0, 2, 0},
    {"addc", 0, 0, 1, 0, 2},
    {"addc", 0x7FFFFFFF, 1, 0x80000000, 1, 0},
    {"subc", 1, 1, 0, 2, 2},
    {"subc", 1, 1, 0xFFFFFFFF, 0, 0},
    {"subc", 1, 0x80000000, 0x7FFFFFFF, 3, 2},
    {"spanbit", 0xFFFF0FFF, 0, 15, 2, 0},
    {"spanbit", 0xFFFFFFFF, 0, 0xFFFFFFFF, 0, 7},
    {"scanbit", 0x00010000, 0, 16, 2, 0},
    {"scanbit", 0, 0, 0xFFFFFFFF, 0, 7},
    {"dmovt", 0x135, 0, 0x135, 0, 7},
    {"dmovt", 0x41, 0, 0x41, 2, 0},
    {"mov", 0x1234, 0, 0x1234, -1, 0},
};

// The rows fix the edge cases. Shift counts above 31 do not wrap (shro by 32 gives 0), whereas
// rotate uses the count modulo 32, so 36 acts as 4. shrdi rounds toward zero, turning -7 into -3.
// remi takes the dividend's sign and modi the divisor's: -7 by 2 gives -1 and 1. subc computes s2
// - s1 - 1 + carry, so 1 and 1 without carry give 0xFFFFFFFF.
TEST_F(I960Integer, AluTable) {
  for (const auto& c : alu_cases) {
    SCOPED_TRACE(std::string(c.m) + " " + std::to_string(c.s1) + "," + std::to_string(c.s2));
    A a(CODE);
    a.reg(c.m, g0, g1, g2);
    load(a);
    cpu.regs[g0] = c.s1;
    cpu.regs[g1] = c.s2;
    // A filler that no row expects, so an instruction that fails to write its destination is
    // noticed.
    cpu.regs[g2] = 0xDEADBEEF;
    // cc occupies the low three bits of ac. The pattern above them lets the last check of the loop
    // catch a write that spills past cc.
    cpu.ac = 0xABCDE000 | c.cc_in;
    step();
    // Dividing by zero with divo is among the rows and must leave the core running with result 0.
    // A failed ASSERT ends the whole test, not just this row.
    ASSERT_FALSE(cpu.stopped);
    EXPECT_EQ(cpu.regs[g2], c.d);
    EXPECT_EQ(cc(), c.cc >= 0 ? uint32_t(c.cc) : c.cc_in);
    EXPECT_EQ(cpu.ac & ~7u, 0xABCDE000u);  // only cc changes
  }
}

// The resulting cc is 4 for less, 2 for equal and 1 for greater, with s1 on the left. 0xFFFFFFFF
// against 1 is therefore greater for cmpo but less for cmpi. The concmp forms act only when bit 2
// of the old cc is clear, and then give 2 for s1 <= s2 or 1 otherwise; with cc 4 or 5 they change
// nothing. scanbyte gives 2 when a byte matches in the same position, such as 0x33 in the first
// scanbyte row.
TEST_F(I960Integer, ComparesSetConditionCodes) {
  struct {
    const char* m;
    uint32_t s1, s2, cc_in, cc;
  } cases[] = {
      {"cmpo", 1, 2, 0, 4},
      {"cmpo", 0xFFFFFFFF, 1, 0, 1},
      {"cmpo", 3, 3, 0, 2},
      {"cmpi", uint32_t(-1), 1, 0, 4},
      {"cmpi", 1, uint32_t(-1), 0, 1},
      {"concmpo", 1, 2, 0, 2},
      {"concmpo", 3, 2, 1, 1},
      {"concmpo", 1, 2, 4, 4},
      {"concmpi", uint32_t(-1), 1, 0, 2},
      {"concmpi", 1, uint32_t(-1), 5, 5},
      {"scanbyte", 0x11223344, 0x55663377, 0, 2},
      {"scanbyte", 0x11223344, 0x55667788, 7, 0},
      {"chkbit", 3, 8, 0, 2},
      {"chkbit", 2, 8, 7, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.m);
    A a(CODE);
    // Only cc is checked here, so the destination operand is simply 0.
    a.reg(c.m, g0, g1, 0);
    load(a);
    cpu.regs[g0] = c.s1;
    cpu.regs[g1] = c.s2;
    cpu.ac = c.cc_in;
    step();
    EXPECT_EQ(cc(), c.cc);
  }
}

TEST_F(I960Integer, AddcCarriesIntoTheNextAdd) {
  A a(CODE);
  a.reg("addc", g0, g1, g2);
  // Both operands are literal zeros, so the sum is nothing but the carry that the first addc left
  // in cc. Writing ac between the two steps would break the link.
  a.reg("addc", A::lit(0), A::lit(0), g3);
  load(a);
  cpu.regs[g0] = 0xFFFFFFFF;
  cpu.regs[g1] = 1;
  step();
  EXPECT_EQ(cpu.regs[g2], 0u);
  EXPECT_EQ(cc(), 2u);
  step();
  EXPECT_EQ(cpu.regs[g3], 1u);
}

TEST_F(I960Integer, WideResultsAndModac) {
  A a(CODE);
  a.reg("emul", g0, g1, g2);
  // The dividend is the pair g4 (low) and g5 (high). The remainder goes to g8 and the quotient to
  // g9: 4294967396 / 7 leaves 6 and 613566770.
  a.reg("ediv", g6, g4, g8);
  a.reg("modac", g10, g11, g12);
  load(a);
  cpu.regs[g0] = 0xFFFFFFFF;
  cpu.regs[g1] = 0xFFFFFFFF;
  cpu.regs[g4] = 100;
  cpu.regs[g5] = 1;  // dividend 0x1_00000064
  cpu.regs[g6] = 7;
  cpu.regs[g10] = 0xF0;        // mask
  cpu.regs[g11] = 0x12345678;  // value
  step();
  // 0xFFFFFFFF squared is 0xFFFFFFFE00000001, stored low word first.
  EXPECT_EQ(cpu.regs[g2], 1u);
  EXPECT_EQ(cpu.regs[g3], 0xFFFFFFFEu);
  step();
  const uint64_t dividend = 0x100000064ull;
  EXPECT_EQ(cpu.regs[g8], uint32_t(dividend % 7));
  EXPECT_EQ(cpu.regs[g9], uint32_t(dividend / 7));
  cpu.ac = 0xABCD0001;
  step();
  // modac returns the old ac in g12, then replaces only the masked bits: 0x12345678 & 0xF0 is
  // 0x70, which turns 0xABCD0001 into 0xABCD0071.
  EXPECT_EQ(cpu.regs[g12], 0xABCD0001u);
  EXPECT_EQ(cpu.ac, 0xABCD0071u);
}

TEST_F(I960Integer, MovesOfGroupsAndLiterals) {
  A a(CODE);
  a.reg("movq", A::lit(5), A::lit(0), g4);
  a.reg("movt", g0, A::lit(0), g9);   // destination aligned down to g8
  a.reg("movl", g0, A::lit(0), g13);  // to g12
  load(a);
  cpu.regs[g0] = 10;
  cpu.regs[g1] = 11;
  cpu.regs[g2] = 12;
  step();
  // A literal source is repeated in each register of the group rather than being followed by
  // zeros.
  for (int i = 0; i < 4; i++) EXPECT_EQ(cpu.regs[g4 + i], 5u);
  step();
  // g9 is register 25, and a three-word move clears the low two bits of the destination number,
  // giving 24, which is g8. The two-word move clears only the lowest bit, so g13 becomes g12.
  EXPECT_EQ(cpu.regs[g8], 10u);
  EXPECT_EQ(cpu.regs[g9], 11u);
  EXPECT_EQ(cpu.regs[g10], 12u);
  step();
  EXPECT_EQ(cpu.regs[g12], 10u);
  EXPECT_EQ(cpu.regs[g13], 11u);
}

// Groups that run past r31 wrap to r0; the frame cache after the register
// file is never touched.
TEST_F(I960Integer, RegisterGroupsPastR31Wrap) {
  // The pattern is planted first so that a group write running past the register file would show
  // up in the final loop.
  for (auto& f : cpu.frame_cache)
    for (auto& r : f) r = 0x5A5A5A5A;
  A a(CODE);
  a.reg("movq", g14, A::lit(0), g0);  // g14, fp, pfp, sp
  a.reg("emul", g1, g2, fp);          // high word into pfp
  load(a);
  // Four different values show the order of the wrapped read: registers 30 and 31, then 0 and 1.
  cpu.regs[g14] = 1;
  cpu.regs[fp] = 2;
  cpu.regs[pfp] = 3;
  cpu.regs[sp] = 4;
  step();
  EXPECT_EQ(cpu.regs[g0], 1u);
  EXPECT_EQ(cpu.regs[g1], 2u);
  EXPECT_EQ(cpu.regs[g2], 3u);
  EXPECT_EQ(cpu.regs[g3], 4u);
  // The movq has just overwritten g1 and g2, so the factors can only be set now. 0x10000 times
  // 0x30000 is 0x300000000, whose low word 0 replaces the 2 in fp.
  cpu.regs[g1] = 0x10000;
  cpu.regs[g2] = 0x30000;
  step();
  EXPECT_EQ(cpu.regs[fp], 0u);
  EXPECT_EQ(cpu.regs[pfp], 3u);
  for (auto& f : cpu.frame_cache)
    for (auto r : f) EXPECT_EQ(r, 0x5A5A5A5Au);
}

TEST_F(I960Integer, BranchesAndTests) {
  // b keeps the low bits of its displacement, bg aligns.
  {
    A a(CODE);
    a.ctrl_disp("b", 0x11);
    load(a);
    step();
    EXPECT_EQ(cpu.ip, CODE + 0x11);
    A c(CODE);
    c.ctrl_disp("bg", 0x11);
    load(c);
    cpu.ac = 1;
    step();
    EXPECT_EQ(cpu.ip, CODE + 0x10);
    // Loading again puts ip back at CODE after the taken branch. With cc 2 the greater bit is
    // clear, so bg falls through to the next word.
    load(c);
    cpu.ac = 2;
    step();
    EXPECT_EQ(cpu.ip, CODE + 4);
  }
  struct {
    const char* m;
    uint32_t cc;
    bool taken;
  } conds[] = {{"bno", 0, true}, {"bno", 2, false}, {"be", 2, true}, {"be", 4, false}, {"bge", 1, true},
               {"bge", 2, true}, {"bge", 4, false}, {"bl", 4, true}, {"bne", 5, true}, {"bne", 2, false},
               {"ble", 6, true}, {"bo", 7, true},   {"bg", 6, false}};
  // A branch is taken when its condition mask shares a bit with cc: bge accepts 1 or 2 but not 4.
  // bno is the exception and needs cc 0.
  for (const auto& c : conds) {
    SCOPED_TRACE(std::string(c.m) + " cc " + std::to_string(c.cc));
    A a(CODE);
    a.ctrl(c.m, "t");
    // A filler word that separates the two outcomes: a taken branch lands at CODE + 8, an untaken
    // one at CODE + 4. It is not executed, since only one step follows.
    a.word(0);
    a.label("t");
    load(a);
    cpu.ac = c.cc;
    step();
    EXPECT_EQ(cpu.ip, c.taken ? CODE + 8 : CODE + 4);
    // Skipping the leading "b" turns "bge" into "testge", so the same rows also check the
    // instruction that stores the condition as 1 or 0.
    const std::string t = std::string("test") + (c.m + 1);
    A b(CODE);
    b.test(t, r5);
    load(b);
    cpu.ac = c.cc;
    step();
    EXPECT_EQ(cpu.regs[r5], c.taken ? 1u : 0u);
  }
}

TEST_F(I960Integer, CompareAndBranchLoopAndBitBranches) {
  // Sum 1..10 with a signed compare-and-branch loop, then bal/balx round trips.
  A a(CODE);
  a.reg("mov", A::lit(0), g0);
  a.reg("mov", A::lit(0), g1);
  a.label("loop");
  a.reg("addo", A::lit(1), g0, g0);
  a.reg("addo", g0, g1, g1);
  // Loops while 10 > g0. g0 is incremented before the compare, so the pass that adds 10 is the
  // last and g1 ends at 55.
  a.cobr("cmpibg", A::lit(10), g0, "loop");
  a.cobr("bbs", A::lit(0), g1, "odd");  // 55 is odd
  a.reg("mov", A::lit(1), g5);
  a.label("odd");
  a.cobr("bbc", A::lit(1), g1, "two_clear");  // 55 = 0b110111: bit 1 set
  a.reg("mov", A::lit(2), g6);
  a.label("two_clear");
  a.ctrl("bal", "sub");
  a.label("done");
  // Branches to itself, giving run_to a fixed place to stop once the subroutine has returned.
  a.ctrl("b", "done");
  a.label("sub");
  a.reg("mov", A::lit(7), g7);
  // Mode 4 jumps to the address held in g14, where bal left the address of the instruction after
  // it, "done".
  a.memb("bx", 0, 4, g14);
  load(a);
  ASSERT_TRUE(run_to(a.address_of("done")));
  EXPECT_EQ(cpu.regs[g0], 10u);
  EXPECT_EQ(cpu.regs[g1], 55u);
  EXPECT_EQ(cpu.regs[g5], 0u);
  EXPECT_EQ(cpu.regs[g6], 2u);
  EXPECT_EQ(cpu.regs[g7], 7u);
  EXPECT_EQ(cpu.regs[g14], a.address_of("done"));
}

TEST_F(I960Integer, EffectiveAddressModes) {
  A a(CODE);
  a.mema("lda", g0, 0x123);
  a.mema("lda", g1, 0x10, r4);
  a.memb("lda", g2, 4, r4);
  a.memb("lda", g3, 5, 0, 0, 0, 0x20);  // ip-relative: pip + 8 + disp
  // The index is shifted left by the scale argument: 0x1000 + (3 << 3) = 0x1018.
  a.memb("lda", g4, 7, r4, r5, 3);
  a.memb("lda", g5, 12, 0, 0, 0, 0xCAFE0000);
  a.memb("lda", g6, 13, r4, 0, 0, 0x100);
  a.memb("lda", g7, 14, 0, r5, 2, 0x100);
  a.memb("lda", g8, 15, r4, r5, 1, 0xFFFFFFF0);
  a.memb("balx", g9, 12, 0, 0, 0, 0x3000);
  load(a);
  cpu.regs[r4] = 0x1000;
  cpu.regs[r5] = 3;
  // Three one-word instructions come before the ip-relative lda, so it starts 12 bytes in.
  const uint32_t mode5 = CODE + 12;
  for (int i = 0; i < 10; i++) step();
  EXPECT_EQ(cpu.regs[g0], 0x123u);
  EXPECT_EQ(cpu.regs[g1], 0x1010u);
  EXPECT_EQ(cpu.regs[g2], 0x1000u);
  EXPECT_EQ(cpu.regs[g3], mode5 + 8 + 0x20);
  EXPECT_EQ(cpu.regs[g4], 0x1018u);
  EXPECT_EQ(cpu.regs[g5], 0xCAFE0000u);
  EXPECT_EQ(cpu.regs[g6], 0x1100u);
  EXPECT_EQ(cpu.regs[g7], 0x10Cu);
  EXPECT_EQ(cpu.regs[g8], 0x1000u + 6 - 16);
  EXPECT_EQ(cpu.ip, 0x3000u);
  // Forms with a displacement take two words. Four one-word and six two-word instructions make 16
  // words, so the link is the address just past balx.
  EXPECT_EQ(cpu.regs[g9], CODE + 4 * 16);  // after balx and its displacement word
}

TEST_F(I960Integer, LoadsAndStoresWithExtension) {
  // In little-endian order the bytes are 7F, FF, 81, 80. The byte at offset 1 therefore
  // sign-extends to 0xFFFFFFFF, and the halfword at offset 2 reads 0x8081.
  bus.poke32(0x3000, 0x8081FF7F);
  A a(CODE);
  a.mema("ldob", g0, 0x000, r4);
  a.mema("ldib", g1, 0x001, r4);
  a.mema("ldos", g2, 0x002, r4);
  a.mema("ldis", g3, 0x002, r4);
  a.mema("ld", g4, 0x000, r4);
  a.mema("stob", g4, 0x010, r4);
  a.mema("stos", g4, 0x014, r4);
  a.mema("st", g4, 0x018, r4);
  a.reg("movq", A::lit(0), A::lit(0), g8);
  a.mema("stq", g8, 0x020, r4);
  a.mema("ldq", g8, 0x000, r4);
  load(a);
  cpu.regs[r4] = 0x3000;
  for (int i = 0; i < 11; i++) step();
  EXPECT_EQ(cpu.regs[g0], 0x7Fu);
  EXPECT_EQ(cpu.regs[g1], 0xFFFFFFFFu);
  EXPECT_EQ(cpu.regs[g2], 0x8081u);
  EXPECT_EQ(cpu.regs[g3], 0xFFFF8081u);
  EXPECT_EQ(cpu.regs[g4], 0x8081FF7Fu);
  EXPECT_EQ(bus.peek32(0x3010), 0x7Fu);
  EXPECT_EQ(bus.peek32(0x3014), 0xFF7Fu);
  EXPECT_EQ(bus.peek32(0x3018), 0x8081FF7Fu);
  EXPECT_EQ(cpu.regs[g8], 0x8081FF7Fu);
  EXPECT_EQ(cpu.regs[g11], 0u);
}

TEST_F(I960Integer, UnalignedAccessesSplitIntoBytes) {
  bus.poke32(0x3000, 0x44332211);
  bus.poke32(0x3004, 0x88776655);
  struct {
    const char* m;
    uint32_t offset;
    // Only the multi-word rows query the bus flags, once per word: ldl 2, stt 3. A misaligned word
    // becomes four byte accesses, yet ld costs 4 cycles at offset 0 and at offset 2.
    uint64_t byte_reads, word_reads, dword_reads, byte_writes, dword_writes, flag_calls;
    int cycles;
  } cases[] = {
      {"ld", 0, 0, 0, 1, 0, 0, 0, 4},   {"ld", 2, 4, 0, 0, 0, 0, 0, 4},  {"ldos", 1, 2, 0, 0, 0, 0, 0, 4},
      {"ldos", 2, 0, 1, 0, 0, 0, 0, 4}, {"st", 3, 0, 0, 0, 4, 0, 0, 2},  {"st", 4, 0, 0, 0, 0, 1, 0, 2},
      {"ldl", 1, 8, 0, 0, 0, 0, 2, 5},  {"stt", 4, 0, 0, 0, 0, 3, 3, 4}, {"stl", 2, 0, 0, 0, 8, 0, 2, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.m) + " +" + std::to_string(c.offset));
    A a(CODE);
    a.mema(c.m, g0, c.offset, r4);
    load(a);
    cpu.regs[r4] = 0x3000;
    cpu.regs[g0] = 0xA1B2C3D4;
    bus.reset_counts();
    EXPECT_EQ(step(), c.cycles);
    EXPECT_EQ(bus.byte_reads, c.byte_reads);
    EXPECT_EQ(bus.word_reads, c.word_reads);
    EXPECT_EQ(bus.dword_reads, c.dword_reads + 1);  // + the instruction fetch
    EXPECT_EQ(bus.byte_writes, c.byte_writes);
    EXPECT_EQ(bus.dword_writes, c.dword_writes);
    EXPECT_EQ(bus.flag_calls, c.flag_calls);
  }
  // a & 3 = 2: the byte at a is the lowest.
  bus.poke32(0x3000, 0x44332211);
  // Both words are poked again because the store rows wrote over them; st at offset 3 touches
  // 0x3003 to 0x3006.
  bus.poke32(0x3004, 0x88776655);
  // r4 is not set again here: it still holds 0x3000 from the last row.
  A a(CODE);
  a.mema("ld", g1, 2, r4);
  load(a);
  step();
  EXPECT_EQ(cpu.regs[g1], 0x66554433u);
}

TEST_F(I960Integer, MultiWordLoadFromAStallingPort) {
  // ldq from the port (flags bit 0 clear): every word comes from the same
  // address; the FIFO runs empty after two words.
  bus.fifo = {1, 2};
  A a(CODE);
  a.abs("ldq", g4, i960_test_bus::PORT);
  a.reg("mov", A::lit(9), g9);
  load(a);
  // The first attempt costs 7 cycles. Resumed attempts cost one per word tried: 1 for the empty
  // retry, then 2 for the last two words.
  EXPECT_EQ(step(), 7);
  EXPECT_TRUE(cpu.burst_active);
  // Index of the next word to transfer. The retry continues from here, so words 1 and 2, already
  // popped from the FIFO, are not asked for again.
  EXPECT_EQ(cpu.burst_index, 2);
  EXPECT_EQ(cpu.burst_count, 4);
  EXPECT_EQ(cpu.burst_address, i960_test_bus::PORT);
  EXPECT_FALSE(cpu.burst_store);
  EXPECT_EQ(cpu.ip, CODE);  // retried
  EXPECT_EQ(cpu.regs[g4], 1u);
  EXPECT_EQ(cpu.regs[g5], 2u);
  // Still empty: one word attempted, nothing written.
  EXPECT_EQ(step(), 1);
  EXPECT_TRUE(cpu.burst_active);
  EXPECT_EQ(cpu.regs[g6], 0u);
  // Interrupts wait for the burst.
  cpu.irq_pending = 1;
  cpu.irq_vector = 0xF8;
  cpu.irq_priority = 31;
  // A vector's handler address lies at 4 + 4 * vector in the interrupt table, and its priority is
  // the vector divided by 8: 0xF8 / 8 = 31.
  bus.poke32(INTTAB + 4 + 4 * 0xF8, 0x5000);
  bus.fifo = {3, 4};
  EXPECT_EQ(step(), 2 + 9);  // two words, then the interrupt entry
  EXPECT_FALSE(cpu.burst_active);
  EXPECT_EQ(cpu.regs[g6], 3u);
  EXPECT_EQ(cpu.regs[g7], 4u);
  EXPECT_EQ(cpu.ip, 0x5000u);
  EXPECT_EQ(cpu.irq_pending, 0);
}

TEST_F(I960Integer, SingleLoadStallLeavesTheRegister) {
  A a(CODE);
  a.abs("ld", g4, i960_test_bus::PORT);
  load(a);
  // An empty FIFO makes the bus return 0, so a surviving 77 shows that the core drops the value of
  // a stalled read.
  cpu.regs[g4] = 77;
  step();
  EXPECT_EQ(cpu.regs[g4], 77u);
  EXPECT_EQ(cpu.ip, CODE);
  bus.fifo = {5};
  step();
  EXPECT_EQ(cpu.regs[g4], 5u);
  // The absolute form carries its address in a second word, so the completed load moves on by 8
  // bytes.
  EXPECT_EQ(cpu.ip, CODE + 8);
}

TEST_F(I960Integer, SynmovWritesIcrAndCopies) {
  bus.poke32(0x3000, 0x12345678);
  for (uint32_t k = 0; k < 4; k++) bus.poke32(0x3100 + 4 * k, 0x100 + k);
  A a(CODE);
  // The first operand holds the destination address and the second the source address; the data
  // moves from memory to memory.
  a.reg("synmov", g0, g1, 0);
  a.reg("synmov", g2, g1, 0);
  a.reg("synmovq", g3, g4, 0);
  load(a);
  cpu.regs[g0] = 0xFF000004;
  cpu.regs[g1] = 0x3000;
  cpu.regs[g2] = 0x3010;
  cpu.regs[g3] = 0x3200;
  cpu.regs[g4] = 0x3100;
  step();
  EXPECT_EQ(cpu.icr, 0x12345678u);
  // 0xFF000004 lies above PORT, so a write that reached the bus would have been recorded here. The
  // core keeps it for itself and updates icr instead.
  EXPECT_TRUE(bus.port_out.empty());
  EXPECT_EQ(cc(), 2u);
  step();
  EXPECT_EQ(bus.peek32(0x3010), 0x12345678u);
  step();
  for (uint32_t k = 0; k < 4; k++) EXPECT_EQ(bus.peek32(0x3200 + 4 * k), 0x100 + k);
}

}  // namespace
