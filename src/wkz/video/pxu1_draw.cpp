/*
 * Turns recorded erase and draw events into cells of two scaled framebuffers. apply sends an event
 * to erase, which fills a rectangle directly, or to draw, which splits the rows into bands, gives
 * each band job its own context and runs the command list through the TARV or the hardware model.
 * The pxu1d helpers compute what those models need: command words, clip rectangles, corners and
 * the band split. set_scale sizes the buffers, and the row layout used everywhere else follows
 * from its scale and from margin.
 */
#include "wkz/video/pxu1_draw.h"

#include <algorithm>

#include "wkz/video/pxu1_context.h"

namespace wkz {

namespace pxu1d {

command_words read_command(const uint8_t* vram, uint32_t address) {
  command_words c;
  for (int i = 0; i < 15; ++i) {
    const uint32_t a = address + uint32_t(2 * i);
    // Addresses wrap at 0x80000 bytes, so the VRAM copy must be at least that long; draw checks
    // this before its first read.
    c.w[i] = uint16_t(vram[a & 0x7FFFF] << 8 | vram[(a + 1) & 0x7FFFF]);
  }
  return c;
}

// When z is 0 the rectangle runs from corner A to corner C; otherwise A is an anchor and B a size.
// With z 10, a centred anchor, xa 160 and xb 40 give left 140 and right 180 before lx is added. A
// negative size is used by its magnitude and sets that axis's flip.
scaled_rect tarv_scaled_rect(const command_words& w, int32_t lx, int32_t ly) {
  const uint16_t control = w.control();
  const int z = (control >> 8) & 15;
  const int32_t xa = int16_t(w.w[6]), ya = int16_t(w.w[7]);
  const int32_t xb = int16_t(w.w[8]), yb = int16_t(w.w[9]);
  const int32_t xc = int16_t(w.w[10]), yc = int16_t(w.w[11]);
  bool hneg = false, vneg = false;
  int32_t wd = xb, ht = yb;
  if (yb < 0 && z != 0) {
    ht = -yb;
    vneg = true;
  }
  if (xb < 0 && z != 0) {
    wd = -xb;
    hneg = true;
  }
  auto w16 = [](int32_t v) { return int32_t(int16_t(uint16_t(v))); };
  scaled_rect r;
  if (z == 0) {
    r.left = w16(xa + lx);
    r.right = w16(xc + lx);
    r.top = w16(ya + ly);
    r.bottom = w16(yc + ly);
  } else {
    int32_t l = xa, t = ya;
    if (z == 6 || z == 10 || z == 14) l = xa - wd / 2;
    if (z == 7 || z == 11 || z == 15) l = xa - wd;
    if (z == 9 || z == 10 || z == 11) t = ya - ht / 2;
    if (z == 13 || z == 14 || z == 15) t = ya - ht;
    r.left = w16(l + lx);
    r.right = w16(l + wd + lx);
    r.top = w16(t + ly);
    r.bottom = w16(t + ht + ly);
  }
  if (vneg) {
    r.top = r.bottom;
    r.bottom = w16(r.bottom + ht);
  }
  r.hflip = (control & 0x10) || hneg;
  r.vflip = (control & 0x20) || vneg;
  return r;
}

tarv_clip tarv_clip_of(const command_record& r, uint16_t M, const widescreen& wide, bool user_clip_replaces,
                       int32_t s) {
  tarv_clip c{};
  int32_t x1 = 0, y1 = 0, x2 = r.sys_clip_x2, y2 = r.sys_clip_y2;
  if (wide.open) {
    x1 = -wide.ext_left;
    if (x2 >= wide.ext_from) x2 += wide.ext_right;
  }
  if (M & 0x400) {
    int32_t ux1 = r.user_clip_x1, uy1 = r.user_clip_y1, ux2 = r.user_clip_x2, uy2 = r.user_clip_y2;
    if (wide.open) {
      if (ux1 == 0) ux1 = -wide.ext_left;
      if (ux2 >= wide.ext_from) ux2 += wide.ext_right;
    }
    if (user_clip_replaces) {
      x1 = ux1;
      y1 = uy1;
      x2 = ux2;
      y2 = uy2;
    } else if (M & 0x200) {
      c.outside = true;
      c.user_x1 = ux1 * s;
      c.user_x2 = ux2 * s + s - 1;
      c.user_y1 = uy1 * s;
      c.user_y2 = uy2 * s + s - 1;
      y1 = 0;
    } else {
      y2 = std::min(y2, uy2);
      x2 = std::min(x2, ux2);
      x1 = std::max(x1, ux1);
      y1 = uy1;
    }
  }
  c.x1 = x1 * s;
  // The last cell is inclusive: column 319 at scale 2 ends at 319 * 2 + 1 = 639.
  c.x2 = x2 * s + s - 1;
  c.y1 = y1 * s;
  c.y2 = y2 * s + s - 1;
  return c;
}

// Keeps 10 bits of each coordinate and returns both rectangles without looking at the draw mode,
// which is left to the caller. Widescreen moves columns, not rows.
hw_clip hw_clip_of(const command_record& r, const widescreen& wide, int32_t s) {
  int32_t sx2 = r.sys_clip_x2 & 0x3FF, sy2 = r.sys_clip_y2 & 0x3FF;
  int32_t ux1 = r.user_clip_x1 & 0x3FF, uy1 = r.user_clip_y1 & 0x3FF;
  int32_t ux2 = r.user_clip_x2 & 0x3FF, uy2 = r.user_clip_y2 & 0x3FF;
  int32_t sx1 = 0;
  if (wide.open) {
    sx1 = -wide.ext_left;
    if (sx2 >= wide.ext_from) sx2 += wide.ext_right;
    if (ux2 >= wide.ext_from) ux2 += wide.ext_right;
    if (ux1 == 0) ux1 = -wide.ext_left;
  }
  return hw_clip{{s * sx1, s * (sx2 + 1) - 1, 0, s * (sy2 + 1) - 1},
                 {s * ux1, s * (ux2 + 1) - 1, s * uy1, s * (uy2 + 1) - 1}};
}

int64_t hw_scaled_corners(const int32_t (&vx)[4], const int32_t (&vy)[4], int32_t s, int32_t (&X)[4], int32_t (&Y)[4]) {
  for (int k = 0; k < 4; ++k) {
    X[k] = vx[k];
    Y[k] = vy[k];
  }
  if (s > 1) {
    const int64_t sx = int64_t(X[0]) + X[1] + X[2] + X[3], sy = int64_t(Y[0]) + Y[1] + Y[2] + Y[3];
    // Compares each corner with the mean of the four, multiplied by 4 to avoid a division. The mix
    // of > and >= splits ties: for a quad one pixel wide at x 5 and scale 2, A and D become 10 and
    // B and C 11, so it spans both cells.
    const bool fx[4] = {4 * int64_t(X[0]) > sx, 4 * int64_t(X[1]) >= sx, 4 * int64_t(X[2]) >= sx,
                        4 * int64_t(X[3]) > sx};
    const bool fy[4] = {4 * int64_t(Y[0]) > sy, 4 * int64_t(Y[1]) > sy, 4 * int64_t(Y[2]) >= sy,
                        4 * int64_t(Y[3]) >= sy};
    for (int k = 0; k < 4; ++k) {
      X[k] = s * X[k] + (fx[k] ? s - 1 : 0);
      Y[k] = s * Y[k] + (fy[k] ? s - 1 : 0);
    }
  }
  int64_t n = std::max({std::llabs(int64_t(X[3]) - X[0]), std::llabs(int64_t(Y[3]) - Y[0]),
                        std::llabs(int64_t(X[2]) - X[1]), std::llabs(int64_t(Y[2]) - Y[1])});
  if (s == 1) n &= 0xFFF;
  return n;
}

void hw_corners(const command_words& w, int32_t lx, int32_t ly, int32_t (&vx)[4], int32_t (&vy)[4]) {
  // Sign-extends 13 bits: 0x1FFF gives -1 and 0x1000 gives -4096.
  auto v13 = [](uint16_t v) { return int32_t((v & 0x1FFF) ^ 0x1000) - 0x1000; };
  const int type = w.control() & 15;
  const int32_t xa = v13(w.w[6]), ya = v13(w.w[7]), xb = v13(w.w[8]), yb = v13(w.w[9]);
  const int32_t xc = v13(w.w[10]), yc = v13(w.w[11]), xd = v13(w.w[12]), yd = v13(w.w[13]);
  if (type == 0) {
    const int32_t tw = std::max(w.tex_width(), 1), th = std::max(w.tex_height(), 1);
    const int32_t ax = lx + xa, ay = ly + ya;
    vx[0] = ax, vy[0] = ay;
    vx[1] = ax + tw - 1, vy[1] = ay;
    vx[2] = ax + tw - 1, vy[2] = ay + th - 1;
    vx[3] = ax, vy[3] = ay + th - 1;
    return;
  }
  if (type == 1) {
    const int z = (w.control() >> 8) & 15;
    int32_t top, bottom, left, right;
    // The upper two bits of z place the quad vertically, the lower two horizontally. In the
    // centred cases the halves round apart so that an odd size stays whole: yb 5 gives ya - 2 and
    // ya + 3.
    switch (z >> 2) {
      case 0: top = ya, bottom = yc; break;
      case 1: top = ya, bottom = ya + yb; break;
      case 2: top = ya - (yb >> 1), bottom = ya + ((yb + 1) >> 1); break;
      default: top = ya - yb, bottom = ya; break;
    }
    switch (z & 3) {
      case 0: left = xa, right = xc; break;
      case 1: left = xa, right = xa + xb; break;
      case 2: left = xa - (xb >> 1), right = xa + ((xb + 1) >> 1); break;
      default: left = xa - xb, right = xa; break;
    }
    left += lx, right += lx, top += ly, bottom += ly;
    vx[0] = left, vy[0] = top;
    vx[1] = right, vy[1] = top;
    vx[2] = right, vy[2] = bottom;
    vx[3] = left, vy[3] = bottom;
    return;
  }
  vx[0] = xa + lx, vy[0] = ya + ly;
  vx[1] = xb + lx, vy[1] = yb + ly;
  vx[2] = xc + lx, vy[2] = yc + ly;
  vx[3] = xd + lx, vy[3] = yd + ly;
}

geometry event_geometry(const pxu1_event& e, int scale) {
  const int mode = e.fb_mode == 0xFF ? 0 : e.fb_mode;
  geometry g;
  g.width = mode == 1 ? 1024 : 512;
  g.lines = (mode == 3 ? 512 : 256) * (e.double_interlace == 1 ? 2 : 1);
  g.rows = scale * g.lines;
  return g;
}

namespace {

int32_t signed13(uint16_t v) { return int32_t((v & 0x1FFF) ^ 0x1000) - 0x1000; }

}  // namespace

// In the even split neighbouring bands share a bound: 256 rows in 3 bands start at 0, 85 and 170.
// The weighted split cuts where the running work total reaches equal shares. The weights decide
// which band gets a line, not what is drawn, so a scaled sprite's texture size will do as an
// estimate.
band_plan plan_bands(const pxu1_event& e, const uint8_t* vram, const geometry& g, int s, int n, bool even_only) {
  band_plan p;
  p.bands = n;
  p.even_first.resize(size_t(n));
  p.even_end.resize(size_t(n));
  p.mask_first.assign(size_t(n), 0);
  p.mask_end.assign(size_t(n), 0);
  const int R = g.rows;
  for (int i = 0; i < n; ++i) {
    p.even_first[size_t(i)] = int(int64_t(R) * i / n);
    p.even_end[size_t(i)] = int(int64_t(R) * (i + 1) / n);
  }
  if (even_only || n == 1) {
    p.mask_first = p.even_first;
    p.mask_end = p.even_end;
    return p;
  }
  // Work per PXU1 line: each command adds its width (capped) and 8 to every
  // line it covers.
  const int L = g.lines;
  std::vector<double> delta(size_t(L) + 1, 0.0);
  for (const command_record& r : e.commands) {
    const command_words c = read_command(vram, r.address);
    int32_t x0, x1, y0, y1;
    if ((c.control() & 0xE) == 0) {
      x0 = signed13(c.w[6]);
      y0 = signed13(c.w[7]);
      x1 = x0 + c.tex_width();
      y1 = y0 + c.tex_height();
    } else {
      x0 = x1 = signed13(c.w[6]);
      y0 = y1 = signed13(c.w[7]);
      for (int k = 1; k < 4; ++k) {
        const int32_t x = signed13(c.w[6 + 2 * k]), y = signed13(c.w[7 + 2 * k]);
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
    const int32_t top = std::clamp(y0 + r.local_y, 0, L - 1);
    const int32_t bottom = std::clamp(y1 + r.local_y, 0, L - 1);
    if (bottom < top) continue;
    const double w = double(std::min(std::max(x1 - x0, 1), 4096) + 8);
    // Marks just the ends of the covered range; the running sum below turns them into a weight per
    // line. A 64-pixel command adds 72 at top and removes it after bottom, so delta needs L + 1
    // entries.
    delta[size_t(top)] += w;
    delta[size_t(bottom) + 1] -= w;
  }
  std::vector<double> weight(static_cast<size_t>(L));
  double run = 0, sum = 0;
  for (int j = 0; j < L; ++j) {
    run += delta[size_t(j)];
    weight[size_t(j)] = run;
    sum += run;
  }
  int k = 0;
  double total = 0;
  for (int j = 0; j < L; ++j) {
    // Equal bounds mean band k has no line yet, so this line starts it; a band that gets none
    // stays empty at [0, 0).
    if (p.mask_end[size_t(k)] == p.mask_first[size_t(k)]) p.mask_first[size_t(k)] = s * j;
    p.mask_end[size_t(k)] = s * j + s;
    total += weight[size_t(j)];
    // With line weights 10, 10, 40, 20 and two bands the share is 40, so the total of 60 after the
    // third line ends band 0. The last band takes whatever remains.
    if (k + 1 < n && total >= double(k + 1) * sum / double(n)) ++k;
  }
  return p;
}

}  // namespace pxu1d

pxu1_draw::pxu1_draw() { set_scale(1); }

void pxu1_draw::note(const std::string& text) {
  if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(text);
}

// margin enters the allocation, so it has to be set before this call: pitch and line use its
// current value and would run past smaller buffers.
void pxu1_draw::set_scale(int n) {
  scale_ = std::clamp(n, 1, 8);
  const size_t s = size_t(scale_);
  // The largest layout (512 wide, 1024 lines) plus slack for the rows that
  // readers and the TARV model run past.
  const size_t cells = s * s * 1024 * (size_t(std::max(margin, 0)) + 512) + 2048 * s;
  for (auto& fb : framebuffers) fb.assign(cells, 0);
  shading.assign(512 * s, shade_row{});
}

int pxu1_draw::pitch(int mode) const {
  if (mode >= 8 || mode < 0) mode = 0;
  return scale_ * (margin + (mode == 1 ? 1024 : 512));
}

const uint16_t* pxu1_draw::line(int fb, int mode, int interlace, int row) const {
  if (mode >= 8 || mode < 0) mode = 0;
  const int s = scale_;
  const int rows = s * ((256 << (mode == 3 ? 1 : 0)) << (interlace != 0 ? 1 : 0));
  // Rows outside the picture repeat the first line's cells: at scale 2 with 512 rows, row 512
  // gives row 0 and row -1 gives row 1.
  if (row >= rows || row < 0) row = ((row % s) + s) % s;
  return framebuffers[fb & 1].data() + size_t(row) * size_t(pitch(mode));
}

void pxu1_draw::erase(const pxu1_event& e) {
  if (e.double_interlace == 0xFF) return;
  const int s = scale_;
  const int E = e.tv_mode & 1;
  const int32_t xw = s << (9 + E);
  const int32_t ms = s * margin;
  const int32_t pitch = xw + ms;
  const int32_t yw = s << 9;
  int32_t x0 = s * ((((e.erase_top_left >> 9) & 0x3F)) << (3 + E));
  const int32_t right = int32_t(e.erase_bottom_right >> 9) << (3 + E);
  int32_t x1 = s * right;
  // A window that touches a picture border grows into the widescreen columns: with ext_from 319
  // and ext_right 40, a right edge of 320 becomes 360.
  if (ext_left != 0 || ext_right != 0) {
    if (x0 <= 0) x0 = -s * ext_left;
    if (x1 >= s * (ext_from + 1)) x1 = s * (right + ext_right);
  }
  const int32_t o = s * (e.double_interlace + 1);
  const int32_t y0 = o * (e.erase_top_left & 0x1FF);
  const int32_t y1 = o * ((e.erase_bottom_right & 0x1FF) + 1);
  if (x1 <= x0 || y1 <= y0) return;
  const bool split = E == 1 && !quirks.wide_8bit;
  const uint16_t value = e.erase_colour;
  std::vector<uint16_t>& fb = framebuffers[e.framebuffer & 1];
  const size_t cells = fb.size();
  auto put = [&](size_t at, int32_t c0, int32_t len) {
    if (at + size_t(c0) + size_t(len) > cells) return;
    uint16_t* p = fb.data() + at + size_t(c0);
    if (!split) {
      std::fill(p, p + len, value);
      return;
    }
    for (int32_t i = 0; i < len; ++i) {
      // c0 counts from the start of the margin, so the division sees no negative number. Value
      // 0x1234 puts 0x12 in even columns and 0x34 in odd ones.
      const int32_t X = (c0 + i) / s - margin;
      p[i] = (X & 1) ? uint16_t(value & 0xFF) : uint16_t(value >> 8);
    }
  };
  for (int32_t y = y0; y < y1; ++y) {
    const size_t at = size_t(y % yw) * size_t(pitch);
    // Columns left of 0 lie in the margin, so ext_left must not exceed margin.
    if (x0 < 0) put(at, x0 + ms, std::min(x1, 0) - x0);
    int32_t u = std::max(x0, 0);
    if (x1 - u >= xw) {
      put(at, ms, xw);
      continue;
    }
    // A span past the row's end wraps to column 0: 480 to 560 in a row of 512 fills 480-511 and
    // 0-47.
    while (u < x1) {
      const int32_t c0 = u % xw;
      const int32_t len = std::min(xw - c0, x1 - u);
      put(at, ms + c0, len);
      u += len;
    }
  }
}

void pxu1_draw::draw(const pxu1_event& e, workers& pool) {
  if (!e.vram || e.vram->size() < 0x80000) return;
  const uint8_t* vram = e.vram->data();
  const int s = scale_;
  const pxu1d::geometry g = pxu1d::event_geometry(e, s);
  bool one_band = false;
  for (const command_record& r : e.commands) {
    const pxu1d::command_words c = pxu1d::read_command(vram, r.address);
    if (((c.draw_mode() >> 3) & 7) == 6 && (c.control() & 15) == 0)
      note("PXU1 sprite colour mode 6 (TARV draws random pixels)");
    const int x2 = (c.draw_mode() & 0x400) ? r.user_clip_x2 : r.sys_clip_x2;
    // A clip edge at or past the width lets columns run into the next row's cells, which another
    // band may own, so the TARV model then gets a single band.
    if (quirks.tarv_model && x2 >= g.width) one_band = true;
  }
  const int bands = one_band ? 1 : std::min(std::max(g.rows >> 4, 1), pool.threads() + 1);
  const pxu1d::band_plan plan = pxu1d::plan_bands(e, vram, g, s, bands, quirks.tarv_model);
  const int mode = e.fb_mode == 0xFF ? 0 : e.fb_mode;
  std::vector<uint16_t>& fb = framebuffers[e.framebuffer & 1];

  // Each band walks the whole command list in order, with its rows given in the band and mask
  // fields, so overlapping commands keep their order. The lambda refers to locals, so the pool
  // must finish before draw returns.
  pool.run(bands, [&](int i) {
    pxu1d::context c;
    c.owner = this;
    c.vram = vram;
    c.fb = fb.data();
    c.fb_cells = fb.size();
    c.q = &quirks;
    c.s = s;
    c.rows = g.rows;
    c.margin_s = margin * s;
    c.pitch = pitch(mode);
    c.ext_left = ext_left;
    c.ext_right = ext_right;
    c.ext_from = ext_from;
    c.wide_open = ext_left != 0 || ext_right != 0;
    c.band_first = plan.even_first[size_t(i)];
    c.band_end = plan.even_end[size_t(i)];
    c.mask_first = plan.mask_first[size_t(i)];
    c.mask_end = plan.mask_end[size_t(i)];
    c.col_limit = 1024 * s;
    c.row_limit = 512 * s;
    c.bpp8 = e.tv_mode & 1;
    c.eos = (e.fb_control >> 4) & 1;
    for (const command_record& r : e.commands) {
      c.cmd = pxu1d::read_command(vram, r.address);
      c.rec = &r;
      c.lx = r.local_x;
      c.ly = r.local_y;
      if (quirks.tarv_model)
        pxu1d::tarv_command(c);
      else
        pxu1d::hardware_command(c);
    }
  });
}

void pxu1_draw::apply(const pxu1_event& e, workers& pool) {
  // Swap and config events need no work here, since an erase or draw event names its own
  // framebuffer.
  if (e.kind == pxu1_event::draw)
    draw(e, pool);
  else if (e.kind == pxu1_event::erase)
    erase(e);
}

}  // namespace wkz
