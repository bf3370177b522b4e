// The widescreen side kernels' shared bindings and helpers. Record r is
// side r & 1 (0 left, 1 right) of output line r >> 1.
#include "picture.glsl"
layout(std430, set = 0, binding = 6) readonly buffer Noise { float NZ[]; };
layout(set = 1, binding = 0, rgba8) uniform writeonly image2D OUT;
layout(std430, set = 1, binding = 1) buffer PlanA { int WA[]; };
layout(std430, set = 1, binding = 2) buffer PlanB { uint WB[]; };
layout(std430, set = 1, binding = 3) buffer PlanC { uint WC[]; };

#include "common.glsl"
#include "pxu2.glsl"

const int W_PLANNED = 0, W_SLOT = 1, W_FLAT = 2, W_PERIOD = 3, W_REF = 4, W_BORROW = 5, W_RED = 6, W_GREEN = 7,
          W_BLUE = 8, W_COUNT = 9, W_UNIFORM = 10;

int wa(int r, int f) {
  int i = 12 * r + f;
  return i >= 0 && i < WA.length() ? WA[i] : 0;
}
void set_wa(int r, int f, int v) {
  int i = 12 * r + f;
  if (i >= 0 && i < WA.length()) WA[i] = v;
}
uint wb(int r, int k) {
  int i = r * hd(H_WING_SPAN) + k;
  return i >= 0 && i < WB.length() ? WB[i] : 0u;
}
uint wc(int r, int k) {
  int i = r * max(hd(H_WING_MAX), 1) + k;
  return i >= 0 && i < WC.length() ? WC[i] : 0u;
}
int records() { return 2 * hd(H_OUT_H); }
int side_width(int side) { return side == 0 ? hd(H_LEFT) : hd(H_RIGHT); }
// The output column of the k-th picture column counted inward from a
// side's edge.
int edge_column(int side, int k) {
  int S = hd(H_SCALE);
  return side == 0 ? hd(H_LEFT) * S + k : (hd(H_LEFT) + hd(H_WIDTH)) * S - 1 - k;
}
int ch(uint c, int k) { return int((c >> uint(16 - 8 * k)) & 255u); }
bool is_dot(uint v) { return (v & 0x80000000u) != 0u; }
