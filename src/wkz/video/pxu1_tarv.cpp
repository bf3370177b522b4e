// The TARV drawing model: quads filled as spans between two edges with
// 16.16 slopes, texels looked up per pixel, gouraud shading through a
// per-row shading table filled before the quad.
#include <algorithm>
#include <cstdlib>

#include "wkz/video/pxu1_context.h"
#include "wkz/video/pxu1_tarv_decode.h"
#include "wkz/video/pxu1_walk.h"

namespace wkz::pxu1d {

namespace {

// Fills a quad row by row, or copies a normal sprite cell by cell. tarv_command sets the clip and
// end-code state, then tarv::draw calls back into tarv_draw; fill passes the quad to walk_quad,
// whose fill_sink turns edges into span calls, and span and sprite both end in plot. end_count,
// ended_row and shrinking live in the context and carry from pixel to pixel, so the visiting order
// matters. With gouraud on, the shading table must be filled before shade reads it.
inline uint32_t vbyte(const context& c, uint32_t a) {
  a &= 0xFFFFF;
  // The upper half of the 20-bit address range reads as zero instead of wrapping.
  return a < 0x80000 ? c.vram[a] : 0;
}
inline uint32_t vword(const context& c, uint32_t a) { return vbyte(c, a) << 8 | vbyte(c, a + 1); }

// A stateful row hands out its running colour and moves it on, so it advances once per shaded
// pixel, not per column. Otherwise the colour follows from the distance to the row's left end.
// Level 16 leaves a channel unchanged.
void shade(context& c, uint32_t& f, int32_t x, int32_t y) {
  shade_row& r = c.owner->shading[size_t(y)];
  int32_t b, g, rd;
  if (c.q->stateful_gouraud) {
    b = r.v[2];
    g = r.v[4];
    rd = r.v[6];
    r.v[2] = add32(r.v[2], r.v[8]);
    r.v[4] = add32(r.v[4], r.v[9]);
    r.v[6] = add32(r.v[6], r.v[10]);
    r.v[0] = add32(r.v[0], 0x10000);
  } else {
    const int32_t d = sub32(x, r.v[0] >> 16);
    b = add32(r.v[2], mul32(d, r.v[8]));
    g = add32(r.v[4], mul32(d, r.v[9]));
    rd = add32(r.v[6], mul32(d, r.v[10]));
  }
  auto ch = [](uint32_t f_ch, int32_t v) {
    return uint32_t(std::clamp(int32_t(f_ch) + ((v >> 16) & 0x1F) - 16, 0, 31));
  };
  f = (f & 0x8000) | ch(f & 31, rd) | ch((f >> 5) & 31, g) << 5 | ch((f >> 10) & 31, b) << 10;
}

// Plots (x, y) with texel index i; with `write` false only the end-code
// bookkeeping runs (rows of other bands).
// `row` is the first cell of row y's picture part (tarv_row).
[[gnu::always_inline]] inline void plot(context& c, int32_t x, int32_t y, size_t row, int32_t i, const tarv_texture& t,
                                        bool write) {
  const uint32_t M = c.cmd.draw_mode();
  const uint32_t colour = c.cmd.colour();
  if (c.fast_polygon) {
    if (!write || x >= c.col_limit || y >= c.row_limit) return;
    const size_t at = row + size_t(x);
    if (at < c.fb_cells) c.fb[at] = uint16_t(colour);
    return;
  }
  auto column = [&] { return (x + c.margin_s) / c.s - c.margin_s / c.s; };
  // Mesh and clip tests come before the texel is read, so end codes under hidden pixels are not
  // counted.
  if ((M & 0x100) && (((column() ^ (y / c.s)) & 1) == 0)) return;
  if (x >= c.col_limit || y >= c.row_limit) return;
  if (c.outside && x >= c.user_x1 && x <= c.user_x2 && y >= c.user_y1 && y <= c.user_y2) return;
  const bool textured = !c.untextured;
  uint32_t l, h;
  int32_t end = -1;
  if (!textured) {
    l = h = colour;
  } else {
    switch ((M >> 3) & 7) {
      case 0: {
        const uint32_t b = vbyte(c, uint32_t(int32_t(t.base) + i / 2));
        h = (i & 1) ? b & 15 : b >> 4;
        l = (colour & ~0xFu) | h;
        end = 15;
        break;
      }
      case 1: {
        const uint32_t b = vbyte(c, uint32_t(int32_t(t.base) + i / 2));
        h = (i & 1) ? b & 15 : b >> 4;
        l = vword(c, (h * 2 + colour * 8) & 0x7FFFE);
        end = 15;
        break;
      }
      case 2:
        h = vbyte(c, t.base + uint32_t(i));
        // The quirk adds the whole texel instead of its low six bits: bank 0x40 with texel 0x7F
        // gives 0xBF, otherwise 0x7F.
        l = c.q->bank_adds_texel ? (colour & ~0x3Fu) + h : (colour & ~0x3Fu) | (h & 0x3F);
        end = 255;
        break;
      case 3:
        h = vbyte(c, t.base + uint32_t(i));
        l = c.q->bank_adds_texel ? (colour & ~0x7Fu) + h : (colour & 0xFF80) | (h & 0x7F);
        end = 255;
        break;
      case 4:
        h = vbyte(c, t.base + uint32_t(i));
        l = (colour & 0xFF00) | h;
        end = 255;
        break;
      case 5:
        l = h = vword(c, t.base + uint32_t(2 * i));
        end = 0x7FFF;
        break;
      case 6: return;
      default: l = h = vword(c, 0); break;
    }
    // The count is tested before it grows, so the first end code only hides its pixel and a later
    // one ends row y, unless the row is shrunk. This has to stay ahead of the write test, or rows
    // of other bands would not be counted.
    if (!(M & 0x80) && int32_t(h) == end) {
      if (!c.q->end_code_skips) {
        if (c.end_count > 0 && !c.shrinking) c.ended_row = y;
        ++c.end_count;
      }
      return;
    }
  }
  if (!write) return;
  if (textured && y == c.ended_row) return;
  l &= 0xFFFF;
  if (c.q->msb_in_colour || (c.bpp8 && !c.q->wide_8bit)) l |= M & 0x8000;
  if (!(M & 0x40) && h == 0 && (textured || c.q->blank_polygons)) return;
  const size_t at = row + size_t(x);
  if (at >= c.fb_cells) return;
  uint16_t& cell = c.fb[at];
  if (c.bpp8 && !c.q->wide_8bit) {
    if (M & 0x8000) {
      if (!(column() & 1)) cell = uint16_t(cell | 0x80);
    } else {
      cell = uint16_t(l & 0xFF);
    }
    return;
  }
  if ((M & 0x8000) && !c.q->msb_in_colour) {
    cell = uint16_t(cell | 0x8000);
    return;
  }
  uint32_t f = l;
  // Runs even if mode 1 then discards the colour, which still moves a stateful row on.
  if (M & 4) shade(c, f, x, y);
  switch (M & 3) {
    case 2: f = ((f >> 1) & 0x3DEF) | 0x8000; break;
    case 3:
      if (cell & 0x8000) {
        uint32_t o = 0x8000;
        for (int k = 0; k < 15; k += 5) o |= ((((f >> k) & 31) + ((uint32_t(cell) >> k) & 31)) >> 1) << k;
        f = o;
      }
      break;
    case 1:
      if (!(cell & 0x8000)) return;
      f = ((uint32_t(cell) >> 1) & 0x3DEF) | 0x8000;
      break;
    default: break;
  }
  cell = uint16_t(f);
}

// One span on row y from x1 to x2 (16.16) with texel coordinates from
// (us, vs) to (ue, ve). Rows of other bands only update the shrink flag.
void span(context& c, int32_t y, int32_t x1, int32_t x2, int32_t us, int32_t vs, int32_t ue, int32_t ve,
          const tarv_texture& t, bool in_band) {
  const int32_t X1 = x1 >> 16, X2 = x2 >> 16;
  const int32_t span_w = sub32(X2, X1);
  // X2 is included, so the slope divides by the distance between the ends: 10 to 18 with u from 0
  // to 16 steps 2 per pixel. A one-pixel span takes slope 0 instead of dividing by zero.
  const int32_t du = X1 == X2 ? 0 : div32(sub32(ue, us), span_w);
  const int32_t dv = X1 == X2 ? 0 : div32(sub32(ve, vs), span_w);
  if (!c.q->end_code_skips) {
    c.end_count = 0;
    c.ended_row = no_row;
  }
  const int32_t first = std::max(X1, c.clip_x1);
  // X2 is the first cell of the last pixel, so at s = 2 and X2 = 20 the span runs to 21.
  const int32_t last = std::min<int64_t>(c.clip_x2, int64_t(X2) + c.s - 1);
  // Settled before the band test because normal sprites run no span, and plot then reads the flag
  // the last span left.
  if (!c.q->no_shrink_sampling && !c.untextured && (c.cmd.draw_mode() & 0x1000))
    c.shrinking = int64_t(X2) - first + 1 < (std::llabs(int64_t(ue) - us) >> 16) * c.s;
  else
    c.shrinking = false;
  if (!in_band || first > last) return;
  int32_t u = us, v = vs;
  // Moves the texel on by the columns the clip cuts off.
  if (X1 < c.clip_x1) {
    u = add32(u, mul32(sub32(c.clip_x1, X1), du));
    v = add32(v, mul32(sub32(c.clip_x1, X1), dv));
  }
  const int32_t ulo = std::min(us, ue), uhi = std::max(us, ue);
  const int32_t vlo = std::min(vs, ve), vhi = std::max(vs, ve);
  const size_t row = c.tarv_row(y);
  for (int32_t j = first; j <= last; ++j) {
    int32_t i;
    if (c.shrinking) {
      // u >> 17 halves the texel number, so texel 5 reads 4 + eos.
      i = add32(add32(mul32(t.width, v >> 16), mul32(2, u >> 17)), c.eos);
    } else if (c.s > 1 && j > X2) {
      // Cells past X2 would step beyond the end texel, so their coordinates are held within the
      // span's ends.
      i = add32(mul32(t.width, std::clamp(v, vlo, vhi) >> 16), std::clamp(u, ulo, uhi) >> 16);
    } else {
      i = add32(mul32(t.width, v >> 16), u >> 16);
    }
    plot(c, j, y, row, i, t, true);
    u = add32(u, du);
    v = add32(v, dv);
  }
}

struct fill_sink {
  context& c;
  const tarv_texture& t;
  void row(int32_t y, int32_t x1, int32_t x2, int32_t us, int32_t vs, int32_t ue, int32_t ve) {
    if (y < c.clip_y1 || y > c.clip_y2 || y < 0) return;
    span(c, y, x1, x2, us, vs, ue, ve, t, c.tarv_in_band(y));
  }
  void flat(const walk_point<2>& lo, const walk_point<2>& hi, int32_t y) {
    for (int k = 0; k < c.s; ++k) row(y + k, lo.x, hi.x, lo.a[0], lo.a[1], hi.a[0], hi.a[1]);
  }
  void bottom(const walk_edge<2>& e1, const walk_edge<2>& e2, int32_t y) {
    for (int k = 0; k < c.s; ++k) row(y + k, e1.x, e2.x, e1.a[0], e1.a[1], e2.a[0], e2.a[1]);
  }
  // Covers rows from y1 up to but not including y2. Left and right are settled once, after
  // enter_clip, and kept for the whole run. The edges advance even on negative rows that are not
  // drawn, or the rows below would be misplaced.
  void slope(walk_edge<2>& e1, walk_edge<2>& e2, int32_t y1, int32_t y2) {
    if (!enter_clip(e1, e2, y1, y2, c.clip_y1, c.clip_y2)) return;
    const bool one = first_is_left(e1, e2);
    const int32_t end = std::min<int64_t>(y2, int64_t(c.clip_y2) + 1);
    for (int32_t y = std::max(y1, c.clip_y1); y < end; ++y) {
      const walk_edge<2>& l = one ? e1 : e2;
      const walk_edge<2>& r = one ? e2 : e1;
      if (y >= 0) span(c, y, l.x, r.x, l.a[0], l.a[1], r.a[0], r.a[1], t, c.tarv_in_band(y));
      e1.advance(1);
      e2.advance(1);
    }
  }
};

// The software renderer's drawer of the decoded commands.
struct tarv_draw {
  context& c;
  const tarv_quirks& q;
  widescreen wide() const { return widescreen{c.wide_open, c.ext_left, c.ext_right, c.ext_from}; }
  int32_t shade_rows() const { return c.row_limit; }
  // Null stops the shading set-up from writing rows outside this band.
  int32_t* shade_row(int32_t y) { return c.tarv_in_band(y) ? c.owner->shading[size_t(y)].v : nullptr; }
  void shaded(int32_t, int32_t) {}
  void sprite(int32_t left, int32_t top, const tarv_texture& t);
  void fill(const walk_point<2> (&p)[4], const tarv_texture& t) {
    fill_sink sink{c, t};
    walk_quad<2>(p, c.clip_y1, c.clip_y2, q.skip_touching_top, sink);
  }
};

// Maps each visible cell back to a texel by dividing by s, which repeats a texel s times each way.
// With s = 2, h = 4 and y - top = 5 the texture row is 2, or 1 when flipped.
void tarv_draw::sprite(int32_t left, int32_t top, const tarv_texture& t) {
  const int32_t s = c.s;
  const int32_t w = t.width, h = c.cmd.tex_height();
  const uint32_t M = c.cmd.draw_mode();
  const bool hflip = c.cmd.control() & 0x10, vflip = c.cmd.control() & 0x20;
  // Rows of other bands keep the end-code count as one band drawing the
  // whole sprite would: the first end code counts, later ones end rows.
  const int cmode = (M >> 3) & 7;
  const bool counts = !(M & 0x80) && !q.end_code_skips && cmode < 6;
  const int32_t r0 = std::max(c.clip_y1, top), r1 = std::min(top + h * s - 1, c.clip_y2);
  const int32_t c0 = std::max(c.clip_x1, left), c1 = std::min(left + w * s - 1, c.clip_x2);
  for (int32_t y = r0; y <= r1; ++y) {
    if (y < 0) continue;
    const bool in = c.tarv_in_band(y);
    // Once the count is above zero, rows of other bands have nothing to add, as later end codes
    // affect only their own row.
    if (!in && !(counts && c.end_count == 0)) continue;
    int32_t tr = (y - top) / s;
    if (vflip) tr = h - 1 - tr;
    const size_t row = c.tarv_row(y);
    for (int32_t x = c0; x <= c1; ++x) {
      int32_t tc = (x - left) / s;
      if (hflip) tc = w - 1 - tc;
      plot(c, x, y, row, tr * w + tc, t, in);
    }
  }
}

}  // namespace

void tarv_command(context& c) {
  const int type = c.cmd.control() & 15;
  if (type > 7) return;
  tarv_draw d{c, *c.q};
  // Must come before fast_polygon is set, which depends on c.outside.
  tarv::set_clip(d);
  c.untextured = type > 3;
  // Needs bit 7 set and the msb, mesh, gouraud and colour mode bits clear, so plot can store the
  // colour after its bounds tests alone.
  c.fast_polygon = (c.cmd.draw_mode() & 0x8187) == 0x80 && !c.outside && type > 3 && (c.q->wide_8bit || !c.bpp8);
  // A normal sprite relies on this reset, as it runs no span and keeps its count across rows.
  c.end_count = 0;
  c.ended_row = no_row;
  tarv::draw(d, type);
}

}  // namespace wkz::pxu1d
