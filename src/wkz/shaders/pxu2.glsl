// What the picture kernels share: the frame record, VRAM, colour RAM and
// register reads, pattern-name fetches and plane dots, the rotation layer,
// the sprite layer, and the composition of one output pixel in the painter
// and per-pixel modes, as the software composition computes them. The
// kernel declares HD, VI, CT, RT, LB and FB before including this file.

const uint NO_DOT = 0x80000000u;

// Word offsets in the frame record.
const int H_SCALE = 0, H_WIDTH = 1, H_HEIGHT = 2, H_OUT_W = 3, H_OUT_H = 4, H_LEFT = 5, H_INTERLACE = 6, H_HRES = 7,
          H_PER_PIXEL = 8, H_DISPLAY = 9, H_RBG1 = 10, H_ROT_COUNT = 11, H_QUIRKS = 12, H_Q16_CLEAR = 13,
          H_WINDOW_ROWS = 14, H_COLOUR_ROWS = 15, H_NBG_PRIO = 16, H_RBG_PRIO = 20, H_DOT_STEP = 21,
          H_RENDER_FLAGS = 23, H_COVER_BASE = 24, H_DEBUG = 25, H_RIGHT = 26, H_COVER_CELLS = 27, H_WING_COUNT = 28,
          H_WING_SPAN = 29, H_WING_EDGE = 30, H_WING_MAX = 31, H_WING_PLANES = 32, H_PLANES = 36, H_ROTS = 420,
          H_SPRITE = 488;
// Plane record fields.
const int P_ID = 0, P_ON = 1, P_OPAQUE = 2, P_CC_MODE = 3, P_CC_WEIGHT = 4, P_CC_ON = 5, P_COLOURS = 6,
          P_CHAR_SIZE = 7, P_BITMAP = 8, P_PLANE_COUNT = 9, P_ONE_WORD = 10, P_SUPP_MODE = 11, P_SUPP_PALETTE = 12,
          P_SUPP_CHAR = 13, P_PLANE_SIZE = 14, P_CRAM_OFFSET = 15, P_COLOUR_OFFSET = 16, P_OFFSET_IN_COLOUR = 17,
          P_STEP_Y = 18, P_SCROLL_Y_FRAC = 19, P_WINDOW = 20, P_PRIORITY = 21, P_CC_RATIO = 22, P_SPECIAL_PRIO = 23,
          P_SPECIAL_CC = 24, P_SPECIAL_CODES = 25, P_DOT_FLAGS = 26, P_SPECIAL_BITS = 27, P_PAGE_CELLS = 28,
          P_PAGE_WORDS = 29, P_MAP_W = 30, P_MAP_H = 31, P_CELLS_X = 32, P_CELLS_Y = 33, P_PLANE_BYTES = 34,
          P_ROWS = 35, P_HUD = 36, P_LINES_BASE = 37, P_LINES_SPAN = 38, P_WIDE_BASE = 39, P_BOX_BASE = 40,
          P_BOX_X = 41, P_BOX_Y = 42, P_BOX_W = 43, P_BOX_H = 44, P_WIDE_W = 45, P_ADDR = 48;
// Rotation record fields.
const int R_PARAM = 0, R_ROTATING = 1, R_BY_WINDOW = 2, R_BITMAP_W = 3, R_BITMAP_H = 4, R_OVER_X = 5, R_OVER_Y = 6,
          R_COEF_ON = 7, R_COEF_MODE = 8, R_COEF_ONE_WORD = 9, R_COEF_BASE = 10, R_COEF_IN_CRAM = 11, R_DX = 12,
          R_DY = 13, R_XP = 14, R_YP = 15, R_CC_MODE = 16, R_BITMAP_BASE = 17, R_CLIP = 18, R_FALLBACK_FOR = 22,
          R_FALLBACK = 23, R_WINDOW = 24, R_PARAM_WINDOW = 25, R_DKAX = 26, R_DKAX_STEP = 27, R_ROWS = 29,
          R_PASS_BASE = 30, R_FLOOR = 31;
// Sprite record fields.
const int S_PRIORITY = 0, S_RATIO = 8, S_TYPE = 16, S_COLOUR_MASK = 17, S_PRIO_SHIFT = 18, S_PRIO_MASK = 19,
          S_RATIO_SHIFT = 20, S_RATIO_MASK = 21, S_SHADOW_BIT = 22, S_OFFSET_BASE = 23, S_RGB_MIX = 24,
          S_DOUBLE_DOWN = 25, S_DOUBLE_ACROSS = 26, S_DISPLAY_FB = 27, S_WINDOW = 28, S_FB_WIDTH = 29,
          S_FB_HEIGHT = 30, S_FB_LEFT = 31, S_SHADOW_SMOOTH = 32, S_LIGHTING = 33;

int hd(int i) { return i >= 0 && i < HD.length() ? int(HD[i]) : 0; }
int pf(int p, int f) { return hd(H_PLANES + 64 * p + f); }
int rf(int r, int f) { return hd(H_ROTS + 34 * r + f); }
int sf(int f) { return hd(H_SPRITE + f); }
uvec2 hd64(int i) { return uvec2(uint(hd(i)), uint(hd(i + 1))); }

bool q(int n) { return ((uint(hd(H_QUIRKS)) >> uint(n)) & 1u) != 0u; }
bool per_pixel() { return hd(H_PER_PIXEL) != 0; }
int rt(int i) { return i >= 0 && i < RT.length() ? RT[i] : 0; }
uint lb(int i) { return i >= 0 && i < LB.length() ? LB[i] : NO_DOT; }

uint reg(int r) {
  int i = 132096 + ((r >> 1) & 255);
  return i < VI.length() ? VI[i] & 0xFFFFu : 0u;
}
uint vbyte(uint a) {
  a &= 0xFFFFFu;
  if (a >= 0x80000u) return 0u;
  int i = int(a >> 2);
  return i < VI.length() ? (VI[i] >> ((a & 3u) * 8u)) & 0xFFu : 0u;
}
uint vword(uint a) { return vbyte(a) << 8 | vbyte(a + 1u); }
uint crbyte(uint a) {
  if (a >= 4096u) return 0u;
  int i = 131072 + int(a >> 2);
  return i < VI.length() ? (VI[i] >> ((a & 3u) * 8u)) & 0xFFu : 0u;
}
uint colour_of(uint i) { return int(i) < CT.length() ? CT[i] & 0xFFFFFFu : 0u; }
uint msb_of(uint i) { return i < 2048u && int(i) < CT.length() ? (CT[i] >> 24) & 1u : 0u; }

// ---- Colours. ----

uint blend_ratio(uint src, uint dst, uint a) {
  uint o = 0u;
  for (uint k = 0u; k < 24u; k += 8u) o |= (((a * ((src >> k) & 255u) + (256u - a) * ((dst >> k) & 255u)) >> 8) & 255u) << k;
  return o;
}
uint blend_add(uint src, uint dst) {
  uint o = 0u;
  for (uint k = 0u; k < 24u; k += 8u) o |= min(((src >> k) & 255u) + ((dst >> k) & 255u), 255u) << k;
  return o;
}
uint blend(uint dst, uint src, int kind, int alpha) {
  if (kind == 1) return blend_ratio(src, dst, uint(alpha));
  if (kind == 2) return blend_add(src, dst);
  return src;
}
uint offset_channel(uint c, uint r, int negative) {
  return uint(clamp(int(c) + int(r & 255u) - ((r & 0x100u) != 0u ? negative : 0), 0, 255));
}
uint apply_offset(uint rgb, bool b) {
  int base = b ? 0x11A : 0x114;
  int negative = b ? 256 - (q(15) ? 1 : 0) : 256;
  return offset_channel((rgb >> 16) & 255u, reg(base), negative) << 16 |
         offset_channel((rgb >> 8) & 255u, reg(base + 2), negative) << 8 |
         offset_channel(rgb & 255u, reg(base + 4), negative);
}
uint half_colour(uint c) { return (c >> 1) & 0x7F7F7Fu; }
uint average_colour(uint a, uint b) { return (a + b - ((a ^ b) & 0x010101u)) >> 1; }

// ---- Windows. ----

bool window_in_use(int w) { return (w & 14) != 0 || (per_pixel() && (w & 1) != 0); }

// The window test of a layer's window bits at picture column x of picture
// line l, with the pixel's sprite-window bit.
bool window_test(int w, int l, int x, int sw) {
  int r = hd(H_WINDOW_ROWS) + 5 * l;
  int cov = rt(r + 4);
  bool in0 = (cov & 1) != 0 && x >= rt(r) && x <= rt(r + 1);
  bool in1 = (cov & 2) != 0 && x >= rt(r + 2) && x <= rt(r + 3);
  bool and_logic = (w & 1) != 0, w0_on = (w & 2) != 0, w1_on = (w & 4) != 0, sw_on = (w & 8) != 0;
  bool w0_area = (w & 16) != 0, w1_area = (w & 32) != 0, sw_area = (w & 64) != 0;
  if (per_pixel()) {
    bool g0 = w0_on ? (in0 != w0_area) : and_logic;
    bool g1 = w1_on ? (in1 != w1_area) : and_logic;
    bool gs = sw_on ? ((sw != 0) != sw_area) : and_logic;
    bool hidden = and_logic ? (g0 && g1 && gs) : (g0 || g1 || gs);
    return !hidden;
  }
  bool d0 = in0 == w0_area || !w0_on;
  bool d1 = in1 == w1_area || !w1_on;
  return and_logic ? (d0 || d1) : (d0 && d1);
}

// ---- Pattern names and dots. ----

struct cell {
  uint character, palette, colour_index, special, flips;
};

cell fetch_cell(int p, int cx, int cy, int o) {
  int char_size = pf(p, P_CHAR_SIZE), ps = pf(p, P_PLANE_SIZE);
  int pp = 5 + (1 - char_size);
  int index;
  if (pf(p, P_PLANE_COUNT) == 4)
    index = ((cx >> (pp + (ps & 1))) & 1) + 2 * ((cy >> (pp + ((ps >> 1) & 1))) & 1);
  else
    index = ((cx >> (pp + (ps & 1))) & 3) + 4 * ((cy >> (pp + ((ps >> 1) & 1))) & 3);
  uint px = (ps & 1) != 0 ? uint(cx >> pp) & 1u : 0u, py = (ps & 2) != 0 ? uint(cy >> pp) & 1u : 0u;
  uint base = uint(pf(p, P_ADDR + index)) + (px + 2u * py) * uint(pf(p, P_PAGE_WORDS));
  int pc = pf(p, P_PAGE_CELLS);
  uint n = uint(pc * (cy & (pc - 1)) + (cx & (pc - 1)));
  int colours = pf(p, P_COLOURS);
  cell c;
  if (pf(p, P_ONE_WORD) != 0) {
    uint w = vword((((base + n / 2u) & 0x3FFFFu) * 4u) + 2u * (n & 1u));
    uint sc = uint(pf(p, P_SUPP_CHAR));
    if (pf(p, P_SUPP_MODE) != 0) {
      c.flips = 0u;
      c.character = char_size != 0 ? ((w & 0xFFFu) << 2) | (sc & 3u) | ((sc & 0x10u) << 10)
                                   : (w & 0xFFFu) | ((sc & 0x1Cu) << 10);
    } else {
      c.flips = (w >> 10) & 3u;
      c.character = char_size != 0 ? ((w & 0x3FFu) << 2) | (sc & 3u) | ((sc & 0x1Cu) << 10) : (w & 0x3FFu) | (sc << 10);
    }
    c.palette = colours == 0 ? (w >> 12) | (uint(pf(p, P_SUPP_PALETTE)) << 4) : (w >> 8) & 0x70u;
    c.special = uint(pf(p, P_SPECIAL_BITS));
  } else {
    uint a = ((base + n) & 0x3FFFFu) * 4u;
    uint b0 = vbyte(a), b1 = vbyte(a + 1u), b2 = vbyte(a + 2u), b3 = vbyte(a + 3u);
    c.flips = b0 >> 6;
    c.special = ((b0 & 0x10u) << 25) | ((b0 & 0x20u) << 23);
    c.character = ((b2 << 8) | b3) & 0x7FFFu;
    c.palette = b1 & 0x7Fu;
  }
  c.palette += 16u * uint(pf(p, P_CRAM_OFFSET));
  if (pf(p, P_OFFSET_IN_COLOUR) != 0 && (o & 1) != 0) c.palette += (o & 2) != 0 ? 256u : 128u;
  if (colours == 0) {
    c.character &= 0x7FFFu;
  } else if (colours == 1) {
    c.character &= 0x7FFFu;
    if (c.character == 0x7FFFu) c.character = 0x7FFEu;
    c.palette >>= 4;
  }
  if ((reg(0x006) & 0x8000u) == 0u) c.character &= 0x3FFFu;
  c.colour_index = colours == 1 ? (c.palette % 24u) << 8 : (c.palette % 384u) << 4;
  return c;
}

// The dot value of an 8 x 8 character at column u, row v (no flips).
uint char_dot(int p, uint character, int u, int v) {
  uint inside = uint((v & 7) * 8 + (u & 7));
  if (pf(p, P_COLOURS) == 1) return vbyte(character * 32u + inside);
  uint b = vbyte(((character * 32u) & 0xFFFE0u) + inside / 2u);
  return (u & 1) != 0 ? b & 15u : b >> 4;
}

// The dot value of a cell at column u, row v of the cell, flips applied.
uint cell_dot(int p, cell c, int u, int v) {
  int size = pf(p, P_CHAR_SIZE) != 0 ? 16 : 8;
  if ((c.flips & 1u) != 0u) u = size - 1 - u;
  if ((c.flips & 2u) != 0u) v = size - 1 - v;
  uint ch = c.character;
  if (pf(p, P_CHAR_SIZE) != 0) ch += uint((u >> 3) + 2 * (v >> 3)) * (pf(p, P_COLOURS) == 1 ? 2u : 1u);
  return char_dot(p, ch, u, v);
}

// The dot word of a dot value: colour, MSB, code bits, special bits and
// bit 30; 0 for a transparent dot.
uint dot_word(int p, cell c, uint d) {
  if (d == 0u && pf(p, P_OPAQUE) == 0) return 0u;
  uint i = c.colour_index + d;
  return colour_of(i) | msb_of(i) << 24 | (d & 0xEu) << 24 | c.special | 0x40000000u;
}
uint dot_or_none(int p, cell c, uint d) {
  if (d == 0u && pf(p, P_OPAQUE) == 0) return NO_DOT;
  return dot_word(p, c, d);
}

// The dot of plane record p at map position (x, y) with colour offset o.
uint map_dot(int p, int x, int y, int o) {
  int sh = pf(p, P_CHAR_SIZE) != 0 ? 4 : 3;
  cell c = fetch_cell(p, x >> sh, y >> sh, o);
  return dot_word(p, c, cell_dot(p, c, x & ((1 << sh) - 1), y & ((1 << sh) - 1)));
}

// The dot of scroll plane p at map (mx, my), transparent as NO_DOT.
uint plane_map_dot(int p, int mx, int my) {
  int c = pf(p, P_CHAR_SIZE) != 0 ? 16 : 8;
  int cshift = c == 16 ? 4 : 3;
  cell cl = fetch_cell(p, mx >> cshift, my / c, pf(p, P_COLOUR_OFFSET));
  int drow = my % c;
  int j = mx & (c - 1);
  int Rr = (cl.flips & 2u) != 0u ? c - 1 - drow : drow;
  int Dd = (cl.flips & 1u) != 0u ? c - 1 - j : j;
  uint ch = cl.character;
  if (c == 16) ch += uint(((Rr >> 2) & ~1) + (Dd >> 3)) * (pf(p, P_COLOURS) == 1 ? 2u : 1u);
  return dot_or_none(p, cl, char_dot(p, ch, Dd, Rr));
}

// ---- Scroll planes. ----

// The plane x (before wrapping) of output pixel x on the scroll row at R.
int scroll_x(int R, int x) {
  int S = hd(H_SCALE), left = hd(H_LEFT);
  int u = x / S - left, k = x - (x / S) * S;
  uvec2 qq = uvec2(uint(rt(R + 14)), uint(rt(R + 15)));
  int r = low32(sub64(shl64(u64(uint(rt(R + 2))), 16), mul64(s64(S), qq)));
  uvec2 at = add64(shl64(u64(uint(rt(R + 3))), 16), mul64(s64(x - left * S), qq));
  at = add64(at, s64(u * r + (k * r) / S));
  return low32(sar64(at, 32));
}

// The dot of scroll plane p at output pixel x of output line y: the picture
// columns [x0, x1] and lines [y0, y1] it may show, the pixel's sprite-window
// bit; `side` draws a head-up plane into the sides; `caches` lets the
// pre-drawn lines and double-height pass stand in.
uint scroll_dot(int p, int x, int y, int x0, int x1, int y0, int y1, int sw, bool side, bool caches) {
  int S = hd(H_SCALE), left = hd(H_LEFT), width = hd(H_WIDTH);
  int fl = y / S, sub = y - fl * S;
  if (fl < y0 || fl > y1 || fl >= hd(H_HEIGHT)) return NO_DOT;
  int rows = pf(p, P_ROWS);
  if (rows < 0) return NO_DOT;
  if (!side && pf(p, P_HUD) != 0) {
    x0 = max(x0, 0);
    x1 = min(x1, width - 1);
  } else {
    x0 = max(x0, -left);
    x1 = min(x1, width + hd(H_RIGHT) - 1);
  }
  int px = x / S - left;
  if (px < x0 || px > x1) return NO_DOT;
  int R = rows + 16 * fl;
  int m = rt(R + 2), G = pf(p, P_STEP_Y);
  if (m == 0 || G == 0) return NO_DOT;
  int w = pf(p, P_WINDOW);
  if (window_in_use(w) && !window_test(w, fl, px, sw)) return NO_DOT;
  int W = pf(p, P_MAP_W), H = pf(p, P_MAP_H);
  int c = pf(p, P_CHAR_SIZE) != 0 ? 16 : 8;
  bool exact = S == 1 && q(11);
  // The cell to fetch, and how its dot is found: exact stepping's unit, or
  // the general stepping's map position.
  int cx, cy, F = 0, us = 0, wd = 1, j = 0, dot_row = 0, mx = 0, my = 0;
  if (exact) {
    if (rt(R + 5) != 0) return NO_DOT;
    uint B = uint(rt(R + 6));
    int E = rt(R + 7), D = rt(R + 8);
    uint ix = B >> 3;
    if (ix == 0u) return NO_DOT;
    uint X = uint(-E) / ix;
    F = max(int(X >> 3) + fdiv(((px + 1) << 16) - 1 + int(X & 7u) * int(ix), int(B)), 0);
    us = int(uint(E) + uint(F) * B) >> 16;
    int ue = int(uint(E) + uint(F + 1) * B) >> 16;
    if (us > px) return NO_DOT;
    int cell_col = c == 8 ? F : F >> 1;
    if (cell_col >= D + pf(p, P_CELLS_X)) return NO_DOT;
    cx = cell_col % pf(p, P_CELLS_X);
    cy = rt(R + 9) % pf(p, P_CELLS_Y);
    wd = ue - us;
  } else {
    int y4 = rt(R + 4);
    int row_y = (y4 + (sub * G) / S) >> 16;
    my = row_y & (H - 1);
    mx = scroll_x(R, x) & (W - 1);
    if (caches) {
      int wide = pf(p, P_WIDE_BASE);
      int span = pf(p, P_LINES_SPAN);
      if (wide > 0) {
        int ww = pf(p, P_WIDE_W);
        int X = ww == hd(H_OUT_W) ? x : x / S;
        int last = (y4 + (G * (S - 1)) / S) >> 16;
        if (row_y == (y4 >> 16)) return lb(wide + 2 * fl * ww + X);
        if (row_y == last) return lb(wide + (2 * fl + 1) * ww + X);
      } else if (span > 0 && my == ((y4 >> 16) & (H - 1))) {
        int base = pf(p, P_LINES_BASE) + fl * (span + 1);
        int d = (mx - int(lb(base))) & (W - 1);
        if (d < span) return lb(base + 1 + d);
      }
    }
    cx = mx >> (c == 16 ? 4 : 3);
    cy = my / c;
  }
  cell cl = fetch_cell(p, cx, cy, pf(p, P_COLOUR_OFFSET));
  bool hf = (cl.flips & 1u) != 0u, vf = (cl.flips & 2u) != 0u;
  uint ch = cl.character;
  int u, v;
  uint quarter;
  if (exact) {
    int last_dot = ((wd - 1) * m) >> 16;
    int ndots = min(last_dot, 15) + 1;
    int units = rt(R + 11), off = rt(R + 12);
    v = vf ? ((units - 1 - off) * G) >> 16 : (off * G) >> 16;
    u = clamp(hf ? ((us + wd - 1 - px) * m) >> 16 : ((px - us) * m) >> 16, 0, ndots - 1);
    quarter = (uint(F & 1) ^ (hf ? 1u : 0u)) + 2u * (uint(rt(R + 10) & 1) ^ (vf ? 1u : 0u));
  } else {
    int drow = my % c;
    int jj = mx & (c - 1);
    v = vf ? c - 1 - drow : drow;
    u = hf ? c - 1 - jj : jj;
    quarter = uint(((v >> 2) & ~1) + (u >> 3));
  }
  if (c == 16) ch += quarter * (pf(p, P_COLOURS) == 1 ? 2u : 1u);
  return dot_or_none(p, cl, char_dot(p, ch, u, v));
}

// ---- The rotation layer. ----

bool read_coefficient(int r, int idx, out int value) {
  bool cram = rf(r, R_COEF_IN_CRAM) != 0;
  uint base = uint(rf(r, R_COEF_BASE));
  if (rf(r, R_COEF_ONE_WORD) != 0) {
    uint ea = uint(idx) * 2u + base;
    uint w4 = ea & ~3u;
    uint word;
    if (cram)
      word = crbyte(w4) << 24 | crbyte(w4 + 1u) << 16 | crbyte(w4 + 2u) << 8 | crbyte(w4 + 3u);
    else
      word = vbyte(w4) << 24 | vbyte(w4 + 1u) << 16 | vbyte(w4 + 2u) << 8 | vbyte(w4 + 3u);
    uint h = (ea & 2u) != 0u ? word & 0xFFFFu : word >> 16;
    int fv = int(h & 0x7FFFu);
    if ((fv & 0x4000) != 0) fv -= 0x8000;
    value = fv * 64;
    return (h & 0x8000u) == 0u;
  }
  uint ea = uint(idx) * 4u + base;
  uint word;
  if (cram)
    word = crbyte(ea) << 24 | crbyte(ea + 1u) << 16 | crbyte(ea + 2u) << 8 | crbyte(ea + 3u);
  else
    word = vbyte(ea) << 24 | vbyte(ea + 1u) << 16 | vbyte(ea + 2u) << 8 | vbyte(ea + 3u);
  int fv = int(word & 0xFFFFFFu);
  if ((fv & 0x800000) != 0) fv -= 0x1000000;
  value = fv;
  return (word & 0x80000000u) == 0u;
}

// The pixels of a rotation set the windows let through.
bool rot_allows(int r, int x, int y, int sw) {
  int R = rf(r, R_ROWS) + 16 * y;
  if (rt(R + 11) != 0 && q(14)) return true;
  int lw = rf(r, R_WINDOW), pw = rf(r, R_PARAM_WINDOW);
  bool by = rf(r, R_BY_WINDOW) != 0;
  bool lw_use = window_in_use(lw), pw_use = by && window_in_use(pw);
  if (!lw_use && !pw_use) return true;
  int S = hd(H_SCALE);
  int px = x / S - hd(H_LEFT), pl = y / S;
  if (lw_use && !window_test(lw, pl, px, sw)) return false;
  if (by) {
    if (!pw_use) {
      if (rf(r, R_PARAM) == 2) return false;
    } else {
      bool shows = window_test(pw, pl, px, sw);
      if ((rf(r, R_PARAM) == 1) != shows) return false;
    }
  }
  return true;
}

// The coordinates of rotation set r at base-picture output column a of
// output line y: 0 nothing, 1 transparent, 2 valid (X, Y in 16.16).
int rot_coords(int r, int a, int y, out uvec2 X, out uvec2 Y) {
  X = uvec2(0u);
  Y = uvec2(0u);
  int rows = rf(r, R_ROWS);
  if (rows < 0) return 0;
  int R = rows + 16 * y;
  int S = hd(H_SCALE);
  if (rt(R + 11) != 0) {
    int k = rt(R + 6);
    uvec2 idx = S == 1 ? add64(s64(k), mul32s(a, rf(r, R_DKAX)))
                       : add64(s64(k), sar64(mul64(hd64(H_ROTS + 34 * r + R_DKAX_STEP), s64(a)), 16));
    int whole = low32(sar64(idx, 16));
    int frac = int(idx.x & 0xFFFFu);
    int ca, cb;
    bool oka = read_coefficient(r, whole, ca);
    int v;
    if (S == 1) {
      if (!oka) return 1;
      v = ca;
    } else {
      bool okb = read_coefficient(r, whole + 1, cb);
      if (oka && okb) {
        v = ca + low32(sar64(mul32s(frac, cb - ca), 16));
      } else {
        bool upper = frac >= 0x8000;
        if (!(upper ? okb : oka)) return 1;
        v = upper ? cb : ca;
      }
    }
    int kx = rt(R + 3), ky = rt(R + 4), xp = rt(R + 5);
    int mode = rf(r, R_COEF_MODE);
    if (mode == 0) {
      kx = v;
      ky = v;
    } else if (mode == 1) {
      kx = v;
    } else if (mode == 2) {
      ky = v;
    } else {
      xp = v;
    }
    int h = (hd(H_HRES) & 2) != 0 ? 1 : 0;
    uvec2 ee = S == 1 ? shl64(s64(a >> h), 16) : sar64(mul64(s64(a), hd64(H_DOT_STEP)), 16);
    uvec2 tx = add64(sar64(mul64(s64(rf(r, R_DX)), ee), 16), s64(rt(R + 1)));
    uvec2 ty = add64(sar64(mul64(ee, s64(rf(r, R_DY))), 16), s64(rt(R + 2)));
    X = add64(sar64(mul64(s64(kx), tx), 16), s64(xp));
    Y = add64(sar64(mul64(s64(ky), ty), 16), s64(rf(r, R_YP)));
    return 2;
  }
  if (rt(R) != 0) return 1;
  if (S == 1) {
    X = add64(s64(rt(R + 7)), mul32s(a, rt(R + 9)));
    Y = add64(s64(rt(R + 8)), mul32s(a, rt(R + 10)));
  } else {
    uvec2 stx = uvec2(uint(rt(R + 12)), uint(rt(R + 13))), sty = uvec2(uint(rt(R + 14)), uint(rt(R + 15)));
    int rx = low32(sub64(shl64(s64(rt(R + 9)), 16), mul64(s64(S), stx)));
    int ry = low32(sub64(shl64(s64(rt(R + 10)), 16), mul64(s64(S), sty)));
    X = add64(s64(rt(R + 7)), sar64(add64(mul64(stx, s64(a)), s64(fdiv(a * rx, S))), 16));
    Y = add64(s64(rt(R + 8)), sar64(add64(mul64(sty, s64(a)), s64(fdiv(a * ry, S))), 16));
  }
  return 2;
}

// The rotation dot of set r at base-picture column a of output line y.
int rot_dot(int r, int a, int y, out uint dot) {
  dot = 0u;
  int bw = rf(r, R_BITMAP_W), bh = rf(r, R_BITMAP_H);
  if (bw < 1 || bh < 1) return 0;
  uvec2 X, Y;
  int st = rot_coords(r, a, y, X, Y);
  if (st != 2) return st;
  X = sar64(X, 16);
  Y = sar64(Y, 16);
  uvec2 ox = s64(rf(r, R_OVER_X)), oy = s64(rf(r, R_OVER_Y));
  if (((X.x & ox.x) | (X.y & ox.y)) != 0u || ((Y.x & oy.x) | (Y.y & oy.y)) != 0u) return 0;
  int px = int(X.x & uint(bw - 1)), py = int(Y.x & uint(bh - 1));
  int base = rf(r, R_BITMAP_BASE);
  dot = base >= 0 ? lb(base + py * bw + px) : map_dot(4 + r, px, py, 0);
  if ((dot & 0x40000000u) != 0u) return 2;
  if (q(12) && ((dot & 0xFFFFFFu) != 0u || pf(4 + r, P_OPAQUE) != 0)) return 2;
  return 0;
}

// A rotating set's dot at output pixel (x, y), or where its coefficient is
// transparent its fallback's; NO_DOT when neither shows one.
uint rotation_dot(int r, int x, int y, int sw) {
  int a = x - hd(H_LEFT) * hd(H_SCALE);
  uint dot = 0u;
  int st = rot_allows(r, x, y, sw) ? rot_dot(r, a, y, dot) : 0;
  int fb = rf(r, R_FALLBACK);
  if (st == 1 && fb >= 0 && fb < 2) st = rot_allows(fb, x, y, sw) ? rot_dot(fb, a, y, dot) : 0;
  return st == 2 ? dot : NO_DOT;
}

// The dot word of plane q at output pixel (x, y), or NO_DOT: q 0..3 NBG0 to
// NBG3, 4 and 5 RBG0 with rotation record 0 and 1.
uint plane_fetch(int q, int x, int y, int sw) {
  int p = q;
  int x0 = -(1 << 30), x1 = 1 << 30, y0 = 0, y1 = 1 << 30;
  bool rotating = false;
  int r = q - 4;
  if (q >= 4) {
    if (rf(r, R_FALLBACK_FOR) != 0) return NO_DOT;
    if (rf(r, R_ROTATING) == 0) {
      if (rf(r, R_BY_WINDOW) != 0 && rf(r, R_PARAM) == 2) return NO_DOT;
      x0 = rf(r, R_CLIP);
      x1 = rf(r, R_CLIP + 1);
      y0 = rf(r, R_CLIP + 2);
      y1 = rf(r, R_CLIP + 3);
    } else {
      rotating = true;
    }
  }
  if (!rotating) return scroll_dot(p, x, y, x0, x1, y0, y1, sw, false, q < 4);
  return rotation_dot(r, x, y, sw);
}

// ---- The sprite layer. ----

// The PXU1 value at output pixel (x, y) and its cell index.
uint sprite_value(int x, int y, out int index) {
  int S = hd(H_SCALE), left = hd(H_LEFT);
  int f = y / S, sub = y - f * S;
  int yy = sf(S_DOUBLE_DOWN) != 0 ? (f >> 1) * S + sub : y;
  if (yy >= sf(S_FB_HEIGHT)) yy = sub;
  int px = x / S - left;
  int xx = sf(S_DOUBLE_ACROSS) != 0 ? ((px >> 1) + sf(S_FB_LEFT)) * S + (x - (x / S) * S)
                                    : x + (sf(S_FB_LEFT) - left) * S;
  index = hd(H_COVER_BASE) + yy * sf(S_FB_WIDTH) + xx;
#ifdef NO_FRAMEBUFFER
  uint v = 0u;
#else
  uint v = index >= 0 && index < FB.length() ? FB[index] & 0xFFFFu : 0u;
#endif
  if (sf(S_LIGHTING) != 0) v &= 0x1FFu;
  return v;
}

// The per-pixel mode's dot of a layer: colour, priority (0 no dot), ratio
// and flags.
struct layer_dot {
  uint colour, pri, ratio, flags;
};

layer_dot no_layer_dot() { return layer_dot(0u, 0u, 0u, 0u); }

layer_dot store_dot(int p, uint d) {
  uint codes = uint(pf(p, P_SPECIAL_CODES));
  uint inset = (codes >> ((d >> 25) & 7u)) & 1u;
  uint pr = uint(pf(p, P_PRIORITY));
  int spm = pf(p, P_SPECIAL_PRIO);
  if (spm == 2)
    pr = (pr & 0xFEu) | (inset != 0u ? (d >> 28) & 1u : 0u);
  else if (spm == 1)
    pr = (pr & 0xFEu) | ((d >> 28) & 1u);
  uint flags = uint(pf(p, P_DOT_FLAGS));
  int scm = pf(p, P_SPECIAL_CC);
  if ((scm == 3 && ((d >> 24) & 1u) != 0u) || (scm == 2 && ((d >> 29) & 1u) != 0u && inset != 0u) ||
      (scm == 1 && ((d >> 29) & 1u) != 0u))
    flags |= 1u;
  return layer_dot(d & 0xFFFFFFu, pr, uint(pf(p, P_CC_RATIO)), flags);
}

// decode_sprite_dot: the sprite layer's dot of a PXU1 value and its window
// bit, with the GPU's light factors and smooth-shadow marks.
layer_dot sprite_dot(uint v, out int window_bit) {
  uint flags = 0u;
  if ((reg(0x110) & 0x40u) != 0u) flags |= 0x002u;
  if ((reg(0x112) & 0x40u) != 0u) flags |= 0x004u;
  if ((reg(0x0E8) & 0x20u) != 0u) flags |= 0x080u;
  bool cc_sprites = (reg(0x0EC) & 0x40u) != 0u;
  if (cc_sprites) flags |= 0x100u;
  uint e0 = reg(0x0E0);
  uint cond = (e0 >> 12) & 3u, number = (e0 >> 8) & 7u;
  bool sw_on = (e0 & 0x10u) != 0u;
  int type = sf(S_TYPE);
  bool wide = type >= 8;
  uint colour;
  bool given;
  uint preg = 0u, rreg = 0u;
  window_bit = 0;
  uint k = 0u;
  if (sf(S_LIGHTING) != 0) {
    k = (v >> 9) & 0x7Fu;
    v &= 0x1FFu;
  }
  bool mark = false;
  if (sf(S_SHADOW_SMOOTH) != 0) {
    mark = (v & 0x100u) != 0u;
    v &= 0xFFu;
  }
  if ((v & 0x8000u) != 0u && sf(S_RGB_MIX) != 0) {
    colour = rgb555(v);
    flags |= 0x040u;
    if (cc_sprites && cond == 3u) flags |= 0x001u;
    if (wide)
      given = (v & 0xFFu) != 0u;
    else if (type >= 2 && sw_on)
      given = (v & 0x7FFFu) != 0u;
    else
      given = true;
  } else {
    if (wide) v &= 0xFFu;
    uint cm = uint(sf(S_COLOUR_MASK));
    preg = (v >> uint(sf(S_PRIO_SHIFT))) & uint(sf(S_PRIO_MASK));
    rreg = (v >> uint(sf(S_RATIO_SHIFT))) & uint(sf(S_RATIO_MASK));
    uint code = v & cm;
    bool normal_shadow = code == cm - 1u;
    bool dmsb = type >= 2 && type <= 7 && (v & 0x8000u) != 0u;
    uint index = (((reg(0x0E6) & 0x70u) * 16u) + code) & 0x7FFu;
    colour = colour_of(index);
    if (k != 0u && v != 0u) {
      uint o = 0u;
      for (uint s = 0u; s < 24u; s += 8u) o |= min(255u, (((colour >> s) & 255u) * k + 32u) >> 6) << s;
      colour = o;
    }
    if (cc_sprites && cond == 3u && msb_of(index) != 0u) flags |= 0x001u;
    if (mark && !normal_shadow && v != 0u && colour == 0u) {
      flags |= 0x010u | 0x200u;
      given = true;
    } else if (normal_shadow) {
      flags |= 0x010u;
      given = v != 0u;
    } else if (sw_on && type >= 2 && type <= 7) {
      given = (v & 0x7FFFu) != 0u;
    } else if (dmsb) {
      if ((v & 0x7FFFu) != 0u) {
        flags |= 0x020u;
        given = true;
      } else if ((reg(0x0E2) & 0x100u) != 0u) {
        flags |= 0x010u;
        given = v != 0u;
      } else {
        given = false;
      }
    } else {
      given = v != 0u;
    }
    window_bit = sw_on && dmsb ? 1 : 0;
  }
  uint Pr = uint(sf(S_PRIORITY + int(preg)));
  if (cc_sprites && ((cond == 0u && number >= Pr) || (cond == 1u && number == Pr) || (cond == 2u && Pr >= number)))
    flags |= 0x001u;
  return layer_dot(colour, given ? Pr : 0u, uint(sf(S_RATIO + int(rreg))), flags);
}

// ---- Composition. ----

// What the side kernels need to know of a composed pixel.
struct pixel_info {
  uint colour;
  bool hud_front;  // the front-most layer is a head-up NBG plane
  bool sprite;     // the sprite layer shows a dot there
  int sw;          // the sprite-window bit (per-pixel mode)
  int top_key;     // per-pixel: the top key (0 none)
};

uint display_off_colour(int f) {
  return (reg(0x000) & 0x100u) != 0u || (reg(0x000) & 0x8000u) != 0u ? uint(rt(hd(H_COLOUR_ROWS) + 3 * f)) : 0u;
}

// The dots of the six planes at (x, y) (NO_DOT where a plane shows none or
// is not drawn).
void fetch_planes(int x, int y, int sw, out uint dots[6]) {
  int debug = hd(H_DEBUG);
  bool nbg = (debug & 1) == 0;
  bool rbg1 = hd(H_RBG1) != 0;
  const int lo = -(1 << 30), hi = 1 << 30;
  // The NBG planes by straight calls (software drivers run loops with large
  // bodies slowly), the rotation sets in a loop.
  dots[0] = nbg && pf(0, P_ON) != 0 && !rbg1 ? scroll_dot(0, x, y, lo, hi, 0, hi, sw, false, true) : NO_DOT;
  dots[1] = nbg && pf(1, P_ON) != 0 ? scroll_dot(1, x, y, lo, hi, 0, hi, sw, false, true) : NO_DOT;
  dots[2] = nbg && pf(2, P_ON) != 0 ? scroll_dot(2, x, y, lo, hi, 0, hi, sw, false, true) : NO_DOT;
  dots[3] = nbg && pf(3, P_ON) != 0 ? scroll_dot(3, x, y, lo, hi, 0, hi, sw, false, true) : NO_DOT;
  dots[4] = NO_DOT;
  dots[5] = NO_DOT;
  int rots = (debug & 2) == 0 ? hd(H_ROT_COUNT) : 0;
  for (int r = 0; r < rots; ++r) dots[4 + r] = plane_fetch(4 + r, x, y, sw);
}

// The painter mode: back colour, then priorities 1 to 7 of NBG3 to NBG0,
// RBG0 and the sprites, each painted over what is there.
pixel_info compose_painter(int x, int y, uint v, uint dots[6]) {
  pixel_info info;
  info.hud_front = false;
  info.sprite = false;
  info.sw = 0;
  info.top_key = 0;
  int S = hd(H_SCALE), left = hd(H_LEFT);
  int f = y / S, px = x / S - left;
  int debug = hd(H_DEBUG);
  uint c = uint(rt(hd(H_COLOUR_ROWS) + 3 * f));
  int lc = 5;
  bool rgb_mix = sf(S_RGB_MIX) != 0;
  uint code = (v & 0x8000u) != 0u && rgb_mix ? uint(sf(S_PRIORITY))
                                             : uint(sf(S_PRIORITY + int((v >> uint(sf(S_PRIO_SHIFT))) &
                                                                         uint(sf(S_PRIO_MASK)))));
  int swb = sf(S_WINDOW);
  if ((swb & 6) != 0) {
    int xp = px;
    if (sf(S_DOUBLE_ACROSS) != 0) xp >>= 1;
    int pl = sf(S_DOUBLE_DOWN) != 0 ? f >> 1 : f;
    if (!window_test(swb, pl, xp, 0)) code = 0u;
  }
  uint cc = reg(0x0EC), e0 = reg(0x0E0), e2 = reg(0x0E2);
  // The painting order: priority, then NBG3 to NBG0, the rotation sets and
  // the sprites. Each layer's key, its colour and its blend.
  uint keys[6], cols[6];
  int kinds[6], alphas[6];
  int rp = hd(H_RBG_PRIO);
  for (int i = 0; i < 6; ++i) {
    keys[i] = 0u;
    cols[i] = dots[i] & 0xFFFFFFu;
    int pr = i < 4 ? hd(H_NBG_PRIO + i) : rp;
    if (dots[i] == NO_DOT || pr < 1 || pr > 7) continue;
    keys[i] = uint(pr * 8 + (i < 4 ? 3 - i : i));
    kinds[i] = pf(i, P_CC_MODE);
    alphas[i] = pf(i, P_CC_WEIGHT);
    if (i >= 4 && rf(i - 4, R_ROTATING) != 0) {
      int co = pf(i, P_COLOUR_OFFSET);
      if ((co & 1) != 0) cols[i] = apply_offset(cols[i], (co & 2) != 0);
      kinds[i] = rf(i - 4, R_CC_MODE);
    }
  }
  uint skey = code >= 1u && code <= 7u && (debug & 4) == 0 ? code * 8u + 6u : 0xFFFFu;
  uint last = 0u;
  for (int n = 0; n < 6; ++n) {
    uint best = 0xFFFFu;
    int bi = -1;
    for (int i = 0; i < 6; ++i)
      if (keys[i] > last && keys[i] < best && keys[i] < skey) best = keys[i], bi = i;
    if (bi < 0) break;
    c = blend(c, cols[bi], kinds[bi], alphas[bi]);
    lc = bi < 4 ? bi : 4;
    last = best;
  }
  if (skey != 0xFFFFu) {
    int j = int(code);

    // The sprite value at priority j.
    uint cond = (e0 >> 12) & 3u, N = (e0 >> 8) & 7u;
    bool sw_on = (e0 & 0x10u) != 0u;
    uint uj = uint(j);
    bool cc_j = (cc & 0x40u) != 0u && ((cond == 0u && N >= uj) || (cond == 1u && uj == N) || (cond == 2u && uj >= N));
    bool msb_mode = (cc & 0x40u) != 0u && cond == 3u;
    bool add = (cc & 0x100u) != 0u;
    uint cram_base = (reg(0x0E6) & 0x70u) * 16u;
    uint ob = uint(sf(S_OFFSET_BASE));
    bool drawn = false;
    uint cm = uint(sf(S_COLOUR_MASK));
    if (!((v & 0x8000u) != 0u && rgb_mix)) {
      uint ratio = uint(sf(S_RATIO + int((v >> uint(sf(S_RATIO_SHIFT))) & uint(sf(S_RATIO_MASK)))));
      uint alpha = (31u - ratio) * 255u / 31u;
      if (q(16)) {
        uint scode = v & cm;
        bool smsb = (v & 0x8000u) != 0u;
        bool shadow_code = scode == cm - 1u;
        bool calc = cc_j || (msb_mode && smsb);
        if (cc_j || msb_mode) {
          if (shadow_code) {
            if ((e2 & 0x3Fu) != 0u) c = half_colour(c);
          } else if (scode != 0u) {
            uint col = colour_of(((cram_base + scode) & 0x7FFu) + ob);
            c = (ratio == 0u || !calc) ? col : (add ? blend_add(col, c) : blend_ratio(col, c, alpha));
          }
        } else if (smsb && (e2 & 0x100u) != 0u) {
          c = half_colour(c);
          uint sb = uint(sf(S_SHADOW_BIT));
          if ((v & sb) != 0u && (v & ~sb) != 0u) c = half_colour(c);
        } else if (shadow_code) {
          if ((e2 & 0x3Fu) != 0u) c = half_colour(c);
        } else if (scode != 0u) {
          c = colour_of(((cram_base + scode) & 0x7FFu) + ob);
        }
      } else {
        int type = sf(S_TYPE);
        uint dcode = v & cm;
        bool normal_shadow = dcode == cm - 1u;
        bool dmsb = type >= 2 && type <= 7 && (v & 0x8000u) != 0u;
        uint under = uint(lc);
        bool shadow_here = ((e2 >> under) & 1u) != 0u;
        if (normal_shadow) {
          if (shadow_here) c = half_colour(c);
        } else if (dmsb && !sw_on) {
          if (dcode == 0u) {
            if ((e2 & 0x100u) != 0u && shadow_here) c = half_colour(c);
          } else {
            c = half_colour(colour_of(((cram_base + dcode) & 0x7FFu) + ob));
            drawn = true;
          }
        } else if (v != 0u) {
          uint col = colour_of(((cram_base + dcode) & 0x7FFu) + ob);
          bool calc = cc_j || (msb_mode && dmsb);
          c = (calc && ratio != 0u) ? (add ? blend_add(col, c) : blend_ratio(col, c, alpha)) : col;
          drawn = true;
        }
      }
    } else {
      bool calc = cc_j || msb_mode;
      if (!(v == 0x8000u && !calc && sw_on)) {
        uint col = rgb555(v);
        if (ob != 0u) col = apply_offset(col, (reg(0x112) & 0x40u) != 0u);
        uint ratio = uint(sf(S_RATIO));
        c = calc ? (add ? blend_add(col, c) : blend_ratio(col, c, (31u - ratio) * 255u / 31u)) : col;
        drawn = true;
      }
    }
    if (q(16) || drawn) lc = 6;
    last = skey;
    for (int n = 0; n < 6; ++n) {
      uint best = 0xFFFFu;
      int bi = -1;
      for (int i = 0; i < 6; ++i)
        if (keys[i] > last && keys[i] < best) best = keys[i], bi = i;
      if (bi < 0) break;
      c = blend(c, cols[bi], kinds[bi], alphas[bi]);
      lc = bi < 4 ? bi : 4;
      last = best;
    }
  }
  info.colour = c;
  info.hud_front = lc <= 3 && pf(lc, P_HUD) != 0;
  bool visible = ((v & 0x8000u) != 0u && rgb_mix) || (v & uint(sf(S_COLOUR_MASK))) != 0u;
  info.sprite = lc == 6 && code != 0u && visible;
  return info;
}

// The per-pixel mode: six planes mixed with priorities, colour calculation,
// line colour, shadow, windows and offsets.
layer_dot planes[6];

uint mix_planes(int x, int y, int sw) {
  int S = hd(H_SCALE);
  int pl = y / S;
  int cr = hd(H_COLOUR_ROWS) + 3 * pl;
  uint back_raw = uint(rt(cr + 1));
  uint back = uint(rt(cr));
  uint k = 0u;
  for (int p = 0; p < 6; ++p)
    if (planes[p].pri != 0u) k = max(k, planes[p].pri * 8u + uint(p));
  if (k == 0u) return back;
  layer_dot top = planes[k & 7u];
  if ((top.flags & 0x033u) == 0u) return top.colour;
  uint back_flags = 0x040u;
  if ((reg(0x110) & 0x20u) != 0u) back_flags |= 0x002u;
  if ((reg(0x112) & 0x20u) != 0u) back_flags |= 0x004u;
  if ((reg(0x0E2) & 0x20u) != 0u) back_flags |= 0x008u;
  layer_dot stack[8];
  uint skeys[8];
  int n = 0;
  for (int p = 0; p < 6; ++p) {
    if (planes[p].pri == 0u) continue;
    uint key = planes[p].pri * 8u + uint(p);
    int at = n++;
    while (at > 0 && skeys[at - 1] < key) {
      stack[at] = stack[at - 1];
      skeys[at] = skeys[at - 1];
      --at;
    }
    stack[at] = planes[p];
    skeys[at] = key;
  }
  int back_at = n;
  stack[n++] = layer_dot(back_raw, 0u, (reg(0x10E) >> 8) & 0x1Fu, back_flags);
  stack[n++] = no_layer_dot();
  bool first_shadow = (stack[0].flags & 0x010u) != 0u;
  int vi = first_shadow ? 1 : 0;
  layer_dot v = stack[vi];
  uint vf = v.flags;
  uint colour = v.colour;
  bool calc = (vf & 0x001u) != 0u;
  uint cc = reg(0x0EC);
  uint win = reg(0x0D6) >> 8;
  bool win_and = (win & 0x80u) != 0u;
  bool win_used = (win & 0x2Au) != 0u || win_and;
  if (calc && win_used) {
    int xp = x / S - hd(H_LEFT);
    int r = hd(H_WINDOW_ROWS) + 5 * pl;
    int cov = rt(r + 4);
    bool in0 = (cov & 1) != 0 && xp >= rt(r) && xp <= rt(r + 1);
    bool in1 = (cov & 2) != 0 && xp >= rt(r + 2) && xp <= rt(r + 3);
    bool w0 = (win & 0x02u) != 0u ? in0 != ((win & 0x01u) != 0u) : win_and;
    bool w1 = (win & 0x08u) != 0u ? in1 != ((win & 0x04u) != 0u) : win_and;
    bool ws = (win & 0x20u) != 0u ? (sw != 0) != ((win & 0x10u) != 0u) : win_and;
    if (win_and ? (w0 && w1 && ws) : (w0 || w1 || ws)) calc = false;
  }
  if (calc) {
    int s2 = vi + 1;
    while (s2 < back_at && (stack[s2].flags & 0x010u) != 0u) ++s2;
    int s3 = s2 + 1;
    while (s3 < back_at && (stack[s3].flags & 0x010u) != 0u) ++s3;
    if (s3 >= n) s3 = n - 1;
    uint second, ratio2;
    bool line_colour_on = (reg(0x0E8) & 0x3Fu) != 0u;
    if (line_colour_on && (vf & 0x080u) != 0u) {
      second = uint(rt(cr + 2));
      ratio2 = reg(0x10E) & 0x1Fu;
    } else {
      second = stack[s2].colour;
      ratio2 = stack[s2].ratio;
      uint cram_mode = (reg(0x00E) >> 12) & 3u;
      if ((cc & 0x400u) != 0u && (stack[s2].flags & 0x100u) != 0u &&
          (cram_mode == 0u || (stack[s3].flags & 0x040u) != 0u))
        second = average_colour(second, stack[s3].colour);
    }
    if ((cc & 0x100u) != 0u) {
      colour = blend_add(colour, second);
    } else {
      uint rr = ((cc & 0x200u) != 0u ? ratio2 : v.ratio) ^ 31u;
      uint rb = rr & 0xFFu;
      uint o = 0u;
      for (uint s = 0u; s < 24u; s += 8u) o |= (((((colour >> s) & 255u) * rb + ((second >> s) & 255u) * (32u - rb)) >> 5) & 255u) << s;
      colour = o;
    }
  }
  if ((vf & 0x002u) != 0u) colour = apply_offset(colour, (vf & 0x004u) != 0u);
  if ((vf & 0x020u) != 0u || (first_shadow && (vf & 0x008u) != 0u)) return half_colour(colour);
  if (first_shadow && (stack[0].flags & 0x200u) != 0u) return half_colour(colour);
  return colour;
}

pixel_info compose_mix(int x, int y, uint v, uint dots[6]) {
  pixel_info info;
  int S = hd(H_SCALE);
  int f = y / S, px = x / S - hd(H_LEFT);
  int debug = hd(H_DEBUG);
  for (int p = 0; p < 6; ++p) planes[p] = no_layer_dot();
  int wb;
  layer_dot sd = sprite_dot(v, wb);
  int swb = sf(S_WINDOW);
  if (window_in_use(swb)) {
    int xp = px;
    if (sf(S_DOUBLE_ACROSS) != 0) xp >>= 1;
    int pl = sf(S_DOUBLE_DOWN) != 0 ? f >> 1 : f;
    if (!window_test(swb, pl, xp, wb)) sd.pri = 0u;
  }
  if ((debug & 4) == 0) planes[5] = sd;
  for (int q = 0; q < 6; ++q) {
    if (dots[q] == NO_DOT) continue;
    if (q < 4)
      planes[3 - q] = store_dot(q, dots[q]);
    else
      planes[4] = store_dot(q, dots[q]);
  }
  uint k = 0u;
  for (int p = 0; p < 6; ++p)
    if (planes[p].pri != 0u) k = max(k, planes[p].pri * 8u + uint(p));
  info.top_key = int(k);
  int tp = int(k & 7u);
  info.hud_front = k != 0u && tp <= 3 && pf(3 - tp, P_HUD) != 0;
  info.sprite = planes[5].pri != 0u;
  info.sw = wb;
  info.colour = mix_planes(x, y, wb);
  return info;
}

// Whether the sprite layer shows a dot at output pixel (x, y) as the
// composition decides it, and the pixel's sprite-window bit.
bool sprite_here(int x, int y, out int sw) {
  sw = 0;
  if (hd(H_DISPLAY) == 0 || (hd(H_DEBUG) & 12) != 0) return false;
  int sidx;
  uint v = sprite_value(x, y, sidx);
  int S = hd(H_SCALE);
  int f = y / S, px = x / S - hd(H_LEFT);
  int xp = sf(S_DOUBLE_ACROSS) != 0 ? px >> 1 : px;
  int pl = sf(S_DOUBLE_DOWN) != 0 ? f >> 1 : f;
  int swb = sf(S_WINDOW);
  if (per_pixel()) {
    layer_dot sd = sprite_dot(v, sw);
    if (window_in_use(swb) && !window_test(swb, pl, xp, sw)) return false;
    return sd.pri != 0u;
  }
  bool rgb_mix = sf(S_RGB_MIX) != 0;
  bool rgb = (v & 0x8000u) != 0u && rgb_mix;
  uint code = rgb ? uint(sf(S_PRIORITY))
                  : uint(sf(S_PRIORITY + int((v >> uint(sf(S_PRIO_SHIFT))) & uint(sf(S_PRIO_MASK)))));
  if ((swb & 6) != 0 && !window_test(swb, pl, xp, 0)) code = 0u;
  uint cm = uint(sf(S_COLOUR_MASK));
  if (code == 0u || !(rgb || (v & cm) != 0u)) return false;
  if (!q(16)) {
    // The sprite counts only where it was drawn (not a shadow).
    uint e0 = reg(0x0E0), cc = reg(0x0EC);
    uint cond = (e0 >> 12) & 3u, N = (e0 >> 8) & 7u;
    bool sw_on = (e0 & 0x10u) != 0u;
    if (rgb) {
      bool cc_j = (cc & 0x40u) != 0u && ((cond == 0u && N >= code) || (cond == 1u && code == N) ||
                                          (cond == 2u && code >= N));
      bool calc = cc_j || ((cc & 0x40u) != 0u && cond == 3u);
      if (v == 0x8000u && !calc && sw_on) return false;
    } else {
      int type = sf(S_TYPE);
      uint dcode = v & cm;
      bool dmsb = type >= 2 && type <= 7 && (v & 0x8000u) != 0u;
      if (dcode == cm - 1u || (dmsb && !sw_on && dcode == 0u)) return false;
    }
  }
  // No layer painted after the sprite there.
  uint dots[6];
  fetch_planes(x, y, 0, dots);
  int rp = hd(H_RBG_PRIO);
  for (int i = 0; i < 6; ++i) {
    int pr = i < 4 ? hd(H_NBG_PRIO + i) : rp;
    if (dots[i] != NO_DOT && pr <= 7 && uint(pr) > code) return false;
  }
  return true;
}

// The composed colour of output pixel (x, y) in the frame's mode.
pixel_info compose_pixel(int x, int y) {
  if ((hd(H_DEBUG) & 8) != 0) {
    pixel_info i;
    i.colour = 0x123456u;
    i.hud_front = false;
    i.sprite = false;
    i.sw = 0;
    i.top_key = 0;
    return i;
  }
  if (hd(H_DISPLAY) == 0) {
    pixel_info i;
    i.colour = display_off_colour(y / hd(H_SCALE));
    i.hud_front = false;
    i.sprite = false;
    i.sw = 0;
    i.top_key = 0;
    return i;
  }
  int sidx;
  uint v = sprite_value(x, y, sidx);
  // The sprite-window bit the planes' windows test (the per-pixel mode).
  int sw = 0;
#if !defined(PAINTER_ONLY)
  if (per_pixel()) sprite_dot(v, sw);
#endif
  uint dots[6];
  fetch_planes(x, y, sw, dots);
#if defined(PAINTER_ONLY)
  return compose_painter(x, y, v, dots);
#elif defined(MIX_ONLY)
  return compose_mix(x, y, v, dots);
#else
  return per_pixel() ? compose_mix(x, y, v, dots) : compose_painter(x, y, v, dots);
#endif
}
