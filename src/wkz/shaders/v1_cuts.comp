#version 450
#extension GL_GOOGLE_include_directive : require
// For every texture row of a list's textured 3D polygons, the column at
// which the row's second end code stops drawing (the texture width, or -1
// when flipped, when it has none).
layout(local_size_x = 64) in;
layout(std430, set = 0, binding = 0) readonly buffer Vram { uint V[]; };
layout(std430, set = 0, binding = 1) readonly buffer Commands { uint CMD[]; };
layout(std430, set = 1, binding = 0) buffer Cuts { int CUT[]; };

#include "common.glsl"
#include "pxu1.glsl"

uint hw_word(uint a) { return vram_byte(2u * (a & 0x3FFFFu)) << 8 | vram_byte(2u * (a & 0x3FFFFu) + 1u); }
uint tarv_byte(uint a) {
  a &= 0xFFFFFu;
  return a < 0x80000u ? vram_byte(a) : 0u;
}

bool end_code(int m, int u, int r) {
  if (P.hw == 1u) {
    uint T = cmd_u(m, C_TEX_WORD) + uint(r) * uint(cmd_i(m, C_ROW_WORDS));
    uint cmode = cmd_u(m, C_CMODE);
    if (cmode <= 1u) return ((hw_word(T + uint(u / 4)) >> uint(((u & 3) ^ 3) * 4)) & 15u) == 15u;
    if (cmode <= 4u) return ((hw_word(T + uint(u / 2)) >> uint(((u & 1) ^ 1) * 8)) & 255u) == 255u;
    uint w = cmode == 5u ? hw_word(T + uint(u)) : hw_word(0u);
    return ((w >> 14) & 3u) == 1u;
  }
  int t = r * cmd_i(m, C_WIDTH) + u;
  uint b = cmd_u(m, C_SRCA);
  uint mode = (cmd_u(m, C_PMOD) >> 3) & 7u;
  if (mode <= 1u) {
    uint v = tarv_byte(b + uint(t / 2));
    return ((t & 1) != 0 ? v & 15u : v >> 4) == 15u;
  }
  if (mode <= 4u) return tarv_byte(b + uint(t)) == 255u;
  if (mode == 5u) return (tarv_byte(b + uint(2 * t)) << 8 | tarv_byte(b + uint(2 * t) + 1u)) == 0x7FFFu;
  return false;
}

void main() {
  uint i = linear_index();
  if (i >= P.count || int(i) >= CUT.length()) return;
  int lo = int(P.first), hi = int(P.last) - 1;
  while (lo < hi) {
    int mid = (lo + hi + 1) / 2;
    if (cmd_u(mid, C_CUT_BASE) <= i)
      lo = mid;
    else
      hi = mid - 1;
  }
  int m = lo;
  int r = int(i - cmd_u(m, C_CUT_BASE));
  int W = P.hw == 1u ? cmd_i(m, C_TEX_W) : cmd_i(m, C_WIDTH);
  bool flip = (cmd_u(m, C_DIR) & 1u) != 0u;
  int result = flip ? -1 : W;
  int seen = 0;
  for (int k = 0; k < W; ++k) {
    int u = flip ? W - 1 - k : k;
    if (end_code(m, u, r)) {
      if (++seen == 2) {
        result = u;
        break;
      }
    }
  }
  CUT[i] = result;
}
