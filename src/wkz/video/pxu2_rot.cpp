// The rotation layer RBG0: its entries per parameter set, the parameter
// table, window rectangles, plane dots and the per-line rotation terms.
#include <algorithm>

#include "wkz/video/pxu2_internal.h"

namespace wkz::pxu2 {

namespace {

// The word at byte `a` masked to bits hi..lo, sign-extended from bit `sign`
// (a negative sign: unsigned).
int32_t field(uint32_t w, int hi, int lo, int sign) {
  // hi 31 needs its own case because 1u << 32 is undefined. The bits are not shifted down, so a
  // field stays in its 16.16 place: hi 18 and lo 6 give the mask 0x7FFC0.
  const uint32_t mask = (hi == 31 ? 0xFFFFFFFFu : ((1u << (hi + 1)) - 1)) & ~((1u << lo) - 1);
  uint32_t v = w & mask;
  if (sign >= 0 && (w >> sign) & 1 && hi < 31) v |= ~((1u << (hi + 1)) - 1);
  return int32_t(v);
}

int32_t half_integer(uint32_t half) {
  int32_t v = int32_t(half & 0x3FFF);
  if (v & 0x2000) v -= 0x4000;
  return v * 65536;
}

}  // namespace

void read_rot_params(const frame& f, rot_layer& e) {
  const uint32_t T = ((uint32_t(f.reg(0x0BC)) & 7) << 17) | (uint32_t(f.reg(0x0BE)) * 2);
  // The two sets lie 128 bytes apart: set 1 clears bit 7 of the table address and set 2 sets it.
  // The mask in w drops the low two bits and wraps each read at 1 MiB.
  const uint32_t base = e.param == 1 ? T & 0xFFF7C : T | 0x80;
  auto w = [&](uint32_t off) { return vlong(f, (base + off) & 0xFFFFC); };
  e.start_x = field(w(0x00), 28, 6, 28);
  e.start_y = field(w(0x04), 28, 6, 28);
  e.start_z = field(w(0x08), 28, 6, 28);
  e.line_step_x = field(w(0x0C), 18, 6, 18);
  e.line_step_y = field(w(0x10), 18, 6, 18);
  e.dot_step_x = field(w(0x14), 18, 6, 18);
  e.dot_step_y = field(w(0x18), 18, 6, 18);
  int32_t* m[6] = {&e.ma, &e.mb, &e.mc, &e.md, &e.me, &e.mf};
  for (int k = 0; k < 6; ++k) *m[k] = field(w(0x1C + 4 * uint32_t(k)), 19, 6, 19);
  const uint32_t v34 = w(0x34), v38 = w(0x38), v3c = w(0x3C), v40 = w(0x40);
  e.view_x = half_integer(v34 >> 16);
  e.view_y = half_integer(v34 & 0xFFFF);
  e.view_z = half_integer(v38 >> 16);
  e.centre_x = half_integer(v3c >> 16);
  e.centre_y = half_integer(v3c & 0xFFFF);
  e.centre_z = half_integer(v40 >> 16);
  e.move_x = field(w(0x44), 29, 6, 29);
  e.move_y = field(w(0x48), 29, 6, 29);
  e.kx = field(w(0x4C), 23, 0, 23);
  e.ky = field(w(0x50), 23, 0, 23);
  e.coef_start = field(w(0x54), 31, 6, -1);
  e.coef_line_step = field(w(0x58), 25, 6, 25);
  e.coef_dot_step = field(w(0x5C), 25, 6, 25);
  const int k = e.param - 1;
  const uint32_t b4 = f.reg(0x0B4), b2 = f.reg(0x0B2);
  // With bits 5 and 6 of the set's 0x0B4 byte both clear, the starts and the coefficient step
  // survive only if their 0x0B2 bits are set. A coef_dot_step cleared here makes rot_start use one
  // coefficient for the whole line instead of one per dot.
  if (!bit(b4, 8 * k + 5) && !bit(b4, 8 * k + 6)) {
    if (!bit(b2, 8 * k)) e.start_x = 0;
    if (!bit(b2, 8 * k + 1)) e.start_y = 0;
    if (!bit(b2, 8 * k + 2)) e.coef_dot_step = 0;
  }
}

void window_rect(const frame& f, int w, int32_t line, int32_t& x0, int32_t& x1, int32_t& y0, int32_t& y1) {
  const int o = 8 * w;
  const uint32_t ymask = f.interlace == 3 ? 2047 : 1023;
  y0 = int32_t(f.reg(0x0C2 + o) & ymask);
  y1 = int32_t(f.reg(0x0C6 + o) & ymask);
  const int table = w == 0 ? 0x0D8 : 0x0DC;
  if (!(f.reg(table) & 0x8000)) {
    uint32_t a = f.reg(0x0C0 + o), b = f.reg(0x0C4 + o);
    // Brings the horizontal registers to dots of the current width. The default case drops the low
    // bit, so 0x27F gives 319, while case 6 doubles a nine-bit value.
    switch (f.hres & 6) {
      case 2: a &= 0x3FF, b &= 0x3FF; break;
      case 4:
        a &= 0x1FF, b &= 0x1FF;
        y0 &= 0x3FF, y1 &= 0x3FF;
        break;
      case 6:
        a = (a & 0x1FF) * 2, b = (b & 0x1FF) * 2;
        y0 &= 0x3FF, y1 &= 0x3FF;
        break;
      default: a = (a >> 1) & 0x1FF, b = (b >> 1) & 0x1FF; break;
    }
    x0 = int32_t(a);
    x1 = int32_t(b);
    return;
  }
  const uint32_t mask = (f.reg(0x006) & 0x8000) ? 0x7FFFE : 0x3FFFE;
  // The register pair counts 16-bit words, so addr >> 1 is an index of four-byte entries, two
  // bytes for each bound. In interlace 3 two lines share an entry.
  const uint32_t addr = (uint32_t(f.reg(table)) << 16 | f.reg(table + 2)) & mask;
  const uint32_t l = uint32_t(f.interlace == 3 ? line >> 1 : line);
  const uint32_t at = (((addr >> 1) + l) & 0x3FFFF) * 4;
  x0 = int32_t(((vbyte(f, at) << 8) & 0x3FF) | vbyte(f, at + 1));
  x1 = int32_t(((vbyte(f, at + 2) << 8) & 0x3FF) | vbyte(f, at + 3));
}

namespace {

// Builds the entry of one parameter set on a copy of the shared RBG0 record. It ends in one of two
// forms: a rotating entry with dot area, over-area masks and derived terms, or a plain scrolling
// entry with line scroll and a clip rectangle.
rot_layer make_rot_layer(const frame& f, const layer& base, int param, bool window_switched) {
  rot_layer e;
  e.base = base;
  e.param = param;
  e.window_switched = window_switched;
  const int k = param - 1;
  layer& l = e.base;
  const uint32_t hi = ((f.reg(0x03E) >> (4 * k)) & 3) << 6;
  for (int i = 0; i < 8; ++i) {
    const uint32_t r = f.reg((k ? 0x060 : 0x050) + 2 * i);
    l.planes[2 * i] = uint16_t((r & 0x3F) | hi);
    l.planes[2 * i + 1] = uint16_t(((r >> 8) & 0x3F) | hi);
  }
  l.plane_count = 16;
  read_rot_params(f, e);
  e.layer_window = window_from_byte(f.reg(0x0D4) & 0xFF, f.per_pixel);
  e.param_window = window_from_byte(f.reg(0x0D6) & 0xFF, f.per_pixel);
  l.window = e.layer_window;
  l.plane_size = int32_t((f.reg(0x03A) >> (8 + 4 * k)) & 3);
  // A plane_size of 2 gives a zero map. Unless over mode 3 replaces it with 512 dots,
  // prepare_rotating then marks a rotating entry dead.
  static const int32_t mw[4] = {2048, 4096, 0, 4096}, mh[4] = {2048, 2048, 0, 4096};
  e.map_w = mw[l.plane_size];
  e.map_h = mh[l.plane_size];
  // The test needs the parameters read above. An identity transform leaves the rotating path only
  // when q(14) is 1.
  e.rotating = identity_rotation(f, e) ? uint8_t(1 - f.q(14)) : 1;
  map_geometry(l);
  if (e.rotating) {
    const uint32_t b4 = f.reg(0x0B4);
    e.coef_on = bit(b4, 8 * k);
    if (e.coef_on) {
      e.coef_mode = int32_t((b4 >> (8 * k + 2)) & 3);
      e.coef_one_word = bit(b4, 8 * k + 1);
      const uint32_t b6 = f.reg(0x0B6);
      e.coef_base = e.coef_one_word ? int32_t(((b6 >> (8 * k)) & 7) << 17) : int32_t(((b6 >> (8 * k)) & 3) << 18);
      e.coef_in_cram = bit(f.reg(0x00E), 15);
    }
    const int o = int((f.reg(0x03A) >> (10 + 4 * k)) & 3);
    if (o < 3) {
      bool same = !l.bitmap;
      // When all sixteen planes are the same, one plane holds every dot of the map, and the wrap
      // in rot_dot repeats it: 2048 dots shrink to 512.
      for (int i = 1; i < 16; ++i) same = same && l.planes[i] == l.planes[0];
      e.dots_w = same ? e.map_w / 4 : e.map_w;
      e.dots_h = same ? e.map_h / 4 : e.map_h;
      // For a power of two, ANDing with its negative is nonzero outside 0 to size - 1. With 2048,
      // both 2048 and -1 hit the mask and 2047 does not; a mask of 0 lets the map repeat.
      e.over_x = o == 0 ? 0 : -e.map_w;
      e.over_y = o == 0 ? 0 : -e.map_h;
    } else {
      e.dots_w = e.dots_h = 512;
      e.over_x = e.over_y = -512;
    }
    derive_rotation(e);
    e.cc_value = !base.cc_on ? 0 : f.q(14) ? 1 : base.cc_mode;
  } else {
    l.scroll_x = int16_t(e.move_x >> 16);
    l.scroll_y = int16_t(e.move_y >> 16);
    l.scroll_x_frac = l.scroll_y_frac = 0;
    l.step_x = l.step_y = 0x10000;
    const uint32_t wb = f.reg(0x0D4) & 0xFF;
    int w = -1;
    if ((wb & 3) == 2)
      w = 0;
    else if (((wb >> 2) & 3) == 2)
      w = 1;
    if (w >= 0) {
      window_rect(f, w, 0, e.clip_x0, e.clip_x1, e.clip_y0, e.clip_y1);
      if (f.left > 0 || f.right > 0) {
        // A clip that reaches a picture edge is widened over the side margin. A right edge of 319
        // at width 320 with f.right 54 becomes 373.
        if (e.clip_x0 <= 0) e.clip_x0 = -f.left;
        if (e.clip_x1 >= f.width - 1) e.clip_x1 = f.width - 1 + f.right;
      }
    }
    e.scroll = make_line_scroll(f, l);
  }
  return e;
}

}  // namespace

// Set 2 is pushed before set 1 whenever both are used, so it sits at index 0. The secondary and
// partner settings below rely on that order.
std::vector<rot_layer> make_rot_entries(const frame& f, const layer& base) {
  std::vector<rot_layer> out;
  switch (f.reg(0x0B0) & 3) {
    case 0: out.push_back(make_rot_layer(f, base, 1, false)); break;
    case 1: out.push_back(make_rot_layer(f, base, 2, false)); break;
    case 2:
      out.push_back(make_rot_layer(f, base, 2, false));
      out.push_back(make_rot_layer(f, base, 1, false));
      if (!f.q(14)) {
        out[0].secondary = 1;
        out[1].partner = 0;
      }
      break;
    default:
      out.push_back(make_rot_layer(f, base, 2, true));
      out.push_back(make_rot_layer(f, base, 1, true));
      break;
  }
  return out;
}

// Must run before plane_key and plane_dot, since both read dot_layer. The limit is 4096 by 4096
// dots, the largest map make_rot_layer sets up.
void prepare_rotating(rot_layer& e) {
  if (!e.rotating) return;
  if (e.dots_w < 1 || e.dots_h < 1 || int64_t(e.dots_w) * e.dots_h > 16777216) {
    e.rotating = 0;
    e.dots_w = 0;
    e.dead = true;
    return;
  }
  e.dot_layer = e.base;
  // Clearing this keeps fetch_cell from moving the palette to one of the colour tables with an
  // offset applied.
  e.dot_layer.colour_offset = 0;
}

// Gathers settings that shape the plane's dots. Palette contents enter through cram_generation,
// which moves when the bytes change; plane_addr is left out because it follows from the planes,
// sizes and word format. VRAM bytes are not part of the key.
std::vector<int32_t> plane_key(const frame& f, const rot_layer& e, uint32_t cram_generation) {
  const layer& l = e.dot_layer;
  std::vector<int32_t> k = {l.id,
                            l.on,
                            l.opaque,
                            l.colours_code,
                            l.char_size,
                            l.bitmap,
                            l.plane_count,
                            l.one_word,
                            l.supp_mode,
                            l.supp_palette,
                            l.supp_char,
                            l.plane_size,
                            l.cram_offset,
                            e.window_switched,
                            e.dots_w,
                            e.dots_h,
                            f.reg(0x00E) & 0x3000,
                            f.reg(0x006) & 0x8000,
                            int32_t(cram_generation)};
  for (int i = 0; i < 16; ++i) k.push_back(l.planes[i]);
  return k;
}

// Keeps the last cell in s, so a run of dots inside one cell fetches its pattern name once. The
// cache is matched by cell position alone, so one state must not serve two layers; rot_start
// clears it for each line.
uint32_t plane_dot(const frame& f, const rot_layer& e, rot_state& s, int32_t x, int32_t y) {
  const layer& l = e.dot_layer;
  const int sh = l.char_size ? 4 : 3;
  const int32_t cx = x >> sh, cy = y >> sh;
  if (cx != s.cell_x || cy != s.cell_y) {
    s.cached = fetch_cell(f, l, cx, cy);
    s.cell_x = cx;
    s.cell_y = cy;
  }
  const uint32_t d = cell_dot_value(f, l, s.cached, x & ((1 << sh) - 1), y & ((1 << sh) - 1));
  return dot_word(f, l, s.cached, d);
}

// One or two coefficient entries of the table (a in 16.16 entries).
bool read_coefficient(const frame& f, const rot_layer& e, int64_t a, bool interpolate, int64_t& value) {
  auto byte = [&](uint32_t at) -> uint32_t {
    if (e.coef_in_cram) return at < 4096 ? f.cram[at] : 0;
    return f.vram[at & 0xFFFFF];
  };
  auto entry = [&](int64_t idx, int64_t& v) {
    if (e.coef_one_word) {
      const uint32_t ea = uint32_t(idx * 2 + e.coef_base);
      const uint32_t w4 = ea & ~3u;
      const uint32_t word = byte(w4) << 24 | byte(w4 + 1) << 16 | byte(w4 + 2) << 8 | byte(w4 + 3);
      const uint32_t half = (ea & 2) ? word & 0xFFFF : word >> 16;
      // Fifteen signed bits with ten of fraction; times 64 makes 16.16, so 0x0400 becomes 0x10000,
      // or 1.0. Bit 15 marks the entry unusable, yet v is still written.
      int32_t fv = int32_t(half & 0x7FFF);
      if (fv & 0x4000) fv -= 0x8000;
      v = int64_t(fv) * 64;
      return !(half & 0x8000);
    }
    const uint32_t ea = uint32_t(idx * 4 + e.coef_base);
    const uint32_t word = byte(ea) << 24 | byte(ea + 1) << 16 | byte(ea + 2) << 8 | byte(ea + 3);
    int32_t fv = int32_t(word & 0xFFFFFF);
    if (fv & 0x800000) fv -= 0x1000000;
    v = fv;
    return !(word & 0x80000000u);
  };
  const int64_t idx = a >> 16;
  int64_t lo;
  const bool lo_ok = entry(idx, lo);
  if (!interpolate) {
    value = lo;
    return lo_ok;
  }
  int64_t hi;
  const bool hi_ok = entry(idx + 1, hi);
  const int64_t frac = a & 0xFFFF;
  // An unusable neighbour cannot be blended, so the nearer entry decides both value and result: a
  // fraction of 0x8000 or more takes the upper one.
  if (!lo_ok || !hi_ok) {
    value = frac >= 0x8000 ? hi : lo;
    return frac >= 0x8000 ? hi_ok : lo_ok;
  }
  value = lo + ((frac * (hi - lo)) >> 16);
  return true;
}

// Prepares one output line, counted in scaled lines. The order matters: the reset drops cached
// cells and coefficients, the line terms and the coefficient follow, set_line_factors then chooses
// kx, ky and xp, and set_line_steps works from those.
void rot_start(rot_state& s, const frame& f, const rot_layer& e, int32_t line) {
  const int64_t sc = f.scale;
  const int64_t pl = line / sc;
  const bool dd = f.interlace == 3;
  s = rot_state{};
  s.line = line;
  int64_t p;
  if (sc == 1)
    p = dd ? pl << 15 : pl << 16;
  else
    p = ((dd ? int64_t(line) << 15 : int64_t(line) << 16)) / sc;
  const int64_t x0 = e.start_x + ((p * e.line_step_x) >> 16) - e.view_x;
  const int64_t y0 = e.start_y + ((p * e.line_step_y) >> 16) - e.view_y;
  const int64_t z0 = int64_t(e.start_z) - e.view_z;
  s.xsp = ((e.ma * x0) >> 16) + ((e.mb * y0) >> 16) + ((e.mc * z0) >> 16);
  s.ysp = ((e.md * x0) >> 16) + ((e.me * y0) >> 16) + ((e.mf * z0) >> 16);
  // At scale 1 the two lines of an interlace 3 pair share an index. At higher scales the index
  // keeps a fraction, which read_coefficient uses for blending.
  if (sc == 1)
    s.coef_index = int64_t(e.coef_start) + int64_t(e.coef_line_step) * (dd ? pl >> 1 : pl);
  else
    s.coef_index = int64_t(e.coef_start) + int64_t(line) * e.coef_line_step / (dd ? 2 * sc : sc);
  s.coef_per_dot = e.coef_dot_step != 0 && e.coef_on;
  s.coef_step = int64_t(e.coef_dot_step) * 65536 / sc;
  s.x_step = ((f.hres & 2) ? (int64_t(1) << 31) : (int64_t(1) << 32)) / sc;
  int64_t v;
  const int64_t* coefficient = nullptr;
  if (e.coef_on && !s.coef_per_dot) {
    if (read_coefficient(f, e, s.coef_index, sc > 1, v))
      coefficient = &v;
    else
      s.transparent = true;
  }
  set_line_factors(s, e, coefficient);
  set_line_steps(s, f, e);
}

// A null coefficient keeps the factors of the parameter table; otherwise the mode picks which it
// replaces: both scales, one of them, or the offset xp. rot_dot makes the same choice for
// coefficients read per dot, so the two must agree.
void set_line_factors(rot_state& s, const rot_layer& e, const int64_t* coefficient) {
  s.kx = e.kx;
  s.ky = e.ky;
  s.xp = e.xp;
  if (!coefficient) return;
  const int64_t v = *coefficient;
  switch (e.coef_mode) {
    case 0: s.kx = s.ky = v; break;
    case 1: s.kx = v; break;
    case 2: s.ky = v; break;
    default: s.xp = v; break;
  }
}

void set_line_steps(rot_state& s, const frame& f, const rot_layer& e) {
  const int64_t sc = f.scale;
  const int h = (f.hres & 2) ? 1 : 0;
  s.start_x = s.xp + ((s.kx * s.xsp) >> 16);
  s.start_y = ((s.ky * s.ysp) >> 16) + e.yp;
  s.dX = (s.kx * (e.plane_dx >> h)) >> 16;
  s.dY = (s.ky * (e.plane_dy >> h)) >> 16;
  s.step_x = s.dX * 65536 / sc;
  s.step_y = s.dY * 65536 / sc;
  // The division loses a remainder, kept here for rot_dot to spread. With dX 0x10000 at scale 3,
  // step_x is 0x55555555 and rem_x is 1, so dot 3 lands exactly one source dot along.
  s.rem_x = (s.dX << 16) - sc * s.step_x;
  s.rem_y = (s.dY << 16) - sc * s.step_y;
}

// Returns 0 for nothing to draw, 1 for a dot blanked by its coefficient and 2 for a visible dot.
// The dot argument is written only once the position has passed the over-area test.
int rot_dot(const frame& f, const rot_layer& e, rot_state& s, int32_t a, uint32_t& dot) {
  if (e.dead || e.dots_w < 1 || e.dots_h < 1) return 0;
  const int64_t sc = f.scale;
  int64_t X, Y;
  if (s.coef_per_dot) {
    const int64_t idx = sc == 1 ? s.coef_index + int64_t(a) * e.coef_dot_step
                                : s.coef_index + ((int64_t(a) * s.coef_step) >> 16);
    const int64_t whole = idx >> 16;
    if (whole != s.coef_entry) {
      s.coef_entry = whole;
      s.coef_a_ok = read_coefficient(f, e, whole << 16, false, s.coef_a);
      if (sc > 1) s.coef_b_ok = read_coefficient(f, e, (whole + 1) << 16, false, s.coef_b);
    }
    int64_t v;
    if (sc == 1) {
      if (!s.coef_a_ok) return 1;
      v = s.coef_a;
    } else {
      const int64_t frac = idx & 0xFFFF;
      if (s.coef_a_ok && s.coef_b_ok) {
        v = s.coef_a + ((frac * (s.coef_b - s.coef_a)) >> 16);
      } else {
        const bool upper = frac >= 0x8000;
        if (!(upper ? s.coef_b_ok : s.coef_a_ok)) return 1;
        v = upper ? s.coef_b : s.coef_a;
      }
    }
    int64_t kx = e.kx, ky = e.ky, xp = e.xp;
    switch (e.coef_mode) {
      case 0: kx = ky = v; break;
      case 1: kx = v; break;
      case 2: ky = v; break;
      default: xp = v; break;
    }
    const int h = (f.hres & 2) ? 1 : 0;
    const int64_t ee = sc == 1 ? (int64_t(a) >> h) << 16 : (int64_t(a) * s.x_step) >> 16;
    X = ((kx * (((e.plane_dx * ee) >> 16) + s.xsp)) >> 16) + xp;
    Y = ((ky * (((ee * e.plane_dy) >> 16) + s.ysp)) >> 16) + e.yp;
  } else {
    if (s.transparent) return 1;
    if (sc == 1) {
      X = s.start_x + int64_t(a) * s.dX;
      Y = s.start_y + int64_t(a) * s.dY;
    } else {
      // floor(a rem / scale), stepped along the line.
      const int64_t ax = int64_t(a);
      // Consecutive dots are advanced by additions alone. A first call or a jump recomputes the
      // quotients, so other dot orders work too.
      if (ax != s.inc_a + 1 || s.inc_a == INT64_MIN) {
        auto fl = [&](int64_t n, int64_t& rest) {
          int64_t q = n / sc, r = n % sc;
          // C++ division rounds toward zero, so -1 / 3 is corrected to -1 with remainder 2.
          // Remainders from 0 to sc - 1 let a single carry suffice in the stepping branch.
          if (r < 0) r += sc, --q;
          rest = r;
          return q;
        };
        s.fx_q = fl(ax * s.rem_x, s.fx_r);
        s.fy_q = fl(ax * s.rem_y, s.fy_r);
        s.rx_q = fl(s.rem_x, s.rx_r);
        s.ry_q = fl(s.rem_y, s.ry_r);
      } else {
        s.fx_q += s.rx_q;
        s.fx_r += s.rx_r;
        if (s.fx_r >= sc) s.fx_r -= sc, ++s.fx_q;
        s.fy_q += s.ry_q;
        s.fy_r += s.ry_r;
        if (s.fy_r >= sc) s.fy_r -= sc, ++s.fy_q;
      }
      s.inc_a = ax;
      X = s.start_x + ((s.step_x * ax + s.fx_q) >> 16);
      Y = s.start_y + ((s.step_y * ax + s.fy_q) >> 16);
    }
  }
  X >>= 16;
  Y >>= 16;
  // Must come before the wrap below, which would bring outside positions back onto the map.
  if ((X & e.over_x) || (Y & e.over_y)) return 0;
  // The sizes are powers of two, so the AND wraps negative positions as well: -1 becomes 511 on a
  // 512-dot plane.
  const int32_t px = int32_t(X & (e.dots_w - 1)), py = int32_t(Y & (e.dots_h - 1));
  dot = e.dot_map ? e.dot_map[size_t(py) * size_t(e.dots_w) + size_t(px)] : plane_dot(f, e, s, px, py);
  if (dot & 0x40000000u) return 2;
  if (f.q(12) && ((dot & 0xFFFFFF) || e.base.opaque)) return 2;
  return 0;
}

// Bit 1 of 0x0B0 must be clear, so the modes that use both parameter sets never count as identity.
bool identity_rotation(const frame& f, const rot_layer& e) {
  return e.line_step_x == 0 && e.line_step_y == 0x10000 && e.dot_step_x == 0x10000 && e.dot_step_y == 0 &&
         e.ma == 0x10000 && e.mb == 0 && e.mc == 0 && e.md == 0 && e.me == 0x10000 && e.mf == 0 && e.kx == 0x10000 &&
         e.ky == 0x10000 && !(f.reg(0x0B0) & 2);
}

void derive_rotation(rot_layer& e) {
  e.plane_dx = ((int64_t(e.ma) * e.dot_step_x) >> 16) + ((int64_t(e.mb) * e.dot_step_y) >> 16);
  e.plane_dy = ((int64_t(e.md) * e.dot_step_x) >> 16) + ((int64_t(e.me) * e.dot_step_y) >> 16);
  // Rotates the view point about the centre, then adds the centre back and the move. With an
  // identity matrix the centre cancels and xp is view_x + move_x.
  const int64_t vx = int64_t(e.view_x) - e.centre_x, vy = int64_t(e.view_y) - e.centre_y,
                vz = int64_t(e.view_z) - e.centre_z;
  e.xp = ((int64_t(e.ma) * vx) >> 16) + ((int64_t(e.mb) * vy) >> 16) + ((int64_t(e.mc) * vz) >> 16) + e.centre_x +
         e.move_x;
  e.yp = ((int64_t(e.md) * vx) >> 16) + ((int64_t(e.me) * vy) >> 16) + ((int64_t(e.mf) * vz) >> 16) + e.centre_y +
         e.move_y;
}

}  // namespace wkz::pxu2
