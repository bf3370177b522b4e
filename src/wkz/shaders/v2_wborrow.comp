#version 450
#extension GL_GOOGLE_include_directive : require
// Widescreen sides, pass 4: a side that is neither flat nor periodic takes
// the pattern of a nearby line whose edge matches its own.
layout(local_size_x = 32, local_size_y = 4) in;
#include "wings.glsl"

bool edge_match(int a, int b, int tolerance) {
  int S = hd(H_SCALE), width = hd(H_WIDTH);
  int c = S * min(width, 16);
  if (hd(H_WING_SPAN) < c) return false;
  for (int i = 0; i < c; ++i)
    if (!is_dot(wb(a, i)) || !is_dot(wb(b, i))) {
      c = i;
      break;
    }
  if (c < S * min(width, 8)) return false;
  int sum = 0;
  for (int i = 0; i < c; ++i)
    for (int k = 0; k < 3; ++k) sum += abs(ch(wb(a, i), k) - ch(wb(b, i), k));
  return tolerance * 3 * c >= sum;
}

void main() {
  int r = int(gl_WorkGroupID.x) * 128 + int(gl_LocalInvocationIndex);
  if (r >= records() || wa(r, W_PLANNED) == 0 || wa(r, W_SLOT) < 0) return;
  if (wa(r, W_FLAT) != 0 || wa(r, W_PERIOD) != 0) return;
  int side = r & 1, line = r >> 1;
  int S = hd(H_SCALE), H = hd(H_OUT_H);
  int passes = wa(r, W_UNIFORM) != 0 ? 2 : 4;
  for (int pass = 0; pass < passes; ++pass) {
    int tol = (pass & 1) != 0 ? 12 : 6;
    for (int d = 1; d <= 160; ++d)
      for (int dir = -1; dir <= 1; dir += 2) {
        int yy = line + dir * d * S;
        if (yy < 0 || yy >= H) continue;
        int n = 2 * yy + side;
        if (wa(n, W_PLANNED) == 0) continue;
        if (pass < 2 ? wa(n, W_PERIOD) == 0 : wa(n, W_UNIFORM) == 0) continue;
        if (!edge_match(r, n, tol)) continue;
        set_wa(r, W_BORROW, n);
        return;
      }
  }
}
