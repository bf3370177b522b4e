// The raster stage's command state machine: polygons made, rejected or
// clipped and stored with their z-sort keys, windows and table writes, and
// the list of polygons to draw.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "tesk2/video/geo_words.h"
#include "tesk2/video/tesk2_video.h"

using namespace geo_words;

uint16_t tesk2_video::depth_key(float z, float z_adjust) {
  uint32_t b = bits_of(z);
  if (b & 0x80000000u) return 0;
  int32_t exp = int32_t((b >> 23) & 0xFF);
  uint32_t f = b & 0x7FFFFF;
  int32_t e = exp - int32_t((bits_of(z_adjust) >> 23) & 0xFF);
  uint32_t mant;
  if (f >= 0x7FFC00) {
    e += 1;
    mant = 0;
  } else {
    mant = (f + 0x400) >> 11;
  }
  if (e < -12) return 0;
  if (e < 0) return uint16_t((mant | 0x1000) >> -e);
  if (e > 14) return 0xFFFF;
  return uint16_t(((e + 1) << 12) | mant);
}

namespace {

struct cvert {
  float x, y, z, u, v, w;
};

// fminf and fmaxf as the C library has them here: for two numbers the
// first when it is less (greater), else the second, so that of two zeros
// the second is kept; with a NaN the library itself answers.
float (*volatile library_fmin)(float, float) = ::fminf;
float (*volatile library_fmax)(float, float) = ::fmaxf;
inline float min_of(float x, float y) {
  if (x < y) return x;
  if (y <= x) return y;
  return library_fmin(x, y);
}
inline float max_of(float x, float y) {
  if (x > y) return x;
  if (y >= x) return y;
  return library_fmax(x, y);
}

inline float plane_value(const cvert& a, float nx, float ny, float nz) { return nx * a.x + ny * a.y + nz * a.z; }

// Whether every vertex is inside the plane, so that clipping would copy
// them as they are.
bool all_inside(const cvert* in, int n, float nx, float ny, float nz, float d) {
  for (int i = 0; i < n; ++i)
    if (!(plane_value(in[i], nx, ny, nz) >= d)) return false;
  return true;
}

// Whether every vertex is inside all four planes of a window (given by
// component, as the window rule lays them out), with each plane's value
// worked out as plane_value does it: the same operations in the same order,
// four planes at once.
typedef float lanes4 __attribute__((vector_size(16)));
typedef int32_t mask4 __attribute__((vector_size(16)));
bool inside_window(const cvert* in, int n, const float (&lanes)[4][4]) {
  lanes4 nx, ny, nz, d;
  std::memcpy(&nx, lanes[0], sizeof nx);
  std::memcpy(&ny, lanes[1], sizeof ny);
  std::memcpy(&nz, lanes[2], sizeof nz);
  std::memcpy(&d, lanes[3], sizeof d);
  mask4 ok = {-1, -1, -1, -1};
  for (int i = 0; i < n; ++i) {
    const lanes4 x = {in[i].x, in[i].x, in[i].x, in[i].x};
    const lanes4 y = {in[i].y, in[i].y, in[i].y, in[i].y};
    const lanes4 z = {in[i].z, in[i].z, in[i].z, in[i].z};
    ok &= (nx * x + ny * y + nz * z) >= d;
  }
  return (ok[0] & ok[1] & ok[2] & ok[3]) != 0;
}

// One Sutherland-Hodgman step; out holds up to 2 x n vertices.
int clip_against(const cvert* in, int n, cvert* out, float nx, float ny, float nz, float d) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const cvert& a = in[i];
    const cvert& b = in[i + 1 < n ? i + 1 : 0];
    float e0 = plane_value(a, nx, ny, nz);
    float e1 = plane_value(b, nx, ny, nz);
    bool in0 = e0 >= d, in1 = e1 >= d;
    if (in0) out[m++] = a;
    if (in0 != in1) {
      float t = (d - e0) / (e1 - e0);
      if (std::isnan(t)) continue;
      out[m++] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                  a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t, a.w + (b.w - a.w) * t};
    }
  }
  return m;
}

inline int32_t sign12(uint32_t v) { return int32_t(v << 20) >> 20; }

// Vertices in the order B, A, P, Q.
constexpr int vertex_words[4] = {5, 2, 11, 14};

// Point and header words: bit 23 of the address picks the raster's own
// memory, else the texture ROM.
[[gnu::always_inline]] inline const uint16_t* words_at(tesk2_video::raster_state* r, uint32_t addr, uint32_t& mask) {
  if (addr & 0x800000) return mask = 0xFFFF, r->point_ram.data();
  return mask = r->texture_rom_mask, r->texture_rom;
}

// Whether the polygon is rejected: by its attribute and luma word, then by
// its depths against the far clip and the near plane, or by the tint.
[[gnu::always_inline]] inline bool rejected_polygon(const tesk2_video::raster_state* r, uint32_t attr, uint32_t lw,
                                                    float zmin, float zmax) {
  bool rejected = ((attr >> 8) & 3) == 0 || (!(attr & 0x20000) && (lw & 0x800000));
  if (rejected) return true;
  bool far_enough = r->zclip == 0xFF;
  if (!far_enough) {
    double inv = 1.0 / double(zmin);
    int32_t rz = std::numeric_limits<int32_t>::min();
    if (std::isfinite(inv) && inv > -2147483649.0 && inv < 2147483648.0) rz = int32_t(inv);
    far_enough = rz <= int32_t(r->zclip);
  }
  if (far_enough)
    rejected = zmax < 0;
  else
    rejected = r->near_z <= 0 || zmax < 0;
  if (r->tint == 1) rejected = true;
  return rejected;
}

// A kept polygon's vertices (positions, depths and texture points) and its
// texture header.
[[gnu::always_inline]] inline void make_vertices(tesk2_video::raster_state* r, const uint32_t* cb, uint32_t pa,
                                                 uint32_t ha, int nv, const float* zs, cvert* vs, uint16_t* th) {
  uint32_t pmask, hmask;
  const uint16_t* pts = words_at(r, pa, pmask);
  for (int k = 0; k < nv; ++k) {
    const uint32_t* w = cb + vertex_words[k];
    cvert& c = vs[k];
    c.x = wf(w[0]), c.y = wf(w[1]), c.z = zs[k];
    c.u = float(pts[(pa + 2 * k + 1) & pmask]), c.v = float(pts[(pa + 2 * k) & pmask]);
    c.w = 0.0f;
  }
  const uint16_t* hdr = words_at(r, ha, hmask);
  for (int k = 0; k < 4; ++k) th[k] = hdr[(ha + k) & hmask];
}

// The near plane, then the window's four planes (unless every vertex is
// inside them); the depth of the near-clipped polygon for the nearest and
// farthest modes. Returns the vertex count, the vertices in cur.
[[gnu::always_inline]] inline int clip_polygon(tesk2_video::raster_state* r, cvert*& cur, cvert*& oth, int n,
                                               uint32_t zmode, float zmin, float& depth) {
  if (r->near_z > 0 && zmin < r->near_z) {
    n = clip_against(cur, n, oth, 0, 0, 1, r->near_z);
    std::swap(cur, oth);
    if (n >= 3 && (zmode == 1 || zmode == 2)) {
      float lo = cur[0].z, hi = cur[0].z;
      for (int k = 1; k < n; ++k) lo = min_of(cur[k].z, lo), hi = max_of(cur[k].z, hi);
      depth = zmode == 1 ? lo : hi;
      r->last_z = depth;
    }
  }
  const clip_plane* pl = r->planes[r->center_sel & 3];
  if (n >= 3 && !inside_window(cur, n, r->plane_lanes[r->center_sel & 3])) {
    for (int k = 0; k < 4 && n >= 3; ++k) {
      if (all_inside(cur, n, pl[k].nx, pl[k].ny, pl[k].nz, pl[k].d)) continue;
      n = clip_against(cur, n, oth, pl[k].nx, pl[k].ny, pl[k].nz, pl[k].d);
      std::swap(cur, oth);
    }
  }
  return n;
}

// A record holds 8 vertices; the near plane and four window planes can
// make 9. Drop the vertex of the shortest edge, which changes the outline
// least.
[[gnu::always_inline]] inline int at_most_8(cvert* cur, int n) {
  while (n > 8) {
    int best = 0;
    float bd = std::numeric_limits<float>::infinity();
    for (int k = 0; k < n; ++k) {
      const cvert& a = cur[k];
      const cvert& b = cur[(k + 1) % n];
      float qa = a.x / (a.z + t2v::least_normal), qb = b.x / (b.z + t2v::least_normal);
      float sa = a.y / (a.z + t2v::least_normal), sb = b.y / (b.z + t2v::least_normal);
      float d2 = (qa - qb) * (qa - qb) + (sa - sb) * (sa - sb);
      if (d2 < bd) bd = d2, best = k;
    }
    for (int k = (best + 1) % n; k + 1 < n; ++k) cur[k] = cur[k + 1];
    --n;
  }
  return n;
}

// In a wide window, a polygon wholly beyond one edge of the game's picture
// sorts by its own nearest (farthest) depth, and a flat one of a marked
// texture by its mean.
[[gnu::always_inline]] inline void wide_window_depth(const tesk2_video::raster_state* r, const cvert* cur, int n,
                                                     uint32_t zmode, const uint16_t* th, int16_t cx, float& depth) {
  if (!((zmode == 1 || zmode == 2) && r->wide_window)) return;
  float right = float(r->viewport[2] - r->ext - cx);
  float left = float(r->viewport[0] + r->ext - cx);
  bool all_r = true, all_l = true;
  float lo = cur[0].z, hi = cur[0].z, sum = 0;
  for (int k = 0; k < n; ++k) {
    float q = cur[k].x / (cur[k].z + 1.1754944e-38f);
    if (!(q >= right)) all_r = false;
    if (!(q <= left)) all_l = false;
    lo = min_of(lo, cur[k].z);
    hi = max_of(hi, cur[k].z);
    sum += cur[k].z;
  }
  if (all_r || all_l) {
    depth = zmode == 1 ? max_of(depth, lo) : min_of(depth, hi);
    if (th[0] & 0x2000) {
      float mean = sum / float(n);
      if (mean > 15 && 0.1f * mean > (hi - lo)) depth = max_of(depth, mean);
    }
  }
}

// The polygon's record, with its z-sort key.
[[gnu::always_inline]] inline void store_polygon(tesk2_video::raster_state* r, const uint32_t* cb, const cvert* cur,
                                                 int n, float depth, const uint16_t* th, uint32_t lw, int16_t cx,
                                                 int16_t cy) {
  uint16_t key = tesk2_video::depth_key(depth, r->z_adjust);
  tesk2_video::polygon& pr = r->polygons[r->polygon_count++];
  pr.count = uint8_t(n);
  pr.key = key;
  std::memcpy(pr.texheader, th, sizeof pr.texheader);
  pr.luma = uint8_t((lw >> 15) & 0xFF);
  uint32_t lodw = cb[10];
  pr.texlod = int32_t(((lodw >> 15) & 0xFF) * 128 + r->log_ram[lodw & 0x7FFF]) - 16256;
  std::memcpy(pr.viewport, r->viewport, sizeof pr.viewport);
  pr.center[0] = cx;
  pr.center[1] = cy;
  pr.window = r->window_count;
  pr.tint = r->tint;
  pr.colour_override = r->colour_override;
  if (pr.colour_override >= 0) r->overrides = 1;
  for (int k = 0; k < n; ++k) {
    pr.v[k][0] = cur[k].x, pr.v[k][1] = cur[k].y, pr.v[k][2] = cur[k].z;
    pr.v[k][3] = cur[k].u, pr.v[k][4] = cur[k].v, pr.v[k][5] = cur[k].w;
  }
  if (key < r->min_key) r->min_key = key;
  if (key > r->max_key) r->max_key = key;
}

// Link: which of A (2-4) and B (5-7) the next polygon keeps.
[[gnu::always_inline]] inline void link_next(uint32_t* cb, uint32_t attr, bool quad) {
  uint32_t link = (attr >> 8) & 3;
  auto copy3 = [&](int dst, int src) { cb[dst] = cb[src], cb[dst + 1] = cb[src + 1], cb[dst + 2] = cb[src + 2]; };
  if (!quad) {
    if (link == 1)
      copy3(5, 11);
    else if (link == 3)
      copy3(2, 11);
    else
      copy3(2, 11), copy3(5, 11);
  } else {
    if (link == 1)
      copy3(5, 11);
    else if (link == 3)
      copy3(2, 14);
    else
      copy3(2, 11), copy3(5, 14);
  }
}

}  // namespace

namespace geo_words {

// A polygon command's words are all in: the polygon is made, rejected or
// clipped, and stored with its z-sort key; then the link rule.
__attribute__((noinline)) void push_polygon(tesk2_video::raster_state* r, uint32_t attr, bool quad) {
  uint32_t* cb = r->command_buffer;
  if (!quad) cb[14] = cb[11], cb[15] = cb[12], cb[16] = cb[13];
  int nv = quad ? 4 : 3;
  cvert buf_a[32], buf_b[32];
  // The depths decide rejection and the sort depth; the rest of a vertex
  // is made only for a polygon that is kept.
  float zs[4];
  for (int k = 0; k < nv; ++k) zs[k] = wf(cb[vertex_words[k] + 2]);
  const uint32_t pa = cb[0], ha = cb[1];
  cb[0] = (pa & 0xFF000000u) | ((pa + (quad ? 8 : 6)) & 0xFFFFFF);
  int32_t step = int32_t((attr >> 12) & 31);
  if (step & 16) step -= 32;
  cb[1] = (ha & 0xFF000000u) | ((ha + uint32_t(4 * step)) & 0xFFFFFF);
  uint32_t lw = cb[9];
  float zmin = zs[0], zmax = zs[0];
  for (int k = 1; k < nv; ++k) {
    zmin = min_of(zs[k], zmin);
    zmax = max_of(zs[k], zmax);
  }
  const bool rejected = rejected_polygon(r, attr, lw, zmin, zmax);
  uint16_t th[4];
  if (!rejected) make_vertices(r, cb, pa, ha, nv, zs, buf_a, th);
  uint32_t zmode = (attr >> 10) & 3;
  float depth = zmode == 0 ? r->last_z : zmode == 1 ? zmin : zmode == 2 ? zmax : 1e10f;
  r->last_z = depth;
  if (!rejected) {
    cvert* cur = buf_a;
    cvert* oth = buf_b;
    int n = clip_polygon(r, cur, oth, nv, zmode, zmin, depth);
    n = at_most_8(cur, n);
    if (n >= 3 && r->polygon_count <= 32766) {
      int16_t cx = r->center[r->center_sel & 3][0], cy = r->center[r->center_sel & 3][1];
      wide_window_depth(r, cur, n, zmode, th, cx, depth);
      store_polygon(r, cb, cur, n, depth, th, lw, cx, cy);
    }
  }
  link_next(cb, attr, quad);
  r->command_index = 8;
}

// A word of a window, table write, z-sort or unknown command.
__attribute__((noinline)) void push_command(tesk2_video::raster_state* r) {
  uint32_t* cb = r->command_buffer;
  switch (r->command) {
    case 3: {
      if (r->command_index < 6) return;
      int32_t x0 = sign12(cb[0] >> 12), y0 = sign12(cb[0]);
      int32_t x1 = sign12(cb[1] >> 12), y1 = sign12(cb[1]);
      if (r->ext != 0 && x0 <= 0) {
        r->wide_window = x1 > 494;
        if (x1 > 494) x0 -= r->ext, x1 += r->ext;
      } else {
        r->wide_window = 0;
      }
      r->viewport[0] = int16_t(x0), r->viewport[1] = int16_t(y0);
      r->viewport[2] = int16_t(x1), r->viewport[3] = int16_t(y1);
      for (int c = 0; c < 4; ++c) {
        int32_t cx = sign12(cb[2 + c] >> 12), cy = sign12(cb[2 + c]);
        r->center[c][0] = int16_t(cx), r->center[c][1] = int16_t(cy);
        auto plane = [](float nx, float ny, float nz) {
          float h = std::hypot(1.0f, nz);
          return clip_plane{nx / h, ny / h, nz / h, 0.0f};
        };
        r->planes[c][0] = plane(1, 0, float(cx - x0));
        r->planes[c][1] = plane(-1, 0, float(x1 - cx));
        r->planes[c][2] = plane(0, -1, float(y1 - cy));
        r->planes[c][3] = plane(0, 1, float(cy - y0));
        for (int e = 0; e < 4; ++e) {
          const clip_plane& p = r->planes[c][e];
          r->plane_lanes[c][0][e] = p.nx, r->plane_lanes[c][1][e] = p.ny;
          r->plane_lanes[c][2][e] = p.nz, r->plane_lanes[c][3][e] = p.d;
        }
      }
      r->command = 0;
      return;
    }
    case 4: {
      if (r->command_index == 2 && cb[1] == 0) r->command = 0;  // nothing to write
      if (r->command_index < 3) return;
      uint32_t addr = cb[0];
      if (cb[1] != 0) {
        if (addr & 0x800000)
          r->point_ram[addr & 0xFFFF] = uint16_t(cb[2]), r->point_dirty = 1;
        else
          r->log_ram[addr & 0x7FFF] = uint8_t(cb[2]), r->log_dirty = 1;
        cb[0] = addr + 1;
        cb[1]--;
      }
      r->command_index--;
      if (cb[1] == 0) r->command = 0;
      return;
    }
    case 8:
      r->z_adjust = wf(cb[0]);
      r->command = 0;
      return;
    default: r->command = 0; return;
  }
}

}  // namespace geo_words

void tesk2_video::tesk2_3d_push(raster_state* r, uint32_t w) { push_word(r, w); }

void tesk2_video::build_drawn(raster_state* r, std::vector<drawn_poly>& list) {
  build_list({r->polygons.data(), r->polygon_count, r->window_count, h_offset, v_offset, renderer->h_offset,
              renderer->v_offset, ext},
             list);
}

void tesk2_video::build_list(const list_source& src, std::vector<drawn_poly>& list) {
  list.clear();
  rectangle clip(0, 495 + 2 * src.ext, 0, 383);
  if (src.polygon_count == 0) return;
  // Drawing order: later windows first, then nearer keys, then within a
  // key the polygon pushed last.
  order_.clear();
  for (uint32_t i = 0; i < src.polygon_count; ++i) {
    const polygon& p = src.polygons[i];
    if (p.window <= src.window_count)
      order_.push_back(uint64_t(255 - p.window) << 32 | uint64_t(p.key) << 16 | (0xFFFF - i));
  }
  std::sort(order_.begin(), order_.end());
  list.reserve(src.polygon_count);
  for (uint64_t o : order_) {
    polygon* p = &src.polygons[0xFFFF - (o & 0xFFFF)];
    if (p->count > 0) {
      float bx = float(p->center[0] + src.h_offset + src.ext);
      float by = float(384 + src.v_offset - p->center[1]);
      for (int k = 0; k < p->count && k < 8; ++k) {
        float d = p->v[k][2] + 1.1754944e-38f;
        p->v[k][0] = bx + p->v[k][0] / d;
        p->v[k][1] = by - p->v[k][1] / d;
      }
    }
    list.emplace_back();
    renderer->prepare(p, clip, list.back(), src.renderer_h_offset, src.renderer_v_offset, src.ext);
  }
}
