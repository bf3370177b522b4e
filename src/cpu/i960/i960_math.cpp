// Deterministic double-precision math for the i960's floating point. The
// polynomial kernels are the classic minimax ones (Sun's freely
// distributable fdlibm design); only IEEE add, subtract, multiply, divide and
// exact bit operations are used, and the build forbids contraction into
// fused multiply-add, so results do not depend on the host's libm.
#include "cpu/i960/i960_math.h"

#include <bit>
#include <cmath>

namespace i960_math {
namespace {

// The high word holds the sign, the exponent and the top 20 fraction bits. With the sign masked
// off, magnitudes order like unsigned integers, which is what the hexadecimal range tests below
// rely on; 0x3FF00000, for instance, stands for 1.0.
inline uint32_t high_word(double x) { return uint32_t(std::bit_cast<uint64_t>(x) >> 32); }
inline double with_high(uint32_t hi, uint32_t lo) { return std::bit_cast<double>((uint64_t(hi) << 32) | lo); }

constexpr double kInf = __builtin_inf();
constexpr double kNan = __builtin_nan("");

// Two words of 2/pi per 32 bits, most significant first: 2/pi = sum w[i] 2^-32(i+1).
const uint32_t two_over_pi[40] = {0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0, 0xDB629599, 0x3C439041, 0xFE5163AB,
                                  0xDEBBC561, 0xB7246E3A, 0x424DD2E0, 0x06492EEA, 0x09D1921C, 0xFE1DEB1C, 0xB129A73E,
                                  0xE88235F5, 0x2EBB4484, 0xE99C7026, 0xB45F7E41, 0x3991D639, 0x835339F4, 0x9C845F8B,
                                  0xBDF9283B, 0x1FF897FF, 0xDE05980F, 0xEF2F118B, 0x5A0A6D1F, 0x6D367ECF, 0x27CB09B7,
                                  0x4F463F66, 0x9E5FEA2D, 0x7527BAC7, 0xEBE5F17B, 0x3D0739F7, 0x8A5292EA, 0x6BFB5FB1,
                                  0x1F8D5D08, 0x56033046, 0xFC7B6BAB, 0xF0CFBC20, 0x9AF4361D};

const double invpio2 = 6.36619772367581382433e-01;
// pi/2 is cut into pieces for rem_pio2. pio2_1, pio2_2 and pio2_3 each carry 33 bits, so their
// products with a multiplier of up to 20 bits are exact; each constant ending in t is the rest of
// pi/2 after the pieces so far.
const double pio2_1 = 1.57079632673412561417e+00;
const double pio2_1t = 6.07710050650619224932e-11;
const double pio2_2 = 6.07710050630396597660e-11;
const double pio2_2t = 2.02226624879595063154e-21;
const double pio2_3 = 2.02226624871116645580e-21;
const double pio2_3t = 8.47842766036889956997e-32;
const double pio2_hi = 1.57079632679489655800e+00;
const double pio2_lo = 6.12323399573676603587e-17;

// Exact product a*b = p + e without fused multiply-add (Veltkamp/Dekker).
inline void two_prod(double a, double b, double& p, double& e) {
  const double split = 134217729.0;  // 2^27 + 1
  p = a * b;
  // Multiplying by 2^27 + 1 and subtracting back cuts each factor into halves short enough for the
  // partial products to be exact. The order of operations is essential: simplified algebraically,
  // ta - (ta - a) is just a, and the error term would be lost. The factors must be small enough
  // for split * a not to overflow; callers pass values of at most 1/2 and constants near 1.
  double ta = split * a, tb = split * b;
  double ah = ta - (ta - a), al = a - ah;
  double bh = tb - (tb - b), bl = b - bh;
  e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
}

// Reduction of a huge |x| (at least 2^20 pi/2) with 2/pi to 224 bits past the
// bits that only add multiples of 4.
int rem_pio2_large(double x, double& y0, double& y1) {
  // x must be finite, since its bits are taken apart as an ordinary number; sin, cos and tan deal
  // with infinity and NaN before they get here. Everything up to the final multiplication by pi/2
  // is integer work.
  const uint64_t b = std::bit_cast<uint64_t>(x);
  const bool negative = b >> 63;
  const int exponent = int((b >> 52) & 0x7FF);
  const uint64_t m = (b & 0xFFFFFFFFFFFFFull) | (1ull << 52);
  const int e = exponent - 1075;  // x = m * 2^e, e >= -31 here
  // First word whose terms are not multiples of 4: e - 32(i+1) < 2.
  int i0 = 0;
  while (e - 32 * (i0 + 1) >= 2) i0++;
  // Product of m with the 224-bit window w[i0..i0+6], in 32-bit limbs,
  // least significant first.
  uint32_t window[7];
  // The largest finite x has e = 971, which makes i0 = 30, so the highest index used is 36 and
  // stays inside the 40-word table.
  for (int k = 0; k < 7; k++) window[k] = two_over_pi[i0 + 6 - k];
  uint32_t limb[10] = {};
  for (int a = 0; a < 2; a++) {
    const uint64_t mv = a ? (m >> 32) : (m & 0xFFFFFFFF);
    uint64_t carry = 0;
    for (int k = 0; k < 7; k++) {
      // This cannot overflow: (2^32 - 1)^2 plus two further terms of 2^32 - 1 is exactly 2^64 - 1.
      const uint64_t s = mv * window[k] + limb[a + k] + carry;
      limb[a + k] = uint32_t(s);
      carry = s >> 32;
    }
    limb[a + 7] = uint32_t(carry);
  }
  // x * (2/pi) = product * 2^(e - 32(i0+7)): the binary point is at this bit.
  const int point = 32 * (i0 + 7) - e;
  auto bit_at = [&](int pos) -> uint64_t {
    if (pos < 0 || pos >= 320) return 0;
    return (limb[pos / 32] >> (pos % 32)) & 1;
  };
  // Only the two lowest integer bits matter, because four quadrants make a full turn.
  int n = int(bit_at(point) | (bit_at(point + 1) << 1));
  unsigned __int128 frac = 0;  // 128 bits below the point
  for (int k = 1; k <= 128; k++) frac = (frac << 1) | bit_at(point - k);
  double sign = 1.0;
  if (frac >> 127) {  // fraction >= 1/2: one more quadrant, and f - 1
    n += 1;
    // Unsigned negation gives 1 - f in units of 2^-128. For 1.75 quadrants, n goes from 1 to 2 and
    // the fraction becomes 0.25 with a negative sign, since 1.75 = 2 - 0.25. This keeps the
    // reduced angle within pi/4 of zero.
    frac = -frac;
    sign = -1.0;
  }
  double fh = 0, fl = 0;
  // A zero fraction has to skip this block, as counting the leading zeros of 0 is undefined; fh
  // and fl then stay 0.
  if (frac) {
    const uint64_t top64 = uint64_t(frac >> 64);
    const int lz = top64 ? __builtin_clzll(top64) : 64 + __builtin_clzll(uint64_t(frac));
    frac <<= lz;  // value = frac * 2^(-128 - lz)
    // After normalization the top 53 bits and the 53 below them each fit a double exactly, so fh +
    // fl carries 106 bits of the fraction however small it was.
    const uint64_t top = uint64_t(frac >> 75);
    const uint64_t next = uint64_t(frac >> 22) & ((1ull << 53) - 1);
    fh = sign * scalbn(double(top), 75 - 128 - lz);
    fl = sign * scalbn(double(next), 22 - 128 - lz);
  }
  double p, err;
  two_prod(fh, pio2_hi, p, err);
  // Turns the fraction of a quadrant into radians by multiplying fh + fl by pi/2 in two parts. The
  // product of the two low parts is too small to matter and is left out.
  err += fh * pio2_lo + fl * pio2_hi;
  y0 = p + err;
  // y1 takes what rounding removed from y0, so the pair stays more precise than one double.
  y1 = err - (y0 - p);
  if (negative) {
    y0 = -y0;
    y1 = -y1;
    // The reduction was done on |x|. For a negative x the angle and the quadrant count both change
    // sign, and the mask below maps -1 to 3.
    n = -n;
  }
  return n & 3;
}

// Computes the sine of x + y for a reduced angle, where y is the small tail from rem_pio2. With iy
// = 0 the tail is taken as zero and its correction is skipped.
double kernel_sin(double x, double y, int iy) {
  const double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03, S3 = -1.98412698298579493134e-04,
               S4 = 2.75573137070700676789e-06, S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
  // Below 2^-27 the cubic term is far under half a unit in the last place, so x is already the
  // rounded result, and -0.0 keeps its sign.
  if ((high_word(x) & 0x7FFFFFFF) < 0x3E400000) return x;
  const double z = x * x, v = z * x;
  const double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
  if (iy == 0) return x + v * (S1 + z * r);
  return x - ((z * (0.5 * y - v * r) - y) - v * S1);
}

double kernel_cos(double x, double y) {
  const double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03, C3 = 2.48015872894767294178e-05,
               C4 = -2.75573143513906633035e-07, C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
  const uint32_t ix = high_word(x) & 0x7FFFFFFF;
  if (ix < 0x3E400000) return 1.0;
  const double z = x * x;
  const double r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
  if (ix < 0x3FD33333) return 1.0 - (0.5 * z - (z * r - x * y));
  // For larger angles, 0.5 * z would cost accuracy if subtracted from 1 directly, so a short
  // number qx near |x|/4 is taken out of both terms first. Lowering the high word by 0x00200000
  // divides by 4. For x = 0.5, qx is 0.125, so a = 0.875 and hz = 0, and the polynomial adds the
  // remaining 0.0026.
  const double qx = ix > 0x3FE90000 ? 0.28125 : with_high(ix - 0x00200000, 0);
  const double hz = 0.5 * z - qx;
  const double a = 1.0 - qx;
  return a - (hz - (z * r - x * y));
}

}  // namespace

// Works on the exponent field directly, where k is the biased exponent. A normal result only has
// that field replaced and is exact; rounding can happen only when the result is subnormal.
double scalbn(double x, int64_t n) {
  uint64_t b = std::bit_cast<uint64_t>(x);
  int64_t k = int64_t((b >> 52) & 0x7FF);
  if (k == 0) {
    if ((b & 0x7FFFFFFFFFFFFFFFull) == 0) return x;
    // A subnormal has no leading 1 to work with, so it is scaled up by 2^54 first and k is lowered
    // to match.
    x *= 0x1p54;
    b = std::bit_cast<uint64_t>(x);
    k = int64_t((b >> 52) & 0x7FF) - 54;
  }
  if (k == 0x7FF) return x + x;
  const uint64_t sign = b & 0x8000000000000000ull;
  // The test on n comes first so that k + n is not formed for a huge positive n.
  if (n > 50000 || k + n > 0x7FE) return std::bit_cast<double>(sign | 0x7FF0000000000000ull);
  if (n < -50000) return std::bit_cast<double>(sign);
  k += n;
  if (k > 0) return std::bit_cast<double>((b & 0x800FFFFFFFFFFFFFull) | (uint64_t(k) << 52));
  // At this point the magnitude is under 2^-1076, less than half the smallest subnormal, so it
  // rounds to a signed zero.
  if (k <= -54) return std::bit_cast<double>(sign);
  // The value is built 2^54 too large, where it is still normal, and a single multiplication
  // rounds it into the subnormal range. For x = 1 and n = -1074, k is -51, then 3, and 2^-1020 *
  // 2^-54 gives 2^-1074.
  k += 54;
  return std::bit_cast<double>((b & 0x800FFFFFFFFFFFFFull) | (uint64_t(k) << 52)) * 0x1p-54;
}

double logb(double x) {
  const uint64_t b = std::bit_cast<uint64_t>(x) & 0x7FFFFFFFFFFFFFFFull;
  if (b == 0) return -kInf;
  const int e = int(b >> 52);
  if (e == 0x7FF) return (b & 0xFFFFFFFFFFFFFull) ? x : kInf;
  // The smallest subnormal has b = 1 and 63 leading zeros, which gives -1074.
  if (e == 0) return double(-1011 - __builtin_clzll(b));  // subnormal: -1022 - (lz - 11)
  return double(e - 1023);
}

double fmod(double x, double y) {
  // The remainder is exact, so the library's answer is the same everywhere.
  return std::fmod(x, y);
}

int rem_pio2(double x, double& y0, double& y1) {
  const uint32_t hx = high_word(x);
  const uint32_t ix = hx & 0x7FFFFFFF;
  // The high word of pi/4. Up to here no reduction is needed, and the tail is exactly zero.
  if (ix <= 0x3FE921FB) {
    y0 = x;
    y1 = 0;
    return 0;
  }
  if (ix >= 0x413921FB) return rem_pio2_large(x, y0, y1);
  const double t = std::fabs(x);
  // Picks the nearest multiple of pi/2. For x = 3, 3 * 0.6366 + 0.5 truncates to 2, and the
  // remainder is 3 - pi = -0.1416. Values of this size are below about 2^20 multiples, so the
  // conversion to int32_t fits.
  const double fn = double(int32_t(t * invpio2 + 0.5));
  const int n = int32_t(fn);
  double r = t - fn * pio2_1;
  double w = fn * pio2_1t;
  const int j = int(ix >> 20);
  y0 = r - w;
  // i is the number of exponent steps lost when nearly equal numbers cancel. Above 16, the first
  // piece of pi/2 and its tail no longer give enough correct bits, so the next 33 bits are brought
  // in; above 49, the third piece is needed as well.
  int i = j - int((high_word(y0) >> 20) & 0x7FF);
  if (i > 16) {
    double u = r;
    w = fn * pio2_2;
    r = u - w;
    // (u - r) - w recovers the rounding error of the subtraction just made, so it is carried into
    // the tail.
    w = fn * pio2_2t - ((u - r) - w);
    y0 = r - w;
    i = j - int((high_word(y0) >> 20) & 0x7FF);
    if (i > 49) {
      u = r;
      w = fn * pio2_3;
      r = u - w;
      w = fn * pio2_3t - ((u - r) - w);
      y0 = r - w;
    }
  }
  y1 = (r - y0) - w;
  if (hx >> 31) {
    y0 = -y0;
    y1 = -y1;
    return (-n) & 3;
  }
  return n & 3;
}

double sin(double x) {
  const uint32_t ix = high_word(x) & 0x7FFFFFFF;
  if (ix <= 0x3FE921FB) return kernel_sin(x, 0.0, 0);
  // Infinity and NaN both give NaN here, and must not go on to rem_pio2, which expects a finite
  // number.
  if (ix >= 0x7FF00000) return x - x;
  double y0, y1;
  // Advancing by a quarter turn cycles through sin, cos, -sin and -cos. For x = 3 the quadrant is
  // 2 and y0 is -0.1416, so the result is -sin(-0.1416) = 0.1411.
  switch (rem_pio2(x, y0, y1)) {
    case 0: return kernel_sin(y0, y1, 1);
    case 1: return kernel_cos(y0, y1);
    case 2: return -kernel_sin(y0, y1, 1);
    default: return -kernel_cos(y0, y1);
  }
}

double cos(double x) {
  const uint32_t ix = high_word(x) & 0x7FFFFFFF;
  if (ix <= 0x3FE921FB) return kernel_cos(x, 0.0);
  if (ix >= 0x7FF00000) return x - x;
  double y0, y1;
  // The same cycle as in sin, started one quarter turn later: cos, -sin, -cos, sin.
  switch (rem_pio2(x, y0, y1)) {
    case 0: return kernel_cos(y0, y1);
    case 1: return -kernel_sin(y0, y1, 1);
    case 2: return -kernel_cos(y0, y1);
    default: return kernel_sin(y0, y1, 1);
  }
}

double tan(double x) {
  const uint32_t ix = high_word(x) & 0x7FFFFFFF;
  if (ix >= 0x7FF00000) return x - x;
  if (ix < 0x3E400000) return x;
  double y0, y1;
  const int n = rem_pio2(x, y0, y1);
  const double s = kernel_sin(y0, y1, 1), c = kernel_cos(y0, y1);
  // tan repeats every half turn, so only the parity of n counts; an odd quarter turn changes
  // sin/cos into -cos/sin.
  return (n & 1) ? -c / s : s / c;
}

// Uses atan(x) = atan(c) + atan((x - c) / (1 + c * x)) with c = 0.5, 1, 1.5 or infinity, chosen so
// that the remaining argument is small enough for one polynomial. atanhi and atanlo hold atan(c)
// in two parts, indexed by id; id = -1 means no reduction.
double atan(double x) {
  static const double atanhi[4] = {4.63647609000806093515e-01, 7.85398163397448278999e-01, 9.82793723247329054082e-01,
                                   1.57079632679489655800e+00};
  static const double atanlo[4] = {2.26987774529616870924e-17, 3.06161699786838301793e-17, 1.39033110312309984516e-17,
                                   6.12323399573676603587e-17};
  static const double aT[11] = {3.33333333333329318027e-01,  -1.99999999998764832476e-01, 1.42857142725034663711e-01,
                                -1.11111104054623557880e-01, 9.09088713343650656196e-02,  -7.69187620504482999495e-02,
                                6.66107313738753120669e-02,  -5.83357013379057348645e-02, 4.97687799461593236017e-02,
                                -3.65315727442169155270e-02, 1.62858201153657823623e-02};
  const uint32_t hx = high_word(x);
  const uint32_t ix = hx & 0x7FFFFFFF;
  int id;
  // From 2^66 on, the result is pi/2 to double precision. A NaN also has a high word in this
  // range, so it is sorted out here.
  if (ix >= 0x44100000) {
    if (x != x) return x + x;
    return (hx >> 31) ? -(atanhi[3] + atanlo[3]) : atanhi[3] + atanlo[3];
  }
  if (ix < 0x3FDC0000) {
    if (ix < 0x3E200000) return x;
    id = -1;
  } else {
    x = std::fabs(x);
    if (ix < 0x3FF30000) {
      if (ix < 0x3FE60000) {
        id = 0;
        x = (2.0 * x - 1.0) / (2.0 + x);
      } else {
        id = 1;
        x = (x - 1.0) / (x + 1.0);
      }
    } else if (ix < 0x40038000) {
      id = 2;
      x = (x - 1.5) / (1.0 + 1.5 * x);
    } else {
      id = 3;
      x = -1.0 / x;
    }
  }
  const double z = x * x, w = z * z;
  // The even and odd coefficients are summed separately in powers of w = z * z.
  const double s1 = z * (aT[0] + w * (aT[2] + w * (aT[4] + w * (aT[6] + w * (aT[8] + w * aT[10])))));
  const double s2 = w * (aT[1] + w * (aT[3] + w * (aT[5] + w * (aT[7] + w * aT[9]))));
  if (id < 0) return x - x * (s1 + s2);
  // The small terms are combined before the large constant is added, which keeps their low bits.
  // For x = 1, id is 1 and the reduced argument is 0, so the result is atanhi[1], or pi/4. Since
  // the reduced branches work on |x|, the sign comes back from hx.
  const double r = atanhi[id] - ((x * (s1 + s2) - atanlo[id]) - x);
  return (hx >> 31) ? -r : r;
}

double atan2(double y, double x) {
  const double pi = 3.1415926535897931160e+00, pi_lo = 1.2246467991473531772e-16;
  const double pi_o_2 = 1.5707963267948965580e+00, pi_o_4 = 7.8539816339744827900e-01;
  if (x != x || y != y) return x + y;
  if (x == 1.0) return atan(y);
  const uint32_t hx = high_word(x), hy = high_word(y);
  const uint32_t ix = hx & 0x7FFFFFFF, iy = hy & 0x7FFFFFFF;
  // Bit 0 is the sign of y and bit 1 the sign of x, so m names the quadrant. Reading sign bits
  // rather than comparing with 0 keeps -0.0 distinct from +0.0.
  const int m = int((hy >> 31) & 1) | int((hx >> 30) & 2);
  if (y == 0.0) {
    switch (m) {
      case 0:
      case 1: return y;
      case 2: return pi;
      default: return -pi;
    }
  }
  if (x == 0.0) return (hy >> 31) ? -pi_o_2 : pi_o_2;
  // NaNs have already returned, so this high word can only belong to an infinity and the low word
  // needs no check.
  if (ix == 0x7FF00000) {
    if (iy == 0x7FF00000) {
      switch (m) {
        case 0: return pi_o_4;
        case 1: return -pi_o_4;
        case 2: return 3.0 * pi_o_4;
        default: return -3.0 * pi_o_4;
      }
    }
    switch (m) {
      case 0: return 0.0;
      case 1: return -0.0;
      case 2: return pi;
      default: return -pi;
    }
  }
  if (iy == 0x7FF00000) return (hy >> 31) ? -pi_o_2 : pi_o_2;
  // The difference of the exponents roughly estimates log2 of |y/x|. Beyond 60 the angle is pi/2
  // to double precision, and below -60 with a negative x it is pi, so the division and its
  // possible overflow or underflow are avoided.
  const int k = (int(iy) - int(ix)) >> 20;
  double z;
  if (k > 60)
    z = pi_o_2 + 0.5 * pi_lo;
  else if ((hx >> 31) && k < -60)
    z = 0.0;
  else
    z = atan(std::fabs(y / x));
  switch (m) {
    case 0: return z;
    case 1: return -z;
    // pi_lo is the part of pi that the double constant leaves out; it is combined with the small
    // angle first so that it is not rounded away.
    case 2: return pi - (z - pi_lo);
    default: return (z - pi_lo) - pi;
  }
}

double log2(double x) {
  const double Lg1 = 6.666666666666735130e-01, Lg2 = 3.999999999940941908e-01, Lg3 = 2.857142874366239149e-01,
               Lg4 = 2.222219843214978396e-01, Lg5 = 1.818357216161805012e-01, Lg6 = 1.531383769920937332e-01,
               Lg7 = 1.479819860511658591e-01;
  const double ivln2hi = 1.44269504072144627571e+00, ivln2lo = 1.67517131648865118353e-10;
  uint64_t b = std::bit_cast<uint64_t>(x);
  if (x != x) return x + x;
  // The zero test ignores the sign and comes before the test for negative numbers, so -0.0 gives
  // minus infinity and not NaN.
  if ((b & 0x7FFFFFFFFFFFFFFFull) == 0) return -kInf;
  if (b >> 63) return kNan;
  if (x == kInf) return x;
  int k = 0;
  if ((b >> 52) == 0) {  // subnormal
    x *= 0x1p54;
    b = std::bit_cast<uint64_t>(x);
    k -= 54;
  }
  uint32_t hx = uint32_t(b >> 32);
  k += int(hx >> 20) - 1023;
  hx &= 0x000FFFFF;
  // The sum carries into bit 20 when the fraction field is at least 0x6A09C, that is for a
  // significand from about sqrt(2) up; x is then halved and k raised by one. For x = 3 the
  // significand 1.5 becomes 0.75 and k goes from 1 to 2, and 2 + log2(0.75) = 1.585. Exact powers
  // of two give f = 0 and so an exact result.
  const uint32_t i = (hx + 0x95F64) & 0x100000;
  x = with_high(hx | (i ^ 0x3FF00000), uint32_t(b));  // x or x/2 in [sqrt(2)/2, sqrt(2))
  k += int(i >> 20);
  const double f = x - 1.0;
  const double hfsq = 0.5 * f * f;
  const double s = f / (2.0 + f);
  const double z = s * s, w = z * z;
  const double t1 = w * (Lg2 + w * (Lg4 + w * Lg6));
  const double t2 = z * (Lg1 + w * (Lg3 + w * (Lg5 + w * Lg7)));
  const double R = t2 + t1;
  // log(1+f) = hi + lo with hi holding the top 32 bits of f - hfsq.
  double hi = f - hfsq;
  // Clearing the low word makes hi short enough for its product with ivln2hi, itself a shortened
  // constant, to be exact. lo collects what was cut off.
  hi = std::bit_cast<double>(std::bit_cast<uint64_t>(hi) & 0xFFFFFFFF00000000ull);
  const double lo = (f - hi) - hfsq + s * (hfsq + R);
  const double val_hi = hi * ivln2hi;
  const double val_lo = (lo + hi) * ivln2lo + lo * ivln2hi;
  const double dk = double(k);
  const double sum = dk + val_hi;
  // (dk - sum) + val_hi is the rounding error of the addition above; putting it into the low part
  // keeps the result accurate when k is large.
  const double val_lo2 = val_lo + ((dk - sum) + val_hi);
  return val_lo2 + sum;
}

double exp2(double x) {
  const double P1 = 1.66666666666666019037e-01, P2 = -2.77777777770155933842e-03, P3 = 6.61375632143793436117e-05,
               P4 = -1.65339022054652515390e-06, P5 = 4.13813679705723846039e-08;
  const double ln2 = 6.93147180559945286227e-01, ln2_lo = 2.31904681384629955842e-17;
  if (x != x) return x + x;
  // These two limits catch results that overflow or vanish entirely, and keep kd within a small
  // range for the steps below.
  if (x >= 1024.0) return kInf;
  if (x < -1080.0) return 0.0;
  // Splits 2^x into 2^f and a whole power of two. For x = 2.75, kd is 3 and f is -0.25, so the
  // result is 0.8409 * 8 = 6.727.
  const double kd = std::floor(x + 0.5);
  const double f = x - kd;  // exact, |f| <= 1/2
  double hi, lo;
  two_prod(f, ln2, hi, lo);
  lo += f * ln2_lo;
  // e^(hi + lo)
  const double r = hi + lo;
  // The part of the exponent that r could not hold; it comes back as a correction in the last sum.
  const double rl = lo - (r - hi);
  const double t = r * r;
  const double c = r - t * (P1 + t * (P2 + t * (P3 + t * (P4 + t * P5))));
  const double y = 1.0 - ((-rl - (r * c) / (2.0 - c)) - r);
  // scalbn does the scaling because 2^kd itself may not be a normal double. With x = 1023.9, kd is
  // 1024, but y is about 0.93, so the result still fits; very negative x end in a correctly scaled
  // subnormal.
  return scalbn(y, int64_t(kd));
}

}  // namespace i960_math
