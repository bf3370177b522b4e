// Poses of the 3D scene: twelve numbers, the 3 x 3 part column by column,
// then the translation (whose third component is the depth). (A * B) applies
// B first, then A.
#pragma once
#include <cmath>

namespace t2pose {

inline void identity(double out[12]) {
  for (int k = 0; k < 12; ++k) out[k] = (k == 0 || k == 4 || k == 8) ? 1 : 0;
}

inline void from_floats(const float in[12], double out[12]) {
  for (int k = 0; k < 12; ++k) out[k] = double(in[k]);
}

// out = A * B (out may be A or B).
inline void multiply(const double A[12], const double B[12], double out[12]) {
  double m[12];
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 3; ++i) {
      double v = A[i] * B[3 * c] + A[3 + i] * B[3 * c + 1] + A[6 + i] * B[3 * c + 2];
      if (c == 3) v += A[9 + i];
      m[3 * c + i] = v;
    }
  for (int k = 0; k < 12; ++k) out[k] = m[k];
}

inline double det3(const double P[12]) {
  return P[0] * (P[4] * P[8] - P[7] * P[5]) - P[3] * (P[1] * P[8] - P[7] * P[2]) + P[6] * (P[1] * P[5] - P[4] * P[2]);
}

// The inverse by cofactors; a singular pose (|det| not above 1e-12) gives
// the identity and false.
inline bool invert(const double P[12], double out[12]) {
  const double d = det3(P);
  if (!(std::fabs(d) > 1e-12)) {
    identity(out);
    return false;
  }
  // Element (row r, column c) of the 3 x 3 part is P[3c + r].
  auto e = [&](int r, int c) { return P[3 * c + r]; };
  double inv[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[r][c] = (e(r1, c1) * e(r2, c2) - e(r1, c2) * e(r2, c1)) / d;
    }
  double m[12];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) m[3 * c + r] = inv[r][c];
  for (int r = 0; r < 3; ++r) m[9 + r] = -(inv[r][0] * P[9] + inv[r][1] * P[10] + inv[r][2] * P[11]);
  for (int k = 0; k < 12; ++k) out[k] = m[k];
  return true;
}

// The pose applied to a point.
inline void apply(const double P[12], const double p[3], double out[3]) {
  double v[3];
  for (int i = 0; i < 3; ++i) v[i] = P[i] * p[0] + P[3 + i] * p[1] + P[6 + i] * p[2] + P[9 + i];
  for (int i = 0; i < 3; ++i) out[i] = v[i];
}

inline double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace t2pose
