#version 450
#extension GL_GOOGLE_include_directive : require
// The hardware model's quads: each invocation steps one quad's left (A to
// D) and right (B to C) edges with their error terms and records every
// line between them, with its gouraud colours and its texel row.
layout(local_size_x = 64) in;
layout(std430, set = 0, binding = 0) readonly buffer Vram { uint V[]; };
layout(std430, set = 0, binding = 1) readonly buffer Commands { uint CMD[]; };
layout(std430, set = 1, binding = 0) buffer Lines { int HL[]; };

#include "common.glsl"
#include "pxu1.glsl"
#include "hw.glsl"

struct edge {
  int x, y, xs, ys;
  int xerr, xinc, xdec, xthr, yerr, yinc, ydec, ythr, derr, dinc, ddec, dthr;
  bool shade;
  gouraud g;
};

edge edge_start(int px, int py, int qx, int qy, int n, bool shade, uint ga, uint gb) {
  edge e;
  int dx = qx - px, dy = qy - py;
  int m = max(abs(dx), abs(dy));
  e.x = px;
  e.y = py;
  e.xs = dx >= 0 ? 1 : -1;
  e.ys = dy >= 0 ? 1 : -1;
  e.xerr = ~m;
  e.xinc = 2 * abs(dx);
  e.xdec = 2 * m;
  e.xthr = dy < 0 ? -1 : 0;
  e.yerr = ~m;
  e.yinc = 2 * abs(dy);
  e.ydec = 2 * m;
  e.ythr = dx < 0 ? -1 : 0;
  e.derr = ~n;
  e.dinc = 2 * m;
  e.ddec = 2 * n;
  e.dthr = (abs(dx) >= abs(dy) ? dx : dy) < 0 ? -1 : 0;
  e.shade = shade;
  if (shade) e.g = gouraud_start(ga, gb, m + 1);
  else e.g.current = 0u;
  return e;
}

void edge_step(inout edge e) {
  e.derr += e.dinc;
  if (e.derr < e.dthr) return;
  e.derr -= e.ddec;
  e.xerr += e.xinc;
  if (e.xerr >= e.xthr) {
    e.x += e.xs;
    e.xerr -= e.xdec;
  }
  e.yerr += e.yinc;
  if (e.yerr >= e.ythr) {
    e.y += e.ys;
    e.yerr -= e.ydec;
  }
  if (e.shade) gouraud_step(e.g);
}

void main() {
  uint i = linear_index();
  if (i >= P.last) return;
  int c = int(i);
  if (cmd_u(c, C_TYPE) != 2u) return;
  int n = cmd_i(c, C_HW_LEN);
  bool shade = (cmd_u(c, C_HWBITS) & 16u) != 0u;
  int vx0 = cmd_i(c, C_VX), vx1 = cmd_i(c, C_VX + 1), vx2 = cmd_i(c, C_VX + 2), vx3 = cmd_i(c, C_VX + 3);
  int vy0 = cmd_i(c, C_VY), vy1 = cmd_i(c, C_VY + 1), vy2 = cmd_i(c, C_VY + 2), vy3 = cmd_i(c, C_VY + 3);
  edge l = edge_start(vx0, vy0, vx3, vy3, n, shade, cmd_u(c, C_VCOL), cmd_u(c, C_VCOL + 3));
  edge r = edge_start(vx1, vy1, vx2, vy2, n, shade, cmd_u(c, C_VCOL + 1), cmd_u(c, C_VCOL + 2));
  bool textured = (cmd_u(c, C_FLAGS) & F_TEXTURED) != 0u;
  uint tex_word = cmd_u(c, C_TEX_WORD);
  int row_words = cmd_i(c, C_ROW_WORDS);
  int r0 = cmd_i(c, C_V_START), r1 = cmd_i(c, C_V_END);
  int D = abs(r1 - r0), k = n + 1;
  int vdir = r1 >= r0 ? 1 : -1;
  int row = r0;
  int verr = D > n ? (r1 >= r0 ? 1 : 0) + D - 2 * k : (r1 < r0 ? 1 : 0) - k;
  int first = cmd_i(c, C_HWLINE_FIRST);
  for (int j = 0; j <= n; ++j) {
    uint T = tex_word;
    if (textured) {
      if (P.scale == 1) {
        for (int guard = 0; verr >= 0 && guard < 1024; ++guard) {
          verr -= D > n ? 2 * k : 2 * k - 2;
          row += vdir;
        }
        verr += D > n ? 2 * (D + 1) : 2 * D;
      } else {
        row = r0 + vdir * scaled_offset(j, k, D, P.scale);
      }
      T = tex_word + uint(row) * uint(row_words);
    }
    int at = 8 * (first + j);
    if (at >= 0 && at + 8 <= HL.length()) {
      HL[at] = l.x;
      HL[at + 1] = l.y;
      HL[at + 2] = r.x;
      HL[at + 3] = r.y;
      HL[at + 4] = int(l.g.current & 0xFFFFu);
      HL[at + 5] = int(r.g.current & 0xFFFFu);
      HL[at + 6] = int(T);
      HL[at + 7] = 0;
    }
    edge_step(l);
    edge_step(r);
  }
}
