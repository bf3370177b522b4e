// One output line of a layer: a cell layer (or a rotation entry that does
// not rotate) stepped through its map, or a rotating entry through its
// parameter sets; the dots go to a sink.
#pragma once
#include <algorithm>
#include <vector>

#include "wkz/video/pxu2_internal.h"

namespace wkz::pxu2 {

// Walks one output line of a layer and hands each visible dot to a sink as an output column and a
// dot word. plane_line fetches cells from the map of a layer that does not rotate, while rot_run
// asks rot_dot for each pixel of a rotating entry and can turn to its partner. The sink's put
// decides what becomes of the dot: stored for later mixing, blended into a colour row, or sampled
// into a strip. Sink columns count from the left edge of the widened row, so picture column 0 lies
// at scale * left.
constexpr uint32_t no_dot = 0x80000000u;

// The per-pixel mode's 64-bit dot of a layer from a dot word.
inline uint64_t store_dot(const layer& l, uint32_t d) {
  // Bits 25-27 hold bits 1-3 of the dot value and pick one bit of special_codes: values 6 and 7
  // both test bit 3.
  const uint32_t inset = (uint32_t(l.special_codes) >> ((d >> 25) & 7)) & 1;
  // The special modes replace only the lowest priority bit, so priority 1 can fall to 0, and
  // mix_dots leaves out a dot of priority 0.
  uint64_t p = uint64_t(l.priority);
  if (l.special_priority_mode == 2)
    p = (p & 0xFE) | (inset ? (d >> 28) & 1 : 0);
  else if (l.special_priority_mode == 1)
    p = (p & 0xFE) | ((d >> 28) & 1);
  uint64_t flags = l.dot_flags;
  if ((l.special_cc_mode == 3 && (d >> 24) & 1) || (l.special_cc_mode == 2 && (d >> 29) & 1 && inset) ||
      (l.special_cc_mode == 1 && (d >> 29) & 1))
    flags |= 1;
  return (d & 0xFFFFFF) | p << 32 | uint64_t(uint32_t(l.cc_ratio)) << 40 | flags << 48;
}

inline uint32_t blend_ratio(uint32_t src, uint32_t dst, uint32_t a) {
  // The weight a runs from 0 (all dst) to 256 (all src); above that, 256 - a would wrap. With a =
  // 128, 200 over 100 gives 38400 >> 8 = 150.
  uint32_t o = 0;
  for (int k = 0; k < 24; k += 8) o |= (((a * ((src >> k) & 0xFF) + (256 - a) * ((dst >> k) & 0xFF)) >> 8) & 0xFF) << k;
  return o;
}
inline uint32_t blend_add(uint32_t src, uint32_t dst) {
  uint32_t o = 0;
  for (int k = 0; k < 24; k += 8) o |= std::min<uint32_t>(((src >> k) & 0xFF) + ((dst >> k) & 0xFF), 255) << k;
  return o;
}

struct dot_sink {
  uint64_t* plane;
  const layer* l;
  void put(int32_t x, uint32_t d) { plane[x] = store_dot(*l, d); }
};

// Blends with what the row already holds, so layers must be painted from the lowest priority up.
// codes may be null; otherwise it records the layer last painted at the pixel, which paint_sprites
// reads for shadows.
struct paint_sink {
  uint32_t* row;
  int32_t mode;
  uint32_t weight;
  uint8_t* codes;
  uint8_t code;
  void put(int32_t x, uint32_t d) {
    const uint32_t c = d & 0xFFFFFF;
    row[x] = mode == 1 ? blend_ratio(c, row[x], weight) : mode == 2 ? blend_add(c, row[x]) : c;
    if (codes) codes[x] = code;
  }
};

struct sample_sink {
  uint32_t* strip;
  int32_t origin, count;
  void put(int32_t x, uint32_t d) {
    const int32_t i = x - origin;
    if (i >= 0 && i < count) strip[i] = (d & 0xFFFFFF) | 0x80000000u;
  }
};

struct rot_paint_sink {
  const frame* f;
  const rot_layer* e;
  uint32_t* row;
  uint8_t* codes;
  void put(int32_t x, uint32_t d) {
    uint32_t c = d & 0xFFFFFF;
    if (e->base.colour_offset & 1) c = apply_offset(*f, c, e->base.colour_offset & 2);
    row[x] = e->cc_value == 2   ? blend_add(c, row[x])
             : e->cc_value == 1 ? blend_ratio(c, row[x], uint32_t(e->base.cc_weight))
                                : c;
    if (codes) codes[x] = 4;
  }
};

// An 8 x 8 character's dot (4 or 8 bits) at column u, row v, no flips.
inline uint32_t char_dot(const frame& f, const layer& l, uint32_t character, int32_t u, int32_t v) {
  // Characters are numbered in 32-byte units at both depths, though an 8-bit one fills 64 bytes.
  // With 4 bits the even column is the high nibble: u = 5, v = 2 is dot 21, the low nibble of byte
  // 10.
  const uint32_t in = uint32_t((v & 7) * 8 + (u & 7));
  if (l.colours_code == 1) return vbyte(f, character * 32 + in);
  const uint32_t b = vbyte(f, ((character * 32) & 0xFFFE0) + in / 2);
  return (u & 1) ? b & 15 : b >> 4;
}

inline uint32_t dot_or_none(const frame& f, const layer& l, const cell& c, uint32_t value) {
  if (value == 0 && !l.opaque) return no_dot;
  return dot_word(f, l, c, value);
}

// Lines [first_line, last_line] and picture columns [first_x, last_x].
template <class Sink>
void plane_line(const frame& f, const layer& l, const line_scroll& ls, int32_t out_line, Sink& sink,
                const uint8_t* sw_bits, int32_t first_line, int32_t last_line, int32_t first_x, int32_t last_x) {
  const int32_t sc = f.scale;
  const int32_t fl = out_line / sc, sub = out_line % sc;
  if (fl < first_line || fl > last_line || fl >= int32_t(ls.x_pos.size())) return;
  if (l.hud) {
    first_x = std::max(first_x, 0);
    last_x = std::min(last_x, f.width - 1);
  } else {
    first_x = std::max(first_x, -f.left);
    last_x = std::min(last_x, f.width + f.right - 1);
  }
  if (first_x > last_x) return;
  const int64_t m = ls.x_step[size_t(fl)], G = l.step_y;
  if (m == 0 || G == 0) return;
  const bool windowed = window_in_use(f, l.window);
  const line_window* lw = windowed ? &f.wline(fl) : nullptr;
  const int32_t c = l.char_size ? 16 : 8;
  const int32_t W = l.map_width, H = l.map_height;
  const int32_t origin = sc * f.left;
  auto shown = [&](int32_t px, int32_t out) {
    return !windowed || window_test(f, l.window, *lw, px, sw_bits ? sw_bits[out] : 0);
  };

  if (sc == 1 && f.q(11)) {
    // Exact stepping: units of 8 dots laid out from the scroll position.
    const uint64_t inv_y = (uint64_t(1) << 32) / uint64_t(G < 0 ? -G : G);
    const uint64_t inv_x = (uint64_t(1) << 32) / uint64_t(m);
    if (G < 0) return;
    // Positions here are output lines in 16.16: t is where the map's first dot row would start, v
    // the height of 8 dots. At step 65536 and scroll 20, t is -20 lines and v is 8 lines.
    const int64_t t = -int64_t(uint64_t(ls.y_int[size_t(fl)] & (H - 1)) * inv_y);
    const int64_t v = 8 * int64_t(inv_y);
    const int64_t E = -int64_t(uint64_t(ls.x_int[size_t(fl)] & (W - 1)) * inv_x);
    const int64_t B = 8 * int64_t(inv_x);
    if (v == 0 || B == 0) return;
    auto row_start = [&](int64_t n) { return (t + n * v) >> 16; };
    int64_t n = std::max<int64_t>(((int64_t(fl) << 16) - t) / v, 0);
    while (row_start(n + 1) <= fl) ++n;
    while (n > 0 && row_start(n) > fl) --n;
    const int64_t top = row_start(n), bottom = row_start(n + 1) - 1;
    const int64_t ch = c == 8 ? v : 2 * v, cw = c == 8 ? B : 2 * B;
    const int64_t X0 = std::max<int64_t>(0, (-t + ch - 1) / ch - 1);
    const int64_t H0 = std::max<int64_t>(0, (-E + cw - 1) / cw - 1);
    const int64_t cell_row = c == 8 ? n : n / 2;
    // One map height of cells is drawn, counted from the cell at the top edge, so a reduced map
    // does not repeat below its end.
    if (cell_row >= X0 + l.map_cells_y) return;
    const int32_t map_row = int32_t(cell_row % l.map_cells_y);
    auto col_start = [&](int64_t k) { return (E + k * B) >> 16; };
    int64_t F = std::max<int64_t>(((int64_t(first_x) << 16) - E) / B, 0);
    while (col_start(F + 1) <= first_x) ++F;
    while (F > 0 && col_start(F) > first_x) --F;
    int64_t cached = -1;
    cell cl;
    for (;; ++F) {
      const int64_t us = col_start(F), ue = col_start(F + 1);
      if (us > last_x) break;
      const int64_t cell_col = c == 8 ? F : F / 2;
      if (cell_col >= H0 + l.map_cells_x) break;
      if (ue <= us) continue;
      if (cell_col != cached) {
        cl = fetch_cell(f, l, int32_t(cell_col % l.map_cells_x), map_row);
        cached = cell_col;
      }
      const bool hf = cl.flips & 1, vf = cl.flips & 2;
      const int64_t w = ue - us;
      const int64_t last_dot = ((w - 1) * m) >> 16;
      const int ndots = int(std::min<int64_t>(last_dot, 15)) + 1;
      const int64_t dot_row = vf ? ((bottom - fl) * G) >> 16 : ((fl - top) * G) >> 16;
      uint32_t character = cl.character;
      if (c == 16) {
        // F and n count half cells here, and a flip swaps the halves. The lower right quarter is
        // character + 3, or + 6 with 8-bit dots, which take two 32-byte units.
        const uint32_t qx = uint32_t((F & 1) ^ (hf ? 1 : 0)), qy = uint32_t((n & 1) ^ (vf ? 1 : 0));
        character += (qx + 2 * qy) * (l.colours_code == 1 ? 2 : 1);
      }
      uint32_t dots[16];
      for (int j = 0; j < ndots; ++j) dots[j] = dot_or_none(f, l, cl, char_dot(f, l, character, j, int32_t(dot_row)));
      const int64_t from = std::max<int64_t>(us, first_x), to = std::min<int64_t>(ue - 1, last_x);
      for (int64_t i = from; i <= to; ++i) {
        const int32_t out = int32_t(i) + origin;
        if (!shown(int32_t(i), out)) continue;
        int64_t j = hf ? ((us + w - 1 - i) * m) >> 16 : ((i - us) * m) >> 16;
        j = std::clamp<int64_t>(j, 0, ndots - 1);
        if (dots[j] != no_dot) sink.put(out, dots[j]);
      }
    }
    return;
  }

  const int64_t Hm = int64_t(H) * 65536, Wm = int64_t(W) * 65536;
  // The mask wraps negative and large positions alike, which needs a power-of-two map height.
  // Sub-lines add fractions of a step: at scale 2 the second one adds half of G.
  const int32_t y = (H - 1) & int32_t(((ls.y_pos[size_t(fl)] % Hm) + int64_t(sub) * G / sc) >> 16);
  const int32_t crow = y / c, drow = y % c;
  const int64_t start = (ls.x_pos[size_t(fl)] % Wm) * 65536;
  // Each picture column must advance by exactly m, so the division's remainder is spread by t and
  // added when u moves on. At scale 3 and m = 65536, q is 1431655765 and r is 1. The size of t
  // limits the scale to 8.
  const int64_t q = (m << 16) / sc, r = (m << 16) % sc;
  int64_t t[8];
  for (int k = 0; k < sc; ++k) t[k] = k * r / sc;
  int32_t cached = -1;
  uint32_t row[16];
  const int cshift = c == 16 ? 4 : 3;
  // x runs over picture-relative output pixels: x = sc u + k.
  int32_t u = first_x, k = 0;
  int64_t pos = int64_t(sc) * first_x * q + start + int64_t(u) * r;
  for (int32_t x = sc * first_x; x <= sc * (last_x + 1) - 1; ++x) {
    const int32_t out = x + origin;
    const int32_t pu = u;
    const int64_t at = pos + t[k];
    // The position moves on before the window test, so hidden pixels still use up their share of
    // the map.
    pos += q;
    if (++k == sc) {
      k = 0;
      ++u;
      pos += r;
    }
    if (!shown(pu, out)) continue;
    const int32_t px = int32_t((at >> 32) & (W - 1));
    const int32_t ccol = px >> cshift;
    if (ccol != cached) {
      cached = ccol;
      const cell cl = fetch_cell(f, l, ccol, crow);
      const int32_t R = (cl.flips & 2) ? c - 1 - drow : drow;
      for (int32_t j = 0; j < c; ++j) {
        const int32_t D = (cl.flips & 1) ? c - 1 - j : j;
        uint32_t ch = cl.character;
        if (c == 16) ch += uint32_t(((R >> 2) & ~1) + (D >> 3)) * (l.colours_code == 1 ? 2 : 1);
        row[j] = dot_or_none(f, l, cl, char_dot(f, l, ch, D, R));
      }
    }
    const uint32_t d = row[px & (c - 1)];
    if (d != no_dot) sink.put(out, d);
  }
}

// The thread's mask vectors of one sink type.
template <class Sink>
std::vector<uint8_t>& rot_mask_buffer(int which) {
  // Separate buffers let the masks of an entry and its partner exist together; the pointer from
  // rot_masks lasts until that buffer is filled again on the same thread.
  thread_local std::vector<uint8_t> buffers[2];
  return buffers[which];
}

// Result 2 of rot_dot draws the dot and 1 passes the pixel to the partner; if the partner is dead,
// absent or masked there, nothing is drawn. The entry's own mask comes first, so a pixel it hides
// never reaches the partner. rot_start must precede rot_masks, which reads coef_per_dot from the
// state.
template <class Sink>
void rot_run(const frame& f, const rot_layer& e, const rot_layer* partner, int32_t out_line, Sink& sink,
             const uint8_t* sw_bits) {
  if (e.dead) return;
  rot_state s, ps;
  rot_start(s, f, e, out_line);
  if (partner) rot_start(ps, f, *partner, out_line);
  const uint8_t* mask = rot_masks(f, e, s, out_line, sw_bits, rot_mask_buffer<Sink>(0));
  const uint8_t* pmask = partner ? rot_masks(f, *partner, ps, out_line, sw_bits, rot_mask_buffer<Sink>(1)) : nullptr;
  const int32_t origin = f.scale * f.left;
  for (int32_t i = 0; i < f.row; ++i) {
    if (mask && !mask[i]) continue;
    uint32_t d = 0;
    int r = rot_dot(f, e, s, i - origin, d);
    if (r == 1 && partner && !partner->dead) r = (!pmask || pmask[i]) ? rot_dot(f, *partner, ps, i - origin, d) : 0;
    if (r == 2) sink.put(i, d);
  }
}

}  // namespace wkz::pxu2
