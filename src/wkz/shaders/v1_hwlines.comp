#version 450
#extension GL_GOOGLE_include_directive : require
// The hardware model's lines: each item is one line of a quad (recorded by
// v1_hwedges), one edge of a polyline or line, or a 64-column chunk of a 3D
// polygon's row, drawn as the software renderer's hardware model draws it.
layout(local_size_x = 64) in;
layout(std430, set = 0, binding = 0) readonly buffer Vram { uint V[]; };
layout(std430, set = 0, binding = 1) readonly buffer Commands { uint CMD[]; };
layout(std430, set = 0, binding = 2) readonly buffer Lines { int HL[]; };
layout(std430, set = 0, binding = 3) readonly buffer Polys { float PL[]; };
layout(std430, set = 0, binding = 4) readonly buffer Cuts { int CUT[]; };
layout(std430, set = 1, binding = 0) buffer Frame { uint FB[]; };
layout(std430, set = 1, binding = 1) buffer Cover { uint CV[]; };

#include "common.glsl"
#include "pxu1.glsl"
#include "hw.glsl"
#include "poly.glsl"

int g_c;
uint M, HB, FL, COL, BANK, LUT[8];
int CMODE;
bool ecd, tpd, mesh, msb, gour, half_, bg, uclip, outside_mode, hss, pcd;
int SYS[4], USR[4];
int budget;
bool unlimited, none_inside;
uint g_stamp;
bool g_single;
uint g_light;  // the light of lit 8-bit writes

void load_command(int c) {
  g_c = c;
  M = cmd_u(c, C_PMOD);
  HB = cmd_u(c, C_HWBITS);
  FL = cmd_u(c, C_FLAGS);
  COL = cmd_u(c, C_COLR);
  BANK = cmd_u(c, C_BANK);
  for (int k = 0; k < 8; ++k) LUT[k] = cmd_u(c, C_LUT + k);
  CMODE = cmd_i(c, C_CMODE);
  ecd = (HB & 1u) != 0u;
  tpd = (HB & 2u) != 0u;
  mesh = (HB & 4u) != 0u;
  msb = (HB & 8u) != 0u;
  gour = (HB & 16u) != 0u;
  half_ = (HB & 32u) != 0u;
  bg = (HB & 64u) != 0u;
  uclip = (HB & 128u) != 0u;
  outside_mode = (HB & 256u) != 0u;
  hss = (HB & 512u) != 0u;
  pcd = (HB & 1024u) != 0u;
  for (int k = 0; k < 4; ++k) {
    SYS[k] = cmd_i(c, C_CLIP + k);
    USR[k] = cmd_i(c, C_UCLIP + k);
  }
  g_light = cmd_u(c, C_LIGHT);
}

bool sys_holds(int x, int y) { return x >= SYS[0] && x <= SYS[1] && y >= SYS[2] && y <= SYS[3]; }
bool usr_holds(int x, int y) { return x >= USR[0] && x <= USR[1] && y >= USR[2] && y <= USR[3]; }

void put(int at, uint v) {
  uint word = (g_stamp << 16) | (v & 0xFFFFu);
  if (g_single)
    atomicExchange(FB[at], word);
  else
    atomicMax(FB[at], word);
}

// The texel at u of the row at word address T: its value with bit 31 set
// when transparent, or -1 for an end code (which spends the budget).
int read_texel(uint T, int u) {
  uint value;
  bool transparent;
  if (CMODE <= 1) {
    uint word = (T + uint(u >> 2)) & 0x3FFFFu;
    uint w = vram_word(word * 2u);
    uint n = (w >> uint(12 - 4 * (u & 3))) & 15u;
    if (!ecd && n == 15u) {
      --budget;
      return -1;
    }
    value = CMODE == 0 ? (n | BANK) : ((LUT[n >> 1] >> ((n & 1u) * 16u)) & 0xFFFFu);
    transparent = n == 0u;
  } else if (CMODE <= 4) {
    uint b = vram_byte((2u * T + uint(u)) & 0x7FFFFu);
    if (!ecd && b == 255u) {
      --budget;
      return -1;
    }
    value = (b & (CMODE == 2 ? 63u : CMODE == 3 ? 127u : 255u)) | BANK;
    transparent = b == 0u;
  } else {
    uint w = CMODE == 5 ? vram_word((2u * T + 2u * uint(u)) & 0x7FFFEu) : vram_word(0u);
    if (!ecd && (w >> 8) >= 0x40u && (w >> 8) <= 0x7Fu) {
      --budget;
      return -1;
    }
    value = w;
    transparent = (w >> 8) < 0x40u;
  }
  if (transparent && !tpd) value |= 0x80000000u;
  return int(value);
}

uint shade16(uint c, uint g) {
  uint o = c & 0x8000u;
  for (uint k = 0u; k < 15u; k += 5u)
    o |= uint(clamp(int((c >> k) & 31u) + int((g >> k) & 31u) - 16, 0, 31)) << k;
  return o;
}

void cell(int x, int y, uint value, uint g) {
  int s = P.scale;
  int column = tdiv(x + P.margin_px, s) - P.margin;
  if (mesh && ((column ^ tdiv(y, s)) & 1) != 0) return;
  int row = pmod(y, P.fb_height);
  int col = pmod(x + P.margin_px, P.fb_width);
  int at = row * P.fb_width + col;
  if (at < 0 || at >= FB.length()) return;
  value &= 0xFFFFu;
  if (P.bpp8 != 0u) {
    if (msb) {
      if ((column & 1) == 0) put(at, (FB[at] & 0xFFFFu) | 0x80u);
    } else if ((FL & F_SOLID_SHADOW) != 0u) {
      uint cv = FB[at] & 0xFFFFu;
      if ((cv & 0xFFu) == 0u || (cv & 0x100u) != 0u) put(at, (value & 0xFFu) | 0x100u);
    } else if ((FL & F_LIT) != 0u) {
      put(at, (value & 0xFFu) | ((g_light & 0x7Fu) << 9));
    } else {
      put(at, value & 0xFFu);
    }
    return;
  }
  if (msb) {
    put(at, (FB[at] & 0xFFFFu) | 0x8000u);
    return;
  }
  if (bg) {
    uint cv = FB[at] & 0xFFFFu;
    if ((cv & 0x8000u) != 0u) {
      if (half_) {
        uint cc = gour ? shade16(value, g) : value;
        put(at, (cv + cc - ((cv ^ cc) & 0x8421u)) >> 1);
      } else {
        put(at, gour ? 0u : (((cv >> 1) & 0x3DEFu) | 0x8000u));
      }
    } else if (half_) {
      put(at, gour ? shade16(value, g) : value);
    } else if (gour) {
      put(at, 0u);
    }
    return;
  }
  uint cc = gour ? shade16(value, g) : value;
  if (half_) cc = (cc & 0x8000u) | ((cc >> 1) & 0x3DEFu);
  put(at, cc);
}

// Plots one pixel (a block for polyline edges at scale > 1); false ends the
// line.
bool plot(int x, int y, int tvalue, bool tskip, uint g, bool block) {
  bool inside_mode = uclip && !outside_mode;
  bool held = inside_mode ? usr_holds(x, y) : sys_holds(x, y);
  if (!held) return none_inside;
  none_inside = false;
  if (tskip) return true;
  if (!block) {
    if (uclip && outside_mode && usr_holds(x, y)) return true;
    if (inside_mode && !sys_holds(x, y)) return true;
    cell(x, y, uint(tvalue), g);
    return true;
  }
  for (int i = 0; i < P.scale; ++i)
    for (int j = 0; j < P.scale; ++j) {
      int cx = x + j, cy = y + i;
      if (!sys_holds(cx, cy)) continue;
      if (uclip && outside_mode && usr_holds(cx, cy)) continue;
      if (inside_mode && !usr_holds(cx, cy)) continue;
      cell(cx, cy, uint(tvalue), g);
    }
  return true;
}

void line(int x0, int y0, int x1, int y1, int u0, int u1, uint g0, uint g1, bool quad_line, bool textured, uint T,
          bool skip_all) {
  bool user_rect = uclip && !outside_mode;
  if (!pcd) {
    int rx1 = user_rect ? USR[0] : SYS[0], rx2 = user_rect ? USR[1] : SYS[1];
    int ry1 = user_rect ? USR[2] : SYS[2], ry2 = user_rect ? USR[3] : SYS[3];
    if ((x0 > rx2 && x1 > rx2) || (x0 < rx1 && x1 < rx1) || (y0 > ry2 && y1 > ry2) || (y0 < ry1 && y1 < ry1)) return;
    if (y0 == y1 && (x0 > rx2 || (user_rect && x0 < rx1))) {
      int t = x0;
      x0 = x1;
      x1 = t;
      t = u0;
      u0 = u1;
      u1 = t;
      uint tg = g0;
      g0 = g1;
      g1 = tg;
    }
  }
  int dx = x1 - x0, dy = y1 - y0;
  int adx = abs(dx), ady = abs(dy);
  int m = max(adx, ady);
  bool xmajor = adx >= ady;
  int minor = min(adx, ady);
  int xs = dx >= 0 ? 1 : -1, ys = dy >= 0 ? 1 : -1;
  gouraud g;
  g.current = 0u;
  if (gour) g = gouraud_start(g0, g1, m + 1);
  int tvalue = 0;
  bool tskip = false;
  int u = u0, tu1 = u1, D = 0, terr = 0, Pn = m + 1;
  int dir = 1;
  bool shrink = false;
  if (textured) {
    budget = 2;
    unlimited = false;
    if (hss && Pn < P.scale * (abs(u1 - u0) + 1)) {
      shrink = true;
      unlimited = true;
      u = u0 >> 1;
      tu1 = u1 >> 1;
    }
    D = abs(tu1 - u);
    dir = tu1 >= u ? 1 : -1;
    if (D > m)
      terr = (tu1 >= u ? 1 : 0) + D - 2 * Pn;
    else
      terr = (tu1 < u ? 1 : 0) - Pn;
    tvalue = read_texel(T, shrink ? 2 * u + int(P.eos) : u);
    tskip = tvalue < 0 && !(tpd && ecd);
  } else {
    tvalue = int(COL);
    tskip = skip_all;
  }
  int ubase = u;
  int err = ~m - 2 * minor;
  int major_delta = xmajor ? dx : dy;
  int thr = quad_line ? 0 : (major_delta < 0 ? -1 : 0);
  int x = x0, y = y0;
  none_inside = true;
  for (int j = 0; j <= m; ++j) {
    if (textured) {
      if (P.scale == 1) {
        for (int guard = 0; terr >= 0 && guard < 4096; ++guard) {
          u += dir;
          tvalue = read_texel(T, shrink ? 2 * u + int(P.eos) : u);
          tskip = tvalue < 0 && !(tpd && ecd);
          terr -= D > m ? 2 * Pn : 2 * Pn - 2;
        }
        terr += D > m ? 2 * (D + 1) : 2 * D;
      } else {
        int target = ubase + dir * scaled_offset(j, Pn, D, P.scale);
        for (int guard = 0; (dir > 0 ? u < target : u > target) && guard < 4096; ++guard) {
          u += dir;
          tvalue = read_texel(T, shrink ? 2 * u + int(P.eos) : u);
          tskip = tvalue < 0 && !(tpd && ecd);
        }
      }
      if (!ecd && !unlimited && budget < 1) return;
    }
    bool extra = false;
    int ex = 0, ey = 0;
    if (j > 0) {
      int px = x, py = y;
      if (xmajor)
        x += xs;
      else
        y += ys;
      err += 2 * minor;
      if (err >= thr) {
        err -= 2 * m;
        if (xmajor)
          y += ys;
        else
          x += xs;
        if (quad_line) {
          extra = true;
          if ((dx >= 0) == (dy >= 0)) {
            ex = px + xs;
            ey = py;
          } else {
            ex = px;
            ey = py + ys;
          }
        }
      }
    } else {
      err += 2 * minor;
    }
    if (extra) {
      if (!plot(ex, ey, tvalue, tskip, g.current, false)) return;
      if (gour) gouraud_step(g);
    }
    if (!plot(x, y, tvalue, tskip, g.current, !quad_line && P.scale > 1)) return;
    if (gour) gouraud_step(g);
  }
}

// ---- 3D polygon chunks. ----

void cover_nibble(inout uint cov, float k, vec2 d) {
  float sum = abs(d.x) + abs(d.y);
  if (!(k > 0.0) || !(sum > 0.0)) return;
  precise float fx = floor(k * abs(d.x) / sum * 15.0 + 0.5);
  precise float fy = floor(k * abs(d.y) / sum * 15.0 + 0.5);
  uint nx = uint(clamp(fx, 0.0, 15.0)), ny = uint(clamp(fy, 0.0, 15.0));
  if (nx > 0u) {
    uint sh = d.x < 0.0 ? 12u : 8u;
    cov = (cov & ~(15u << sh)) | (max((cov >> sh) & 15u, nx) << sh);
  }
  if (ny > 0u) {
    uint sh = d.y < 0.0 ? 4u : 0u;
    cov = (cov & ~(15u << sh)) | (max((cov >> sh) & 15u, ny) << sh);
  }
}

bool cut_drops(int tv, int tu, uint dir) {
  if ((FL & F_END_CODES) == 0u) return false;
  int ci = int(cmd_u(g_c, C_CUT_BASE)) + tv;
  int tw = cmd_i(g_c, C_TEX_W);
  int cut = ci >= 0 && ci < CUT.length() ? CUT[ci] : ((dir & 1u) != 0u ? -1 : tw);
  return (dir & 1u) != 0u ? tu <= cut : tu >= cut;
}

void poly_chunk(int r, int chunk) {
  int p = cmd_i(g_c, C_HWLINE_FIRST);
  float xa = floor(poly_f(p, 2)) + 64.0 * float(chunk);
  int x0, x1;
  if (!poly_row(p, r, xa, xa + 63.0, x0, x1)) return;
  bool textured = (FL & F_TEXTURED) != 0u;
  int tw = cmd_i(g_c, C_TEX_W), th = cmd_i(g_c, C_TEX_H);
  uint tex_word = cmd_u(g_c, C_TEX_WORD);
  int row_words = cmd_i(g_c, C_ROW_WORDS);
  uint dir = cmd_u(g_c, C_DIR);
  bool both = tpd && ecd;
  for (int x = x0; x <= x1; ++x) {
    if (uclip && outside_mode && usr_holds(x, r)) continue;
    float attr[6];
    int tri;
    poly_attributes(p, x, r, attr, tri);
    int tvalue;
    int tu = 0, tv = 0;
    if (textured) {
      tu = clamp(int(floor(attr[1])), 0, max(tw - 1, 0));
      tv = clamp(int(floor(attr[2])), 0, max(th - 1, 0));
      if (cut_drops(tv, tu, dir)) continue;
      budget = 2;
      tvalue = read_texel(tex_word + uint(tv) * uint(row_words), tu);
      if (tvalue < 0 && !both) continue;
    } else {
      if ((FL & F_DRAWN) == 0u) continue;
      tvalue = int(COL);
    }
    uint gcol = 0u;
    if (gour) {
      for (int j = 0; j < 3; ++j) gcol |= uint(clamp(int(floor(attr[3 + j] + 0.5)), 0, 31)) << uint(5 * j);
    } else if ((FL & F_LIT) != 0u) {
      g_light = uint(clamp(int(floor(attr[3] + 0.5)), 1, 127));
    }
    cell(x, r, uint(tvalue), gcol);
    if ((FL & (F_SHARP | F_EDGE_AA)) == 0u || CV.length() < FB.length()) continue;
    uint cov = 0u;
    if ((FL & F_SHARP) != 0u && textured) {
      // Texel edges: the neighbour texel's share, along u and then v.
      precise float w = attr[0];
      for (int axis = 0; axis < 2; ++axis) {
        precise float t = attr[1 + axis];
        int i = axis == 0 ? tu : tv;
        int size = axis == 0 ? tw : th;
        precise float A0 = poly_f(p, tri), B0 = poly_f(p, tri + 1);
        precise float A1 = poly_f(p, tri + 3 * (1 + axis)), B1 = poly_f(p, tri + 3 * (1 + axis) + 1);
        precise float gx = (A1 - t * A0) * w, gy = (B1 - t * B0) * w;
        precise float f = t - floor(t + 0.5);
        int nb = f >= 0.0 ? i - 1 : i + 1;
        precise float sum = abs(gx) + abs(gy);
        if (nb < 0 || nb >= size || sum < 0.000001) continue;
        precise float k = 0.5 - abs(f) / sum;
        vec2 d = vec2(gx, gy);
        if (nb < i) d = -d;
        if (!(k > 0.0)) continue;
        int ntu = axis == 0 ? nb : tu, ntv = axis == 0 ? tv : nb;
        if (cut_drops(ntv, ntu, dir)) continue;
        budget = 2;
        int nv = read_texel(tex_word + uint(ntv) * uint(row_words), ntu);
        if (nv < 0 && !both) continue;
        cover_nibble(cov, k, d);
      }
    }
    if ((FL & F_EDGE_AA) != 0u) {
      precise float xr = float(x) + 0.5 - poly_f(p, 0), yr = float(r) + 0.5 - poly_f(p, 1);
      float best = 3.0e38;
      vec2 bd = vec2(0.0);
      for (int k = 0; k < 4; ++k) {
        float a = poly_f(p, 4 + k), b = poly_f(p, 8 + k), c = poly_f(p, 12 + k);
        if (a == 0.0 && b == 0.0) continue;
        precise float v = a * xr + b * yr + c;
        if (v < best) {
          best = v;
          bd = vec2(a, b);
        }
      }
      if (best < 3.0e38) {
        precise float k = clamp(1.0 - best / max(abs(bd.x) + abs(bd.y), 0.000001), 0.0, 1.0);
        cover_nibble(cov, k, -bd);
      }
    }
    if (cov != 0u) {
      int row = pmod(r, P.fb_height);
      int col = pmod(x + P.margin_px, P.fb_width);
      int at = row * P.fb_width + col;
      if (at >= 0 && at < CV.length()) atomicMax(CV[at], (g_stamp << 16) | cov);
    }
  }
}

void draw_item(uint item) {
  int c = find_command(item, C_ITEM_BASE);
  if (c != g_c) load_command(c);
  uint k = item - cmd_u(c, C_ITEM_BASE);
  uint type = cmd_u(c, C_TYPE);
  uint chunks = max(cmd_u(c, C_CHUNKS), 1u);
  uint i = type == 4u ? k / chunks : k;
  g_stamp = (P.stamp + cmd_u(c, C_WORK_BASE) + i - P.batch_aux) & 0xFFFFu;
  if (type == 4u) {
    poly_chunk(cmd_i(c, C_LINE0) + int(i), int(k % chunks));
  } else if (type == 2u) {
    int at = 8 * (cmd_i(c, C_HWLINE_FIRST) + int(i));
    if (at < 0 || at + 8 > HL.length()) return;
    bool textured = (FL & F_TEXTURED) != 0u;
    int tw = cmd_i(c, C_TEX_W);
    bool hflip = (FL & F_HFLIP) != 0u;
    line(HL[at], HL[at + 1], HL[at + 2], HL[at + 3], hflip ? tw - 1 : 0, hflip ? 0 : tw - 1, uint(HL[at + 4]),
         uint(HL[at + 5]), true, textured, uint(HL[at + 6]), (FL & F_DRAWN) == 0u);
  } else if (type == 3u) {
    line(cmd_i(c, C_VX), cmd_i(c, C_VY), cmd_i(c, C_VX + 1), cmd_i(c, C_VY + 1), 0, 0, cmd_u(c, C_VCOL),
         cmd_u(c, C_VCOL + 1), false, false, 0u, (FL & F_DRAWN) == 0u);
  }
}

void main() {
  uint i = linear_index();
  g_c = -1;
  if (P.mode == 1u) {
    if (i != 0u) return;
    g_single = true;
    for (uint n = 0u; n < P.hw_count; ++n) draw_item(P.batch_from + n);
    return;
  }
  g_single = false;
  if (i >= P.hw_count) return;
  draw_item(P.batch_from + i);
}
