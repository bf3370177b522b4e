// Scenes for the GPU back-end's tests and benchmark: board memories filled
// with varied textures and colours, generated polygon lists with every
// feature of the rasteriser, and the CPU's picture and owners of a list.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tesk2/video/video_fixture.h"

namespace gpu_scene {

struct rng {
  uint32_t x;
  explicit rng(uint32_t seed) : x(seed * 2654435761u + 1) {}
  uint32_t next() {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    return x;
  }
  float u() { return float(next() >> 8) / 16777216.0f; }  // [0, 1)
  int in(int lo, int hi) { return lo + int(next() % uint32_t(hi - lo + 1)); }
  bool chance(float p) { return u() < p; }
};

// Texture RAMs of blocky patterns with see-through texels, random luma,
// palette, colour tables and gamma.
inline void fill_memories(fake_board& b, uint32_t seed) {
  rng r(seed);
  for (uint32_t& w : b.tex0) w = r.next();
  for (uint32_t& w : b.tex1) w = r.next();
  // Large blocks of one texel value in the first sheet's corner, so that
  // bilinear filtering meets flat areas as well as noise.
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) fake_board::put_texel(b.tex0, x, y, uint32_t((x / 16 * 7 + y / 16 * 3) & 15));
  for (uint8_t& l : b.luma) l = uint8_t(r.next() % 80);
  for (uint16_t& p : b.palette) p = uint16_t(r.next() & 0x7FFF);
  for (uint16_t& t : b.tables) t = uint16_t(r.next());
  for (int i = 0; i < 256; ++i) b.gamma[size_t(i)] = uint8_t(std::min(255, i * 3 / 2 + int(r.next() % 5)));
}

inline void bound_rows(tesk2_video::drawn_poly& d) {
  d.min_y = d.max_y = d.verts[0].y;
  for (int k = 0; k < d.count && k < 8; ++k) {
    if (std::isnan(d.verts[k].x) || std::isnan(d.verts[k].y)) {
      d.min_y = -INFINITY, d.max_y = INFINITY;
      return;
    }
    d.min_y = std::min(d.min_y, d.verts[k].y), d.max_y = std::max(d.max_y, d.verts[k].y);
  }
}

// n polygons over a picture W game pixels wide: 3 to 8 vertices (convex,
// and with odd_shapes some concave and crossing ones), every mode, checker, windows,
// textures of every size with and without wrap, mirror and microtexture,
// see-through texels, level-of-detail biases and perspective.
inline std::vector<tesk2_video::drawn_poly> mixed(tesk2_video& v, int n, int W, uint32_t seed, bool odd_shapes = true) {
  rng r(seed);
  std::vector<tesk2_video::drawn_poly> list;
  for (int i = 0; i < n; ++i) {
    tesk2_video::drawn_poly d;
    const int m = r.chance(0.35f) ? 3 : r.in(4, 8);
    d.count = uint8_t(m);
    const float cx = r.u() * float(W + 40) - 20, cy = r.u() * 424 - 20;
    const float rx = 3 + r.u() * (r.chance(0.1f) ? 300 : 60), ry = 3 + r.u() * (r.chance(0.1f) ? 200 : 50);
    const float a0 = r.u() * 6.2831853f;
    const bool odd = r.chance(0.1f) && odd_shapes;  // concave or crossing
    for (int k = 0; k < m; ++k) {
      const float a = a0 + 6.2831853f * float(k) / float(m);
      const float s = odd && (k & 1) ? 0.3f : 1.0f;
      d.verts[k].x = cx + rx * s * std::cos(a) + (r.u() - 0.5f) * 2;
      d.verts[k].y = cy + ry * s * std::sin(a) + (r.u() - 0.5f) * 2;
      const float z = 2 + r.u() * 60;
      d.verts[k].p[0] = 1 / z;
      d.verts[k].p[1] = (r.u() * 3000 - 300) / z;
      d.verts[k].p[2] = (r.u() * 3000 - 300) / z;
    }
    if (r.chance(0.05f) && odd_shapes) d.verts[1].y = d.verts[0].y;  // a horizontal edge
    d.window[0] = 0, d.window[1] = W - 1, d.window[2] = 0, d.window[3] = 383;
    if (r.chance(0.2f)) {
      d.window[0] = r.in(0, W / 2), d.window[1] = r.in(W / 2, W - 1);
      d.window[2] = r.in(0, 190), d.window[3] = r.in(191, 383);
    }
    t2_poly_extra_data& e = d.extra;
    e.video = &v;
    const float kind = r.u();
    d.mode = kind < 0.25f ? 0 : kind < 0.3f ? 1 : kind < 0.8f ? 2 : 3;
    e.checker = r.chance(0.1f);
    e.lumabase = 128 * uint32_t(r.in(0, 255));
    e.colorbase = uint32_t(r.in(0, 1023));
    e.luma = uint16_t(r.in(0, 600));
    if (d.mode == 0 && r.chance(0.2f)) e.fixed_colour = 0xFF000000u | (r.next() & 0xFFFFFF);
    if (r.chance(0.2f)) e.colour_word = uint16_t(0x8000 | (r.next() & 0x7FFF));
    if (d.mode >= 2) {
      const bool swap = r.chance(0.3f);
      e.sheet0 = swap ? v.texture_ram1 : v.texture_ram0;
      e.sheet1 = swap ? v.texture_ram0 : v.texture_ram1;
      e.texw = 32 << r.in(0, 4);
      e.texh = 32 << r.in(0, 4);
      e.texx = 32 * r.in(0, 63);
      e.texy = 32 * r.in(0, 31);
      e.wrapx = r.chance(0.6f), e.wrapy = r.chance(0.6f);
      e.mirrorx = r.chance(0.3f), e.mirrory = r.chance(0.3f);
      e.utex = r.chance(0.3f);
      e.utexminlod = uint8_t(r.in(0, 3));
      e.utexx = 128 * r.in(0, 1);
      e.utexy = 128 * r.in(0, 3);
      e.texlod = r.in(-400, 900);
    }
    bound_rows(d);
    list.push_back(d);
  }
  return list;
}

// The CPU's picture of a list at a scale (the bench's own drawing) and its
// owner map.
struct cpu_picture {
  int width = 0, height = 0;
  std::vector<uint32_t> colours, owners;
};
inline cpu_picture draw_on_cpu(tesk2_video& v, const std::vector<tesk2_video::drawn_poly>& list, int scale) {
  v.set_scale(scale);
  v.bench_list = list;
  v.bench_cpu(0, 1);
  cpu_picture p;
  p.width = v.picture_width() * scale;
  p.height = 384 * scale;
  p.colours.resize(size_t(p.width) * size_t(p.height));
  for (int y = 0; y < p.height; ++y)
    std::copy(v.bench_bitmap.row(y), v.bench_bitmap.row(y) + p.width, p.colours.begin() + ptrdiff_t(y) * p.width);
  p.owners.assign(p.colours.size(), 0xFFFFFFFFu);
  bitmap_rgb32 map;
  map.wrap(p.owners.data(), p.width, p.height, p.width);
  for (size_t i = 0; i < list.size(); ++i) v.renderer->draw_owner(list[i], scale, uint32_t(i), map);
  return p;
}

}  // namespace gpu_scene
