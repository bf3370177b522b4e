#version 450
#extension GL_GOOGLE_include_directive : require
// Widescreen sides, pass 5: every side pixel no sprite covers gets the
// plane's continued dot, the edge's pattern, or the edge's mean colour
// shaded by the side brightness.
layout(local_size_x = 32, local_size_y = 4) in;
#include "wings.glsl"

void main() {
  int x = int(gl_GlobalInvocationID.x), r = int(gl_GlobalInvocationID.y);
  if (r >= records() || wa(r, W_PLANNED) == 0) return;
  int side = r & 1, line = r >> 1;
  int S = hd(H_SCALE);
  int w = side_width(side) * S;
  if (x >= w) return;
  if ((wc(r, x) & 0x40000000u) != 0u) return;
  int s = wa(r, W_BORROW);
  precise float m[3];
  float cnt = float(max(wa(r, W_COUNT), 1));
  m[0] = float(wa(r, W_RED)) / cnt;
  m[1] = float(wa(r, W_GREEN)) / cnt;
  m[2] = float(wa(r, W_BLUE)) / cnt;
  uint ref = uint(wa(s, W_REF));
  precise float g[3];
  for (int k = 0; k < 3; ++k) {
    int rc = ch(ref, k);
    g[k] = rc == 0 ? 1.0 : min(4.0, m[k] / float(rc));
  }
  int out_x = side == 0 ? x : (hd(H_LEFT) + hd(H_WIDTH)) * S + x;
  int d = side == 0 ? hd(H_LEFT) * S - 1 - x : x;
  uint picked = 0u;
  if (wa(s, W_FLAT) != 0) {
    picked = wc(s, x) & ~0x40000000u;
  } else if (wa(s, W_PERIOD) != 0) {
    int P = wa(s, W_PERIOD);
    picked = wb(s, P - 1 - (d % P));
  }
  uint c = 0u;
  if (is_dot(picked)) {
    for (int k = 0; k < 3; ++k) {
      precise float v = float(ch(picked, k)) * g[k] + 0.5;
      c |= uint(min(max(v, 0.0), 255.0)) << uint(16 - 8 * k);
    }
  } else {
    int at = r * hd(H_WING_MAX) + d;
    float fac = wa(s, W_UNIFORM) != 0 ? 1.0 : (at >= 0 && at < NZ.length() ? NZ[at] : 1.0);
    for (int k = 0; k < 3; ++k) {
      precise float v = m[k] * fac + 0.5;
      c |= uint(min(max(v, 0.0), 255.0)) << uint(16 - 8 * k);
    }
  }
  imageStore(OUT, ivec2(out_x, line), vec4(float((c >> 16) & 255u), float((c >> 8) & 255u), float(c & 255u), 255.0) /
                                         255.0);
}
