#version 450
#extension GL_GOOGLE_include_directive : require
// Clears framebuffer cells: a PXU1 erase rectangle (mode 0), or linear runs
// of cells (1: stamps cleared, 2: cells zeroed, 3: stamps restarted at 1
// with the cover cells that carry the same stamp).
layout(local_size_x = 64) in;
layout(std430, set = 1, binding = 0) buffer Target { uint T[]; };
layout(std430, set = 1, binding = 1) buffer Companion { uint K[]; };
layout(set = 2, binding = 0) uniform Erase {
  int x0, y0, x1, y1, x_wrap, y_wrap, scale, split, margin_px, margin, pitch, pad0;
  uint value, count, mode, pad1;
} E;

#include "common.glsl"

void main() {
  if (E.mode != 0u) {
    uint i = gl_GlobalInvocationID.x + gl_GlobalInvocationID.y * gl_NumWorkGroups.x * 64u;
    if (i >= E.count || i >= uint(T.length())) return;
    if (E.mode == 3u) {
      uint f = T[i];
      T[i] = (f & 0xFFFFu) | 0x10000u;
      if (i >= uint(E.split) || i >= uint(K.length())) return;
      uint c = K[i];
      bool keep = (f >> 16) != 0u && (c >> 16) == (f >> 16) && (c & 0xFFFFu) != 0u;
      K[i] = keep ? (c & 0xFFFFu) | 0x10000u : 0u;
    } else if (E.mode == 1u) {
      T[i] = T[i] & 0xFFFFu;
    } else {
      T[i] = 0u;
    }
    return;
  }
  int x = E.x0 + int(gl_GlobalInvocationID.x), y = E.y0 + int(gl_GlobalInvocationID.y);
  if (x >= E.x1 || y >= E.y1) return;
  int c = x < 0 ? x + E.margin_px : pmod(x, E.x_wrap) + E.margin_px;
  uint v = E.value;
  if (E.split == 1) v = ((tdiv(c, E.scale) - E.margin) & 1) != 0 ? (v & 0xFFu) : (v >> 8);
  int at = pmod(y, E.y_wrap) * E.pitch + c;
  if (at < 0 || at >= T.length()) return;
  T[at] = v & 0xFFFFu;
}
