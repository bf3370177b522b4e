// i960 floating-point instructions. All arithmetic is IEEE double with
// round-to-nearest; the transcendental functions come from i960_math so that
// every build computes the same bits.
#include <bit>
#include <cfloat>
#include <cmath>

#include "base/tarv.h"
#include "cpu/i960/i960.h"
#include "cpu/i960/i960_math.h"

namespace {

thread_local std::string t_message;

// The setters below replace any NaN with one of these two patterns, so the sign and payload that a
// host's arithmetic happens to give a NaN do not show up in what they store.
constexpr uint64_t kDoubleNan = 0xFFF8000000000000ull;
constexpr uint32_t kSingleNan = 0xFFC00000u;

// The single-precision bits of x, rounded to nearest; no host conversion of
// an out-of-range value.
uint32_t single_bits(double x) {
  if (x != x) return kSingleNan;
  const double a = std::fabs(x);
  float f;
  // The limit is the midpoint between FLT_MAX and 2^128. A tie there goes to infinity, because
  // FLT_MAX has an odd significand; anything between FLT_MAX and the midpoint rounds back down to
  // FLT_MAX in the next branch.
  if (a >= 0x1.ffffffp127)
    f = std::signbit(x) ? -INFINITY : INFINITY;
  else if (a > double(FLT_MAX))
    f = std::signbit(x) ? -FLT_MAX : FLT_MAX;
  else
    f = float(x);
  return std::bit_cast<uint32_t>(f);
}

// A floating literal operand: fp0-fp3, +1.0 (22) or +0.0.
inline double fp_literal(const double* fpr, uint32_t n) {
  if (n < 4) return fpr[n];
  return n == 22 ? 1.0 : 0.0;
}

// Conversions to integers: rounded values out of range (or NaN) give the
// most negative integer.
inline uint32_t to_i32(double r) {
  // The range test is negated so that a NaN, which fails both comparisons, takes this return too;
  // casting such a value would be undefined. The upper bound is exclusive because 2147483648.0 is
  // one more than the largest int32_t.
  if (!(r >= -2147483648.0 && r < 2147483648.0)) return 0x80000000u;
  return uint32_t(int32_t(r));
}
inline uint64_t to_i64(double r) {
  if (!(r >= -9223372036854775808.0 && r < 9223372036854775808.0)) return 0x8000000000000000ull;
  return uint64_t(int64_t(r));
}

}  // namespace

// Bit 11 chooses between an fp register or literal and a general register, whose 32 bits are read
// as a float. Widening a float to double is exact, so nothing is lost before the arithmetic.
double i960_cpu_device::get_1_rif(uint32_t op) const {
  if (op & 0x800) return fp_literal(fpr, op & 31);
  return double(std::bit_cast<float>(regs[op & 31]));
}

double i960_cpu_device::get_2_rif(uint32_t op) const {
  if (op & 0x1000) return fp_literal(fpr, (op >> 14) & 31);
  return double(std::bit_cast<float>(regs[(op >> 14) & 31]));
}

double i960_cpu_device::get_1_rifl(uint32_t op) const {
  if (op & 0x800) return fp_literal(fpr, op & 31);
  // Clearing the low bit forces an even register number: a field of 5 reads r4 and r5, with the
  // low word in r4. set_rifl pairs its registers by the same rule.
  const uint32_t n = op & 30;
  return std::bit_cast<double>(uint64_t(regs[n]) | (uint64_t(regs[n + 1]) << 32));
}

double i960_cpu_device::get_2_rifl(uint32_t op) const {
  if (op & 0x1000) return fp_literal(fpr, (op >> 14) & 31);
  const uint32_t n = (op >> 14) & 30;
  return std::bit_cast<double>(uint64_t(regs[n]) | (uint64_t(regs[n + 1]) << 32));
}

// Only a general register gets the value narrowed to single. An fp register keeps the whole
// double, so a chain of single-precision instructions through fp0-fp3 is not rounded to single at
// each step.
void i960_cpu_device::set_rif(uint32_t op, double x) {
  if (!(op & 0x2000)) {
    regs[(op >> 19) & 31] = single_bits(x);
    return;
  }
  // With bit 13 set, only fields 0 to 3 name a destination, so the upper three bits of the field
  // have to be zero.
  if ((op >> 21) & 7) fatal("I960: %x: set_rif on literal?\n", pip);
  fpr[(op >> 19) & 3] = x != x ? std::bit_cast<double>(kDoubleNan) : x;
}

void i960_cpu_device::set_rifl(uint32_t op, double x) {
  if (!(op & 0x2000)) {
    const uint32_t n = (op >> 19) & 30;
    const uint64_t b = x != x ? kDoubleNan : std::bit_cast<uint64_t>(x);
    regs[n] = uint32_t(b);
    regs[n + 1] = uint32_t(b >> 32);
    return;
  }
  if ((op >> 21) & 7) fatal("I960: %x: set_rifl on literal?\n", pip);
  fpr[(op >> 19) & 3] = x != x ? std::bit_cast<double>(kDoubleNan) : x;
}

// A NaN on either side fails all three comparisons and gives condition code 0. step_fp passes the
// first operand as a, so 4 means that the first operand is below the second.
void i960_cpu_device::cmp_d(double a, double b) { set_cc(a < b ? 4 : a == b ? 2 : a > b ? 1 : 0); }

// The top two bits of ac select the rounding mode, so the result depends on processor state as
// well as on x.
double i960_cpu_device::round_to_int(double x) const {
  switch (ac >> 30) {
    case 1: return std::floor(x);
    case 2: return std::ceil(x);
    case 3: return std::trunc(x);
    // The addend is the largest double below 0.5. With 0.5 itself, x = 0.49999999999999994 would
    // add up to 1.0 and round to 1; here it truncates to 0. Halves move away from zero: 2.5 gives
    // 3 and -2.5 gives -3.
    default: return std::trunc(x + std::copysign(0.49999999999999994, x));
  }
}

i960_cpu_device::extended i960_cpu_device::to_extended(double x) {
  const uint64_t b = std::bit_cast<uint64_t>(x);
  const uint16_t sign = uint16_t((b >> 63) << 15);
  // The shift pushes out the sign and exponent and puts the 52 fraction bits just under bit 63,
  // where this format stores its leading 1 explicitly. A NaN keeps its payload.
  if (std::isnan(x) || std::isinf(x)) return {(b << 11) | 0x8000000000000000ull, uint16_t(sign | 0x7FFF)};
  if (x == 0.0) return {0, sign};
  int e;
  const double m = std::frexp(std::fabs(x), &e);  // exact
  // Since m is in [0.5, 1), scaling by 2^64 puts its leading bit at bit 63. For 1.0, frexp gives m
  // = 0.5 and e = 1, hence significand 0x8000000000000000 and exponent 16383.
  return {uint64_t(i960_math::scalbn(m, 64)), uint16_t(sign | uint16_t(e + 16382))};
}

double i960_cpu_device::from_extended(const extended& v) {
  const uint32_t b = v.sign_exp & 0x7FFF;
  const bool negative = v.sign_exp & 0x8000;
  double r;
  if (b != 0x7FFF) {
    // The significand is taken as an integer, so 16446 is the bias 16383 plus 63 fraction bits:
    // 1.0 is 2^63 * 2^(16383 - 16446). A stored exponent of 0 has the scale of exponent 1. Values
    // too large for a double become infinity in scalbn.
    r = i960_math::scalbn(double(v.significand), int64_t(b ? b : 1) - 16446);
  } else if (v.significand << 1) {
    // The shift in the test ignores the explicit leading bit, so any other bit set means NaN. The
    // low 11 payload bits are dropped here; forcing the quiet bit keeps the result a NaN even when
    // the payload lay only in those bits.
    return std::bit_cast<double>((v.significand >> 11) | 0x7FF8000000000000ull |
                                 (negative ? 0x8000000000000000ull : 0));
  } else {
    r = INFINITY;
  }
  return negative ? -r : r;
}

void i960_cpu_device::execute_fp(uint32_t w) { step_fp(w); }

// The shared body of execute_fp and execute_fp_fixed. Each supported case charges its cycles to
// icount and then does the work; a combination without a case charges nothing and ends in
// unhandled.
inline void i960_cpu_device::step_fp(uint32_t w) {
  const uint32_t opcode = w >> 24;
  const uint32_t sub = (w >> 7) & 15;
  namespace m = i960_math;
  switch (opcode) {
    case 0x67:
      switch (sub) {
        case 4:
          icount -= 30;
          set_rif(w, double(int32_t(get_1_ri(w))));
          return;
        case 5:
          icount -= 30;
          set_rifl(w, double(int32_t(get_1_ri(w))));
          return;
        case 6:
          icount -= 30;
          set_rifl(w, m::scalbn(get_2_rifl(w), int32_t(get_1_ri(w))));
          return;
        case 7:
          icount -= 30;
          set_rif(w, m::scalbn(get_2_rif(w), int32_t(get_1_ri(w))));
          return;
        default: break;
      }
      break;
    case 0x68:
    case 0x69: {
      const bool lng = opcode == 0x69;
      // A cost of 0 also marks a sub-opcode as not handled here. Sub-opcodes 1 and 3 have a cost
      // only in the first table, so only their single-precision forms run.
      static const int16_t cost_r[16] = {267, 400, 438, 67, 0, 10, 0, 0, 104, 334, 37, 69, 406, 406, 293, 0};
      static const int16_t cost_rl[16] = {350, 0, 438, 0, 0, 12, 0, 0, 104, 334, 37, 70, 441, 441, 323, 0};
      const int cost = lng ? cost_rl[sub] : cost_r[sub];
      if (!cost) break;
      icount -= cost;
      const double r1 = lng ? get_1_rifl(w) : get_1_rif(w);
      const double r2 = lng ? get_2_rifl(w) : get_2_rif(w);
      double r;
      switch (sub) {
        case 0: r = m::atan2(r2, r1); break;
        case 1: r = r2 * m::log2(r1 + 1.0); break;
        case 2: r = r2 * m::log2(r1); break;
        case 3: r = m::fmod(r2, r1); break;
        // A comparison changes only the condition code, so it returns before the common store
        // below.
        case 5: cmp_d(r1, r2); return;
        case 8: r = std::sqrt(r1); break;
        case 9: r = m::exp2(r1) - 1.0; break;
        case 10: r = m::logb(r1); break;
        case 11: r = round_to_int(r1); break;
        case 12: r = m::sin(r1); break;
        case 13: r = m::cos(r1); break;
        // The cost test has let through only sub-opcode 14 among those without a case of their
        // own.
        default: r = m::tan(r1); break;
      }
      if (lng)
        set_rifl(w, r);
      else
        set_rif(w, r);
      return;
    }
    case 0x6C:
      switch (sub) {
        case 0:
          icount -= 33;
          // Rounding comes before the range check, so a value just under the limit can still fail
          // it: 2147483647.6 from an fp register rounds up to 2147483648 and yields 0x80000000,
          // while the truncating form in case 2 yields 2147483647.
          set_ri(w, to_i32(round_to_int(get_1_rif(w))));
          return;
        case 1:
          icount -= 35;
          set_ri64(w, to_i64(round_to_int(get_1_rif(w))));
          return;
        case 2:
          icount -= 43;
          set_ri(w, to_i32(std::trunc(get_1_rif(w))));
          return;
        case 3:
          icount -= 44;
          set_ri64(w, to_i64(std::trunc(get_1_rif(w))));
          return;
        case 9:
          icount -= 5;
          // The move goes through the operand helpers, so it also converts between register kinds,
          // and a NaN comes out as the fixed pattern.
          set_rif(w, get_1_rif(w));
          return;
        default: break;
      }
      break;
    case 0x6D:
      if (sub == 9) {
        icount -= 6;
        set_rifl(w, get_1_rifl(w));
        return;
      }
      break;
    case 0x6E:
      if (sub == 1 || sub == 9) {
        icount -= 8;
        extended v;
        if (w & 0x800) {
          v = to_extended(fp_literal(fpr, w & 31));
        } else {
          // The extended operand takes three registers, starting at a multiple of four: the
          // significand, low word first, then the sign and exponent in the low half of the third.
          const uint32_t s = w & 28;
          v.significand = uint64_t(regs[s]) | (uint64_t(regs[s + 1]) << 32);
          v.sign_exp = uint16_t(regs[s + 2]);
        }
        if (w & 0x2000) {
          if ((w >> 21) & 7) fatal("i960: %x: movre to literal?\n", pip);
          fpr[(w >> 19) & 3] = from_extended(v);
        } else {
          // v was read in full beforehand, so source and destination may overlap. Between general
          // registers the 80 bits never pass through a double; the upper half of the third
          // register becomes zero.
          const uint32_t d = (w >> 19) & 28;
          regs[d] = uint32_t(v.significand);
          regs[d + 1] = uint32_t(v.significand >> 32);
          regs[d + 2] = v.sign_exp;
        }
        return;
      }
      if (sub == 2) {
        icount -= 8;
        const double r1 = get_1_rifl(w), r2 = get_2_rifl(w);
        const double mag = std::fabs(r1);
        set_rifl(w, (r2 >= 0.0) ? mag : -mag);
        return;
      }
      break;
    case 0x78:
    case 0x79: {
      const bool lng = opcode == 0x79;
      double r;
      switch (sub) {
        case 11:
          icount -= lng ? 77 : 35;
          // The second operand is the dividend here and the minuend in case 13: with a first
          // operand of 2 and a second of 10, the results are 5 and 8.
          r = lng ? get_2_rifl(w) / get_1_rifl(w) : get_2_rif(w) / get_1_rif(w);
          break;
        case 12:
          icount -= lng ? 36 : 18;
          r = lng ? get_1_rifl(w) * get_2_rifl(w) : get_1_rif(w) * get_2_rif(w);
          break;
        case 13:
          icount -= lng ? 13 : 10;
          r = lng ? get_2_rifl(w) - get_1_rifl(w) : get_2_rif(w) - get_1_rif(w);
          break;
        case 15:
          icount -= lng ? 13 : 10;
          r = lng ? get_1_rifl(w) + get_2_rifl(w) : get_1_rif(w) + get_2_rif(w);
          break;
        default: unhandled(w);
      }
      if (lng)
        set_rifl(w, r);
      else
        set_rif(w, r);
      return;
    }
    default: break;
  }
  unhandled(w);
}

// The floating-point rows with their opcode and sub-opcode fixed.
template <uint32_t OP, uint32_t SUB>
void i960_cpu_device::execute_fp_fixed(uint32_t w) {
  // The mask clears the opcode byte and bits 7-10, and the template constants take their place.
  // With step_fp inlined, both switches then work on constants and can fold down to a single case.
  step_fp((w & 0x00FFF87Fu) | (OP << 24) | (SUB << 7));
}

// The template body is defined in this source file, so other files can link only to the
// combinations instantiated here. A new fixed row needs an entry below.
#define ZK_FP_FIXED(op, sub) template void i960_cpu_device::execute_fp_fixed<op, sub>(uint32_t);
// clang-format off
ZK_FP_FIXED(0x67, 4) ZK_FP_FIXED(0x67, 5) ZK_FP_FIXED(0x67, 6) ZK_FP_FIXED(0x67, 7)
#define ZK_FP_ROW(op) I960_EACH_SUB(ZK_FP_FIXED, op)
ZK_FP_ROW(0x68)
ZK_FP_ROW(0x69)
ZK_FP_ROW(0x6C)
ZK_FP_ROW(0x6D)
ZK_FP_ROW(0x78)
ZK_FP_ROW(0x79)
// clang-format on
#undef ZK_FP_ROW
#undef ZK_FP_FIXED
