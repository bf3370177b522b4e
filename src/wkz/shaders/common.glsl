// Integer helpers shared by the kernels: 64-bit values held as uvec2 (low,
// high) without the 64-bit shader feature, and divisions with C++'s rules.

uvec2 s64(int v) { return uvec2(uint(v), v < 0 ? 0xFFFFFFFFu : 0u); }
uvec2 u64(uint v) { return uvec2(v, 0u); }
uvec2 add64(uvec2 a, uvec2 b) {
  uint c;
  uint lo = uaddCarry(a.x, b.x, c);
  return uvec2(lo, a.y + b.y + c);
}
uvec2 neg64(uvec2 a) { return add64(uvec2(~a.x, ~a.y), uvec2(1u, 0u)); }
uvec2 sub64(uvec2 a, uvec2 b) { return add64(a, neg64(b)); }
// The low 64 bits of a product.
uvec2 mul64(uvec2 a, uvec2 b) {
  uint hi, lo;
  umulExtended(a.x, b.x, hi, lo);
  hi += a.x * b.y + a.y * b.x;
  return uvec2(lo, hi);
}
uvec2 mul32s(int a, int b) {
  int hi, lo;
  imulExtended(a, b, hi, lo);
  return uvec2(uint(lo), uint(hi));
}
// Arithmetic shift right by 0..63.
uvec2 sar64(uvec2 a, int n) {
  if (n == 0) return a;
  if (n < 32) return uvec2((a.x >> uint(n)) | (a.y << uint(32 - n)), uint(int(a.y) >> n));
  return uvec2(uint(int(a.y) >> (n - 32)), uint(int(a.y) >> 31));
}
uvec2 shl64(uvec2 a, int n) {
  if (n == 0) return a;
  if (n < 32) return uvec2(a.x << uint(n), (a.y << uint(n)) | (a.x >> uint(32 - n)));
  return uvec2(0u, a.x << uint(n - 32));
}
bool lt64(uvec2 a, uvec2 b) { return a.y != b.y ? int(a.y) < int(b.y) : a.x < b.x; }
bool neg64q(uvec2 a) { return int(a.y) < 0; }
bool zero64(uvec2 a) { return (a.x | a.y) == 0u; }
// The value when it fits in 32 bits (else its low word).
int low32(uvec2 a) { return int(a.x); }

// C++'s signed division (toward zero; a divisor of 0 gives 0) and its
// remainder; and the floor division by a positive divisor.
int tdiv(int a, int b) {
  if (b == 0) return 0;
  uint ua = a < 0 ? uint(-a) : uint(a);
  uint ub = b < 0 ? uint(-b) : uint(b);
  uint q = ua / ub;
  return ((a < 0) != (b < 0)) ? -int(q) : int(q);
}
int tmod(int a, int b) { return a - tdiv(a, b) * b; }
int fdiv(int a, int b) {
  if (a >= 0) return int(uint(a) / uint(b));
  return -int((uint(-a) + uint(b) - 1u) / uint(b));
}
// The non-negative remainder of a by a positive b.
int pmod(int a, int b) {
  int r = tmod(a, b);
  return r < 0 ? r + b : r;
}
// Division of a 64-bit value by a small positive divisor, toward zero.
uvec2 tdiv64(uvec2 a, uint d) {
  bool n = neg64q(a);
  uvec2 v = n ? neg64(a) : a;
  uint qh = v.y / d, rh = v.y - qh * d;
  // (rh << 32 | low) / d in 16-bit steps, d < 2^16.
  uint x1 = (rh << 16) | (v.x >> 16);
  uint q1 = x1 / d, r1 = x1 - q1 * d;
  uint x0 = (r1 << 16) | (v.x & 0xFFFFu);
  uint q0 = x0 / d;
  uvec2 q = uvec2((q1 << 16) | q0, qh + (q1 >> 16));
  return n ? neg64(q) : q;
}

uint widen5(uint c) { return (c << 3) | (c >> 2); }
uint rgb555(uint w) { return widen5(w & 31u) << 16 | widen5((w >> 5) & 31u) << 8 | widen5((w >> 10) & 31u); }
