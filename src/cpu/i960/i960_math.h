// The math functions of the i960's floating-point instructions, written in
// plain double arithmetic (no library calls beyond correctly rounded or exact
// operations), so that every build of the program gives bit-identical
// results. Accurate to about one unit in the last place.
#pragma once
#include <cstdint>

namespace i960_math {

double sin(double x);
double cos(double x);
double tan(double x);
double atan(double x);
double atan2(double y, double x);
double log2(double x);
double exp2(double x);
// Exact: the unbiased exponent of x as a double (-inf for 0, +inf for inf).
double logb(double x);
// Exact: x * 2^n with one rounding.
double scalbn(double x, int64_t n);
// Exact remainder of x / y with the sign of x.
double fmod(double x, double y);

// Reduces x to y0 + y1 in [-pi/4, pi/4] and returns the quadrant count.
int rem_pio2(double x, double& y0, double& y1);

}  // namespace i960_math
