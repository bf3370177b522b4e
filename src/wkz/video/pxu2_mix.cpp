// The composition of one output line: the per-pixel mode (every layer into
// a plane line, then each pixel mixed from the six planes) and the painter
// mode (the layers painted in ascending priority).
#include <algorithm>

#include "wkz/video/pxu2_compose.h"
#include "wkz/video/pxu2_lines.h"

namespace wkz {

// Builds finished output lines in bands, with compose_band running one job. In per-pixel mode
// sprite_dots first fills plane 5 and the sprite-window bits, the layers then fill planes 0-4 with
// window tests that read those bits, and mix_dots picks and blends each pixel's dots. In painter
// mode sprite_codes finds the sprite pixels' priorities, then the layers and paint_sprites draw
// over the back colour from priority 1 to 7. Window edges come from wline, which keeps one line
// per thread, so its reference holds only until that thread asks for another line or frame.
const line_window& pxu2_draw::frame::wline(int32_t picture_line) const {
  struct cached {
    uint64_t id = 0;
    int32_t line = -1;
    line_window w;
  };
  thread_local cached c;
  if (c.id == id && c.line == picture_line) return c.w;
  c.id = id;
  c.line = picture_line;
  int32_t x0[2], x1[2], y0[2], y1[2];
  for (int w = 0; w < 2; ++w) {
    pxu2::window_rect(*this, w, picture_line, x0[w], x1[w], y0[w], y1[w]);
    // A window that reaches the picture's edge is stretched over the side area too: with width 320
    // and 53 columns on each side, 0 to 319 becomes -53 to 372.
    if (left > 0 || right > 0) {
      if (x0[w] <= 0) x0[w] = -left;
      if (x1[w] >= width - 1) x1[w] = width - 1 + right;
    }
  }
  c.w.left0 = x0[0];
  c.w.left1 = x0[1];
  c.w.right0 = x1[0];
  c.w.right1 = x1[1];
  c.w.covers0 = picture_line >= y0[0] && picture_line <= y1[0];
  c.w.covers1 = picture_line >= y0[1] && picture_line <= y1[1];
  return c.w;
}

namespace pxu2 {

// Returns true where the dot may show. Area 0 hides the inside of a window, area 1 the outside. In
// per-pixel mode an unused window takes the value that leaves the AND or OR unchanged, so AND with
// no window on hides everything. The painter branch combines what is shown instead of what is
// hidden, so AND turns into OR, and it ignores sw_bit.
bool window_test(const frame& f, const window_settings& w, const line_window& lw, int32_t x, int sw_bit) {
  const bool in0 = lw.covers0 && x >= lw.left0 && x <= lw.right0;
  const bool in1 = lw.covers1 && x >= lw.left1 && x <= lw.right1;
  if (f.per_pixel) {
    const bool g0 = w.w0_on ? (in0 != bool(w.w0_area)) : bool(w.and_logic);
    const bool g1 = w.w1_on ? (in1 != bool(w.w1_area)) : bool(w.and_logic);
    const bool gs = w.sw_on ? (bool(sw_bit) != bool(w.sw_area)) : bool(w.and_logic);
    const bool hidden = w.and_logic ? (g0 && g1 && gs) : (g0 || g1 || gs);
    return !hidden;
  }
  const bool d0 = in0 == bool(w.w0_area) || !w.w0_on;
  const bool d1 = in1 == bool(w.w1_area) || !w.w1_on;
  return w.and_logic ? (d0 || d1) : (d0 && d1);
}

uint32_t table_colour(const frame& f, int high, int low, int32_t picture_line) {
  const uint32_t mask = (f.reg(0x006) & 0x8000) ? 0x7FFFF : 0x3FFFF;
  uint32_t a = (uint32_t(f.reg(high)) << 16 | f.reg(low)) & mask;
  if (f.reg(high) & 0x8000) a += uint32_t(f.interlace == 3 ? picture_line >> 1 : picture_line);
  return vword(f, (a & 0x7FFFF) * 2);
}

namespace {

inline uint32_t half(uint32_t c) { return (c >> 1) & 0x7F7F7F; }
// Taking off the low bits that differ makes each channel's sum even, so nothing crosses into the
// next channel; 3 and 4 give 6 >> 1 = 3.
inline uint32_t average(uint32_t a, uint32_t b) { return (a + b - ((a ^ b) & 0x010101)) >> 1; }

}  // namespace

uint32_t back_colour(const frame& f, int32_t picture_line, bool with_offset) {
  const uint32_t c = rgb555(table_colour(f, 0x0AC, 0x0AE, picture_line));
  if (with_offset && (f.reg(0x110) & 0x20)) return apply_offset(f, c, f.reg(0x112) & 0x20);
  return c;
}

// A null result means no pixel is barred, so callers must test for it. When the parameter window
// is in use, a switched entry with param 1 keeps the pixels where its test passes and param 2
// keeps the rest. The result points into `mask` and lasts only as long as its contents.
const uint8_t* rot_masks(const frame& f, const rot_layer& e, const rot_state& s, int32_t out_line,
                         const uint8_t* sw_bits, std::vector<uint8_t>& mask) {
  if (s.coef_per_dot && f.q(14)) return nullptr;
  const bool lw_use = window_in_use(f, e.layer_window);
  const bool pw_use = e.window_switched && window_in_use(f, e.param_window);
  if (!lw_use && !pw_use) return nullptr;
  mask.assign(size_t(f.row), 1);
  const line_window& lw = f.wline(out_line / f.scale);
  for (int32_t i = 0; i < f.row; ++i) {
    const int32_t x = i / f.scale - f.left;
    const int sw = sw_bits ? sw_bits[i] : 0;
    if (lw_use && !window_test(f, e.layer_window, lw, x, sw)) {
      mask[size_t(i)] = 0;
      continue;
    }
    if (e.window_switched) {
      if (!pw_use) {
        if (e.param == 2) mask[size_t(i)] = 0;
      } else {
        const bool shows = window_test(f, e.param_window, lw, x, sw);
        if ((e.param == 1) != shows) mask[size_t(i)] = 0;
      }
    }
  }
  return mask.data();
}

const uint16_t* sprite_row(const frame& f, const sprite_layer& s, int32_t y) {
  const int32_t sc = f.scale;
  const int32_t r = s.double_down ? (y % sc) + sc * ((y / sc) >> 1) : y;
  return f.pxu1->line(f.display_fb, f.fb_mode, f.double_interlace, r);
}

int32_t sprite_column(const frame& f, const sprite_layer& s, int32_t x) {
  const int32_t sc = f.scale;
  // The halving is counted from picture column 0, so both sides spread outwards from there; the
  // shift rounds down, so column -1 stays at -1.
  if (s.double_across) return (x % sc) + sc * (((x / sc - f.left) >> 1) + f.side_limit);
  return x + sc * (f.side_limit - f.left);
}

namespace {

// Plane 5 and the sprite-window bits of an output line.
void sprite_dots(const compose_ctx& c, int32_t y, uint64_t* plane, uint8_t* sw) {
  const frame& f = *c.f;
  const sprite_layer& s = *c.sprites;
  const uint16_t* row = sprite_row(f, s, y);
  const bool table = !s.dot_table.empty();
  const bool windowed = window_in_use(f, s.window);
  const int32_t pl = (s.double_down ? (y / f.scale) >> 1 : y / f.scale);
  const line_window* lw = windowed ? &f.wline(pl) : nullptr;
  for (int32_t x = 0; x < c.W; ++x) {
    const uint32_t v = row[sprite_column(f, s, x)];
    uint8_t wb;
    uint64_t d;
    if (table && !((v & 0x8000) && s.rgb_allowed)) {
      d = s.dot_table[v & 0xFF];
      wb = s.window_bits[v & 0xFF];
    } else {
      d = decode_sprite_dot(f, s, v, wb);
    }
    if (windowed) {
      int32_t xp = x / f.scale - f.left;
      if (s.double_across) xp >>= 1;
      // Only the priority is cleared, which is enough for mix_dots to pass the dot over; the
      // window bit is kept for the layers' own tests.
      if (!window_test(f, s.window, *lw, xp, wb)) d &= ~(uint64_t(0xFF) << 32);
    }
    plane[x] = d;
    sw[x] = wb;
  }
}

// A pixel's key is priority * 8 + plane, so the highest priority wins and the higher plane breaks
// a tie: priority 3 in plane 5 gives 29 and loses to 32 from priority 4 in plane 0. Key 0 means no
// dot, and the back colour shows. The keys stay in the caller's array for plan_sides.
void mix_dots(const compose_ctx& c, int32_t y, const line_buffers& b, uint8_t* keys, uint32_t* out) {
  const frame& f = *c.f;
  const int32_t pl = y / f.scale;
  const uint32_t back_raw = rgb555(table_colour(f, 0x0AC, 0x0AE, pl));
  const uint32_t back = back_colour(f, pl, true);
  uint64_t back_flags = 0x040;
  if (f.reg(0x110) & 0x20) back_flags |= 0x002;
  if (f.reg(0x112) & 0x20) back_flags |= 0x004;
  if (f.reg(0x0E2) & 0x20) back_flags |= 0x008;
  const uint64_t back_dot = back_raw | uint64_t((f.reg(0x10E) >> 8) & 0x1F) << 40 | back_flags << 48;
  const bool line_colour_on = (f.reg(0x0E8) & 0x3F) != 0;
  uint32_t line_colour = 0, line_ratio = 0;
  if (line_colour_on) {
    line_colour = f.colours[table_colour(f, 0x0A8, 0x0AA, pl) & 0x7FF];
    line_ratio = f.reg(0x10E) & 0x1F;
  }
  const uint32_t cc = f.reg(0x0EC);
  const uint32_t win = f.reg(0x0D6) >> 8;
  const bool win_and = win & 0x80;
  const bool win_used = (win & 0x2A) || win_and;
  const line_window* lw = win_used ? &f.wline(pl) : nullptr;
  const uint32_t cram_mode = (f.reg(0x00E) >> 12) & 3;
  for (int32_t x = 0; x < c.W; ++x) {
    uint8_t k = 0;
    for (int p = 0; p < 6; ++p) {
      const uint32_t pr = uint32_t(b.planes[p][size_t(x)] >> 32) & 0xFF;
      if (pr) k = std::max<uint8_t>(k, uint8_t(pr * 8 + uint32_t(p)));
    }
    keys[x] = k;
  }
  for (int32_t x = 0; x < c.W; ++x) {
    const uint8_t k = keys[x];
    if (k == 0) {
      out[x] = back;
      continue;
    }
    const uint64_t top = b.planes[k & 7][size_t(x)];
    // Without blend, offset or shadow flags the top dot's colour is the answer, and the sorting
    // below is not needed.
    if (((top >> 48) & 0x033) == 0) {
      out[x] = uint32_t(top & 0xFFFFFF);
      continue;
    }
    // Six planes, the back dot and a closing zero fill the eight places; the zero gives s3 an
    // entry to read when s2 is the back dot.
    uint64_t stack[8];
    uint32_t skeys[8];
    int n = 0;
    for (int p = 0; p < 6; ++p) {
      const uint64_t d = b.planes[p][size_t(x)];
      const uint32_t pr = uint32_t(d >> 32) & 0xFF;
      if (!pr) continue;
      const uint32_t key = pr * 8 + uint32_t(p);
      int at = n++;
      while (at > 0 && skeys[at - 1] < key) {
        stack[at] = stack[at - 1];
        skeys[at] = skeys[at - 1];
        --at;
      }
      stack[at] = d;
      skeys[at] = key;
    }
    const int back_at = n;
    stack[n++] = back_dot;
    stack[n++] = 0;
    auto flags = [&](int i) { return uint32_t(stack[i] >> 48); };
    // A shadow dot on top does not show its own colour: the dot below is worked out in its place,
    // and halved at the end if it carries flag 0x008.
    const bool first_shadow = flags(0) & 0x010;
    const int vi = first_shadow ? 1 : 0;
    const uint64_t v = stack[vi];
    const uint32_t vf = uint32_t(v >> 48);
    uint32_t colour = uint32_t(v & 0xFFFFFF);
    bool calc = vf & 0x001;
    if (calc && win_used) {
      const int32_t xp = x / f.scale - f.left;
      const bool in0 = lw->covers0 && xp >= lw->left0 && xp <= lw->right0;
      const bool in1 = lw->covers1 && xp >= lw->left1 && xp <= lw->right1;
      const bool w0 = (win & 0x02) ? in0 != bool(win & 0x01) : win_and;
      const bool w1 = (win & 0x08) ? in1 != bool(win & 0x04) : win_and;
      const bool ws = (win & 0x20) ? bool(b.sw_bits[size_t(x)]) != bool(win & 0x10) : win_and;
      if (win_and ? (w0 && w1 && ws) : (w0 || w1 || ws)) calc = false;
    }
    if (calc) {
      int s2 = vi + 1;
      while (s2 < back_at && (flags(s2) & 0x010)) ++s2;
      int s3 = s2 + 1;
      while (s3 < back_at && (flags(s3) & 0x010)) ++s3;
      if (s3 >= n) s3 = n - 1;
      uint32_t second, ratio2;
      if (line_colour_on && (vf & 0x080)) {
        second = line_colour;
        ratio2 = line_ratio;
      } else {
        second = uint32_t(stack[s2] & 0xFFFFFF);
        ratio2 = uint32_t(stack[s2] >> 40) & 0xFF;
        // The second dot can be averaged with the third before the blend; in CRAM modes other than
        // 0 this needs a third dot with flag 0x040, which the back dot has.
        if ((cc & 0x400) && (flags(s2) & 0x100) && (cram_mode == 0 || (flags(s3) & 0x040)))
          second = average(second, uint32_t(stack[s3] & 0xFFFFFF));
      }
      if (cc & 0x100) {
        colour = blend_add(colour, second);
      } else {
        // For ratios 0 to 31, r is 31 - ratio and the weights are r and 32 - r: ratio 15 gives 16
        // and 16, so 200 over 100 becomes 4800 >> 5 = 150. Ratio 0 still lets 1/32 of the second
        // colour through.
        const uint32_t r = ((cc & 0x200) ? ratio2 : (uint32_t(v >> 40) & 0xFF)) ^ 31;
        const uint32_t rb = r & 0xFF;
        uint32_t o = 0;
        for (int s = 0; s < 24; s += 8)
          o |= (((((colour >> s) & 0xFF) * rb + ((second >> s) & 0xFF) * (32 - rb)) >> 5) & 0xFF) << s;
        colour = o;
      }
    }
    if (vf & 0x002) colour = apply_offset(f, colour, vf & 0x004);
    out[x] = ((vf & 0x020) || (first_shadow && (vf & 0x008))) ? half(colour) : colour;
  }
}

// Painter mode: each pixel's sprite code (the priority of its value).
uint32_t sprite_codes(const compose_ctx& c, int32_t y, uint8_t* codes, uint32_t* raw) {
  const frame& f = *c.f;
  const sprite_layer& s = *c.sprites;
  const uint16_t* row = sprite_row(f, s, y);
  const bool windowed = s.window.w0_on || s.window.w1_on;
  const int32_t pl = (s.double_down ? (y / f.scale) >> 1 : y / f.scale);
  const line_window* lw = windowed ? &f.wline(pl) : nullptr;
  // Collects the codes seen on the line, so compose_band can pass over paint_sprites for the
  // others. A pixel hidden by a window gets code 0, which is not painted because painting starts
  // at 1.
  uint32_t mask = 0;
  for (int32_t x = 0; x < c.W; ++x) {
    const uint32_t v = row[sprite_column(f, s, x)];
    raw[x] = v;
    uint8_t code = (v & 0x8000) && s.rgb_allowed ? s.priorities[0]
                                                 : s.priorities[(v >> s.priority_shift) & uint32_t(s.priority_mask)];
    if (windowed) {
      int32_t xp = x / f.scale - f.left;
      if (s.double_across) xp >>= 1;
      if (!window_test(f, s.window, *lw, xp, 0)) code = 0;
    }
    codes[x] = code;
    mask |= 1u << code;
  }
  return mask;
}

void paint_sprites(const compose_ctx& c, uint32_t j, uint32_t* out, const uint8_t* codes, const uint32_t* raw,
                   uint8_t* layer_codes) {
  const frame& f = *c.f;
  const sprite_layer& s = *c.sprites;
  const uint32_t cc = f.reg(0x0EC), e0 = f.reg(0x0E0), e2 = f.reg(0x0E2);
  const uint32_t cond = (e0 >> 12) & 3, N = (e0 >> 8) & 7;
  const bool sw_on = e0 & 0x10;
  // Sprites blend when their priority is at most, equal to or at least N for cond 0, 1 or 2: with
  // N = 3, cond 0 takes priorities 1 to 3. Cond 3 leaves the choice to the top bit of each pixel.
  const bool cc_j = (cc & 0x40) && ((cond == 0 && N >= j) || (cond == 1 && j == N) || (cond == 2 && j >= N));
  const bool msb_mode = (cc & 0x40) && cond == 3;
  const bool add = cc & 0x100;
  const uint32_t cram_base = (f.reg(0x0E6) & 0x70) * 16;
  const bool q16 = f.q(16);
  auto blend = [&](uint32_t src, uint32_t dst, uint32_t ratio) {
    // The ratio becomes a weight of 0 to 255: 15 gives 16 * 255 / 31 = 131. Ratio 0 gives 255,
    // short of a full 256, so the colour-code paths write the colour directly in that case.
    return add ? blend_add(src, dst) : blend_ratio(src, dst, (31 - ratio) * 255 / 31);
  };
  auto lookup = [&](uint32_t code) { return f.colours[((cram_base + code) & 0x7FF) + uint32_t(s.offset_table)]; };
  for (int32_t x = 0; x < c.W; ++x) {
    if (codes[x] != j) continue;
    const uint32_t v = raw[x];
    uint32_t& dst = out[x];
    bool drawn = false;
    if (!((v & 0x8000) && s.rgb_allowed)) {
      const uint32_t ratio = s.ratios[(v >> s.ratio_shift) & uint32_t(s.ratio_mask)];
      if (q16) {
        const uint32_t code = v & uint32_t(s.colour_mask);
        const bool msb = v & 0x8000;
        // With quirk 16 the code one below the mask is a shadow that darkens what is already
        // painted: for a mask of 0xFF that is 0xFE.
        const bool shadow_code = code == uint32_t(s.colour_mask) - 1;
        const bool calc = cc_j || (msb_mode && msb);
        if (cc_j || msb_mode) {
          if (shadow_code) {
            if (e2 & 0x3F) dst = half(dst);
          } else if (code != 0) {
            const uint32_t col = lookup(code);
            dst = (ratio == 0 || !calc) ? col : blend(col, dst, ratio);
          }
        } else if (msb && (e2 & 0x100)) {
          dst = half(dst);
          if ((v & uint32_t(s.shadow_bit)) && (v & ~uint32_t(s.shadow_bit))) dst = half(dst);
        } else if (shadow_code) {
          if (e2 & 0x3F) dst = half(dst);
        } else if (code != 0) {
          dst = lookup(code);
        }
      } else {
        const sprite_split d = split_sprite_data(s, v);
        // Shadows are switched by the layer below, with one bit of e2 for each: codes 0 to 3 are
        // the NBGs, 4 the rotation layer and 5 the back screen. Without layer codes, 5 stands for
        // every pixel.
        const uint32_t under = layer_codes ? layer_codes[x] : 5;
        const bool shadow_here = (e2 >> under) & 1;
        if (d.normal_shadow) {
          if (shadow_here) dst = half(dst);
        } else if (d.msb && !sw_on) {
          // With the top bit set and no sprite window, code 0 is a bare shadow on what lies below,
          // while another code draws its own colour at half brightness.
          if (d.code == 0) {
            if ((e2 & 0x100) && shadow_here) dst = half(dst);
          } else {
            dst = half(lookup(uint32_t(d.code)));
            drawn = true;
          }
        } else if (v != 0) {
          const uint32_t col = lookup(uint32_t(d.code));
          const bool calc = cc_j || (msb_mode && d.msb);
          dst = (calc && ratio != 0) ? blend(col, dst, ratio) : col;
          drawn = true;
        }
      }
    } else {
      const bool calc = cc_j || msb_mode;
      if (!(v == 0x8000 && !calc && sw_on)) {
        uint32_t col = rgb555(v);
        if (s.offset_table) col = apply_offset(f, col, f.reg(0x112) & 0x40);
        dst = calc ? blend(col, dst, s.ratios[0]) : col;
        drawn = true;
      }
    }
    if (layer_codes && (q16 || drawn)) layer_codes[x] = 6;
  }
}

}  // namespace

// Rounding both ends the same way makes neighbouring jobs meet without gap or overlap: 100 lines
// in 3 jobs give 0-32, 33-65 and 66-99. With more jobs than lines some bands are empty and return
// at once.
void compose_band(const compose_ctx& c, int job) {
  const frame& f = *c.f;
  const int32_t y0 = int32_t(int64_t(job) * c.H / c.jobs), y1 = int32_t(int64_t(job + 1) * c.H / c.jobs);
  if (y0 >= y1) return;
  line_buffers b;
  thread_local std::vector<uint8_t> keys;
  keys.assign(size_t(c.W), 0);
  const size_t W = size_t(c.W);
  if (f.per_pixel) {
    for (auto& p : b.planes) p.assign(W, 0);
    b.sw_bits.assign(W, 0);
  } else {
    b.sprite_codes.assign(W, 0);
    b.raw.assign(W, 0);
    if (c.keep_layer_codes) b.layer_codes.assign(W, 5);
  }
  const std::vector<rot_layer>& rot = *c.rot;
  for (int32_t y = y0; y < y1; ++y) {
    uint32_t* out = c.out + size_t(y) * W;
    const int32_t pl = y / f.scale;
    if (!c.display_on) {
      const uint32_t fill = (f.reg(0x000) & 0x100) ? back_colour(f, pl, true) : 0;
      std::fill(out, out + W, fill);
      continue;
    }
    if (f.per_pixel) {
      // The sinks write only visible dots, so the last line's dots must be cleared, and the
      // sprites go first because the layers' windows read their bits.
      for (auto& p : b.planes) std::fill(p.begin(), p.end(), 0);
      sprite_dots(c, y, b.planes[5].data(), b.sw_bits.data());
      const uint8_t* sw = b.sw_bits.data();
      for (int i = 3; i >= 0; --i) {
        if (!c.nbg[i].on || (i == 0 && c.rbg1_on)) continue;
        dot_sink sink{b.planes[3 - i].data(), &c.nbg[i]};
        plane_line(f, c.nbg[i], c.nbg_scroll[i], y, sink, sw, 0, 1 << 30, -(1 << 30), 1 << 30);
      }
      for (const rot_layer& e : rot) {
        if (e.secondary) continue;
        dot_sink sink{b.planes[4].data(), &e.base};
        if (e.rotating) {
          rot_run(f, e, e.partner >= 0 ? &rot[size_t(e.partner)] : nullptr, y, sink, sw);
        } else if (!e.dead && !(e.window_switched && e.param == 2)) {
          plane_line(f, e.base, e.scroll, y, sink, sw, e.clip_y0, e.clip_y1, e.clip_x0, e.clip_x1);
        }
      }
      mix_dots(c, y, b, keys.data(), out);
    } else {
      std::fill(out, out + W, back_colour(f, pl, true));
      uint8_t* lc = c.keep_layer_codes ? b.layer_codes.data() : nullptr;
      if (lc) std::fill(lc, lc + W, 5);
      const uint32_t mask = sprite_codes(c, y, b.sprite_codes.data(), b.raw.data());
      // Within one priority the order NBG3 to NBG0, rotation, sprites repeats the plane order of
      // mix_dots, so ties fall the same way in both modes. Priority 0 is not painted.
      for (int32_t j = 1; j <= 7; ++j) {
        for (int i = 3; i >= 0; --i) {
          const layer& l = c.nbg[i];
          if (!l.on || l.priority != j || (i == 0 && c.rbg1_on)) continue;
          paint_sink sink{out, l.cc_mode, uint32_t(l.cc_weight), lc, uint8_t(i)};
          plane_line(f, l, c.nbg_scroll[i], y, sink, nullptr, 0, 1 << 30, -(1 << 30), 1 << 30);
        }
        if (c.rbg_priority == j) {
          for (const rot_layer& e : rot) {
            if (e.secondary) continue;
            if (e.rotating) {
              rot_paint_sink sink{&f, &e, out, lc};
              rot_run(f, e, e.partner >= 0 ? &rot[size_t(e.partner)] : nullptr, y, sink, nullptr);
            } else if (!e.dead && !(e.window_switched && e.param == 2)) {
              paint_sink sink{out, e.base.cc_mode, uint32_t(e.base.cc_weight), lc, 4};
              plane_line(f, e.base, e.scroll, y, sink, nullptr, e.clip_y0, e.clip_y1, e.clip_x0, e.clip_x1);
            }
          }
        }
        if (mask & (1u << j)) paint_sprites(c, uint32_t(j), out, b.sprite_codes.data(), b.raw.data(), lc);
      }
    }
    if (!c.sides.empty()) plan_sides(c, y, b, keys.data());
  }
}

}  // namespace pxu2
}  // namespace wkz
