/*
 * Turns one frame packet into the flat data the GPU kernels read: a frame head, a table of row
 * words, an image of the memories and registers, and a list of plane jobs that fill line_buf.
 * setup runs the phases in a fixed order over one setup_state. Row data and jobs are appended as
 * the phases go, and the head keeps the index or base where each part starts, with -1 for a part
 * that is absent. Scroll registers are smoothed in regs before the frame is decoded, so the
 * decoding works on the moved positions. The cache slots, the last VRAM, the colour RAM generation
 * and the wing noise stay in the object between calls, to save work when their inputs have not
 * changed.
 */
#include "wkz/gpu/gpu_pxu2.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wkz/gpu/gpu_pxu1.h"
#include "wkz/video/pxu2_internal.h"

namespace wkz {

using pxu2::frame;

namespace {

// Bit 0 holds the logic, bits 1 to 3 the on flags and bits 4 to 6 the areas. AND logic with window
// 0 on and its area set gives 1 + 2 + 16 = 19. double_height_passes tests the value 8 directly, so
// the layout can't change on its own.
int32_t window_bits(const window_settings& w) {
  return (w.and_logic ? 1 : 0) | (w.w0_on ? 2 : 0) | (w.w1_on ? 4 : 0) | (w.sw_on ? 8 : 0) | (w.w0_area ? 16 : 0) |
         (w.w1_area ? 32 : 0) | (w.sw_area ? 64 : 0);
}

// Fields not copied here stay zero from the value initialisation. The pass phases rely on that: a
// plane they skip keeps lines_span, wide_width and box_w at zero.
gpu::plane_record plane_record_of(const layer& l) {
  gpu::plane_record p{};
  p.id = l.id;
  p.on = l.on;
  p.opaque = l.opaque;
  p.cc_mode = l.cc_mode;
  p.cc_weight = l.cc_weight;
  p.cc_on = l.cc_on;
  p.colours_code = l.colours_code;
  p.char_size = l.char_size;
  p.bitmap = l.bitmap;
  p.plane_count = l.plane_count;
  p.one_word = l.one_word;
  p.supp_mode = l.supp_mode;
  p.supp_palette = l.supp_palette;
  p.supp_char = l.supp_char;
  p.plane_size = l.plane_size;
  p.cram_offset = l.cram_offset;
  p.colour_offset = l.colour_offset;
  p.offset_in_colour = l.offset_in_colour;
  p.step_y = l.step_y;
  p.scroll_y_frac = l.scroll_y_frac;
  p.window_bits = window_bits(l.window);
  p.priority = l.priority;
  p.cc_ratio = l.cc_ratio;
  p.special_priority_mode = l.special_priority_mode;
  p.special_cc_mode = l.special_cc_mode;
  p.special_codes = l.special_codes;
  p.dot_flags = l.dot_flags;
  p.special_bits = l.special_bits;
  p.page_cells = l.page_cells;
  p.page_words = l.page_words;
  p.map_width = l.map_width;
  p.map_height = l.map_height;
  p.map_cells_x = l.map_cells_x;
  p.map_cells_y = l.map_cells_y;
  p.plane_bytes = l.plane_bytes;
  // -1 stands for "no rows in row_table". The pass phases skip a plane while this is negative, so
  // it also covers planes that are off.
  p.rows = -1;
  p.hud = l.hud;
  for (int i = 0; i < 16; ++i) p.plane_addr[i] = l.plane_addr[i];
  return p;
}

// The low word goes first. The casts through unsigned keep the two's complement bits of a negative
// value: -1 becomes two words of -1.
void put_row64(std::vector<int32_t>& t, int64_t v) {
  t.push_back(int32_t(uint32_t(uint64_t(v))));
  t.push_back(int32_t(uint32_t(uint64_t(v) >> 32)));
}

// The 16 words of each scroll row of a layer (the exact-stepping terms at
// scale 1 with quirk 11).
void scroll_rows(const frame& f, const layer& l, const line_scroll& ls, std::vector<int32_t>& t) {
  const int32_t W = l.map_width, H = l.map_height, sc = f.scale;
  // With these terms left out, words 6 to 12 stay zero and word 5 stays 1.
  const bool exact = sc == 1 && f.q(11);
  for (int32_t fl = 0; fl < f.height; ++fl) {
    const size_t i = size_t(fl);
    const int64_t m = ls.x_step[i], G = l.step_y;
    int32_t w[14] = {};
    w[0] = ls.x_int[i];
    w[1] = ls.y_int[i];
    w[2] = int32_t(ls.x_step[i]);
    // The position wraps at the map size in 16.16 fixed point. The mask works for a power of two:
    // a width of 512 gives 0x1FFFFFF. line_passes and backdrop_boxes read this word back at offset
    // 3 of the row, and backdrop_boxes the y position at offset 4, so the places are fixed.
    w[3] = int32_t(uint32_t(uint64_t(ls.x_pos[i])) & uint32_t((uint64_t(uint32_t(W)) << 16) - 1));
    w[4] = int32_t(uint32_t(uint64_t(ls.y_pos[i])) & uint32_t((uint64_t(uint32_t(H)) << 16) - 1));
    w[5] = 1;
    w[13] = l.step_y;
    if (exact && m != 0 && G > 0) {
      const int32_t c = l.char_size ? 16 : 8;
      // The inverse steps, in 16.16: how many output lines or dots one map dot covers. A step of
      // 0x8000 gives 0x20000, two lines per dot. The test above keeps both divisors from being
      // zero.
      const uint64_t inv_y = (uint64_t(1) << 32) / uint64_t(G);
      const uint64_t inv_x = (uint64_t(1) << 32) / uint64_t(m);
      // tt is the output line, in 16.16, where dot row 0 of the map would start, so it is zero or
      // negative; v is the height of eight dot rows. With y_int 20 and a step of 0x10000, the
      // eight-dot rows start at lines -20, -12, -4, 4 and so on. E and B are the same two terms
      // across.
      const int64_t tt = -int64_t(uint64_t(ls.y_int[i] & (H - 1)) * inv_y);
      const int64_t v = 8 * int64_t(inv_y);
      const int64_t E = -int64_t(uint64_t(ls.x_int[i] & (W - 1)) * inv_x);
      const int64_t B = 8 * int64_t(inv_x);
      auto row_start = [&](int64_t n) { return (tt + n * v) >> 16; };
      int64_t n = std::max<int64_t>(((int64_t(fl) << 16) - tt) / v, 0);
      while (row_start(n + 1) <= fl) ++n;
      while (n > 0 && row_start(n) > fl) --n;
      const int64_t top = row_start(n), next = row_start(n + 1);
      const int64_t ch = c == 8 ? v : 2 * v, cw = c == 8 ? B : 2 * B;
      // The index of the cell that holds the first visible dot, by rounding up and taking one off.
      // A start 20 dots down with 8-dot cells gives 3 - 1 = 2; a start exactly on a cell edge,
      // such as 16, gives 1, the cell before it.
      const int64_t X0 = std::max<int64_t>(0, (-tt + ch - 1) / ch - 1);
      const int64_t H0 = std::max<int64_t>(0, (-E + cw - 1) / cw - 1);
      // n counts rows of eight dots, so a 16-dot character takes two of them. n = 5 is cell row 2,
      // and word 10 then says it is the second half.
      const int64_t cell_row = c == 8 ? n : n / 2;
      w[5] = cell_row >= X0 + l.map_cells_y ? 1 : 0;
      w[6] = int32_t(B);
      w[7] = int32_t(E);
      w[8] = int32_t(H0);
      w[9] = int32_t(cell_row);
      w[10] = int32_t(c == 8 ? 0 : n & 1);
      w[11] = int32_t(next - top);
      w[12] = int32_t(fl - top);
    }
    for (int k = 0; k < 14; ++k) t.push_back(w[k]);
    // The step per output dot with 32 fraction bits. At scale 4 a step of 0x10000 becomes
    // 0x40000000, a quarter of a dot. These two words bring the row to 16, the stride the later
    // phases multiply by.
    put_row64(t, (int64_t(ls.x_step[i]) << 16) / sc);
  }
}

int64_t lround_d(double v) { return int64_t(std::llround(v)); }

// Gives the rotation parameters numbers, so that interpolate_rotation can loop over them. It
// relies on the order: 7 to 12 are the matrix terms ma to mf, and 23 to 25 the coefficient start
// and steps. The pointers lead into the layer passed in, which has to outlive this object and stay
// in place.
struct rot_params {
  int32_t* v[26];
  explicit rot_params(rot_layer& e)
      : v{&e.start_x,      &e.start_y,    &e.start_z,  &e.line_step_x, &e.line_step_y,
          &e.dot_step_x,   &e.dot_step_y, &e.ma,       &e.mb,          &e.mc,
          &e.md,           &e.me,         &e.mf,       &e.view_x,      &e.view_y,
          &e.view_z,       &e.centre_x,   &e.centre_y, &e.centre_z,    &e.move_x,
          &e.move_y,       &e.kx,         &e.ky,       &e.coef_start,  &e.coef_line_step,
          &e.coef_dot_step} {}
};

}  // namespace

gpu_pxu2::gpu_pxu2() : vram(0x100000, 0), cram(0x1000, 0), prev_vram(0x100000, 0) {}

// A text is kept once, in the order of first use, so a condition that holds on every frame does
// not make the list grow.
void gpu_pxu2::note(const std::string& text) {
  if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(text);
}

// Copies settings alone. Memory images, cache slots and wing noise stay this object's own; the
// wing noise is rebuilt by its key if the copied values change it.
void gpu_pxu2::keep_options(const gpu_pxu2& o) {
  aspect = o.aspect;
  side_limit = o.side_limit;
  hud_layers = o.hud_layers;
  wings = o.wings;
  sharp = o.sharp;
  backdrop_filter = o.backdrop_filter;
  smooth_shadows = o.smooth_shadows;
  lighting_on = o.lighting_on;
  floor_plane = o.floor_plane;
}

namespace {

// What one rotation parameter set adds to the frame: its entry, whether its
// table was taken between two packets, and the floor fit.
struct rot_set {
  rot_layer e;
  bool interpolated = false;
  // Borrowed from the pair and set together with interpolated; coefficient_at reads their VRAM
  // during this set-up.
  const frame_packet* pa = nullptr;
  const frame_packet* pb = nullptr;
  double t = 0;
  bool fit = false;
  // The fitted curve: the coefficient at entry n is 1 / (slope * n + intercept).
  double intercept = 0, slope = 0;
};

// coefficient_at: entry n of the set's table, taken between the rotation
// pair's packets when the set was.
bool coefficient_at(const frame& f, const rot_set& rs, int64_t n, int64_t& value) {
  // The frame's own table decides first: if its entry is transparent the result is false, whatever
  // the two packets hold. A table in colour RAM is not interpolated, as the readers below look at
  // the packets' VRAM.
  const rot_layer& e = rs.e;
  if (!pxu2::read_coefficient(f, e, n << 16, false, value)) return false;
  if (!rs.interpolated || e.coef_in_cram) return true;
  auto entry = [&](const frame_packet& p, int64_t& v) {
    const std::vector<uint8_t>& m = p.pxu2_vram;
    auto byte = [&](uint32_t at) -> uint32_t { return at < m.size() ? m[at] : 0; };
    if (e.coef_one_word) {
      // One-word entries are two bytes long, but the read is of the aligned big-endian 32-bit word
      // around them, and bit 1 of the address picks the half. Entry 3 at base 0 is at byte 6, so
      // the word at 4 is read and its low half taken.
      const uint32_t ea = uint32_t(n * 2 + e.coef_base) & 0x7FFFC;
      if (size_t(ea) + 4 > m.size()) return false;
      const uint32_t word = byte(ea) << 24 | byte(ea + 1) << 16 | byte(ea + 2) << 8 | byte(ea + 3);
      const uint32_t half = (uint32_t(n * 2 + e.coef_base) & 2) ? word & 0xFFFF : word >> 16;
      // A signed 15-bit value, brought to the scale of the two-word form by the factor 64: 0x0400
      // becomes 0x10000, and 0x7FFF becomes -64. The top bit of the half marks the entry as
      // transparent.
      int32_t fv = int32_t(half & 0x7FFF);
      if (fv & 0x4000) fv -= 0x8000;
      v = int64_t(fv) * 64;
      return !(half & 0x8000);
    }
    const uint32_t ea = uint32_t(n * 4 + e.coef_base) & 0x7FFFC;
    if (size_t(ea) + 4 > m.size()) return false;
    const uint32_t word = byte(ea) << 24 | byte(ea + 1) << 16 | byte(ea + 2) << 8 | byte(ea + 3);
    // The low 24 bits are signed, so 0xFFFFFF is -1. The top bit of the word marks the entry as
    // transparent.
    int32_t fv = int32_t(word & 0xFFFFFF);
    if (fv & 0x800000) fv -= 0x1000000;
    v = fv;
    return !(word & 0x80000000u);
  };
  int64_t a, b;
  // If either packet's entry is transparent or lies beyond its VRAM, the value read from the
  // frame's own table stays.
  if (entry(*rs.pa, a) && entry(*rs.pb, b)) value = a + lround_d(double(b - a) * rs.t);
  return true;
}

// Fits 1 / coefficient as a straight line over the table entries, by weighted least squares. A
// flat floor seen in perspective has this shape, so the curve can give a value between entries
// without the steps of the table's rounding. The fit is kept just when every sample agrees with
// it; each early return leaves rs.fit false, and rotation_rows then uses the table values.
void floor_fit(const frame& f, rot_set& rs) {
  const rot_layer& e = rs.e;
  const int h = f.interlace == 3 ? 1 : 0;
  const uint32_t first = uint32_t(e.coef_start) >> 16;
  const int32_t lines = f.height < 1 ? 223 : f.height - 1;
  // The sum is unsigned and may wrap. A table that wraps, or one that spans more than 1024
  // entries, has its ends far apart and gets no fit.
  const uint32_t last = (uint32_t(e.coef_start) + uint32_t(lines >> h) * uint32_t(e.coef_line_step)) >> 16;
  if (std::llabs(int64_t(last) - int64_t(first)) > 1024) return;
  std::vector<std::pair<double, double>> samples;
  // The start may be the larger index when the line step is negative, hence min and max. One entry
  // past the end is included because a scaled line reads the entry after its own.
  for (int64_t n = std::min(first, last); n <= int64_t(std::max(first, last)) + 1; ++n) {
    int64_t v;
    if (coefficient_at(f, rs, n, v) && v != 0) samples.push_back({double(n), double(v)});
  }
  if (samples.size() < 16) return;
  double sw = 0, swn = 0, swy = 0;
  for (auto [n, v] : samples) {
    // An error in v shows up in 1/v divided by about v squared. The fourth power cancels that in
    // the squared error, so the fit is in effect one of v itself, and small coefficients with
    // large inverses don't dominate it.
    const double w = std::pow(v / 65536.0, 4);
    sw += w, swn += w * n, swy += w / v;
  }
  if (!(sw > 0)) return;
  const double nb = swn / sw, yb = swy / sw;
  double sxx = 0, sxy = 0;
  for (auto [n, v] : samples) {
    const double w = std::pow(v / 65536.0, 4);
    sxx += w * (n - nb) * (n - nb);
    sxy += w * (n - nb) * (1 / v - yb);
  }
  if (!(sxx > 0)) return;
  const double slope = sxy / sxx, intercept = yb - slope * nb;
  // One-word values come in steps of 64, so they get twice the tolerance, two of their steps. A
  // single sample further off rejects the whole fit, as the table is then no single plane.
  const double T = e.coef_one_word ? 128 : 64;
  for (auto [n, v] : samples) {
    const double g = n * slope + intercept;
    if (g == 0 || std::fabs(v - 1 / g) > T) return;
  }
  rs.fit = true;
  rs.slope = slope;
  rs.intercept = intercept;
}

// The 16 words of each rotation row of a rotating set, per output line.
void rotation_rows(const frame& f, rot_set& rs, int32_t out_height, std::vector<int32_t>& t) {
  const rot_layer& e = rs.e;
  const int64_t sc = f.scale;
  const int h = f.interlace == 3 ? 1 : 0;
  // j counts output lines, already scaled, so a picture of 224 lines at scale 4 gets 896 rows of
  // 12 + 4 words.
  for (int32_t j = 0; j < out_height; ++j) {
    rot_state s;
    pxu2::rot_start(s, f, e, j);
    int32_t w[12] = {};
    // rot_start knows neither the fit nor the packet pair, so the line's coefficient is worked out
    // again here and the factors and steps that depend on it are set anew. Per-dot coefficients
    // keep what rot_start made.
    if (!s.coef_per_dot && e.coef_on && (rs.fit || rs.interpolated)) {
      // The line coefficient again, from the fitted curve or both packets.
      const int64_t k = s.coef_index;
      int64_t v = 0;
      bool ok;
      if (sc == 1) {
        ok = coefficient_at(f, rs, k >> 16, v);
      } else {
        // A scaled line can fall between two entries, so the value is taken between them by the 16
        // fraction bits. With entries 1000 and 1400 and a fraction of 0x4000 it is 1100.
        int64_t c0 = 0, c1 = 0;
        const bool a = coefficient_at(f, rs, k >> 16, c0), b = coefficient_at(f, rs, (k >> 16) + 1, c1);
        if (a && b) {
          v = c0 + (((c1 - c0) * (k & 0xFFFF)) >> 16);
          ok = true;
        } else {
          // With one entry transparent there is nothing to blend, and the nearer one decides both
          // the value and the transparency: a fraction of 0x8000 or more takes the upper.
          const bool upper = k & 0x8000;
          ok = upper ? b : a;
          v = upper ? c1 : c0;
        }
      }
      // The fit replaces the value but not ok, so the lines the table marks as transparent stay
      // so. Near the horizon g comes close to zero and its inverse grows without limit; the clamp
      // holds it within 2^30, and at exactly zero the table value stays.
      if (ok && rs.fit) {
        const double g = (double(k) / 65536.0) * rs.slope + rs.intercept;
        if (g != 0) v = std::clamp<int64_t>(lround_d(1 / g), -(int64_t(1) << 30), int64_t(1) << 30);
      }
      s.transparent = !ok;
      pxu2::set_line_factors(s, e, ok ? &v : nullptr);
      pxu2::set_line_steps(s, f, e);
    }
    (void)h;
    w[0] = s.transparent ? 1 : 0;
    w[1] = int32_t(s.xsp);
    w[2] = int32_t(s.ysp);
    w[3] = int32_t(s.kx);
    w[4] = int32_t(s.ky);
    w[5] = int32_t(s.xp);
    w[6] = int32_t(s.coef_index);
    // A line that is transparent as a whole writes zeros for its start and steps, here and in the
    // two 64-bit values below. With per-dot coefficients the flag does not settle the line, so the
    // values are written in any case.
    if (!s.transparent || s.coef_per_dot) {
      w[7] = int32_t(s.start_x);
      w[8] = int32_t(s.start_y);
      w[9] = int32_t(s.dX);
      w[10] = int32_t(s.dY);
    }
    w[11] = s.coef_per_dot ? 1 : 0;
    for (int k = 0; k < 12; ++k) t.push_back(w[k]);
    put_row64(t, s.transparent && !s.coef_per_dot ? 0 : s.step_x);
    put_row64(t, s.transparent && !s.coef_per_dot ? 0 : s.step_y);
  }
}

// A place in line_buf for a slot's bitmap of `size` words that keeps clear
// of the other slot's: its own old place, the start, or after the other's.
// line_buf then never holds more than the two bitmaps.
void place(gpu_pxu2::cache_slot& s, const gpu_pxu2::cache_slot& other, uint32_t size) {
  // Bases and sizes are in words, and a negative base means the other slot holds nothing. Ranges
  // may touch: with the other slot at 100, a bitmap of 100 words still fits at 0.
  auto free_at = [&](int64_t b) {
    if (other.base < 0) return true;
    return b + size <= other.base || b >= int64_t(other.base) + other.size;
  };
  if (s.base >= 0 && free_at(s.base))
    ;
  else if (free_at(0))
    s.base = 0;
  else
    s.base = int32_t(int64_t(other.base) + other.size);
  s.size = size;
}

// The watched VRAM of a set's bitmap: its planes and the characters its
// cells name (each a whole character long, as the software cache counts it).
void watch_ranges(const frame& f, const rot_layer& e, gpu_pxu2::cache_slot& slot) {
  const layer& l = e.dot_layer;
  const int32_t c = l.char_size ? 16 : 8;
  uint32_t mn = 0xFFFFFFFFu, mx = 0;
  const int32_t rows = (e.dots_h + c - 1) / c, cols = (e.dots_w + c - 1) / c;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t q = 0; q < cols; ++q) {
      const cell cl = pxu2::fetch_cell(f, l, q, r);
      mn = std::min(mn, cl.character);
      mx = std::max(mx, cl.character);
    }
  // Characters count in units of 32 bytes. A 16-dot character is four of them, and colours_code 1
  // doubles that, so the last character named reaches up to eight units.
  const uint32_t span = (l.char_size ? 4u : 1u) * (l.colours_code == 1 ? 2u : 1u);
  if (rows == 0 || cols == 0) {
    // The low end is above the high end here, which makes the watched range empty.
    slot.chars_lo = 0x3FFFFFF8;
    slot.chars_hi = 8;
  } else {
    // From character numbers to 32-bit words, eight per unit, with the high end exclusive.
    // Character 0x100 alone, four units long, gives 0x800 to 0x820.
    slot.chars_lo = (mn * 8) & 0x3FFFFFF8;
    slot.chars_hi = ((mx + span) * 32) / 4;
  }
  pxu2::map_words(l, slot.map_lo, slot.map_hi);
}

}  // namespace

// What the phases of one set-up share: the packet, the decoded frame, the
// scroll planes and the rotation parameter sets with their bitmaps.
struct gpu_pxu2::setup_state {
  // Holds references, so it must not outlive the call to setup that makes it.
  setup_state(const frame_packet& p, const tarv_quirks& q, frame_data& data) : packet(p), quirks(q), d(data) {}
  const frame_packet& packet;
  const tarv_quirks& quirks;
  frame_data& d;
  frame f;
  int32_t S = 1;
  bool sides = false;  // the picture has widescreen sides
  uint32_t r20 = 0;
  layer nbg[4];
  // Filled just for a plane that is on. The later phases test the plane record's rows before they
  // read it.
  line_scroll nbg_scroll[4];
  // The index in this vector is also the index in head.rots, the number of the set's plane job
  // and, plus 4, its place in head.planes. Entries must not be moved or dropped once jobs exist.
  std::vector<rot_set> sets;
  std::vector<int32_t> bitmap_base;  // per set: its bitmap in line_buf, or -1
};

// Returns false with a picture width of zero when the packet has too few registers; VRAM, colour
// RAM and the cache are then as before. The order of the phases matters. Registers are loaded,
// then smoothed, then decoded. scroll_planes writes the rows that the passes read back, and the
// rotation parameters are final before their bitmaps are sized and keyed.
bool gpu_pxu2::setup(const frame_packet& packet, int scale, const tarv_quirks& quirks, frame_data& d) {
  d.row_table.clear();
  d.plane_jobs.clear();
  if (packet.pxu2_regs.size() < 256) {
    d.picture_width = 0;
    return false;
  }
  take_packet(packet);
  scroll_between_packets(packet);
  setup_state s(packet, quirks, d);
  make_frame(s, scale);
  fill_head(s);
  memory_images(s);
  line_rows(s);
  scroll_planes(s);
  rotation_sets(s);
  interpolate_rotation(s);
  // The size check of the rotating sets, on their final parameters.
  for (rot_set& rs : s.sets)
    if (rs.e.rotating) pxu2::prepare_rotating(rs.e);
  // This phase sets line_buf_words from scratch, so it has to come before the phases that add
  // their jobs at the end of line_buf.
  place_bitmaps(s);
  line_passes(s);
  double_height_passes(s);
  backdrop_boxes(s);
  rotation_records(s);
  const frame& f = s.f;
  const int32_t S = s.S;
  gpu::frame_head& h = d.head;
  // One dot is 1 << 32, which needs 64 bits. With bit 1 of hres set the step is half as large, so
  // at scale 2 it is 0x40000000.
  gpu::put64(h.dot_step, ((f.hres & 2) ? (int64_t(1) << 31) : (int64_t(1) << 32)) / S);
  sprite_record(s);
  h.nbg_priority[0] = f.reg(0x0F8) & 7;
  h.nbg_priority[1] = (f.reg(0x0F8) >> 8) & 7;
  h.nbg_priority[2] = f.reg(0x0FA) & 7;
  h.nbg_priority[3] = (f.reg(0x0FA) >> 8) & 7;
  h.rbg_priority = f.reg(0x0FC) & 7;
  widescreen_sides(s);
  h.quirk16_clear = f.per_pixel ? 0 : (quirks.painter_sprite_codes ? 0 : 1);
  // Comes last because place_bitmaps compares the new VRAM with this copy; taken earlier, the two
  // would be equal and a changed bitmap would be missed.
  std::memcpy(prev_vram.data(), vram.data(), pxu2_vram_bytes);
  return true;
}

// VRAM, colour RAM (a new generation when it changed) and the registers of
// the packet.
void gpu_pxu2::take_packet(const frame_packet& packet) {
  // A short packet leaves the rest of VRAM as zeros, not as the last frame's bytes.
  const size_t nv = std::min<size_t>(packet.pxu2_vram.size(), pxu2_vram_bytes);
  if (nv) std::memcpy(vram.data(), packet.pxu2_vram.data(), nv);
  std::fill(vram.begin() + long(nv), vram.end(), 0);
  {
    std::vector<uint8_t> next(color_ram_bytes, 0);
    const size_t nc = std::min<size_t>(packet.color_ram.size(), color_ram_bytes);
    if (nc) std::memcpy(next.data(), packet.color_ram.data(), nc);
    // The generation is part of the rotation bitmaps' key, so it goes up just when the contents
    // differ. Counting each packet would redo the bitmaps on every frame.
    if (next != cram) {
      ++cram_generation;
      cram.swap(next);
    }
  }
  std::memcpy(regs, packet.pxu2_regs.data(), sizeof regs);
}

// The scroll registers taken between the smooth pair's packets, or glided.
void gpu_pxu2::scroll_between_packets(const frame_packet& packet) {
  static const bool scroll_log = std::getenv("WKZ_SMOOTH_SCROLL_LOG") != nullptr;
  // A time strictly between the two packets uses mode 0, which works out the positions between
  // them. Otherwise, given a glide state, the second pair uses mode 1, which starts from the
  // positions already in regs and adds the glide's offset. With neither, the registers stay as the
  // packet had them.
  if (smooth_a.set() && smooth_a.t > 0 && smooth_a.t < 1 && smooth_a.older->pxu2_regs.size() >= 256 &&
      smooth_a.newer->pxu2_regs.size() >= 256) {
    smooth_scroll(regs, *smooth_a.older, *smooth_a.newer, glide_ptr, 0, smooth_a.t);
  } else if (glide_ptr && smooth_b.set() && smooth_b.older->pxu2_regs.size() >= 256 &&
             smooth_b.newer->pxu2_regs.size() >= 256) {
    smooth_scroll(regs, *smooth_b.older, *smooth_b.newer, glide_ptr, 1, smooth_b.t);
  }
  if (scroll_log) {
    const bool a = smooth_a.set() && smooth_a.t > 0 && smooth_a.t < 1;
    auto pos = [&](int ri, int rf) { return double(int16_t(regs[ri / 2])) + double((regs[rf / 2] >> 8) & 0xFF) / 256; };
    std::fprintf(stderr, "SS %llu %lld %lld %.3f %.5f %.5f %.5f %.5f\n", (unsigned long long)packet.frame,
                 a ? (long long)smooth_a.older->frame : -1LL, a ? (long long)smooth_a.newer->frame : -1LL,
                 a ? smooth_a.t : 0.0, pos(0x070, 0x072), pos(0x074, 0x076), pos(0x080, 0x082), pos(0x084, 0x086));
  }
}

// The frame decoded from the registers, and the picture's size.
void gpu_pxu2::make_frame(setup_state& s, int scale) {
  const frame_packet& packet = s.packet;
  const tarv_quirks& quirks = s.quirks;
  frame_data& d = s.d;
  frame& f = s.f;
  helper_.quirks = quirks;
  helper_.aspect = aspect;
  f.stage = &helper_;
  // The frame points into this object's own buffers. take_packet may swap the colour RAM buffer,
  // so it has to run before these pointers are taken.
  f.regs = regs;
  f.vram = vram.data();
  f.cram = cram.data();
  f.scale = std::clamp(scale, 1, 8);
  f.per_pixel = !quirks.tarv_compose;
  f.display_fb = packet.display_fb;
  f.fb_mode = packet.fb_mode == 0xFF ? 0 : packet.fb_mode;
  f.double_interlace = packet.double_interlace == 0xFF ? 0 : packet.double_interlace;
  f.side_limit = side_limit;
  // The size and sides come from here, so it has to run before they are read below. At scale 2, a
  // width of 320 with 40 dots on each side gives a picture 800 dots wide.
  pxu2::picture_geometry(f, nullptr, true);
  if (f.reg(0x000) & 4) note("PXU2 exclusive monitor mode (HRES 4-7)");
  s.S = f.scale;
  const int32_t S = s.S;
  d.picture_width = (f.width + f.left + f.right) * S;
  d.picture_height = S * f.height;
}

// The frame head.
void gpu_pxu2::fill_head(setup_state& s) {
  const tarv_quirks& quirks = s.quirks;
  frame_data& d = s.d;
  const frame& f = s.f;
  const int32_t S = s.S;
  gpu::frame_head& h = d.head;
  // The head is reused from frame to frame. From byte 40 on it is cleared, which matters for
  // values that are counted up or set under a condition, such as wing_plane_count; the bytes
  // before are left to the assignments.
  std::memset(reinterpret_cast<uint8_t*>(&h) + 40, 0, sizeof h - 40);
  h.scale = S;
  h.width = f.width;
  h.height = f.height;
  h.out_width = d.picture_width;
  h.out_height = d.picture_height;
  h.left = f.left;
  h.right = f.right;
  h.interlace = f.interlace;
  h.hres = f.hres;
  h.per_pixel = f.per_pixel ? 1 : 0;
  h.display = (f.reg(0x000) >> 15) & 1;
  h.quirk_bits = gpu_quirk_bits(quirks);
}

// The kernels' image of VRAM, colour RAM and the registers, and the colour
// table.
void gpu_pxu2::memory_images(setup_state& s) {
  frame_data& d = s.d;
  frame& f = s.f;
  // In 32-bit words: VRAM takes 0x20000, colour RAM the 0x400 from 0x20000, and the 256 registers
  // one word each from 0x20400, which ends at 0x20500.
  d.vram_image.resize(0x20500);
  std::memcpy(d.vram_image.data(), vram.data(), 0x80000);
  std::memcpy(d.vram_image.data() + 0x20000, cram.data(), 0x1000);
  for (int i = 0; i < 256; ++i) d.vram_image[size_t(0x20400 + i)] = regs[i];

  pxu2::make_colour_tables(f);
  // Three runs of 2048 colours. Just the first carries f.msb in its top byte; in the other two
  // that byte is zero.
  d.colour_table.resize(6144);
  for (size_t n = 0; n < 6144; ++n)
    d.colour_table[n] = (f.colours[n] & 0xFFFFFF) | (n < 2048 ? uint32_t(f.msb[n]) << 24 : 0);
}

// Window rows, then colour rows.
void gpu_pxu2::line_rows(setup_state& s) {
  frame_data& d = s.d;
  const frame& f = s.f;
  gpu::frame_head& h = d.head;
  // setup has emptied row_table, so the window rows start at 0. They take five words per line, so
  // with 224 lines the colour rows start at 1120 and take three words each.
  h.window_rows = 0;
  for (int32_t l = 0; l < f.height; ++l) {
    const line_window& lw = f.wline(l);
    d.row_table.insert(d.row_table.end(),
                       {lw.left0, lw.right0, lw.left1, lw.right1, (lw.covers0 ? 1 : 0) | (lw.covers1 ? 2 : 0)});
  }
  h.colour_rows = uint32_t(d.row_table.size());
  for (int32_t l = 0; l < f.height; ++l) {
    const uint32_t lc = f.colours[pxu2::table_colour(f, 0x0A8, 0x0AA, l) & 0x7FF] & 0xFFFFFF;
    d.row_table.insert(d.row_table.end(),
                       {int32_t(pxu2::back_colour(f, l, true)), int32_t(pxu2::back_colour(f, l, false)), int32_t(lc)});
  }
}

// NBG0-3: their layers and line scrolls, which stay put on the sides as
// HUD, their plane records and rows.
void gpu_pxu2::scroll_planes(setup_state& s) {
  frame_data& d = s.d;
  const frame& f = s.f;
  gpu::frame_head& h = d.head;
  s.sides = f.left > 0 || f.right > 0;
  s.r20 = f.reg(0x020);
  const bool sides = s.sides;
  const uint32_t r20 = s.r20;
  layer(&nbg)[4] = s.nbg;
  line_scroll(&nbg_scroll)[4] = s.nbg_scroll;
  // Planes 2 and 3 are made from the finished layers 0 and 1, so the loop has to go upwards.
  for (int i = 0; i < 4; ++i) {
    layer& l = nbg[i];
    l = pxu2::make_nbg(f, i, i >= 2 ? &nbg[0] : nullptr, i >= 2 ? &nbg[1] : nullptr);
    for (const std::string& n : pxu2::nbg_limits(l, i)) note(n);
    if (l.on) nbg_scroll[i] = pxu2::make_line_scroll(f, l);
  }
  for (int i = 0; i < 4; ++i) {
    layer& l = nbg[i];
    l.hud = 0;
    if (!sides) continue;
    // Zero or more is a fixed choice with one bit per plane: 5 marks planes 0 and 2. A negative
    // value leaves the choice to the test below.
    if (hud_layers >= 0) {
      l.hud = uint8_t((hud_layers >> i) & 1);
      continue;
    }
    // Without a fixed choice, a plane counts as HUD when it is not scrolled sideways at all; with
    // line scroll, that means a position of zero on every line. Vertical scroll plays no part.
    bool still = l.scroll_x == 0 && l.scroll_x_frac == 0;
    if (still && l.line_scroll_x)
      for (int64_t x : nbg_scroll[i].x_pos) still = still && x == 0;
    if (i == 0 && (r20 & 0x20)) still = false;
    if (r20 & 0x10) {
      // With the rotation layer on, a plane behind it is scenery and not HUD: priority 3 against 5
      // fails, equal priorities pass. A priority of zero on either side skips the test.
      const int32_t rp = f.reg(0x0FC) & 7;
      if (!(l.priority >= rp || l.priority == 0 || rp == 0)) still = false;
    }
    l.hud = still;
  }
  // The records are made after the loop above because they copy the hud flag. The start index is
  // taken before scroll_rows appends its rows.
  for (int i = 0; i < 4; ++i) {
    h.planes[i] = plane_record_of(nbg[i]);
    if (nbg[i].on) {
      h.planes[i].rows = int32_t(d.row_table.size());
      scroll_rows(f, nbg[i], nbg_scroll[i], d.row_table);
    }
  }
  h.rbg1 = (r20 >> 5) & 1;
  if (r20 & 0x20) note("PXU2 RBG1");
  if (f.per_pixel && (f.reg(0x0EC) & 0x8000)) note("PXU2 gradation colour calculation");
  if (f.reg(0x022) & 0x1F) note("PXU2 mosaic");
}

// RBG0's parameter sets.
void gpu_pxu2::rotation_sets(setup_state& s) {
  const frame& f = s.f;
  std::vector<rot_set>& sets = s.sets;
  // A bitmap or a colours_code above 2 leaves a note and no sets, so the frame then has no
  // rotation records.
  const layer rbase = pxu2::make_rbg0_base(f);
  if (rbase.on) {
    bool drawable = true;
    if (rbase.bitmap) {
      note("PXU2 bitmap layer (RBG0)");
      drawable = false;
    } else if (rbase.colours_code > 2) {
      note("PXU2 tile layer in RGB colours (RBG0)");
      drawable = false;
    }
    if (drawable)
      for (rot_layer& e : pxu2::make_rot_entries(f, rbase)) sets.push_back(rot_set{std::move(e)});
  }
}

// The sets whose tables both packets of the rotation pair share, taken
// between the two.
void gpu_pxu2::interpolate_rotation(setup_state& s) {
  const frame& f = s.f;
  // The rotation pair comes first, and the scroll pair stands in when there is none. A set that
  // fails one of the tests below keeps the parameters read from the packet itself.
  const pair& rp = rot_pair.set() ? rot_pair : smooth_a;
  std::vector<uint8_t> va, vb;
  for (rot_set& rs : s.sets) {
    rot_layer& e = rs.e;
    if (!(rp.set() && rp.t > 0 && rp.t < 1)) continue;
    const frame_packet& A = *rp.older;
    const frame_packet& B = *rp.newer;
    if (A.pxu2_regs.size() < 256 || B.pxu2_regs.size() < 256) continue;
    bool same = true;
    // These registers must match in the frame and both packets. If they differ, the two tables
    // need not be laid out or used alike, and values between them would mean nothing.
    for (int r : {0x0B0, 0x0B2, 0x0B4, 0x0B6, 0x0BC, 0x0BE})
      same = same && regs[r / 2] == A.pxu2_regs[size_t(r / 2)] && regs[r / 2] == B.pxu2_regs[size_t(r / 2)];
    if (!same) continue;
    auto load = [](const frame_packet& p, std::vector<uint8_t>& v) {
      v.assign(0x100000, 0);
      std::memcpy(v.data(), p.pxu2_vram.data(), std::min<size_t>(p.pxu2_vram.size(), 0x80000));
    };
    load(A, va);
    load(B, vb);
    rot_layer a = e, b = e;
    frame fa, fb;
    // Both helper frames share the current registers and colour RAM and differ in VRAM alone, so
    // the difference between a and b comes from the tables.
    for (frame* x : {&fa, &fb}) {
      x->stage = &helper_;
      x->regs = regs;
      x->cram = cram.data();
      x->scale = f.scale;
      x->per_pixel = f.per_pixel;
    }
    fa.vram = va.data();
    fb.vram = vb.data();
    pxu2::read_rot_params(fa, a);
    pxu2::read_rot_params(fb, b);
    rot_params pa(a), pb(b), pe(e);
    bool usable = true;
    // A matrix term that changes by more than 0x4000, a quarter in 16.16, is taken as a cut to
    // another view and not as motion.
    for (int k = 7; k <= 12; ++k) usable = usable && std::llabs(int64_t(*pb.v[k]) - *pa.v[k]) <= 0x4000;
    // Parameter sets 1 and 2 have their enable bits at bit 0 and bit 8 of this register.
    const int k = e.param - 1;
    if ((f.reg(0x0B4) >> (8 * k)) & 1) {
      for (int i = 23; i <= 25; ++i) usable = usable && *pa.v[i] == *pb.v[i];
      // With coefficients on, the start and steps must be the same in the frame and both packets,
      // with no step per dot. coefficient_at blends entry n of one table with entry n of the
      // other, so the number has to mean the same line in both.
      usable = usable && e.coef_start == a.coef_start && e.coef_line_step == a.coef_line_step && e.coef_dot_step == 0 &&
               !(f.reg(0x00E) & 0x8000);
    }
    if (!usable) continue;
    rot_layer m = e;
    rot_params pm(m);
    for (int i = 0; i < 26; ++i) {
      // coef_start is worked out below, where its low six bits are cleared: 0x12345 becomes
      // 0x12340.
      if (i == 23) continue;
      *pm.v[i] = int32_t(int64_t(*pa.v[i]) + lround_d(double(int64_t(*pb.v[i]) - *pa.v[i]) * rp.t));
    }
    m.coef_start = int32_t(
        uint32_t(int64_t(a.coef_start) + lround_d(double(int64_t(b.coef_start) - a.coef_start) * rp.t)) & ~0x3Fu);
    // The blended set has to stay of the same kind, rotating or plain, as the one it replaces. A
    // mix that turns into an identity, or stops being one, is dropped.
    if ((pxu2::identity_rotation(f, m) ? 1 - f.q(14) : 1) != e.rotating) continue;
    if (e.rotating) {
      pxu2::derive_rotation(m);
    } else {
      // A set that does not rotate is drawn as a scroll plane, so the whole part of the move
      // becomes its scroll position and the line scroll is made again from it.
      m.base.scroll_x = int16_t(m.move_x >> 16);
      m.base.scroll_y = int16_t(m.move_y >> 16);
      m.scroll = pxu2::make_line_scroll(f, m.base);
    }
    e = std::move(m);
    rs.interpolated = true;
    rs.pa = rp.older;
    rs.pb = rp.newer;
    rs.t = rp.t;
  }
}

// The cache check and the rotation bitmaps' plane jobs.
void gpu_pxu2::place_bitmaps(setup_state& st) {
  frame_data& d = st.d;
  const frame& f = st.f;
  const std::vector<rot_set>& sets = st.sets;
  // A slot stays dirty until its bitmap is drawn again, even if it is not used on this frame:
  // prev_vram is replaced at the end of each set-up, so the change would not show up a second
  // time.
  for (cache_slot& s : slots)
    if (!s.dirty && (pxu2::ranges_differ(vram, prev_vram, s.map_lo, s.map_hi) ||
                     pxu2::ranges_differ(vram, prev_vram, s.chars_lo, s.chars_hi)))
      s.dirty = 1;
  std::vector<int32_t>& bitmap_base = st.bitmap_base;
  bitmap_base.assign(sets.size(), -1);
  d.line_buf_words = 0;
  if (st.quirks.rot_plane_prerender) {
    for (size_t i = 0; i < sets.size(); ++i) {
      const rot_layer& e = sets[i].e;
      // Skipped sets keep -1 as their bitmap base. The limit is 4096 by 4096 words.
      if (!e.rotating || e.dots_w < 1 || e.dots_h < 1 || int64_t(e.dots_w) * e.dots_h > 16777216) continue;
      cache_slot& s = slots[e.param == 2 ? 1 : 0];
      std::vector<int32_t> key = pxu2::plane_key(f, e, cram_generation);
      const uint32_t size = uint32_t(e.dots_w) * uint32_t(e.dots_h);
      // The bitmap in line_buf is still good: no watched VRAM changed, and the key, with its
      // colour generation, is the same. No job is added.
      if (!s.dirty && key == s.key && s.size == size && s.base >= 0) {
        bitmap_base[i] = s.base;
        continue;
      }
      // A bitmap of the same size is drawn over its old place; just a new size needs a new one.
      if (s.base < 0 || s.size != size) place(s, slots[e.param == 2 ? 0 : 1], size);
      watch_ranges(f, e, s);
      s.key = std::move(key);
      s.dirty = 0;
      bitmap_base[i] = s.base;
      d.plane_jobs.push_back(gpu::plane_job{int32_t(i), uint32_t(s.base), e.dots_w, e.dots_h});
    }
    // The end of the furthest slot, counting one that is not used on this frame. Later jobs start
    // behind it, so they don't overwrite a bitmap that may be used again.
    alloc = 0;
    for (const cache_slot& s : slots)
      if (s.base >= 0) alloc = std::max(alloc, int32_t(int64_t(s.base) + s.size));
    d.line_buf_words = uint32_t(alloc);
  } else {
    // Without the cache the bitmaps are laid end to end from word 0 and drawn on each frame, with
    // a lower limit of 1048576 words each.
    for (size_t i = 0; i < sets.size(); ++i) {
      const rot_layer& e = sets[i].e;
      if (!e.rotating || e.dots_w < 1 || e.dots_h < 1 || int64_t(e.dots_w) * e.dots_h > 1048576) continue;
      bitmap_base[i] = int32_t(d.line_buf_words);
      d.plane_jobs.push_back(gpu::plane_job{int32_t(i), d.line_buf_words, e.dots_w, e.dots_h});
      d.line_buf_words += uint32_t(e.dots_w * e.dots_h);
    }
  }
}

namespace {

// A plane job of `words` words at the end of line_buf; its base.
uint32_t add_job(gpu_pxu2::frame_data& d, int32_t job, int32_t w, int32_t hh, uint32_t words) {
  // The job number tells what fills the space: 0 and up a rotation set's bitmap, -1 to -4 a scroll
  // plane's lines, -10 to -13 its double-height pass, from -20 down a rotation pass, and -30 to
  // -33 a backdrop box. words is given apart from w and hh because a rotation pass needs two per
  // line.
  const uint32_t base = d.line_buf_words;
  d.plane_jobs.push_back(gpu::plane_job{job, base, w, hh});
  d.line_buf_words += words;
  return base;
}

}  // namespace

// Pre-rendered lines of the scroll planes.
void gpu_pxu2::line_passes(setup_state& s) {
  frame_data& d = s.d;
  const frame& f = s.f;
  gpu::frame_head& h = d.head;
  const int32_t S = s.S;
  for (int n = 0; n < 4; ++n) {
    gpu::plane_record& p = h.planes[n];
    if (p.rows < 0 || (S == 1 && s.quirks.exact_unit_stepping) || s.nbg[n].step_y == 0) continue;
    const line_scroll& ls = s.nbg_scroll[n];
    int64_t most = 0;
    // The last output dot, counted from the left edge of the unextended picture to the end of the
    // right side.
    const int64_t u = int64_t(S) * (f.width + f.right) - 1;
    for (int32_t l = 0; l < f.height; ++l) {
      const int64_t m = ls.x_step[size_t(l)];
      if (m == 0) continue;
      const int64_t X = m << 16;
      const int64_t pos = int64_t(uint32_t(h.planes[n].map_width)) << 16;
      (void)pos;
      const int64_t xp = int64_t(uint32_t(d.row_table[size_t(p.rows + 16 * l + 3)]));
      const int64_t first = ((xp << 16) - X * f.left) >> 32;
      // The source dot under output dot u. Splitting u into whole dots and a remainder keeps the
      // product small and loses less to the division. At scale 2 and width 320, u is 639: 319
      // whole steps and a half, so the last dot is 319, the first 0 and the span 320.
      const int64_t last = ((xp << 16) + (u / S) * X + ((u % S) * X) / S) >> 32;
      most = std::max(most, last - first + 1);
    }
    // Wider spans get no pass, and lines_span stays zero. The buffer holds one dot more per line
    // than lines_span says: a span of 320 on 224 lines takes 321 * 224 = 71904 words.
    if (most >= 1 && most <= 4096) {
      p.lines_span = int32_t(most);
      p.lines_base = int32_t(add_job(d, -1 - n, int32_t(most) + 1, f.height, uint32_t(most + 1) * uint32_t(f.height)));
    }
  }
}

// Double-height passes.
void gpu_pxu2::double_height_passes(setup_state& s) {
  frame_data& d = s.d;
  const frame& f = s.f;
  gpu::frame_head& h = d.head;
  const int32_t S = s.S;
  if (S >= 2)
    for (int n = 0; n < 4; ++n) {
      gpu::plane_record& p = h.planes[n];
      // Bit 3 is the sprite window's on flag; such a plane gets no pass.
      if (p.rows < 0 || (p.window_bits & 8)) continue;
      const line_scroll& ls = s.nbg_scroll[n];
      bool unit = true, drawn = false;
      for (int32_t l = 0; l < f.height; ++l) {
        unit = unit && ls.x_step[size_t(l)] == 0x10000 && (ls.x_pos[size_t(l)] & 0xFFFF) == 0;
        drawn = drawn || ls.x_step[size_t(l)] != 0;
      }
      // A plane that shows nothing on any line needs no pass.
      if (!drawn || s.nbg[n].step_y == 0) continue;
      // When each line steps exactly one dot with no fraction, one word per unscaled dot is
      // enough; otherwise the pass has the full output width. At scale 4, a 320-dot picture
      // without sides takes 320 or 1280 words a line.
      p.wide_width = unit ? f.width + f.left + f.right : d.picture_width;
      p.wide_base = int32_t(
          add_job(d, -10 - n, p.wide_width, 2 * f.height, uint32_t(p.wide_width) * uint32_t(2 * f.height)));
    }
}

// Backdrop boxes.
void gpu_pxu2::backdrop_boxes(setup_state& s) {
  frame_data& d = s.d;
  const frame& f = s.f;
  gpu::frame_head& h = d.head;
  const int32_t S = s.S;
  const int32_t rbg_pri = f.reg(0x0FC) & 7;
  if (S != 1 && backdrop_filter && (s.r20 & 0x10) && rbg_pri != 0)
    for (int n = 0; n < 4; ++n) {
      gpu::plane_record& p = h.planes[n];
      // Just planes behind the rotation layer are taken: shown, with a priority above zero and
      // below the layer's.
      if (p.rows < 0 || !p.on || !(p.priority > 0 && p.priority < rbg_pri)) continue;
      const line_scroll& ls = s.nbg_scroll[n];
      const int64_t mw = p.map_width, mh = p.map_height;
      bool any = false;
      int64_t bx0 = 0, bx1 = 0, by0 = 0, by1 = 0;
      const int64_t u = int64_t(S) * (f.width + f.right) - 1;
      for (int32_t l = 0; l < f.height; ++l) {
        const int64_t m = ls.x_step[size_t(l)];
        if (m == 0 || s.nbg[n].step_y == 0) continue;
        const int64_t X = m << 16;
        const int64_t xp = int64_t(uint32_t(d.row_table[size_t(p.rows + 16 * l + 3)]));
        const int64_t yp = int64_t(uint32_t(d.row_table[size_t(p.rows + 16 * l + 4)]));
        int64_t first = ((xp << 16) - X * f.left) >> 32;
        int64_t last = ((xp << 16) + (u / S) * X + ((u % S) * X) / S) >> 32;
        int64_t y0 = yp >> 16, y1 = (yp + s.nbg[n].step_y) >> 16;
        if (any) {
          // C++ division rounds towards zero, but the wrap needs rounding down: -1 by 512 has to
          // give -1.
          auto fdiv = [](int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
          // Positions wrap at the map size, so each line's span is moved by whole maps to lie
          // nearest the box so far. With a 512-dot map and a box from 500, a line that starts at 2
          // moves to 514 and the box grows by a few dots, not by nearly a map.
          const int64_t kx = fdiv(first - bx0 + mw / 2, mw), ky = fdiv(y0 - by0 + mh / 2, mh);
          first -= kx * mw, last -= kx * mw, y0 -= ky * mh, y1 -= ky * mh;
          bx0 = std::min(bx0, first), bx1 = std::max(bx1, last), by0 = std::min(by0, y0), by1 = std::max(by1, y1);
        } else {
          bx0 = first, bx1 = last, by0 = y0, by1 = y1;
          any = true;
        }
      }
      if (!any) continue;
      // The ends are inclusive, so the size is the difference plus 1, plus a margin of three dots
      // on each side. It is held to the map size, as more would repeat dots.
      const int64_t w = std::min(bx1 - bx0 + 7, mw), hh = std::min(by1 - by0 + 7, mh);
      if (w * hh > 1048576) continue;
      // The start moves back by the margin and wraps, so 1 on a 512-dot map becomes 510. A box as
      // large as the map starts at 0.
      p.box_x = w < mw ? int32_t((bx0 - 3) & (mw - 1)) : 0;
      p.box_y = hh < mh ? int32_t((by0 - 3) & (mh - 1)) : 0;
      p.box_w = int32_t(w);
      p.box_h = int32_t(hh);
      p.box_base = int32_t(add_job(d, -30 - n, int32_t(w), int32_t(hh), uint32_t(w * hh)));
    }
}

// Rotation records, their planes and rows.
void gpu_pxu2::rotation_records(setup_state& s) {
  frame_data& d = s.d;
  const frame& f = s.f;
  gpu::frame_head& h = d.head;
  const int32_t S = s.S;
  std::vector<rot_set>& sets = s.sets;
  h.rot_count = int32_t(sets.size());
  for (size_t i = 0; i < sets.size(); ++i) {
    rot_set& rs = sets[i];
    const rot_layer& e = rs.e;
    // Places 0 to 3 belong to the scroll planes, so the sets' own planes start at 4.
    gpu::plane_record& p = h.planes[4 + i];
    p = plane_record_of(e.base);
    p.hud = 0;
    gpu::rot_record& r = h.rots[i];
    r = gpu::rot_record{};
    r.param = e.param;
    r.rotating = e.rotating;
    r.by_window = e.window_switched;
    r.bitmap_w = e.dots_w;
    r.bitmap_h = e.dots_h;
    r.over_x = e.over_x;
    r.over_y = e.over_y;
    r.coef_on = e.coef_on;
    r.coef_mode = e.coef_mode;
    r.coef_one_word = e.coef_one_word;
    r.coef_base = e.coef_base;
    r.coef_in_cram = e.coef_in_cram;
    r.dx_dot = int32_t(e.plane_dx);
    r.dy_dot = int32_t(e.plane_dy);
    r.xp = int32_t(e.xp);
    r.yp = int32_t(e.yp);
    r.rot_cc_mode = e.cc_value;
    r.bitmap_base = s.bitmap_base[i];
    if (!e.rotating) {
      r.clip_x0 = e.clip_x0, r.clip_x1 = e.clip_x1, r.clip_y0 = e.clip_y0, r.clip_y1 = e.clip_y1;
    }
    r.fallback_for = e.secondary;
    r.fallback = e.partner;
    r.window_bits = window_bits(e.layer_window);
    r.param_window_bits = window_bits(e.param_window);
    r.dkax = e.coef_dot_step;
    gpu::put64(r.dkax_step, int64_t(e.coef_dot_step) * 65536 / S);
    r.rows = -1;
    // A dead set still gets a record, so the indices of the others hold. It is marked as rotating
    // with an empty bitmap and no rows.
    if (e.dead) {
      r.rotating = 1;
      r.bitmap_w = r.bitmap_h = 0;
      continue;
    }
    if (e.rotating) {
      r.rows = int32_t(d.row_table.size());
      // The fit needs one coefficient per line, hence the test for no step per dot. It has to run
      // before rotation_rows, which reads it. floor is set even when the fit is rejected.
      if (S > 1 && floor_plane && e.coef_on && e.coef_dot_step == 0 && e.coef_mode != 3) {
        floor_fit(f, rs);
        r.floor = 1;
      }
      rotation_rows(f, rs, d.picture_height, d.row_table);
      if (S > 1 && sharp)
        r.pass_base = int32_t(add_job(d, -20 - int32_t(i), 1, d.picture_height, uint32_t(2 * d.picture_height)));
    } else {
      // A set that does not rotate has its rows in the plane record, in the scroll planes' layout,
      // and rows in the rotation record stays -1.
      p.rows = int32_t(d.row_table.size());
      scroll_rows(f, e.base, e.scroll, d.row_table);
    }
  }
}

// The sprite record.
void gpu_pxu2::sprite_record(setup_state& s) {
  const frame_packet& packet = s.packet;
  const frame& f = s.f;
  gpu::frame_head& h = s.d.head;
  const int32_t S = s.S;
  const sprite_layer sl = pxu2::make_sprite_layer(f);
  gpu::sprite_record& sp = h.sprite;
  for (int r = 0; r < 8; ++r) {
    sp.sprite_priority[r] = sl.priorities[r];
    sp.sprite_ratio[r] = sl.ratios[r];
  }
  sp.sprite_type = sl.type;
  sp.colour_mask = sl.colour_mask;
  sp.priority_shift = sl.priority_shift;
  sp.priority_mask = sl.priority_mask;
  sp.ratio_shift = sl.ratio_shift;
  sp.ratio_mask = sl.ratio_mask;
  sp.shadow_bit = sl.shadow_bit;
  sp.offset_base = sl.offset_table;
  sp.rgb_mix = sl.rgb_allowed;
  sp.double_down = sl.double_down;
  sp.double_across = sl.double_across;
  sp.display_fb = packet.display_fb & 1;
  sp.window_bits = window_bits(sl.window);
  const int fbm = packet.fb_mode == 0xFF || packet.fb_mode >= 8 ? 0 : packet.fb_mode;
  // The frame buffer is 512 dots wide, or 1024 in mode 1, plus the side limit, times the scale.
  // Mode 3 and double interlace each double its 256 lines, so both together give 1024 times the
  // scale.
  sp.fb_width = S * (512 + side_limit + (fbm == 1 ? 512 : 0));
  sp.fb_height = S * 256 * (1 << ((fbm == 3 ? 1 : 0) + (f.double_interlace != 0 ? 1 : 0)));
  sp.fb_left = side_limit;
  // Smooth shadows and sprite lighting need this whole set of conditions; at scale 1 both are off,
  // whatever the options say.
  const bool gpu_only = (sl.type & 8) && (fbm & 1) && f.per_pixel && !s.quirks.tarv_model && S > 1;
  sp.shadow_smooth = gpu_only && smooth_shadows;
  sp.sprite_lighting = gpu_only && lighting_on;
  if (sl.double_down || sl.double_across) note("PXU2 sprite layer doubled across or down (approximate)");
}

// Widescreen sides: the HUD planes the wings borrow from, and the wings'
// noise.
void gpu_pxu2::widescreen_sides(setup_state& s) {
  frame_data& d = s.d;
  const frame& f = s.f;
  gpu::frame_head& h = d.head;
  const int32_t S = s.S;
  h.wing_span = std::min(f.width, 128) * S;
  h.wing_edge = std::min(f.width, 8) * S;
  h.wing_max = S * std::max(f.left, f.right);
  d.wing_noise = nullptr;
  d.wing_noise_new = 0;
  if (s.sides && h.display && wings >= 0) {
    // From plane 3 down to 0, so the list has the higher numbers first. Plane 0 is left out when
    // RBG1 is on.
    for (int i = 3; i >= 0; --i) {
      if (i == 0 && (s.r20 & 0x20)) continue;
      const gpu::plane_record& p = h.planes[i];
      if (!p.on || !p.hud || s.nbg[i].priority <= 0) continue;
      h.wing_planes[h.wing_plane_count++] = i;
    }
  }
  if (h.wing_plane_count > 0) {
    // The noise depends on nothing but these five values, so it is kept while they hold.
    // wing_noise_new marks the frames on which it was made again.
    const std::array<int32_t, 5> key = {S, d.picture_height, f.left, f.right, wings};
    if (!wing_keyed || key != wing_key) {
      wing_key = key;
      wing_keyed = true;
      const int32_t G = h.wing_max;
      // Each output line has two rows, left and then right, both as long as the wider side. On a
      // narrower side the rest of the row stays 1.
      wing_noise.assign(size_t(d.picture_height) * 2 * size_t(G), 1.0f);
      for (int32_t i = 0; i < d.picture_height; ++i)
        for (int side = 0; side < 2; ++side) {
          const int32_t w = side ? f.right : f.left;
          float* row = wing_noise.data() + (size_t(i) * 2 + size_t(side)) * size_t(G);
          for (int32_t k = 0; k < S * w; ++k)
            row[k] = wing_value(side, (float(k) + 0.5f) / float(S), (float(i) + 0.5f) / float(S), float(w), wings);
        }
      d.wing_noise_new = 1;
    }
    d.wing_noise = &wing_noise;
  }
}

// ---- Smooth scrolling. ----------------------------------------------------

namespace {

// Registers that have to be the same in both packets and the frame for their scroll positions to
// be comparable. The key in the glide state holds them in this order, and the loops over it count
// to 15.
const int scroll_key_regs[15] = {0x020, 0x028, 0x02A, 0x03A, 0x03C, 0x040, 0x042, 0x044,
                                 0x046, 0x048, 0x04A, 0x04C, 0x04E, 0x098, 0x09A};

// The position in 1/256 dots. Planes 0 and 1 have a signed whole part and a fraction in the next
// register's high byte: 0x0010 and 0x8000 give 4224, or 16.5 dots. Planes 2 and 3 have whole dots
// alone. Register numbers are byte addresses, hence the halving.
int64_t position(const uint16_t* r, int n, int axis) {
  if (n < 2) {
    const int ri = 0x070 + 16 * n + 4 * axis;
    return int64_t(int16_t(r[ri / 2])) * 256 + ((r[(ri + 2) / 2] >> 8) & 0xFF);
  }
  const int ri = (n == 2 ? 0x090 : 0x094) + 2 * axis;
  return int64_t(int16_t(r[ri / 2])) * 256;
}

// Three whole bits and eight fraction bits, so 256 is a step of one dot. The addresses fit planes
// 0 and 1, and the callers keep to those.
int32_t zoom(const uint16_t* r, int n, int axis) {
  const int ri = 0x078 + 16 * n + 4 * axis;
  return int32_t((r[ri / 2] & 7) << 8 | ((r[(ri + 2) / 2] >> 8) & 0xFF));
}

}  // namespace

// Evens out scrolling that moves in uneven steps. The state holds a straight glide from one place
// to another, timed in frame numbers; c is the position at frame O and d the step to frame N. The
// result is the base position plus the distance between the glide and plain interpolation. Without
// a state it is the base position alone.
int64_t gpu_pxu2::glide(glide_state* st, int n, int ax, int64_t value, int64_t c, int64_t d, uint64_t O, uint64_t N,
                        double t, int mode) {
  int64_t b = mode == 0 ? c + lround_d(double(d) * t) : value;
  if (!st) return b;
  axis_state& r = st->planes[n][ax];
  // A pair moves the state on just once; more calls for the same pair, with another t, go straight
  // to the evaluation. If the state was not last seen at O, frames were skipped, and it starts
  // again at rest at c.
  if (!(r.valid && r.seen == N)) {
    if (!(r.valid && r.seen == O)) {
      r = axis_state{};
      r.valid = 1;
      r.seen = O;
      r.from = r.target = c;
      r.t0 = double(O);
      r.duration = 1.0;
    }
    if (d != 0) {
      const double u = std::clamp((double(O) - r.t0) / r.duration, 0.0, 1.0);
      const double cur = double(r.from) + double(r.target - r.from) * u;
      const int32_t s = d > 0 ? 1 : -1;
      const uint64_t since = r.last_step != 0 ? N - r.last_step : 0;
      // The step goes on with the motion when it has the same direction, is at most 1024, which is
      // four dots, and comes less than seven frames after the last. It then glides from the
      // present place for as long as the last gap: a plane that moves one dot every second frame
      // runs at a steady half dot per frame.
      const bool continues = r.last_step != 0 && std::llabs(d) <= 1024 && r.dir == s && since < 7;
      if (continues) {
        r.from = lround_d(cur);
        r.t0 = double(O);
        r.duration = double(since);
      } else {
        // A first step, a turn or a large step starts from the old target and takes just this
        // pair's time, which equals plain interpolation.
        r.from = r.target;
        r.t0 = double(O);
        r.duration = double(N - O);
      }
      r.target += d;
      r.dir = s;
      // After a large step there is no last step to go on from, so the next one starts afresh too.
      r.last_step = (std::llabs(d) > 1024 && !continues) ? 0 : N;
    }
    r.seen = N;
  }
  const double tau = double(O) + double(N - O) * t;
  const double v = std::clamp((tau - r.t0) / r.duration, 0.0, 1.0);
  const double raw = double(r.target - d) + double(d) * t;
  // target adds up the steps and is not wrapped at the map size, so it may drift far from the
  // register's value. The difference from the plain path is free of that drift, and is what gets
  // added to b.
  const int64_t w = lround_d(double(r.from) + double(r.target - r.from) * v - raw);
  static const bool log = std::getenv("WKZ_SMOOTH_SCROLL_LOG") != nullptr;
  if (log) {
    const double raw_pos = double(c + lround_d(double(d) * t));
    std::fprintf(stderr, "SG %llu %llu %d %d %.3f %.5f %.5f %.5f\n", (unsigned long long)O, (unsigned long long)N, n,
                 ax, t, raw_pos / 256, (raw_pos + double(w)) / 256, double(d) / 256);
  }
  return b + w;
}

void gpu_pxu2::smooth_scroll(uint16_t* r, const frame_packet& a, const frame_packet& b, glide_state* st, int mode,
                             double t) {
  const uint16_t* ra = a.pxu2_regs.data();
  const uint16_t* rb = b.pxu2_regs.data();
  // One difference means that the planes were set up anew between the packets: r is left as it is,
  // and the glides are forgotten.
  for (int k : scroll_key_regs)
    if (r[k / 2] != ra[k / 2] || r[k / 2] != rb[k / 2]) {
      if (st) {
        st->reset_axes();
        st->key_valid = 0;
      }
      return;
    }
  if (st) {
    // The glides also belong to one set of these registers. They are reset when the values differ
    // from those they were recorded with.
    bool same = st->key_valid;
    for (int i = 0; i < 15 && same; ++i) same = st->key[i] == r[scroll_key_regs[i] / 2];
    if (!same) {
      st->reset_axes();
      for (int i = 0; i < 15; ++i) st->key[i] = r[scroll_key_regs[i] / 2];
      st->key_valid = 1;
    }
  }
  const uint16_t r20 = r[0x020 / 2], r9a = r[0x09A / 2], z = r[0x03A / 2];
  for (int n = 0; n < 4; ++n) {
    auto reset = [&] {
      if (st) st->planes[n][0] = st->planes[n][1] = axis_state{};
    };
    // Left alone are planes that are off, plane 0 when RBG1 is on, and planes 0 and 1 when any of
    // the low four bits of their byte in 0x09A is set.
    if (!((r20 >> n) & 1) || (n == 0 && (r20 & 0x20)) || (n <= 1 && ((r9a >> (8 * n)) & 0xF))) {
      reset();
      continue;
    }
    const uint16_t G = r[(0x040 + 4 * n) / 2], K = r[(0x042 + 4 * n) / 2];
    // When neighbouring map entries are equal, the picture repeats after 512 dots and not 1024,
    // and the wrap has to use the shorter length. The plane size bit doubles either one. With
    // equal entries and the bit clear, wx is 512 * 256 = 131072.
    const bool g_same = (G & 0x3F) == ((G >> 8) & 0x3F), k_same = (K & 0x3F) == ((K >> 8) & 0x3F);
    const bool down_same = (K & 0x3F) == (G & 0x3F) && ((K >> 8) & 0x3F) == ((G >> 8) & 0x3F);
    const int64_t wx = int64_t((g_same && k_same) ? 512 : 1024) << ((z >> (2 * n)) & 1) << 8;
    const int64_t wy = int64_t(down_same ? 512 : 1024) << ((z >> (2 * n + 1)) & 1) << 8;
    int64_t steps[2];
    bool ok = true;
    for (int ax = 0; ax < 2 && ok; ++ax) {
      const int64_t w = ax ? wy : wx;
      const int64_t dd = position(rb, n, ax) - position(ra, n, ax);
      // Takes the shortest way round the map. From 500 to 4 on a 512-dot map the plain difference
      // is -496, k is one map back, and the step comes out as 16 dots forward.
      const int64_t k = int64_t(std::floor(double(dd) / double(w) + 0.5)) * w;
      // A step of more than a quarter of the map, 128 dots of 512, is taken as a jump: the plane
      // shows its own position on both axes and its glides start again.
      if (w < 4 * std::llabs(dd - k)) ok = false;
      steps[ax] = dd - k;
    }
    // A zoom change above 64, a quarter of a dot per dot, counts as a cut as well.
    if (ok && n <= 1)
      for (int ax = 0; ax < 2 && ok; ++ax) ok = std::abs(zoom(rb, n, ax) - zoom(ra, n, ax)) <= 64;
    if (!ok) {
      reset();
      continue;
    }
    for (int ax = 0; ax < 2; ++ax) {
      const int64_t p = glide(st, n, ax, position(r, n, ax), position(ra, n, ax), steps[ax], a.frame, b.frame, t, mode);
      if (n >= 2) {
        const int ri = (n == 2 ? 0x090 : 0x094) + 2 * ax;
        // These planes have no fraction register, so the position is rounded to whole dots.
        r[ri / 2] = uint16_t(lround_d(double(p) / 256));
      } else {
        const int ri = 0x070 + 16 * n + 4 * ax;
        // The shift rounds down and the fraction is added back, which suits negative positions:
        // -128 is stored as -1 and 0x80, or minus half a dot. The low byte of the fraction
        // register is kept.
        r[ri / 2] = uint16_t(p >> 8);
        r[(ri + 2) / 2] = uint16_t((r[(ri + 2) / 2] & 0xFF) | (uint32_t(p & 0xFF) << 8));
      }
    }
    // In mode 1 the zoom stays as the registers have it, as that mode moves positions alone.
    if (mode == 0 && n <= 1)
      for (int ax = 0; ax < 2; ++ax) {
        const int32_t za = zoom(ra, n, ax), zb = zoom(rb, n, ax);
        const int32_t zz = za + int32_t(lround_d(double(zb - za) * t));
        const int ri = 0x078 + 16 * n + 4 * ax;
        r[ri / 2] = uint16_t((r[ri / 2] & ~7u) | ((zz >> 8) & 7));
        r[(ri + 2) / 2] = uint16_t((r[(ri + 2) / 2] & 0xFF) | (uint32_t(zz & 0xFF) << 8));
      }
  }
}

}  // namespace wkz
