// The TARV model's command decoding, shared by the software renderer and the
// GPU feeder: a command's clip, corners, texture and shading quads, and the
// shape each command type draws. A drawer `d` holds the context `d.c` (the
// command, its clip, the scale, VRAM) and the quirks `d.q`, and draws:
//   d.wide()             the widescreen columns the clip opens
//   d.shade_rows()       the rows of the shading table
//   d.shade_row(y)       row y's 11 values, or null for a row not kept
//   d.shaded(top, last)  the shading set-up has filled rows top to last
//   d.sprite(left, top, t)  a normal sprite at its scaled top left corner
//   d.fill(p, t)         a quad of corners (x, u, v in 16.16) and a texture
#pragma once
#include <algorithm>
#include <climits>
#include <cstdint>

#include "wkz/video/pxu1_draw.h"
#include "wkz/video/pxu1_walk.h"

namespace wkz::pxu1d {

struct tarv_quad {
  int32_t x[4], y[4], u[4] = {0, 0, 0, 0}, v[4] = {0, 0, 0, 0};
};

struct tarv_texture {
  uint32_t base = 0;
  int32_t width = 1;
};

// Corner k's colour of the command's gouraud table.
inline uint32_t gouraud_colour(const uint8_t* vram, const command_words& cmd, int k) {
  const uint32_t a = uint32_t(cmd.gouraud_table()) * 8 + uint32_t(2 * k);
  return uint32_t(vram[a & 0x7FFFF]) << 8 | vram[(a + 1) & 0x7FFFF];
}

namespace tarv {

template <class D>
void set_clip(D& d) {
  auto& c = d.c;
  const tarv_clip k = tarv_clip_of(*c.rec, c.cmd.draw_mode(), d.wide(), d.q.user_clip_replaces, c.s);
  c.outside = k.outside;
  if (k.outside) c.user_x1 = k.user_x1, c.user_x2 = k.user_x2, c.user_y1 = k.user_y1, c.user_y2 = k.user_y2;
  c.clip_x1 = k.x1, c.clip_x2 = k.x2, c.clip_y1 = k.y1, c.clip_y2 = k.y2;
}

template <class D>
void shading_setup(D& d, const tarv_quad& q, const uint32_t (&colours)[4]) {
  auto& c = d.c;
  walk_point<3> p[4];
  int32_t top = q.y[0], bottom = q.y[0];
  for (int k = 0; k < 4; ++k) {
    p[k].x = mul32(q.x[k], 0x10000);
    p[k].y = q.y[k];
    p[k].a[0] = int32_t(((colours[k] >> 10) & 31) << 16);
    p[k].a[1] = int32_t(((colours[k] >> 5) & 31) << 16);
    p[k].a[2] = int32_t((colours[k] & 31) << 16);
    top = std::min(top, q.y[k]);
    bottom = std::max(bottom, q.y[k]);
  }
  // The quad walked without the clip; only the rows the drawer keeps are set.
  const int32_t rows = d.shade_rows();
  auto row_at = [&d](int32_t y) { return d.shade_row(y); };
  shade_walk<decltype(row_at)> sink{row_at, c.s, rows};
  walk_quad<3>(p, INT32_MIN / 2, INT32_MAX / 2, false, sink);
  const int32_t last = int32_t(std::min<int64_t>(int64_t(bottom) + c.s - 1, rows - 1));
  for (int32_t y = std::max(top, 0); y <= last; ++y) {
    int32_t* r = d.shade_row(y);
    if (!r) continue;
    const int32_t lx = r[0] >> 16;
    if (lx >= c.clip_x1) continue;
    const int32_t k = sub32(c.clip_x1, lx);
    r[0] = add32(r[0], mul32(k, 0x10000));
    r[2] = add32(r[2], mul32(k, r[8]));
    r[4] = add32(r[4], mul32(k, r[9]));
    r[6] = add32(r[6], mul32(k, r[10]));
  }
  d.shaded(std::max(top, 0), last);
}

template <class D>
void shading_setup(D& d, const tarv_quad& q) {
  const auto& c = d.c;
  const uint32_t colours[4] = {gouraud_colour(c.vram, c.cmd, 0), gouraud_colour(c.vram, c.cmd, 1),
                               gouraud_colour(c.vram, c.cmd, 2), gouraud_colour(c.vram, c.cmd, 3)};
  shading_setup(d, q, colours);
}

template <class D>
void fill(D& d, const tarv_quad& q, const tarv_texture& t) {
  walk_point<2> p[4];
  for (int k = 0; k < 4; ++k) {
    p[k].x = mul32(q.x[k], 0x10000);
    p[k].y = q.y[k];
    p[k].a[0] = mul32(q.u[k], 0x10000);
    p[k].a[1] = mul32(q.v[k], 0x10000);
  }
  d.fill(p, t);
}

template <class D>
void normal_sprite(D& d) {
  const auto& c = d.c;
  const int32_t s = c.s;
  const int32_t w = c.cmd.tex_width(), h = c.cmd.tex_height();
  const int32_t xa = int16_t(c.cmd.w[6]), ya = int16_t(c.cmd.w[7]);
  const int32_t left = s * (xa + c.lx), top = s * (ya + c.ly);
  if (left > c.clip_x2 || top > c.clip_y2) return;
  if (c.cmd.draw_mode() & 4) {
    const int32_t r = s * (xa + c.lx + w), b = s * (ya + c.ly + h);
    shading_setup(d, tarv_quad{{left, r, r, left}, {top, top, b, b}});
  }
  d.sprite(left, top, tarv_texture{uint32_t(c.cmd.source()) * 8, w});
}

template <class D>
void scaled_sprite(D& d) {
  const auto& c = d.c;
  const scaled_rect sr = tarv_scaled_rect(c.cmd, c.lx, c.ly);
  const int32_t left = sr.left, right = sr.right, top = sr.top, bottom = sr.bottom;
  const int32_t tw = c.cmd.tex_width(), th = c.cmd.tex_height();
  const int32_t s = c.s;
  tarv_quad q{{s * left, s * right, s * right, s * left}, {s * top, s * top, s * bottom, s * bottom}};
  texture_corners(q, tw, th, sr.hflip, sr.vflip);
  if (c.cmd.draw_mode() & 4) shading_setup(d, q);
  fill(d, q, tarv_texture{uint32_t(c.cmd.source()) * 8, tw});
}

template <class C>
tarv_quad corners(const C& c) {
  tarv_quad q;
  for (int k = 0; k < 4; ++k) {
    q.x[k] = c.s * (int32_t(int16_t(c.cmd.w[6 + 2 * k])) + c.lx);
    q.y[k] = c.s * (int32_t(int16_t(c.cmd.w[7 + 2 * k])) + c.ly);
  }
  return q;
}

template <class D>
void distorted(D& d, int type) {
  const auto& c = d.c;
  tarv_quad q = corners(c);
  tarv_texture t;
  if (type < 4) {
    const int32_t tw = c.cmd.tex_width(), th = c.cmd.tex_height();
    if (tw == 0 || th == 0) return;
    const bool hflip = c.cmd.control() & 0x10, vflip = c.cmd.control() & 0x20;
    texture_corners(q, tw, th, hflip, vflip);
    t = tarv_texture{uint32_t(c.cmd.source()) * 8, tw};
  }
  if (c.cmd.draw_mode() & 4) shading_setup(d, q);
  fill(d, q, t);
}

template <class D>
void polyline(D& d) {
  const auto& c = d.c;
  const tarv_quad v = corners(c);
  const bool gouraud = c.cmd.draw_mode() & 4;
  for (int k = 0; k < 4; ++k) {
    const int a = k, b = (k + 1) & 3;
    const tarv_quad seg{{v.x[a], v.x[b], v.x[a], v.x[b]}, {v.y[a], v.y[b], v.y[a], v.y[b]}};
    if (gouraud && !d.q.stateful_gouraud) {
      const uint32_t ga = gouraud_colour(c.vram, c.cmd, a), gb = gouraud_colour(c.vram, c.cmd, b);
      const uint32_t colours[4] = {ga, gb, ga, gb};
      shading_setup(d, seg, colours);
    } else if (gouraud && k == 3) {
      shading_setup(d, seg);
    }
    fill(d, seg, tarv_texture{});
  }
}

template <class D>
void line(D& d) {
  const tarv_quad v = corners(d.c);
  fill(d, tarv_quad{{v.x[0], v.x[1], v.x[0], v.x[1]}, {v.y[0], v.y[1], v.y[0], v.y[1]}}, tarv_texture{});
}

// The shape of a command type (control bits 0-3); types 8 to 15 draw nothing.
template <class D>
void draw(D& d, int type) {
  if (type > 7) return;
  switch (type) {
    case 0: normal_sprite(d); break;
    case 1: scaled_sprite(d); break;
    case 5:
    case 7: polyline(d); break;
    case 6: line(d); break;
    default: distorted(d, type); break;
  }
}

}  // namespace tarv

}  // namespace wkz::pxu1d
