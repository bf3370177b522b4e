#include "wkz/video/pxu1_draw.h"

#include <algorithm>

#include "wkz/video/pxu1_context.h"

namespace wkz {

namespace pxu1d {

command_words read_command(const uint8_t* vram, uint32_t address) {
  command_words c;
  for (int i = 0; i < 15; ++i) {
    const uint32_t a = address + uint32_t(2 * i);
    c.w[i] = uint16_t(vram[a & 0x7FFFF] << 8 | vram[(a + 1) & 0x7FFFF]);
  }
  return c;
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
    if (p.mask_end[size_t(k)] == p.mask_first[size_t(k)]) p.mask_first[size_t(k)] = s * j;
    p.mask_end[size_t(k)] = s * j + s;
    total += weight[size_t(j)];
    if (k + 1 < n && total >= double(k + 1) * sum / double(n)) ++k;
  }
  return p;
}

}  // namespace pxu1d

pxu1_draw::pxu1_draw() { set_scale(1); }

void pxu1_draw::note(const std::string& text) {
  if (std::find(notes.begin(), notes.end(), text) == notes.end()) notes.push_back(text);
}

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
      const int32_t X = (c0 + i) / s - margin;
      p[i] = (X & 1) ? uint16_t(value & 0xFF) : uint16_t(value >> 8);
    }
  };
  for (int32_t y = y0; y < y1; ++y) {
    const size_t at = size_t(y % yw) * size_t(pitch);
    if (x0 < 0) put(at, x0 + ms, std::min(x1, 0) - x0);
    int32_t u = std::max(x0, 0);
    if (x1 - u >= xw) {
      put(at, ms, xw);
      continue;
    }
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
    if (quirks.tarv_model && x2 >= g.width) one_band = true;
  }
  const int bands = one_band ? 1 : std::min(std::max(g.rows >> 4, 1), pool.threads() + 1);
  const pxu1d::band_plan plan = pxu1d::plan_bands(e, vram, g, s, bands, quirks.tarv_model);
  const int mode = e.fb_mode == 0xFF ? 0 : e.fb_mode;
  std::vector<uint16_t>& fb = framebuffers[e.framebuffer & 1];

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
  if (e.kind == pxu1_event::draw)
    draw(e, pool);
  else if (e.kind == pxu1_event::erase)
    erase(e);
}

}  // namespace wkz
