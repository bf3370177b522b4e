// The add and subtract passes: results and flags, the carry passes, the
// two-pass long with its Z merge, and a cross-check against plain integer
// arithmetic over many operand pairs.
#include <gtest/gtest.h>

#include "cpu/m68000/m68000_alu.h"
#include "cpu/m68000/m68k_harness.h"

namespace {

enum op { sub8, sub16, subc16, add8, add16, addc16 };

void pass(m68000_device& c, op o, uint32_t a, uint32_t b) {
  switch (o) {
    case sub8: c.alu_sub8(a, b); break;
    case sub16: c.alu_sub16(a, b); break;
    case subc16: c.alu_subc16(a, b); break;
    case add8: c.alu_add8(a, b); break;
    case add16: c.alu_add16(a, b); break;
    case addc16: c.alu_addc16(a, b); break;
  }
}

struct flag_case {
  op o;
  uint32_t a, b;
  uint16_t carry_in;  // alu_ccr before the pass
  uint16_t out, flags;
};

TEST(M68kAlu, FlagTable) {
  const flag_case cases[] = {
      {sub8, 1, 0, 0, 0xFFFF, 0x19},     // borrow: X N C
      {sub8, 1, 0x80, 0, 0x007F, 0x02},  // V alone
      {sub8, 0x80, 0x80, 0, 0x0000, 0x04},
      {sub8, 0x80, 0x7F, 0, 0xFFFF, 0x1B},  // 0x7f - 0x80: N V and borrow
      {add8, 0x80, 0x80, 0, 0x0100, 0x17},  // byte result 0: X Z V C
      {add8, 0x7F, 1, 0, 0x0080, 0x0A},
      {add8, 0xFF, 1, 0, 0x0100, 0x15},
      {add16, 0xFFFF, 1, 0, 0x0000, 0x15},
      {add16, 0x7FFF, 1, 0, 0x8000, 0x0A},
      {sub16, 1, 0x8000, 0, 0x7FFF, 0x02},
      {sub16, 0x1234, 0x1234, 0x1F, 0x0000, 0x04},  // plain passes ignore the carry in
      {subc16, 0, 0, 0x01, 0xFFFF, 0x19},
      {subc16, 0, 0, 0x1E, 0x0000, 0x04},            // only bit 0 is the carry in
      {subc16, 0x7FFF, 0xFFFF, 0x01, 0x7FFF, 0x02},  // -1 - 0x7fff - 1 overflows
      {subc16, 0xFFFF, 0xFFFF, 0x01, 0xFFFF, 0x19},
      {addc16, 0x7FFF, 0, 0x01, 0x8000, 0x0A},
      {addc16, 0xFFFF, 0, 0x01, 0x0000, 0x15},
      {addc16, 0xFFFF, 0xFFFF, 0x01, 0xFFFF, 0x19},
  };
  for (const auto& k : cases) {
    m68k_test::machine m;
    m.cpu.sr = 0x2700;
    m.cpu.alu_ccr = k.carry_in;
    pass(m.cpu, k.o, k.a, k.b);
    EXPECT_EQ(m.cpu.alu_out, k.out) << "op " << k.o << " a " << k.a << " b " << k.b;
    EXPECT_EQ(m.cpu.alu_ccr, k.flags) << "op " << k.o << " a " << k.a << " b " << k.b;
    EXPECT_EQ(m.cpu.sr, 0x2700) << "a pass never writes sr";
  }
}

// Two passes and the merge of a long subtract or add, as the handlers do it.
uint16_t long_op(m68000_device& c, bool add, bool compare, uint32_t a, uint32_t b, uint16_t sr, uint32_t* result) {
  c.sr = sr;
  if (add)
    c.alu_add16(a & 0xFFFF, b & 0xFFFF);
  else
    c.alu_sub16(a & 0xFFFF, b & 0xFFFF);
  uint32_t lo = c.alu_out;
  c.sr = compare ? uint16_t((c.sr & ~0x0F) | (c.alu_ccr & 0x0F)) : uint16_t((c.sr & ~0x1F) | c.alu_ccr);
  if (add)
    c.alu_addc16(a >> 16, b >> 16);
  else
    c.alu_subc16(a >> 16, b >> 16);
  *result = uint32_t(c.alu_out) << 16 | lo;
  if (compare)
    c.sr = uint16_t((c.alu_ccr & 0x0B) | (c.sr & (c.alu_ccr | 0xFFF0) & 0xFFF4));
  else
    c.sr = uint16_t((c.alu_ccr & 0x1B) | (c.sr & (c.alu_ccr | 0xFFE0) & 0xFFE4));
  return c.sr;
}

TEST(M68kAlu, LongMergeKeepsZOnlyWhenBothHalvesAreZero) {
  m68k_test::machine m;
  uint32_t r;
  // 0x10000 - 1: low pass 0xffff with a borrow, high pass 0 (Z for itself)
  EXPECT_EQ(long_op(m.cpu, false, false, 1, 0x10000, 0x2700, &r) & 0x1F, 0x00);
  EXPECT_EQ(r, 0xFFFFu);
  EXPECT_EQ(long_op(m.cpu, false, false, 0x10000, 0x10000, 0x2700, &r) & 0x1F, 0x04);
  EXPECT_EQ(r, 0u);
  // 0 - 1 borrows through both halves
  EXPECT_EQ(long_op(m.cpu, false, false, 1, 0, 0x2700, &r) & 0x1F, 0x19);
  EXPECT_EQ(r, 0xFFFFFFFFu);
  // the compare keeps X
  EXPECT_EQ(long_op(m.cpu, false, true, 1, 0, 0x2710, &r) & 0x1F, 0x19);
  EXPECT_EQ(long_op(m.cpu, false, true, 0, 1, 0x2710, &r) & 0x1F, 0x10);
  EXPECT_EQ(long_op(m.cpu, false, true, 5, 5, 0x2700, &r) & 0x1F, 0x04);
  // 0x7fffffff + 1 overflows into the sign
  EXPECT_EQ(long_op(m.cpu, true, false, 1, 0x7FFFFFFF, 0x2700, &r) & 0x1F, 0x0A);
  EXPECT_EQ(r, 0x80000000u);
  EXPECT_EQ(long_op(m.cpu, true, false, 1, 0xFFFFFFFF, 0x2700, &r) & 0x1F, 0x15);
  EXPECT_EQ(m.cpu.sr & 0xFF00, 0x2700) << "the merges leave the system byte";
}

// Every flag of both widths against the definitions in signed and unsigned
// arithmetic, over a spread of operands including all the boundaries.
TEST(M68kAlu, MatchesIntegerArithmetic) {
  m68k_test::machine m;
  m68000_device& c = m.cpu;
  const uint32_t pick16[] = {0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x1234, 0x7FFE, 0x7FFF, 0x8000, 0x8001, 0xFFFE, 0xFFFF};
  for (int w : {8, 16}) {
    uint32_t mask = w == 8 ? 0xFF : 0xFFFF;
    for (uint32_t a0 : pick16)
      for (uint32_t b0 : pick16)
        for (uint32_t cin : {0u, 1u}) {
          uint32_t a = a0 & mask, b = b0 & mask;
          auto sgn = [&](uint32_t v) { return int64_t(v & (1u << (w - 1)) ? int64_t(v) - (int64_t(1) << w) : v); };
          for (bool add : {false, true}) {
            bool with_carry = w == 16 && cin;
            c.alu_ccr = uint16_t(cin);
            if (w == 8)
              add ? c.alu_add8(a, b) : c.alu_sub8(a, b);
            else if (with_carry)
              add ? c.alu_addc16(a, b) : c.alu_subc16(a, b);
            else
              add ? c.alu_add16(a, b) : c.alu_sub16(a, b);
            int64_t k = with_carry ? 1 : 0;
            int64_t u = add ? int64_t(b) + a + k : int64_t(b) - a - k;
            int64_t s = add ? sgn(b) + sgn(a) + k : sgn(b) - sgn(a) - k;
            uint32_t res = uint32_t(u) & mask;
            bool cf = add ? u > int64_t(mask) : u < 0;
            bool vf = s > (int64_t(1) << (w - 1)) - 1 || s < -(int64_t(1) << (w - 1));
            uint16_t want = uint16_t((cf ? 0x11 : 0) | ((res >> (w - 1)) ? 8 : 0) | (res == 0 ? 4 : 0) | (vf ? 2 : 0));
            ASSERT_EQ(c.alu_out & mask, res) << w << (add ? " add " : " sub ") << a << "," << b << " c" << cin;
            ASSERT_EQ(c.alu_ccr, want) << w << (add ? " add " : " sub ") << a << "," << b << " c" << cin;
          }
        }
  }
}

}  // namespace
