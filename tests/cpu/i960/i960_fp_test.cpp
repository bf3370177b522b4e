// Floating-point instructions and the deterministic math behind them.
#include <cmath>
#include <cstring>
#include <limits>

#include "cpu/i960/i960_math.h"
#include "i960_fixture.h"

using namespace i960_regs;
using A = i960_asm;

namespace {

// Tests floating-point instructions through the cpu and then the math functions directly. Operands
// go into the registers as raw bit patterns, one or more steps run, and results are read back from
// the registers or fpr, often as bits so that signed zeros and NaNs can be told apart. The math
// functions are compared with the host library within a small error, and then against fixed bit
// patterns that allow no error at all.
uint32_t fbits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}
// Comparing bits tells -0.0 from 0.0, which == does not, and lets NaNs be compared.
uint64_t dbits(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}
// The inverse of dbits, also used to build a NaN with a chosen payload.
double dval(uint64_t b) {
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}

class I960Fp : public i960_fixture {
 protected:
  // Runs one REG instruction `m` with src1 = g0, src2 = g1 (singles) and
  // destination `dst`.
  void run_single(const std::string& m, float s1, float s2, A::operand dst = A::operand(g2)) {
    // Each call assembles at CODE again and overwrites g0 and g1, even for one-source
    // instructions. ac and fpr are not set here, so a test can set the rounding mode first.
    A a(CODE);
    a.reg(m, g0, g1, dst);
    load(a);
    cpu.regs[g0] = fbits(s1);
    cpu.regs[g1] = fbits(s2);
    step();
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_FALSE(cpu.stopped);
  }
  // A long real takes two registers, low word first: 1.0 puts 0 in reg and 0x3FF00000 in reg + 1.
  void set_long(uint32_t reg, double v) {
    cpu.regs[reg] = uint32_t(dbits(v));
    cpu.regs[reg + 1] = uint32_t(dbits(v) >> 32);
  }
  double get_long(uint32_t reg) const { return dval(uint64_t(cpu.regs[reg]) | (uint64_t(cpu.regs[reg + 1]) << 32)); }
};

// Mode 0 rounds to nearest with halves away from zero, 1 rounds down, 2 rounds up and 3 truncates.
// cvtzri ignores the mode, so in mode 0 the value 2.5 gives 3 from cvtri but 2 from cvtzri.
TEST_F(I960Fp, RoundingModesOfConversions) {
  struct {
    uint32_t mode;
    float x;
    int32_t cvtri, cvtzri;
  } cases[] = {
      {0, 2.5f, 3, 2}, {0, -2.5f, -3, -2}, {0, 2.49f, 2, 2},   {0, 0.5f, 1, 0},    {1, -2.5f, -3, -2},
      {1, 2.5f, 2, 2}, {2, 2.1f, 3, 2},    {2, -2.9f, -2, -2}, {3, -2.5f, -2, -2}, {3, 2.9f, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.x));
    // The rounding mode is the top two bits of ac; this also clears all the others.
    cpu.ac = c.mode << 30;
    run_single("cvtri", c.x, 0);
    EXPECT_EQ(int32_t(cpu.regs[g2]), c.cvtri);
    run_single("cvtzri", c.x, 0);
    EXPECT_EQ(int32_t(cpu.regs[g2]), c.cvtzri);
    run_single("roundr", c.x, 0);
    // roundr follows the same mode as cvtri but stores a single, so the expected integer is
    // converted back to float.
    EXPECT_EQ(cpu.regs[g2], fbits(float(c.cvtri)));
  }
}

TEST_F(I960Fp, ConversionsSaturate) {
  run_single("cvtri", 3.0e9f, 0);
  // A value out of range and a NaN both give 0x80000000. The next input, -2147483648, has that
  // same pattern as its correct result.
  EXPECT_EQ(cpu.regs[g2], 0x80000000u);
  run_single("cvtri", std::numeric_limits<float>::quiet_NaN(), 0);
  EXPECT_EQ(cpu.regs[g2], 0x80000000u);
  run_single("cvtri", -2147483648.0f, 0);
  EXPECT_EQ(cpu.regs[g2], 0x80000000u);
  // 3.0e9 is too large for 32 signed bits but fits in 64, so the long form returns it whole with a
  // zero high word in g5.
  run_single("cvtzril", 3.0e9f, 0, g4);
  EXPECT_EQ(cpu.regs[g4], 3000000000u);
  EXPECT_EQ(cpu.regs[g5], 0u);
  run_single("cvtril", -1.0e30f, 0, g4);
  EXPECT_EQ(cpu.regs[g4], 0u);
  EXPECT_EQ(cpu.regs[g5], 0x80000000u);
  run_single("cvtril", std::numeric_limits<float>::infinity(), 0, g4);
  EXPECT_EQ(cpu.regs[g5], 0x80000000u);
}

// The condition code is 4 for src1 less than src2, 2 for equal, 1 for greater and 0 for unordered.
TEST_F(I960Fp, ComparesIncludingUnordered) {
  cpu.fpr[0] = 2.0;
  A a(CODE);
  a.reg("cmpr", A::lit(22), A::fpr(0), 0);  // 1.0 against fp0 = 2.0
  load(a);
  cpu.ac = 7;
  step();
  EXPECT_EQ(cc(), 4u);
  // Starting with all three bits set shows that an unordered compare clears them rather than
  // leaving them alone.
  cpu.ac = 7;
  run_single("cmpr", std::numeric_limits<float>::quiet_NaN(), 1.0f);
  EXPECT_EQ(cc(), 0u);
  run_single("cmpr", 3.0f, 3.0f);
  EXPECT_EQ(cc(), 2u);
  A b(CODE);
  b.reg("cmprl", g0, g2, 0);
  load(b);
  set_long(g0, 5.0);
  set_long(g2, -1.0);
  step();
  EXPECT_EQ(cc(), 1u);
}

TEST_F(I960Fp, ArithmeticSingleAndDouble) {
  // addr of a register single 1.5 and the literal +1.0.
  A a(CODE);
  a.reg("addr", g0, A::lit(A::LIT_ONE), g2);
  load(a);
  cpu.regs[g0] = fbits(1.5f);
  step();
  EXPECT_EQ(cpu.regs[g2], fbits(2.5f));
  // divr 1.0 by +0.0: the single infinity; into fp2 the double one.
  run_single("divr", 0.0f, 1.0f);
  EXPECT_EQ(cpu.regs[g2], 0x7F800000u);
  // An fp register holds a double, so the same division has to give the 64-bit infinity there.
  run_single("divr", 0.0f, 1.0f, A::fpr(2));
  EXPECT_EQ(dbits(cpu.fpr[2]), 0x7FF0000000000000ull);
  // NaN results are stored as the replacement NaNs.
  run_single("subr", std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(cpu.regs[g2], 0xFFC00000u);
  run_single("mulr", 0.0f, std::numeric_limits<float>::infinity(), A::fpr(1));
  EXPECT_EQ(dbits(cpu.fpr[1]), 0xFFF8000000000000ull);
  // Computed in double, rounded once to single.
  run_single("mulr", 1.0f / 3.0f, 3.0f);
  // The expected value takes the same path: the product in double, then one conversion to float.
  EXPECT_EQ(cpu.regs[g2], fbits(float(double(1.0f / 3.0f) * 3.0)));
  // Overflow of the single: infinity; a value just above FLT_MAX rounds down.
  run_single("mulr", 3.0e38f, 10.0f);
  EXPECT_EQ(cpu.regs[g2], 0x7F800000u);
  // Denormal operands and results.
  const float tiny = std::numeric_limits<float>::denorm_min();
  run_single("addr", tiny, tiny);
  // Twice the smallest denormal is bit pattern 2; a unit that flushed denormals would give 0.
  EXPECT_EQ(cpu.regs[g2], 2u);
  run_single("divr", 2.0f, std::numeric_limits<float>::min());
  // The smallest normal single, 2^-126, halved is 2^-127, a denormal with only bit 22 set.
  EXPECT_EQ(cpu.regs[g2], 0x00400000u);
  // Long reals: subrl is r2 - r1.
  A b(CODE);
  b.reg("subrl", g0, g2, g4);
  b.reg("divrl", g0, g2, A::fpr(3));
  load(b);
  set_long(g0, 0.1);
  set_long(g2, 1.0);
  step();
  EXPECT_EQ(get_long(g4), 1.0 - 0.1);
  step();
  EXPECT_EQ(cpu.fpr[3], 1.0 / 0.1);
}

TEST_F(I960Fp, LiteralsAndScaling) {
  cpu.fpr[3] = -4.0;
  A a(CODE);
  a.reg("movr", A::lit(16), g0);
  a.reg("movr", A::lit(22), g1);
  // Literals 16 and 22 stand for +0.0 and +1.0; 5 is neither, and reads as zero.
  a.reg("movr", A::lit(5), g2);
  a.reg("movrl", A::fpr(3), g4);
  // The scale operand is an integer, so literal 3 means 3 here and not a floating-point literal.
  // The value comes from g1, written two instructions earlier; likewise scalerl needs the g4 pair
  // from movrl.
  a.reg("scaler", A::lit(3), g1, g6);  // 1.0 * 2^3
  // The exact result is -2^-1078, below half of the smallest denormal 2^-1074, so only the sign
  // survives.
  a.reg("scalerl", g7, g4, g8);        // -4.0 * 2^-1080: underflows to -0
  a.reg("cvtir", g10, A::fpr(0));      // integer to fp0
  a.reg("cvtilr", g10, g12);
  load(a);
  cpu.regs[g7] = uint32_t(-1080);
  cpu.regs[g10] = uint32_t(-7);
  // One step for each of the eight instructions above; a new one needs a higher count.
  for (int i = 0; i < 8; i++) step();
  EXPECT_EQ(cpu.regs[g0], 0u);
  EXPECT_EQ(cpu.regs[g1], fbits(1.0f));
  EXPECT_EQ(cpu.regs[g2], 0u);
  EXPECT_EQ(get_long(g4), -4.0);
  EXPECT_EQ(cpu.regs[g6], fbits(8.0f));
  // -0.0 == 0.0 holds, so only the bits prove that the sign was kept.
  EXPECT_EQ(dbits(get_long(g8)), 0x8000000000000000ull);
  EXPECT_EQ(cpu.fpr[0], -7.0);
  EXPECT_EQ(get_long(g12), -7.0);
}

TEST_F(I960Fp, TranscendentalInstructions) {
  // expr computes 2^x - 1, so 1.0 gives 2 - 1 = 1.
  run_single("expr", 1.0f, 0);
  EXPECT_EQ(cpu.regs[g2], fbits(1.0f));
  // logepr computes r2 * log2(r1 + 1), here 3 * log2(1) = 0.
  run_single("logepr", 0.0f, 3.0f);
  EXPECT_EQ(cpu.regs[g2], fbits(0.0f));
  run_single("logr", 8.0f, 2.0f);  // 2 * log2(8)
  EXPECT_EQ(cpu.regs[g2], fbits(6.0f));
  run_single("sqrtr", 2.0f, 0);
  EXPECT_EQ(cpu.regs[g2], fbits(float(std::sqrt(2.0))));
  run_single("remr", 3.0f, 10.0f);  // fmod(10, 3)
  EXPECT_EQ(cpu.regs[g2], fbits(1.0f));
  // 0.375 is 1.5 * 2^-2, so its binary exponent is -2.
  run_single("logbnr", 0.375f, 0);
  EXPECT_EQ(cpu.regs[g2], fbits(-2.0f));
  run_single("logbnr", 0.0f, 0);
  EXPECT_EQ(cpu.regs[g2], fbits(-std::numeric_limits<float>::infinity()));
  run_single("atanr", 1.0f, 1.0f);  // atan2(r2, r1)
  EXPECT_EQ(cpu.regs[g2], fbits(float(M_PI / 4)));
  run_single("sinr", 0.5f, 0);
  // The host result is narrowed to single, which normally absorbs a last-place difference between
  // the two double results.
  EXPECT_EQ(cpu.regs[g2], fbits(float(std::sin(double(0.5f)))));
  run_single("cosr", 0.5f, 0);
  EXPECT_EQ(cpu.regs[g2], fbits(float(std::cos(double(0.5f)))));
  run_single("tanr", 0.5f, 0);
  EXPECT_EQ(cpu.regs[g2], fbits(float(std::tan(double(0.5f)))));
  run_single("sqrtr", -1.0f, 0);
  EXPECT_EQ(cpu.regs[g2], 0xFFC00000u);
}

TEST_F(I960Fp, ExtendedMovesAndCopySign) {
  // movre of +1.0 into a triple.
  A a(CODE);
  a.reg("movre", A::lit(22), g5);  // aligned down to g4
  load(a);
  step();
  // The triple holds the low significand, the high significand, then sign and exponent. The
  // integer bit is explicit, so 1.0 has 0x80000000 in the high word, and its exponent is the bias
  // 0x3FFF.
  EXPECT_EQ(cpu.regs[g4], 0u);
  EXPECT_EQ(cpu.regs[g5], 0x80000000u);
  EXPECT_EQ(cpu.regs[g6], 0x3FFFu);
  // Round trips through the triple for ordinary, denormal, zero and special values.
  const double values[] = {1.0, -2.5, 1e300, -1e-310, 5e-324, 0.0, -0.0, INFINITY, -INFINITY, 123456.789};
  for (double v : values) {
    SCOPED_TRACE(v);
    cpu.fpr[1] = v;
    A b(CODE);
    b.reg("movre", A::fpr(1), g8);
    b.reg("movre", g8, A::fpr(2));
    load(b);
    step();
    step();
    // Bits are compared because the list holds both zeros, which == would treat as the same.
    EXPECT_EQ(dbits(cpu.fpr[2]), dbits(v));
  }
  // An 80-bit value with more precision than a double is rounded; large
  // exponents overflow; a NaN keeps its top payload.
  auto from = [](uint64_t sig, uint16_t se) { return i960_cpu_device::from_extended({sig, se}); };
  // The lowest significand bit is far below a double's precision, so it rounds away and leaves
  // 1.5.
  EXPECT_EQ(from(0xC000000000000001ull, 0x3FFF), 1.5);
  EXPECT_EQ(from(0x8000000000000000ull, 0x7FFE), INFINITY);
  EXPECT_EQ(from(0x8000000000000000ull, 0x0000), 0.0);
  EXPECT_EQ(from(0x8000000000000000ull, 0xFFFF), -INFINITY);
  // A double keeps 11 fewer significand bits, so bit 11 of the significand (0x800) lands in bit 0
  // of the double.
  EXPECT_EQ(dbits(from(0xC000000000000800ull, 0x7FFF)), 0x7FF8000000000001ull);
  EXPECT_EQ(dbits(from(0xC000000000000800ull, 0xFFFF)), 0xFFF8000000000001ull);
  const auto nan = i960_cpu_device::to_extended(dval(0x7FF8000000000001ull));
  EXPECT_EQ(nan.sign_exp, 0x7FFF);
  EXPECT_EQ(nan.significand, 0xC000000000000800ull);
  // cpysre: |r1| with the sign set when r2 is not >= 0 (NaN included).
  A c(CODE);
  c.reg("cpysre", g0, g2, g4);
  load(c);
  // -0.0 counts as >= 0 despite its sign bit, so -3.0 becomes 3.0; NaN fails the comparison and
  // gives -3.0.
  struct {
    double r1, r2, out;
  } signs[] = {{3.0, -1.0, -3.0}, {-3.0, 1.0, 3.0}, {-3.0, -0.0, 3.0}, {3.0, NAN, -3.0}};
  for (const auto& s : signs) {
    // The previous step moved ip past the instruction; loading again points it back at CODE.
    load(c);
    set_long(g0, s.r1);
    set_long(g2, s.r2);
    step();
    EXPECT_EQ(get_long(g4), s.out);
  }
}

// Units in the last place between two doubles.
int64_t ulps(double a, double b) {
  // Also covers 0.0 against -0.0 and equal infinities. A NaN on one side only falls through to the
  // subtraction and gives a large distance.
  if (a == b) return 0;
  if (std::isnan(a) && std::isnan(b)) return 0;
  int64_t ia, ib;
  std::memcpy(&ia, &a, 8);
  std::memcpy(&ib, &b, 8);
  // Negative doubles order backwards as integers. This maps -0.0 to 0 and the smallest negative
  // denormal to -1, so neighbours differ by 1 across zero as well.
  if (ia < 0) ia = INT64_MIN - ia;
  if (ib < 0) ib = INT64_MIN - ib;
  return ia > ib ? ia - ib : ib - ia;
}

// The own math functions stay within 2 ulp of the host's libm over a sweep,
// and agree exactly on the special values.
TEST(I960Math, CloseToTheLibrary) {
  // A fixed seed makes the sweep visit the same arguments on every run.
  uint64_t seed = 12345;
  auto next = [&]() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed;
  };
  int64_t worst[6] = {};
  for (int i = 0; i < 20000; i++) {
    const double u = double(next() >> 11) * 0x1p-53;  // [0, 1)
    // The scale runs from -20 to 19, so arguments stay below 2^19 in size but often come close to
    // zero.
    const int scale = int(next() % 40) - 20;
    const double x = (u * 2 - 1) * std::ldexp(1.0, scale);
    const double y = (double(next() >> 11) * 0x1p-53 * 2 - 1) * std::ldexp(1.0, int(next() % 40) - 20);
    // The slots of worst follow the order of names below; keep the two in step.
    worst[0] = std::max(worst[0], ulps(i960_math::sin(x), std::sin(x)));
    worst[1] = std::max(worst[1], ulps(i960_math::cos(x), std::cos(x)));
    worst[2] = std::max(worst[2], ulps(i960_math::tan(x), std::tan(x)));
    worst[3] = std::max(worst[3], ulps(i960_math::atan2(y, x), std::atan2(y, x)));
    worst[4] = std::max(worst[4], ulps(i960_math::log2(std::fabs(x)), std::log2(std::fabs(x))));
    // Widens the range to about +-128000, far past where exp2 overflows or reaches zero; there
    // both sides agree and count as 0 ulp.
    const double e = x / (1 << 12) * 1000;
    worst[5] = std::max(worst[5], ulps(i960_math::exp2(e), std::exp2(e)));
  }
  const char* names[6] = {"sin", "cos", "tan", "atan2", "log2", "exp2"};
  for (int k = 0; k < 6; k++) EXPECT_LE(worst[k], 2) << names[k];
  // Huge arguments need the long reduction, over every exponent.
  const double huge[] = {1e22, 1e300, -3.7e150, 1.7976931348623157e308, 123456789.0, 6.2831853071795862e10};
  for (double x : huge) {
    EXPECT_LE(ulps(i960_math::sin(x), std::sin(x)), 2) << x;
    EXPECT_LE(ulps(i960_math::cos(x), std::cos(x)), 2) << x;
  }
  int64_t worst_huge = 0;
  for (int i = 0; i < 4000; i++) {
    const double m = 1.0 + double(next() >> 12) * 0x1p-52;
    // Exponents run from 20 to 1022, and m is below 2, so x stays finite.
    const double x = std::ldexp(m, 20 + int(next() % 1003)) * ((next() & 1) ? -1 : 1);
    worst_huge = std::max(worst_huge, ulps(i960_math::sin(x), std::sin(x)));
    worst_huge = std::max(worst_huge, ulps(i960_math::cos(x), std::cos(x)));
  }
  EXPECT_LE(worst_huge, 2);
  // Exact functions and special values.
  EXPECT_EQ(i960_math::log2(8.0), 3.0);
  EXPECT_EQ(i960_math::log2(1.0), 0.0);
  EXPECT_EQ(i960_math::log2(0.0), -INFINITY);
  EXPECT_TRUE(std::isnan(i960_math::log2(-1.0)));
  EXPECT_EQ(i960_math::log2(5e-324), -1074.0);
  EXPECT_EQ(i960_math::exp2(10.0), 1024.0);
  EXPECT_EQ(i960_math::exp2(-1074.0), 5e-324);
  EXPECT_EQ(i960_math::exp2(1024.0), INFINITY);
  EXPECT_EQ(i960_math::exp2(-2000.0), 0.0);
  EXPECT_EQ(i960_math::logb(5e-324), -1074.0);
  EXPECT_EQ(i960_math::logb(-INFINITY), INFINITY);
  EXPECT_EQ(i960_math::scalbn(1.0, -1074), 5e-324);
  // 1.5 units of the smallest denormal lie halfway between 1 and 2, and the even choice is 2,
  // which prints as 1e-323.
  EXPECT_EQ(i960_math::scalbn(1.5, -1074), 1e-323);  // rounds to even once
  EXPECT_EQ(i960_math::scalbn(3.0, 2000), INFINITY);
  EXPECT_EQ(dbits(i960_math::scalbn(-3.0, -5000)), 0x8000000000000000ull);
  // The sign of a zero y picks the side of the cut along the negative x axis: pi for 0.0, -pi for
  // -0.0.
  EXPECT_EQ(i960_math::atan2(0.0, -1.0), M_PI);
  EXPECT_EQ(i960_math::atan2(-0.0, -1.0), -M_PI);
  EXPECT_EQ(i960_math::atan2(INFINITY, -INFINITY), 3 * M_PI_4);
  EXPECT_EQ(i960_math::atan2(1.0, 0.0), M_PI_2);
  EXPECT_TRUE(std::isnan(i960_math::sin(INFINITY)));
  EXPECT_EQ(i960_math::sin(-0.0), -0.0);
  // The line above would accept +0.0 too, so the sign is checked through the bits.
  EXPECT_EQ(dbits(i960_math::sin(-0.0)), dbits(-0.0));
}

// The exact bits the math functions give: peers of an online match must
// agree on them, so a change here (a kernel, a constant, fused multiply-add
// creeping into the build) breaks play against older builds.
TEST(I960Math, PinnedBits) {
  // The function pointer takes one argument, so the atan2 cases are checked separately after the
  // loop.
  struct {
    double (*f)(double);
    double x;
    uint64_t bits;
  } cases[] = {
      {i960_math::sin, 0x1.2d9a5aca2ac4bp+1, 0x3fe6a029eda4bbd8},
      {i960_math::cos, 0x1.2d9a5aca2ac4bp+1, 0xbfe6a112dd0240e9},
      {i960_math::tan, 0x1.2d9a5aca2ac4bp+1, 0xbfeffeb69b231491},
      {i960_math::sin, 1e22, 0xbfeb453ab76bf397},
      {i960_math::cos, 1e22, 0x3fe0be2cef01c8f4},
      {i960_math::tan, 1e22, 0xbffa0f79c1b6b257},
      {i960_math::sin, 123.456, 0xbfe9b9dadc41aeb6},
      {i960_math::tan, -2.5e-3, 0xbf647ae4138279e1},
      {i960_math::log2, 0.1, 0xc00a934f0979a371},
      {i960_math::log2, 1e300, 0x408f24a09f1a8b89},
      {i960_math::exp2, 0.1, 0x3ff125fbee250664},
      {i960_math::exp2, -1070.3, 0x000000000000000d},
  };
  // The last row is a denormal: 2^-1070.3 is about 2^3.7 = 13 units of 2^-1074, hence bits 0xd.
  for (const auto& c : cases) EXPECT_EQ(dbits(c.f(c.x)), c.bits) << c.x;
  EXPECT_EQ(dbits(i960_math::atan2(0.3, -0.7)), 0x4005e4c36ca0118aull);
  EXPECT_EQ(dbits(i960_math::atan2(-5.0, 2.0)), 0xbff30b6d796a4da8ull);
}

}  // namespace
