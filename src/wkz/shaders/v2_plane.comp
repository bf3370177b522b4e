#version 450
#extension GL_GOOGLE_include_directive : require
// Plane work done before the composition, one dispatch per job: rotation
// map bitmaps, pre-drawn scroll-plane lines, the double-height pass, the
// per-line footprint of a rotation set and smoothed backdrop boxes.
layout(local_size_x = 32, local_size_y = 4) in;
layout(std430, set = 0, binding = 0) readonly buffer Head { uint HD[]; };
layout(std430, set = 0, binding = 1) readonly buffer Image { uint VI[]; };
layout(std430, set = 0, binding = 2) readonly buffer Colours { uint CT[]; };
layout(std430, set = 0, binding = 3) readonly buffer Rows { int RT[]; };
layout(std430, set = 1, binding = 0) buffer LineBuf { uint LB[]; };
layout(set = 2, binding = 0) uniform Job { int job; uint base; int w; int h; } J;
#define NO_FRAMEBUFFER 1

#include "common.glsl"
#include "pxu2.glsl"

void store(int i, uint v) {
  if (i >= 0 && i < LB.length()) LB[i] = v;
}

uint box_texel(int n, int mx, int my) {
  uint d = plane_map_dot(n, mx, my);
  if (d == NO_DOT) return NO_DOT;
  int W = pf(n, P_MAP_W), H = pf(n, P_MAP_H);
  const uint wt[5] = uint[5](1u, 42u, 170u, 42u, 1u);
  uint sr = 0u, sg = 0u, sb = 0u, total = 0u;
  for (int dy = -2; dy <= 2; ++dy)
    for (int dx = -2; dx <= 2; ++dx) {
      uint o = plane_map_dot(n, (mx + dx) & (W - 1), (my + dy) & (H - 1));
      if (o == NO_DOT) continue;
      uint w = wt[dx + 2] * wt[dy + 2];
      sr += w * ((o >> 16) & 255u);
      sg += w * ((o >> 8) & 255u);
      sb += w * (o & 255u);
      total += w;
    }
  return ((sr + total / 2u) / total) << 16 | ((sg + total / 2u) / total) << 8 | ((sb + total / 2u) / total);
}

void main() {
  int x = int(gl_GlobalInvocationID.x), y = int(gl_GlobalInvocationID.y);
  if (x >= J.w || y >= J.h) return;
  int at = int(J.base) + y * J.w + x;
  int S = hd(H_SCALE);
  if (J.job >= 0) {
    store(at, map_dot(4 + J.job, x, y, 0));
  } else if (J.job >= -4) {
    int n = -1 - J.job;
    int R = pf(n, P_ROWS) + 16 * y;
    if (rt(R + 2) == 0 || pf(n, P_STEP_Y) == 0) return;
    int W = pf(n, P_MAP_W), H = pf(n, P_MAP_H);
    int start = scroll_x(R, 0) & (W - 1);
    store(at, x == 0 ? uint(start) : plane_map_dot(n, (start + x - 1) & (W - 1), (rt(R + 4) >> 16) & (H - 1)));
  } else if (J.job >= -14) {
    int n = -10 - J.job;
    int l = y / 2;
    int R = pf(n, P_ROWS) + 16 * l;
    int y4 = rt(R + 4);
    if ((y & 1) != 0 && (y4 >> 16) == ((y4 + (pf(n, P_STEP_Y) * (S - 1)) / S) >> 16)) return;
    int X = J.w == hd(H_OUT_W) ? x : x * S;
    int line = (y & 1) != 0 ? l * S + S - 1 : l * S;
    store(at, scroll_dot(n, X, line, -(1 << 30), 1 << 30, 0, 1 << 30, 0, false, false));
  } else if (J.job >= -24) {
    int r = -20 - J.job;
    int j = y;
    int xc = hd(H_OUT_W) / 2 - hd(H_LEFT) * S;
    int j2 = j + 1 < hd(H_OUT_H) ? j + 1 : j - 1;
    uvec2 X0, Y0, X1, Y1, X2, Y2;
    int a = rot_coords(r, xc, j, X0, Y0), b = rot_coords(r, xc + 1, j, X1, Y1), c = rot_coords(r, xc, j2, X2, Y2);
    int base = int(J.base) + 2 * j;
    if (a == 2 && b == 2 && c == 2) {
      store(base, uint(abs(low32(sub64(X1, X0))) + abs(low32(sub64(X2, X0)))));
      store(base + 1, uint(abs(low32(sub64(Y1, Y0))) + abs(low32(sub64(Y2, Y0)))));
    } else {
      store(base, 0u);
      store(base + 1, 0u);
    }
  } else {
    int n = -30 - J.job;
    int W = pf(n, P_MAP_W), H = pf(n, P_MAP_H);
    store(at, box_texel(n, (pf(n, P_BOX_X) + x) & (W - 1), (pf(n, P_BOX_Y) + y) & (H - 1)));
  }
}
