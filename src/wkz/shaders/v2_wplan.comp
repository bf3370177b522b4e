#version 450
#extension GL_GOOGLE_include_directive : require
// Widescreen sides, pass 1: which head-up plane continues at each side of
// each line, and the composed colour of the picture's edge there.
layout(local_size_x = 32, local_size_y = 4) in;
#include "wings.glsl"

void main() {
  int r = int(gl_WorkGroupID.x) * 128 + int(gl_LocalInvocationIndex);
  if (r >= records()) return;
  for (int f = 0; f < 12; ++f) set_wa(r, f, 0);
  set_wa(r, W_SLOT, -1);
  set_wa(r, W_BORROW, r);
  int side = r & 1, line = r >> 1;
  int count = hd(H_WING_COUNT);
  if (side_width(side) == 0 || count == 0) return;
  int width = hd(H_WIDTH), S = hd(H_SCALE);
  int span = min(128, width);
  int x0 = side == 0 ? 0 : width - span, x1 = side == 0 ? span - 1 : width - 1;
  int edge = min(hd(H_WING_EDGE), 64);
  int n = min(4, width);
  // The composed edge: what lies in front, the sprite-window bits and the
  // colours summed over the n x S columns next to the side.
  uvec2 front = uvec2(0u), sws = uvec2(0u);
  int red = 0, green = 0, blue = 0;
  for (int k = 0; k < edge; ++k) {
    pixel_info info = compose_pixel(edge_column(side, k), line);
    uint bit = 1u << uint(k & 31);
    if (info.hud_front) front[k >> 5] |= bit;
    if (info.sw != 0) sws[k >> 5] |= bit;
    if (k < n * S) {
      red += int((info.colour >> 16) & 255u);
      green += int((info.colour >> 8) & 255u);
      blue += int(info.colour & 255u);
    }
  }
  // The candidates' samples: the plane chosen has every sample and the
  // highest priority, the later one on equal priority.
  uvec2 covered = uvec2(0u);
  int best = -1, choice = -1;
  for (int i = 0; i < count && i < 4; ++i) {
    int p = hd(H_WING_PLANES + i);
    bool all = true;
    for (int k = 0; k < edge; ++k) {
      uint bit = 1u << uint(k & 31);
      int sw = (sws[k >> 5] & bit) != 0u ? 1 : 0;
      if (scroll_dot(p, edge_column(side, k), line, x0, x1, 0, 1 << 30, sw, false, false) != NO_DOT)
        covered[k >> 5] |= bit;
      else
        all = false;
    }
    if (all && pf(p, P_PRIORITY) >= best) {
      best = pf(p, P_PRIORITY);
      choice = i;
    }
  }
  uvec2 want = uvec2(edge >= 32 ? 0xFFFFFFFFu : (1u << uint(edge)) - 1u,
                     edge >= 64 ? 0xFFFFFFFFu : edge > 32 ? (1u << uint(edge - 32)) - 1u : 0u);
  if ((covered & want) != want || (front & want) != want) return;
  set_wa(r, W_PLANNED, 1);
  set_wa(r, W_SLOT, choice);
  set_wa(r, W_RED, red);
  set_wa(r, W_GREEN, green);
  set_wa(r, W_BLUE, blue);
  set_wa(r, W_COUNT, n * S);
}
