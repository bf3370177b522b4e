/*
 * Turns a recorded draw event into drawing lists for the GPU kernels, and an erase event into a
 * single record. build clears the list, sizes the framebuffer, then reads the commands from VRAM
 * and hands them to tarv_command, which walks quads into spans, or to hw_command, which sets up
 * quads and lines. A shared build_ctx carries the state of the current command between the
 * helpers. Where captured geometry fits a command, a 3D polygon is tried and the 2D path is the
 * fallback. append hands out work rows in list order, and make_batches depends on that order when
 * it groups the records at the end.
 */
#include "wkz/gpu/gpu_pxu1.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "wkz/gpu/gpu_pxu1_build.h"
#include "wkz/video/pxu1_tarv_decode.h"
#include "wkz/video/pxu1_walk.h"

namespace wkz {

using pxu1d::add32;
using pxu1d::div32;
using pxu1d::mul32;
using pxu1d::sub32;
using pxu1d::walk_edge;
using pxu1d::walk_point;

uint32_t gpu_quirk_bits(const tarv_quirks& q) {
  uint32_t b = 0;
  // Quirk n lands in bit n, so a quirk byte has to be 0 or 1; a larger value would spill into the
  // bits of the following quirks.
  for (int n = 0; n < 18; ++n) b |= uint32_t(q.byte(n)) << n;
  return b;
}

void gpu_pxu1::note(const std::string& text) {
  if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(text);
}

void gpu_pxu1::set_scale(int n) {
  // The factor is held to 1 to 8, so 0 or a negative value gives 1 and 12 gives 8. The shading
  // table then gets 512 zeroed rows per unit of scale, which drops rows left from the previous
  // scale.
  scale = n < 2 ? 1 : n > 8 ? 8 : n;
  line_shade.assign(size_t(512 * scale), std::array<int32_t, 11>{});
}

uint64_t gpu_pxu1::cells() const {
  const uint64_t s = uint64_t(scale), m = uint64_t(std::max(margin, 0));
  const uint64_t formula = s * s * (512 * m + 524288) + 2048 * s;
  // The software framebuffers: the largest layout (1024 rows of 512 cells
  // and the margin) and 2048 x scale cells of slack past it, which writes
  // that run past a row's end reach.
  const uint64_t layout = s * 1024 * s * (m + 512) + 2048 * s;
  // Both sizes agree at margin 0; at scale 2 that is 4 * 524288 + 4096 = 2101248 cells. With a
  // margin the layout is larger, because it counts the margin for 1024 rows and the formula for
  // 512.
  return std::max(formula, layout);
}

void gpu_pxu1::erase(const pxu1_event& e, const tarv_quirks& q, gpu::v1erase& r) const {
  r = gpu::v1erase{};
  // E is 1 for 8-bit framebuffers, where the horizontal unit is 16 pixels rather than 8 and a row
  // wraps at 1024 rather than 512.
  const int32_t s = scale, E = e.tv_mode & 1;
  r.x0 = s * ((((e.erase_top_left >> 9) & 0x3F)) << (3 + E));
  const int32_t right = int32_t(e.erase_bottom_right >> 9) << (3 + E);
  r.x1 = s * right;
  // With 0xFF the rows keep the defaults of the fresh record. Otherwise the bottom row is
  // inclusive in the event and gets + 1 here: bottom 223 at scale 2 gives y1 = 2 * 224 = 448, or
  // 896 when double_interlace is 1.
  if (e.double_interlace != 0xFF) {
    const int32_t o = s * (e.double_interlace + 1);
    r.y0 = o * (e.erase_top_left & 0x1FF);
    r.y1 = o * ((e.erase_bottom_right & 0x1FF) + 1);
  }
  // An erase is widened only on a side where it already reaches the picture's edge: the left one
  // when it starts at column 0, the right one when it passes column ext_from. A smaller erase
  // inside the picture keeps its width.
  if (ext_left != 0 || ext_right != 0) {
    if (r.x0 <= 0) r.x0 = -s * ext_left;
    if (r.x1 >= s * (ext_from + 1)) r.x1 = s * (right + ext_right);
  }
  r.x_wrap = s << (9 + E);
  r.y_wrap = s << 9;
  r.scale = s;
  r.margin_px = s * margin;
  r.margin = margin;
  r.pitch = (s << (9 + E)) + s * margin;
  r.split = E == 1 && !q.wide_8bit ? 1 : 0;
  r.value = e.erase_colour;
  r.mode = 0;
}

namespace gpu {

void append(build_ctx& c, v1command& r) {
  // The base is taken before the counter moves on, so the record owns work rows work_base to
  // work_base + rows - 1 and the next record starts right behind it. r.rows must be final here, as
  // the list receives a copy.
  r.work_base = c.L.work;
  c.L.work += r.rows;
  c.L.commands.push_back(r);
}

bool spike(const int32_t (&x)[4], const int32_t (&y)[4]) {
  // Each corner in turn is measured against the centre of the other three. It is a spike when it
  // lies at least 512 away and at least 8 times their longest side: for (0,0), (10,0), (10,10) and
  // (1000,0) the last is about 993 away and the limit is 8 * 14.1 = 113.
  for (int k = 0; k < 4; ++k) {
    double ox[3], oy[3];
    int n = 0;
    for (int j = 0; j < 4; ++j)
      if (j != k) ox[n] = x[j], oy[n] = y[j], ++n;
    const bool distinct = !(ox[0] == ox[1] && oy[0] == oy[1]) && !(ox[0] == ox[2] && oy[0] == oy[2]) &&
                          !(ox[1] == ox[2] && oy[1] == oy[2]);
    // A quad with a repeated corner, such as a triangle, never counts as a spike: either the pair
    // is among the three and is skipped here, or the corner tested coincides with one of the three
    // and so lies within their longest side.
    if (!distinct) continue;
    const double cx = (ox[0] + ox[1] + ox[2]) / 3, cy = (oy[0] + oy[1] + oy[2]) / 3;
    double E = 0;
    for (int a = 0; a < 3; ++a)
      for (int b = a + 1; b < 3; ++b) E = std::max(E, std::hypot(ox[a] - ox[b], oy[a] - oy[b]));
    const double D = std::hypot(double(x[k]) - cx, double(y[k]) - cy);
    if (D >= 512 && D >= 8 * std::max(E, 1.0)) return true;
  }
  return false;
}

namespace {

// Sign-extends the low 13 bits and drops the upper three: 0x0FFF gives 4095, 0x1000 gives -4096
// and 0x1FFF gives -1.
int32_t v13(uint16_t v) { return int32_t((v & 0x1FFF) ^ 0x1000) - 0x1000; }

}  // namespace

namespace {

// ---- The TARV model: records of spans and shading rows. -------------------

// A new TARV record of the command with its clip fields.
v1command tarv_record(const build_ctx& c, uint32_t type) {
  v1command r;
  r.type = type;
  // These flags come from the context, so tarv_command has to settle untextured and plain for the
  // current command before it asks for a record.
  if (c.untextured) r.flags |= f_untextured;
  if (c.plain) r.flags |= f_plain_fill;
  if (c.outside) {
    r.flags |= f_outside;
    r.uclip[0] = c.user_x1, r.uclip[1] = c.user_x2, r.uclip[2] = c.user_y1, r.uclip[3] = c.user_y2;
  }
  r.clip[0] = c.clip_x1, r.clip[1] = c.clip_x2, r.clip[2] = c.clip_y1, r.clip[3] = c.clip_y2;
  r.ctrl = c.cmd.control();
  r.pmod = c.cmd.draw_mode();
  r.colr = c.cmd.colour();
  return r;
}

// Shade lines of the record, then the append (a record without rows only
// when it has shade lines).
void finish_tarv(build_ctx& c, v1command& r) {
  if (r.pmod & 4) {
    c.L.shaded_lines = 1;
    // The shading rows are copied out of line_shade because later commands share that table. The
    // rows from shade_top to shade_last are inclusive and must lie inside the table; the
    // right-hand x and colours are left out, since the left values and the steps describe the
    // line.
    if (c.shade_pending && c.shade_top <= c.shade_last) {
      r.flags |= f_shade_lines;
      r.shade_first = uint32_t(c.L.shades.size());
      r.shade_line0 = c.shade_top;
      r.shade_lines = uint32_t(c.shade_last - c.shade_top + 1);
      for (int32_t y = c.shade_top; y <= c.shade_last; ++y) {
        const std::array<int32_t, 11>& s = c.b.line_shade[size_t(y)];
        c.L.shades.push_back(v1shade{s[0], s[2], s[4], s[6], s[8], s[9], s[10], 0});
      }
    }
  }
  c.shade_pending = false;
  // No rows also means no spans, as span_sink adds the two together, so dropping the record leaves
  // nothing orphaned in the span list.
  if (r.rows == 0 && !(r.flags & f_shade_lines)) return;
  append(c, r);
}

// The quad fill's walk, recording a span for every stretch of rows it fills.
struct span_sink {
  build_ctx& c;
  v1command& r;
  void add(int32_t first, int32_t count, int32_t lx, int32_t lu, int32_t lv, int32_t rx, int32_t ru, int32_t rv,
           int32_t ldx = 0, int32_t ldu = 0, int32_t ldv = 0, int32_t rdx = 0, int32_t rdu = 0, int32_t rdv = 0) {
    // Empty stretches are ignored, so line0 is the row of the first span that really holds rows.
    // The spans of a record must stay contiguous from span_first, so nothing else may push spans
    // during the walk.
    if (count <= 0) return;
    if (r.span_count == 0) r.line0 = first;
    c.L.spans.push_back(v1span{first, count, lx, lu, lv, rx, ru, rv, ldx, ldu, ldv, rdx, rdu, rdv});
    ++r.span_count;
    r.rows += uint32_t(count);
  }
  void rows(int32_t y, int32_t x1, int32_t u1, int32_t v1, int32_t x2, int32_t u2, int32_t v2) {
    // One walked line covers s framebuffer rows, cut to the clip window and to row 0. With s = 4,
    // y = -2 and an open clip, rows 0 and 1 remain. The 64-bit sum keeps a y near the integer
    // limit from overflowing.
    const int32_t first = std::max({y, c.clip_y1, 0});
    const int32_t last = int32_t(std::min<int64_t>(int64_t(y) + c.s - 1, c.clip_y2));
    add(first, last - first + 1, x1, u1, v1, x2, u2, v2);
  }
  void flat(const walk_point<2>& lo, const walk_point<2>& hi, int32_t y) {
    rows(y, lo.x, lo.a[0], lo.a[1], hi.x, hi.a[0], hi.a[1]);
  }
  void bottom(const walk_edge<2>& e1, const walk_edge<2>& e2, int32_t y) {
    rows(y, e1.x, e1.a[0], e1.a[1], e2.x, e2.a[0], e2.a[1]);
  }
  void slope(walk_edge<2>& e1, walk_edge<2>& e2, int32_t y1, int32_t y2) {
    if (!pxu1d::enter_clip(e1, e2, y1, y2, c.clip_y1, c.clip_y2)) return;
    const bool one = pxu1d::first_is_left(e1, e2);
    // end is one past the last row, so a clip that ends at row 99 gives at most 100.
    const int32_t end = int32_t(std::min<int64_t>(y2, int64_t(c.clip_y2) + 1));
    const int32_t start = std::max(y1, c.clip_y1);
    const int32_t first = std::max(start, 0);
    if (first < end) {
      // Only copies of the edges are moved down to row 0, since e1 and e2 are advanced by the full
      // stretch below. From start -5 the copies step 5 rows and the originals end + 5; moving the
      // originals twice would put the rest of the quad on wrong rows.
      walk_edge<2> l = one ? e1 : e2, rt = one ? e2 : e1;
      l.advance(first - start);
      rt.advance(first - start);
      add(first, end - first, l.x, l.a[0], l.a[1], rt.x, rt.a[0], rt.a[1], l.dx, l.da[0], l.da[1], rt.dx, rt.da[0],
          rt.da[1]);
    }
    if (end > start) {
      e1.advance(end - start);
      e2.advance(end - start);
    }
  }
};

// The feeder's drawer of the decoded commands.
struct tarv_builder {
  build_ctx& c;
  const tarv_quirks& q;
  pxu1d::widescreen wide() const { return c.wide(); }
  int32_t shade_rows() const { return 512 * c.s; }
  // Points straight into the shared table, so the pointer is good only until set_scale or build
  // reassigns line_shade.
  int32_t* shade_row(int32_t y) { return c.b.line_shade[size_t(y)].data(); }
  void shaded(int32_t top, int32_t last) {
    // Only notes the range, with last inclusive. The next finish_tarv copies the rows and clears
    // the mark, so this has to come before the sprite or fill it belongs to.
    c.shade_pending = true;
    c.shade_top = top;
    c.shade_last = last;
  }
  void sprite(int32_t left, int32_t top, const pxu1d::tarv_texture& t) {
    const int32_t s = c.s;
    const int32_t w = t.width, h = c.cmd.tex_height();
    v1command r = tarv_record(c, 0);
    r.srca = t.base;
    r.width = uint32_t(w);
    r.height = uint32_t(h);
    r.dir = (c.cmd.control() >> 4) & 3;
    r.sx0 = left;
    r.sy0 = top;
    // The drawn area is cut to the clip window while sx0 and sy0 keep the unclipped corner. With
    // left 10, s = 2 and a width of 8 the last column is 25, or the clip edge if that comes first.
    r.cx0 = std::max(c.clip_x1, left);
    r.cx1 = std::min(c.clip_x2, left + s * w - 1);
    r.cy0 = std::max({c.clip_y1, top, 0});
    const int32_t cy1 = std::min(c.clip_y2, top + s * h - 1);
    // An empty column range also forces zero rows, so finish_tarv can judge by the rows alone
    // whether there is something to draw.
    r.rows = r.cx1 < r.cx0 ? 0 : uint32_t(std::max(cy1 - r.cy0 + 1, 0));
    r.line0 = r.cy0;
    finish_tarv(c, r);
  }
  void fill(const walk_point<2> (&p)[4], const pxu1d::tarv_texture& t) {
    v1command r = tarv_record(c, 1);
    r.srca = t.base;
    r.width = uint32_t(t.width);
    // Has to be read before the walk, because the sink appends its spans from this index on.
    r.span_first = uint32_t(c.L.spans.size());
    span_sink sink{c, r};
    pxu1d::walk_quad<2>(p, c.clip_y1, c.clip_y2, q.skip_touching_top, sink);
    finish_tarv(c, r);
  }
};

void tarv_command(build_ctx& c) {
  tarv_builder d{c, c.q};
  // The clip comes first, as the plain test and every record made below read fields of the clip.
  pxu1d::tarv::set_clip(d);
  const int type = c.type;
  c.untextured = type > 3;
  c.plain = (c.cmd.draw_mode() & 0x8187) == 0x80 && !c.outside && type > 3 && (c.q.wide_8bit || !c.bpp8);
  c.shade_pending = false;
  if (c.geo) {
    v1command base = tarv_record(c, 4);
    base.srca = type <= 3 ? uint32_t(c.cmd.source()) * 8 : 0;
    base.width = type <= 3 ? uint32_t(c.cmd.tex_width()) : 1;
    base.height = type <= 3 ? uint32_t(c.cmd.tex_height()) : 0;
    // The polygon works on a copy and is added to the list only on success, so after a refusal the
    // 2D draw starts from an unchanged list. A polygon takes its gouraud colours from planes and
    // needs no shading rows.
    if (poly_tarv(c, base, type <= 3 ? c.cmd.tex_width() : 0, type <= 3 ? c.cmd.tex_height() : 0)) return;
  }
  pxu1d::tarv::draw(d, type);
}

// ---- The hardware model: quads and lines set up for the edge kernels. -----

// The texel the hardware model reads at index -1 of word 0 (the last VRAM
// texel) is skipped.
bool last_texel_skips(const build_ctx& c, int cmode, uint32_t M) {
  if (cmode > 5) return false;
  const bool ecd = M & 0x80, tpd = M & 0x40;
  bool end, transparent;
  switch (cmode) {
    case 0:
    case 1: {
      const uint32_t n = c.vram[0x7FFFF] & 15;
      end = n == 15;
      transparent = n == 0;
      break;
    }
    case 2:
    case 3:
    case 4: {
      const uint32_t b = c.vram[0x7FFFF];
      end = b == 255;
      transparent = b == 0;
      break;
    }
    // Only mode 5 gets here. The high byte decides: 0x40 to 0x7F is an end code and anything lower
    // is transparent.
    default: {
      const uint32_t w = c.vword(0x7FFFE);
      end = (w >> 8) >= 0x40 && (w >> 8) <= 0x7F;
      transparent = (w >> 8) < 0x40;
      break;
    }
  }
  // In effect an end code skips when draw mode bit 7 is clear, and a transparent texel skips when
  // bit 6 is clear.
  if (!ecd && end) return !(tpd && ecd);
  return transparent && !tpd && !(tpd && ecd);
}

// True for a 4-bit texture that is one colour cut out of transparent texels: 0, 7, 7, 0 passes,
// while 0, 7, 3 has two colours and 7, 7, 7 has no transparent texel. It scans the whole texture
// until a texel fails, so hw_command tests the cheaper conditions first.
bool solid_silhouette(const build_ctx& c) {
  const uint32_t M = c.cmd.draw_mode();
  if ((M & 0x8047) != 0) return false;
  const int32_t w = c.cmd.tex_width(), h = c.cmd.tex_height();
  const uint32_t base = uint32_t(c.cmd.source()) * 8;
  bool zero = false;
  int32_t value = -1;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t b = c.vram[(base + uint32_t(y * (w / 2) + x / 2)) & 0x7FFFF];
      const uint32_t n = (x & 1) ? b & 15 : b >> 4;
      if (n == 15 && !(M & 0x80)) return false;
      if (n == 0) {
        zero = true;
      } else if (value < 0) {
        value = int32_t(n);
      } else if (uint32_t(value) != n) {
        return false;
      }
    }
  return zero && value >= 0;
}

v1command hw_record(const build_ctx& c) {
  v1command r;
  const uint32_t M = c.cmd.draw_mode();
  r.ctrl = c.cmd.control();
  r.pmod = M;
  r.colr = c.cmd.colour();
  r.cmode = (M >> 3) & 7;
  // Packs the draw mode into the kernel's own bit order, which the masks in the rest of the
  // builder use: 0x1C tests mode bits 8 and 15 and gouraud, and 8 | 64 tests mode bits 15 and 0.
  // Gouraud counts only while bit 15 is clear. Moving a bit here means changing those masks too.
  uint32_t h = 0;
  if (M & 0x80) h |= 1u << 0;
  if (M & 0x40) h |= 1u << 1;
  if (M & 0x100) h |= 1u << 2;
  if (M & 0x8000) h |= 1u << 3;
  if ((M & 0x8004) == 4) h |= 1u << 4;
  if (M & 2) h |= 1u << 5;
  if (M & 1) h |= 1u << 6;
  if (M & 0x400) h |= 1u << 7;
  if (M & 0x200) h |= 1u << 8;
  if (M & 0x1000) h |= 1u << 9;
  if (M & 0x800) h |= 1u << 10;
  r.hwbits = h;
  const pxu1d::hw_clip clip = pxu1d::hw_clip_of(*c.rec, c.wide(), c.s);
  std::copy(clip.sys, clip.sys + 4, r.clip);
  std::copy(clip.user, clip.user + 4, r.uclip);
  if ((M & 0x8004) == 4 || (M & 4))
    for (int k = 0; k < 4; ++k) r.vcol[k] = pxu1d::gouraud_colour(c.vram, c.cmd, k);
  return r;
}

void quad_setup(build_ctx& c, v1command& r, bool textured) {
  const int32_t s = c.s;
  int32_t X[4], Y[4];
  // Replaces the corners with scaled ones, so it must run once per record and on unscaled corners.
  // The quad takes steps 0 to n, hence n + 1 rows and as many entries reserved in the hwline
  // range.
  const int64_t n = pxu1d::hw_scaled_corners(r.vx, r.vy, s, X, Y);
  for (int k = 0; k < 4; ++k) r.vx[k] = X[k], r.vy[k] = Y[k];
  r.hw_len = int32_t(n);
  r.rows = uint32_t(n + 1);
  r.dir = (c.cmd.control() >> 4) & 3;
  if (r.dir & 1) r.flags |= f_hflip;
  static const int row_shift[8] = {2, 2, 1, 1, 1, 0, 0, 0};
  if (textured) {
    r.tex_w = c.cmd.tex_width();
    r.tex_h = c.cmd.tex_height();
    const bool vflip = r.dir & 2;
    r.v_start = vflip ? r.tex_h - 1 : 0;
    r.v_end = vflip ? 0 : std::max(r.tex_h - 1, 0);
    // Texture width in 16-bit words: a 64 texel row is 16 words at 4 bits, 32 at 8 bits and 64 at
    // 16 bits.
    r.row_words = r.tex_w >> row_shift[r.cmode & 7];
  }
  r.hwline_first = c.L.hwlines;
  c.L.hwlines += uint32_t(n + 1);
  ++c.L.hw_commands;
}

void quad_light(build_ctx& c, v1command& r) {
  if (!c.geo || c.lights.empty() || (r.hwbits & 0x1C) || !c.bpp8 || (r.flags & f_solid_shadow)) return;
  const std::array<float, 4>& l = c.lights[c.index];
  // event_lights leaves 0 for commands it does not light and at least 1 for the others, so the
  // first corner is enough to tell them apart. The 2D quad gets one level, the mean of its
  // corners: 40, 60, 80 and 100 give 70.
  if (!(l[0] > 0)) return;
  r.flags |= f_lit | f_quad;
  const long v = std::lroundf((l[0] + l[1] + l[2] + l[3]) * 0.25f);
  r.light = uint32_t(std::clamp<long>(v, 1, 127));
}

void hw_command(build_ctx& c) {
  const int type = c.type;
  if (type > 7) return;
  v1command r = hw_record(c);
  const uint32_t M = r.pmod;
  const int cmode = int(r.cmode);
  const pxu1d::command_words& w = c.cmd;
  const int32_t lx = c.lx, ly = c.ly;
  int32_t vx[4], vy[4];
  pxu1d::hw_corners(w, lx, ly, vx, vy);
  const bool silhouette = c.s >= 2 && (type == 2 || type == 3) && cmode == 0 && solid_silhouette(c);
  // Captured corners replace those of the command, except for a silhouette that was not moved,
  // which keeps its own.
  if (c.geo && type >= 2 && !(silhouette && !c.moved)) {
    for (int k = 0; k < 4; ++k) {
      double x, y;
      // At scale 1 the offset only selects the rounding that event_offsets detected: 10.6 becomes
      // 11 with offset 0.5 and 10 with offset 0. At higher scales the offset is added before the
      // floor.
      if (c.s == 1) {
        x = c.off_x > 0 ? std::round(double(c.geo->x[k])) : std::floor(double(c.geo->x[k]));
        y = c.off_y > 0 ? std::round(double(c.geo->y[k])) : std::floor(double(c.geo->y[k]));
      } else {
        x = std::floor(double(c.geo->x[k]) + c.off_x);
        y = std::floor(double(c.geo->y[k]) + c.off_y);
      }
      // Written with negated comparisons so that a NaN fails as well; such a corner keeps the
      // command's value and the integer casts below stay defined.
      if (!(std::fabs(x) < 1e9) || !(std::fabs(y) < 1e9)) continue;
      vx[k] = v13(uint16_t(int32_t(x))) + lx;
      vy[k] = v13(uint16_t(int32_t(y))) + ly;
    }
  }
  for (int k = 0; k < 4; ++k) r.vx[k] = vx[k], r.vy[k] = vy[k];

  if (type <= 3) {
    static const uint32_t bank_masks[8] = {0xFFF0, 0, 0xFFC0, 0xFF80, 0xFF00, 0, 0, 0};
    r.bank = w.colour() & bank_masks[cmode];
    // The source counts units of 8 bytes, so 4 words each; mode 5 also drops the lowest bit.
    r.tex_word = (cmode == 5 ? (uint32_t(w.source()) & ~1u) : uint32_t(w.source())) * 4;
    if (cmode == 1) {
      // The sixteen 16-bit entries are packed two to a value, the earlier one in the low half.
      // Colour 0x105 gives the table address 0x41 * 32 = 0x820.
      const uint32_t base = uint32_t(w.colour() >> 2) * 32;
      for (int k = 0; k < 8; ++k)
        r.lut[k] = c.vword(base + uint32_t(4 * k)) | c.vword(base + uint32_t(4 * k + 2)) << 16;
    }
    if (c.bpp8) r.hwbits &= ~(1u << 5);
    if (c.b.smooth_shadows && c.s >= 2 && c.bpp8 && silhouette) {
      r.flags |= f_solid_shadow;
      r.hwbits &= ~(1u << 2);
    }
    if (c.geo && !silhouette) {
      // The polygon gets a copy, so a refusal leaves r ready for the quad path.
      v1command copy = r;
      copy.flags |= f_drawn;
      if (poly_hw(c, copy, w.tex_width(), w.tex_height())) return;
    }
    r.flags |= f_textured | f_drawn | f_quad;
    quad_setup(c, r, true);
    quad_light(c, r);
    r.type = 2;
    append(c, r);
    return;
  }
  if (!last_texel_skips(c, cmode, M)) r.flags |= f_drawn;
  if (type == 4) {
    if (c.geo && poly_hw(c, r, 0, 0)) return;
    r.flags |= f_quad;
    quad_setup(c, r, false);
    quad_light(c, r);
    r.type = 2;
    append(c, r);
    return;
  }
  // Type 6 is a single line from corner 0 to 1; types 5 and 7 are closed outlines whose fourth
  // edge runs from corner 3 back to 0. Every edge becomes its own record of one row.
  const int edges = type == 6 ? 1 : 4;
  const int32_t s = c.s;
  const bool gouraud = (M & 0x8004) == 4;
  for (int k = 0; k < edges; ++k) {
    const int a = k, b = (k + 1) & 3;
    v1command e = r;
    e.type = 3;
    e.vx[0] = s * vx[a], e.vy[0] = s * vy[a];
    e.vx[1] = s * vx[b], e.vy[1] = s * vy[b];
    e.vx[2] = e.vx[3] = e.vy[2] = e.vy[3] = 0;
    e.vcol[0] = gouraud ? r.vcol[a] : 0;
    e.vcol[1] = gouraud ? r.vcol[b] : 0;
    e.vcol[2] = e.vcol[3] = 0;
    e.rows = 1;
    e.line_scale = s;
    append(c, e);
  }
}

}  // namespace

// ---- Batches. -------------------------------------------------------------

uint64_t item_cost(const gpu_pxu1::list& l, const v1command& c) {
  const int64_t s = l.params.scale;
  if (!l.hw) {
    // The clip's right edge is inclusive. The later max with 0 keeps an empty clip from turning
    // into a huge unsigned cost; a clip of 0 to 703 with one span costs 704 + 2 + 16 = 722.
    const int64_t w = std::min<int64_t>(c.clip[1], l.params.col_limit - 1) - int64_t(c.clip[0]) + 1;
    return uint64_t(std::max<int64_t>(w, 0) + 2 * c.span_count + 16);
  }
  int64_t x0 = c.vx[0], x1 = c.vx[0], y0 = c.vy[0], y1 = c.vy[0];
  const int corners = c.type == 3 ? 2 : 4;
  for (int k = 1; k < corners; ++k) {
    x0 = std::min<int64_t>(x0, c.vx[k]), x1 = std::max<int64_t>(x1, c.vx[k]);
    y0 = std::min<int64_t>(y0, c.vy[k]), y1 = std::max<int64_t>(y1, c.vy[k]);
  }
  const int64_t e = std::max(x1 - x0, y1 - y0) + 2;
  // The length is the longer side of the bounding box plus 2, and the cost per step grows with the
  // square of the scale: 100 pixels at scale 2 give 102 * 9 + 16 = 934.
  if (c.type == 3) return uint64_t(e * (s * s + s + 3) + 16);
  return uint64_t(3 * e + c.tex_w + 16);
}

uint64_t line_cost(const gpu_pxu1::list& l, const v1command& c) {
  const int64_t w = std::min<int64_t>(c.clip[1], l.params.col_limit - 1) - int64_t(c.clip[0]) + 1;
  return uint64_t(std::max<int64_t>(w, 0) + 3 * c.span_count + 8);
}

void make_batches(gpu_pxu1::list& L, const tarv_quirks& q) {
  const bool hw = L.hw;
  const bool bpp8 = L.params.bpp8;
  uint32_t item = 0;
  uint32_t cuts = L.cut_rows;
  for (v1command& r : L.commands) {
    r.item_base = item;
    // Items are numbered without gaps across the list. A hardware polygon has one item per row and
    // chunk of columns, the other records one per row. Polygons with end codes also reserve one
    // cut row per texture row.
    item += r.rows * (r.type == 4 && hw ? std::max(r.chunks, 1u) : 1u);
    r.cut_base = cuts;
    if (r.type == 4 && (r.flags & f_end_codes)) cuts += uint32_t(hw ? r.tex_h : int32_t(r.height));
  }
  L.cut_rows = cuts;
  auto items = [&](const v1command& r) { return r.rows * (r.type == 4 && hw ? std::max(r.chunks, 1u) : 1u); };
  auto reads = [&](const v1command& r) {
    if (hw) {
      if (bpp8) return bool(r.hwbits & 8);
      return bool(r.hwbits & (8 | 64));
    }
    if (r.flags & f_plain_fill) return false;
    if (bpp8 && !q.wide_8bit && (r.pmod & 0x8000)) return true;
    return bool(r.pmod & 1) || ((r.pmod & 0x8000) && !q.msb_in_colour);
  };
  auto last_row = [&](const v1command& r) -> int64_t {
    if (r.type == 0) return int64_t(r.line0) + r.rows - 1;
    int64_t m = 0;
    for (uint32_t k = 0; k < r.span_count; ++k) {
      const v1span& sp = L.spans[r.span_first + k];
      m = std::max<int64_t>(m, int64_t(sp.line0) + sp.count - 1);
    }
    return m;
  };
  L.batches.clear();
  bool open = false;
  bool open_has_plain = false;
  v1batch b;
  auto close = [&] {
    if (open) L.batches.push_back(b);
    open = false;
  };
  const int32_t fb_w = L.params.fb_width, fb_h = L.params.fb_height, mpx = L.params.margin_px;
  for (uint32_t i = 0; i < L.commands.size(); ++i) {
    const v1command& r = L.commands[i];
    const bool read = reads(r);
    const bool gouraud_line = hw && r.type == 3 && r.line_scale >= 2 && (r.hwbits & 16);
    const bool solid = r.flags & f_solid_shadow;
    // Shadow records may start a batch and others may follow them, but a shadow never joins after
    // another kind: shadow, shadow, quad, quad, shadow gives a batch of four and a batch of one.
    if (solid && open && open_has_plain) close();
    // These records get a batch of their own, and closing the open one first keeps the batches in
    // drawing order. Only a record for which reads is true is marked isolated.
    if (read || gouraud_line) {
      close();
      v1batch s;
      s.first = i;
      s.end = i + 1;
      s.aux = r.work_base;
      s.count = r.rows;
      s.from = r.item_base;
      s.hw_count = items(r);
      s.isolated = read ? 1 : 0;
      if (gouraud_line) {
        s.single = 1;
      } else if (r.type == 4) {
        s.single = 0;
      } else if (hw) {
        s.single = (r.type == 2 || r.line_scale >= 2) ? 1 : 0;
      } else {
        // Set when the record could leave the framebuffer below or beside it: with a width of 512
        // and no margin, a clip ending at column 511 gives 0 and one ending at 512 gives 1.
        s.single = (last_row(r) >= fb_h || r.clip[0] < -mpx || int64_t(r.clip[1]) + mpx >= fb_w) ? 1 : 0;
      }
      L.batches.push_back(s);
      continue;
    }
    // The limit applies only to joining, so a record with more than 65520 rows still gets a whole
    // batch. Because the bases have no gaps, adding rows and items to the first record's bases
    // covers the entire batch.
    if (open && b.count + r.rows <= 0xFFF0) {
      b.end = i + 1;
      b.count += r.rows;
      b.hw_count += items(r);
      open_has_plain = open_has_plain || !solid;
      continue;
    }
    close();
    b = v1batch{};
    b.first = i;
    b.end = i + 1;
    b.aux = r.work_base;
    b.count = r.rows;
    b.from = r.item_base;
    b.hw_count = items(r);
    open = true;
    open_has_plain = !solid;
  }
  close();
}

}  // namespace gpu

bool gpu_pxu1::build(const pxu1_event& e, const tarv_quirks& q, list& L, const pxu1_event* reference) {
  L.hw = 0;
  L.shaded_lines = 0;
  L.fb = 0;
  L.params = gpu::v1params{};
  L.commands.clear();
  L.spans.clear();
  L.shades.clear();
  L.polys.clear();
  L.work = L.hwlines = L.cut_rows = L.hw_commands = 0;
  L.batches.clear();
  // A missing or short VRAM leaves a cleared list with no commands and returns false.
  if (!e.vram || e.vram->size() < 0x80000) return false;
  const uint8_t* vram = e.vram->data();
  for (const command_record& r : e.commands) {
    const pxu1d::command_words c = pxu1d::read_command(vram, r.address);
    if ((c.control() & 15) == 0 && ((c.draw_mode() >> 3) & 7) == 6)
      note("PXU1 sprite colour mode 6 (TARV draws random pixels)");
  }
  const int32_t s = scale;
  const int mode = e.fb_mode == 0xFF ? 0 : e.fb_mode;
  L.hw = q.tarv_model ? 0 : 1;
  L.fb = e.framebuffer & 1;
  gpu::v1params& p = L.params;
  p.scale = s;
  p.scale_m1 = s - 1;
  // Mode 1 doubles the 512 columns, and mode 3 and double interlace each double the 256 rows:
  // scale 2 with mode 0 and double interlace is 2 << 9 = 1024 rows.
  p.fb_width = s * (512 + margin + (mode == 1 ? 512 : 0));
  p.fb_height = s << (8 + (mode == 3 ? 1 : 0) + (e.double_interlace == 1 ? 1 : 0));
  p.col_limit = s << 10;
  p.row_limit = s << 9;
  p.bpp8 = e.tv_mode & 1;
  p.eos = (e.fb_control >> 4) & 1;
  p.quirks = gpu_quirk_bits(q);
  p.margin_px = s * margin;
  p.margin = margin;
  p.hw = L.hw;
  // scale can also be set directly as a field, so the table is matched to it again before rows are
  // indexed.
  if (line_shade.size() != size_t(512 * s)) line_shade.assign(size_t(512 * s), std::array<int32_t, 11>{});

  gpu::build_ctx c(*this, q, L);
  c.vram = vram;
  c.s = s;
  c.bpp8 = p.bpp8;
  c.fb_width = p.fb_width;
  c.fb_height = p.fb_height;
  c.margin_px = p.margin_px;
  c.wide_open = ext_left != 0 || ext_right != 0;
  // Without a usable reference the event stands in for it, and then no command counts as moved.
  const pxu1_event* ref = reference && reference->geometry.size() == e.geometry.size() ? reference : &e;
  // Geometry is indexed by command number, so it is used only with exactly one record per command.
  c.geom_active = use_3d && !e.commands.empty() && e.geometry.size() == e.commands.size();
  if (c.geom_active) {
    gpu::event_offsets(c, e);
    if (lighting > 0 && L.hw && s >= 2 && c.bpp8) gpu::event_lights(c, e);
  }
  for (size_t i = 0; i < e.commands.size(); ++i) {
    const command_record& rec = e.commands[i];
    c.index = i;
    c.rec = &rec;
    c.cmd = pxu1d::read_command(vram, rec.address);
    c.lx = rec.local_x;
    c.ly = rec.local_y;
    c.type = c.cmd.control() & 15;
    c.geo = nullptr;
    c.moved = false;
    if (hide_thrown && c.type >= 2 && c.type <= 4) {
      int32_t x[4], y[4];
      for (int k = 0; k < 4; ++k) x[k] = gpu::v13(c.cmd.w[6 + 2 * k]), y[k] = gpu::v13(c.cmd.w[7 + 2 * k]);
      if (gpu::spike(x, y)) continue;
    }
    if (c.geom_active) {
      const geometry_record& g = e.geometry[i];
      if (hide_thrown && g.match == 2) continue;
      if (g.match == 1 && c.type <= 4) {
        const geometry_record& rg = ref->geometry[i];
        // Geometry is trusted only when it lies within 2 pixels of the command's own corners on
        // both axes. The check uses the reference, since the command words in VRAM still hold the
        // recorded position.
        bool holds = c.type < 2 || rg.snapped != 0;
        if (!holds) {
          holds = true;
          for (int k = 0; k < 4 && holds; ++k) {
            const double wx = int16_t(c.cmd.w[6 + 2 * k]), wy = int16_t(c.cmd.w[7 + 2 * k]);
            holds = std::fabs(wx - double(rg.x[k])) <= 2.0 && std::fabs(wy - double(rg.y[k])) <= 2.0;
          }
        }
        if (holds) {
          c.geo = &g;
          c.moved = std::memcmp(&g, &rg, 32) != 0;
          // Skips the command altogether, with no 2D fallback, when its moved geometry has
          // collapsed.
          if (c.moved && g.collapsed) continue;
        }
      }
    }
    if (L.hw)
      gpu::hw_command(c);
    else
      gpu::tarv_command(c);
  }
  // Runs after the last append, when the rows, chunks and work bases are final.
  gpu::make_batches(L, q);
  return !L.commands.empty();
}

}  // namespace wkz
