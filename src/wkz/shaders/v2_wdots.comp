#version 450
#extension GL_GOOGLE_include_directive : require
// Widescreen sides, pass 2: the chosen plane's colours along the edge, and
// its dots continued into the side with the sprite layer's marks.
layout(local_size_x = 32, local_size_y = 4) in;
#include "wings.glsl"

void main() {
  int x = int(gl_GlobalInvocationID.x), r = int(gl_GlobalInvocationID.y);
  if (r >= records() || wa(r, W_PLANNED) == 0) return;
  int side = r & 1, line = r >> 1;
  int width = hd(H_WIDTH), S = hd(H_SCALE);
  int slot = wa(r, W_SLOT);
  int span = hd(H_WING_SPAN);
  bool edge = x < span;
  int xs = x - span;
  if (edge ? slot < 0 : xs >= side_width(side) * S) return;
  // An edge sample within the plane's edge columns, or a side dot within
  // the side's columns.
  int c, x0, x1;
  if (edge) {
    int n = min(128, width);
    x0 = side == 0 ? 0 : width - n;
    x1 = side == 0 ? n - 1 : width - 1;
    c = edge_column(side, x);
  } else {
    x0 = side == 0 ? -hd(H_LEFT) : width;
    x1 = x0 + side_width(side) - 1;
    c = (x0 + hd(H_LEFT)) * S + xs;
  }
  int sw;
  bool sprite = sprite_here(c, line, sw);
  uint d = slot >= 0 ? scroll_dot(hd(H_WING_PLANES + slot), c, line, x0, x1, 0, 1 << 30, sw, !edge, false) : NO_DOT;
  uint dot = d != NO_DOT ? (d & 0xFFFFFFu) | 0x80000000u : 0u;
  if (edge) {
    int at = r * span + x;
    if (at < WB.length()) WB[at] = dot;
  } else {
    int at = r * max(hd(H_WING_MAX), 1) + xs;
    if (at < WC.length()) WC[at] = (sprite ? 0x40000000u : 0u) | dot;
  }
}
