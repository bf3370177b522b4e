#version 450
#extension GL_GOOGLE_include_directive : require
// The TARV drawing model: each item is one row of a command (a normal
// sprite's row, one row of a span, or a 3D polygon's row), plotted as the
// software renderer's TARV model plots it; later items win by their stamp.
layout(local_size_x = 64) in;
layout(std430, set = 0, binding = 0) readonly buffer Vram { uint V[]; };
layout(std430, set = 0, binding = 1) readonly buffer Commands { uint CMD[]; };
layout(std430, set = 0, binding = 2) readonly buffer Spans { int SP[]; };
layout(std430, set = 0, binding = 3) readonly buffer Shades { int SH[]; };
layout(std430, set = 0, binding = 4) readonly buffer Polys { float PL[]; };
layout(std430, set = 0, binding = 5) readonly buffer Cuts { int CUT[]; };
layout(std430, set = 1, binding = 0) buffer Frame { uint FB[]; };
layout(std430, set = 1, binding = 1) buffer State { int ST[]; };

#include "common.glsl"
#include "pxu1.glsl"
#include "poly.glsl"

const int NO_ROW = int(0x80000000);

// The command being drawn.
int g_c;
uint M, COL, FL, SRCA;
int WIDTH;
int CLIP[4], UCLIP[4];
uint g_stamp;
bool g_single;
// End codes and shrinking, per invocation.
int end_count = 0, ended_row = NO_ROW;
bool shrinking = false;
// The row's shading state: left x, blue, green, red, and their steps.
int sh[7];
// A 3D polygon pixel's gouraud channels (red, green, blue), when set.
bool poly_shade = false;
int poly_ch[3];

void load_command(int c) {
  g_c = c;
  M = cmd_u(c, C_PMOD);
  COL = cmd_u(c, C_COLR);
  FL = cmd_u(c, C_FLAGS);
  SRCA = cmd_u(c, C_SRCA);
  WIDTH = cmd_i(c, C_WIDTH);
  for (int k = 0; k < 4; ++k) {
    CLIP[k] = cmd_i(c, C_CLIP + k);
    UCLIP[k] = cmd_i(c, C_UCLIP + k);
  }
  end_count = 0;
  ended_row = NO_ROW;
}

void set_stamp(uint rank) { g_stamp = (P.stamp + rank - P.batch_aux) & 0xFFFFu; }

void put(int at, uint v) {
  uint word = (g_stamp << 16) | (v & 0xFFFFu);
  if (g_single)
    atomicExchange(FB[at], word);
  else
    atomicMax(FB[at], word);
}
uint cell_at(int at) { return FB[at] & 0xFFFFu; }

// Bytes at 20-bit addresses: those past 512 KiB read 0.
uint tbyte(uint a) {
  a &= 0xFFFFFu;
  return a < 0x80000u ? vram_byte(a) : 0u;
}
uint tword(uint a) { return tbyte(a) << 8 | tbyte(a + 1u); }

uint shade_channel(uint f, int v) { return uint(clamp(int(f) + ((v >> 16) & 0x1F) - 16, 0, 31)); }

void shade_pixel(inout uint f, int x) {
  if (poly_shade) {
    uint o = f & 0x8000u;
    o |= uint(clamp(int(f & 31u) + poly_ch[0] - 16, 0, 31));
    o |= uint(clamp(int((f >> 5) & 31u) + poly_ch[1] - 16, 0, 31)) << 5;
    o |= uint(clamp(int((f >> 10) & 31u) + poly_ch[2] - 16, 0, 31)) << 10;
    f = o;
    return;
  }
  int b, g, rd;
  if (quirk(3)) {
    b = sh[1];
    g = sh[2];
    rd = sh[3];
    sh[1] += sh[4];
    sh[2] += sh[5];
    sh[3] += sh[6];
    sh[0] += 0x10000;
  } else {
    int d = x - (sh[0] >> 16);
    b = sh[1] + d * sh[4];
    g = sh[2] + d * sh[5];
    rd = sh[3] + d * sh[6];
  }
  f = (f & 0x8000u) | shade_channel(f & 31u, rd) | shade_channel((f >> 5) & 31u, g) << 5 |
      shade_channel((f >> 10) & 31u, b) << 10;
}

int tarv_row(int y) {
  int row = y < P.fb_height ? y : y % P.scale;
  return row * P.fb_width + P.margin_px;
}

// Plots (x, y) with texel index i; `row` is tarv_row(y).
void plot(int x, int y, int row, int i) {
  if ((FL & F_PLAIN) != 0u) {
    if (x >= P.col_limit || y >= P.row_limit) return;
    int at = row + x;
    if (at >= 0 && at < FB.length()) put(at, COL);
    return;
  }
  int column = tdiv(x + P.margin_px, P.scale) - P.margin;
  if ((M & 0x100u) != 0u && ((column ^ (y / P.scale)) & 1) == 0) return;
  if (x >= P.col_limit || y >= P.row_limit) return;
  if ((FL & F_OUTSIDE) != 0u && x >= UCLIP[0] && x <= UCLIP[1] && y >= UCLIP[2] && y <= UCLIP[3]) return;
  bool textured = (FL & F_UNTEXTURED) == 0u;
  uint l, h;
  int end = -1;
  if (!textured) {
    l = h = COL;
  } else {
    uint mode = (M >> 3) & 7u;
    if (mode <= 1u) {
      uint b = tbyte(uint(int(SRCA) + tdiv(i, 2)));
      h = (i & 1) != 0 ? b & 15u : b >> 4;
      l = mode == 0u ? (COL & ~0xFu) | h : tword((h * 2u + COL * 8u) & 0x7FFFEu);
      end = 15;
    } else if (mode <= 4u) {
      h = tbyte(SRCA + uint(i));
      if (mode == 2u)
        l = quirk(6) ? (COL & ~0x3Fu) + h : (COL & ~0x3Fu) | (h & 0x3Fu);
      else if (mode == 3u)
        l = quirk(6) ? (COL & ~0x7Fu) + h : (COL & 0xFF80u) | (h & 0x7Fu);
      else
        l = (COL & 0xFF00u) | h;
      end = 255;
    } else if (mode == 5u) {
      l = h = tword(SRCA + uint(2 * i));
      end = 0x7FFF;
    } else if (mode == 6u) {
      return;
    } else {
      l = h = tword(0u);
    }
    if ((M & 0x80u) == 0u && int(h) == end) {
      if (!quirk(2)) {
        if (end_count > 0 && !shrinking) ended_row = y;
        ++end_count;
      }
      return;
    }
  }
  if (textured && y == ended_row) return;
  l &= 0xFFFFu;
  bool b8 = P.bpp8 != 0u && !quirk(8);
  if (quirk(9) || b8) l |= M & 0x8000u;
  if ((M & 0x40u) == 0u && h == 0u && (textured || quirk(0))) return;
  int at = row + x;
  if (at < 0 || at >= FB.length()) return;
  if (b8) {
    if ((M & 0x8000u) != 0u) {
      if ((column & 1) == 0) put(at, cell_at(at) | 0x80u);
    } else {
      put(at, l & 0xFFu);
    }
    return;
  }
  if ((M & 0x8000u) != 0u && !quirk(9)) {
    put(at, cell_at(at) | 0x8000u);
    return;
  }
  uint f = l;
  if ((M & 4u) != 0u) shade_pixel(f, x);
  uint mix = M & 3u;
  if (mix == 2u) {
    f = ((f >> 1) & 0x3DEFu) | 0x8000u;
  } else if (mix == 3u) {
    uint cell = cell_at(at);
    if ((cell & 0x8000u) != 0u) {
      uint o = 0x8000u;
      for (uint k = 0u; k < 15u; k += 5u) o |= ((((f >> k) & 31u) + ((cell >> k) & 31u)) >> 1) << k;
      f = o;
    }
  } else if (mix == 1u) {
    uint cell = cell_at(at);
    if ((cell & 0x8000u) == 0u) return;
    f = ((cell >> 1) & 0x3DEFu) | 0x8000u;
  }
  put(at, f);
}

uint absdiff(int a, int b) { return a >= b ? uint(a) - uint(b) : uint(b) - uint(a); }

// One span on row y from x1 to x2 (16.16) with texel coordinates from
// (us, vs) to (ue, ve).
void span(int y, int x1, int x2, int us, int vs, int ue, int ve) {
  int X1 = x1 >> 16, X2 = x2 >> 16;
  int span_w = X2 - X1;
  int du = X1 == X2 ? 0 : tdiv(ue - us, span_w);
  int dv = X1 == X2 ? 0 : tdiv(ve - vs, span_w);
  if (!quirk(2)) {
    end_count = 0;
    ended_row = NO_ROW;
  }
  int first = max(X1, CLIP[0]);
  int last = min(CLIP[1], X2 + P.scale - 1);
  bool textured = (FL & F_UNTEXTURED) == 0u;
  if (!quirk(7) && textured && (M & 0x1000u) != 0u)
    shrinking = (X2 - first + 1) < int(absdiff(ue, us) >> 16) * P.scale;
  else
    shrinking = false;
  last = min(last, P.col_limit - 1);
  if (first > last) return;
  int u = us, v = vs;
  if (X1 < CLIP[0]) {
    u += (CLIP[0] - X1) * du;
    v += (CLIP[0] - X1) * dv;
  }
  int ulo = min(us, ue), uhi = max(us, ue), vlo = min(vs, ve), vhi = max(vs, ve);
  int row = tarv_row(y);
  for (int j = first; j <= last; ++j) {
    int i;
    if (shrinking)
      i = WIDTH * (v >> 16) + 2 * (u >> 17) + int(P.eos);
    else if (P.scale > 1 && j > X2)
      i = WIDTH * (clamp(v, vlo, vhi) >> 16) + (clamp(u, ulo, uhi) >> 16);
    else
      i = WIDTH * (v >> 16) + (u >> 16);
    plot(j, y, row, i);
    u += du;
    v += dv;
  }
}

void sprite_row(int L) {
  int s = P.scale;
  int sx0 = cmd_i(g_c, C_SX0), sy0 = cmd_i(g_c, C_SY0);
  int w = WIDTH, h = cmd_i(g_c, C_HEIGHT);
  uint dir = cmd_u(g_c, C_DIR);
  int tr = (L - sy0) / s;
  if ((dir & 2u) != 0u) tr = h - 1 - tr;
  int row = tarv_row(L);
  int x1 = min(cmd_i(g_c, C_CX1), P.col_limit - 1);
  for (int x = cmd_i(g_c, C_CX0); x <= x1; ++x) {
    int tc = (x - sx0) / s;
    if ((dir & 1u) != 0u) tc = w - 1 - tc;
    plot(x, L, row, tr * w + tc);
  }
}

void span_row(int sp, int j) {
  int b = sp * 14;
  if (b < 0 || b + 14 > SP.length()) return;
  int L = SP[b] + j;
  span(L, SP[b + 2] + j * SP[b + 8], SP[b + 5] + j * SP[b + 11], SP[b + 3] + j * SP[b + 9], SP[b + 4] + j * SP[b + 10],
       SP[b + 6] + j * SP[b + 12], SP[b + 7] + j * SP[b + 13]);
}

void poly_row_draw(int r) {
  int p = cmd_i(g_c, C_HWLINE_FIRST);
  int x0, x1;
  if (!poly_row(p, r, -3.0e38, 3.0e38, x0, x1)) return;
  x1 = min(x1, P.col_limit - 1);
  int h = cmd_i(g_c, C_HEIGHT);
  bool textured = (FL & F_UNTEXTURED) == 0u;
  bool gouraud = (M & 4u) != 0u;
  int row = tarv_row(r);
  uint dir = cmd_u(g_c, C_DIR);
  for (int x = x0; x <= x1; ++x) {
    float attr[6];
    int tri;
    poly_attributes(p, x, r, attr, tri);
    int i = 0;
    if (textured) {
      int tu = clamp(int(floor(attr[1])), 0, max(WIDTH - 1, 0));
      int tv = clamp(int(floor(attr[2])), 0, max(h - 1, 0));
      if ((FL & F_END_CODES) != 0u) {
        int ci = int(cmd_u(g_c, C_CUT_BASE)) + tv;
        int cut = ci >= 0 && ci < CUT.length() ? CUT[ci] : ((dir & 1u) != 0u ? -1 : WIDTH);
        if ((dir & 1u) != 0u ? tu <= cut : tu >= cut) continue;
      }
      i = tv * WIDTH + tu;
    }
    poly_shade = gouraud;
    if (gouraud)
      for (int j = 0; j < 3; ++j) poly_ch[j] = clamp(int(floor(attr[3 + j] + 0.5)), 0, 31);
    ended_row = NO_ROW;
    plot(x, r, row, i);
  }
  poly_shade = false;
}

void load_shade(int L) {
  int i = int(cmd_u(g_c, C_SHADE_FIRST)) + (L - cmd_i(g_c, C_SHADE_LINE0));
  if (i < 0 || 8 * i + 8 > SH.length()) return;
  for (int k = 0; k < 7; ++k) sh[k] = SH[8 * i + k];
}
bool in_shade(int L) {
  if ((FL & F_SHADE_LINES) == 0u || (M & 4u) == 0u) return false;
  int l0 = cmd_i(g_c, C_SHADE_LINE0);
  return L >= l0 && L < l0 + cmd_i(g_c, C_SHADE_LINES);
}

// Item k of the current command.
void draw_item(uint k) {
  uint type = cmd_u(g_c, C_TYPE);
  uint base = cmd_u(g_c, C_WORK_BASE);
  set_stamp(base + k);
  if (type == 0u) {
    int L = cmd_i(g_c, C_CY0) + int(k);
    if (in_shade(L)) load_shade(L);
    sprite_row(L);
  } else if (type == 4u) {
    int L = cmd_i(g_c, C_LINE0) + int(k);
    poly_row_draw(L);
  } else {
    int sp = cmd_i(g_c, C_SPAN_FIRST);
    int n = cmd_i(g_c, C_SPAN_COUNT);
    int j = int(k);
    for (int q = 0; q < n; ++q, ++sp) {
      int cnt = 14 * sp + 1 < SP.length() ? SP[14 * sp + 1] : 0;
      if (j < cnt) {
        int L = SP[14 * sp] + j;
        if (in_shade(L)) load_shade(L);
        span_row(sp, j);
        return;
      }
      j -= cnt;
    }
  }
}

// Line L of every command of the batch, in order, with the line's shading
// state kept between batches.
void draw_line(int L) {
  if (8 * L + 8 > ST.length()) return;
  for (int k = 0; k < 7; ++k) sh[k] = ST[8 * L + k];
  for (int c = int(P.first); c < int(P.last); ++c) {
    load_command(c);
    if (in_shade(L)) load_shade(L);
    uint rows = cmd_u(c, C_ROWS);
    if (rows == 0u) continue;
    uint type = cmd_u(c, C_TYPE);
    uint base = cmd_u(c, C_WORK_BASE);
    if (type == 4u || type == 0u) {
      int k = L - cmd_i(c, type == 4u ? C_LINE0 : C_CY0);
      if (k < 0 || uint(k) >= rows) continue;
      set_stamp(base + uint(k));
      if (type == 4u)
        poly_row_draw(L);
      else
        sprite_row(L);
    } else {
      int sp = cmd_i(c, C_SPAN_FIRST);
      int n = cmd_i(c, C_SPAN_COUNT);
      uint before = 0u;
      for (int q = 0; q < n; ++q, ++sp) {
        if (14 * sp + 14 > SP.length()) break;
        int l0 = SP[14 * sp], cnt = SP[14 * sp + 1];
        if (L >= l0 && L < l0 + cnt) {
          set_stamp(base + before + uint(L - l0));
          span_row(sp, L - l0);
        }
        before += uint(cnt);
      }
    }
  }
  for (int k = 0; k < 7; ++k) ST[8 * L + k] = sh[k];
}

void main() {
  uint i = linear_index();
  for (int k = 0; k < 7; ++k) sh[k] = 0;
  if (P.mode == 2u) {
    g_single = false;
    if (i >= uint(P.row_limit)) return;
    draw_line(int(i));
    return;
  }
  if (P.mode == 1u) {
    if (i != 0u) return;
    g_single = true;
    int last = -1;
    for (uint n = 0u; n < P.count; ++n) {
      uint item = P.batch_from + n;
      int c = find_command(item, C_WORK_BASE);
      if (c != last) {
        load_command(c);
        last = c;
      }
      draw_item(item - cmd_u(c, C_WORK_BASE));
    }
    return;
  }
  g_single = false;
  if (i >= P.count) return;
  uint item = P.batch_aux + i;
  int c = find_command(item, C_WORK_BASE);
  load_command(c);
  draw_item(item - cmd_u(c, C_WORK_BASE));
}
