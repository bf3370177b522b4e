// The PXU2 stage's compose: the set-up steps, the rotation plane cache, the
// side texture and the composition jobs over the workers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "wkz/video/pxu2_compose.h"
#include "wkz/video/pxu2_lines.h"

namespace wkz {

namespace {

using namespace pxu2;

// Decodes the entry's plane into one colour word per dot and stores it in the slot, which
// rotation_layers then hands on as dot_map. Jobs share no state: each writes its own cell rows of
// the map and its own lo/hi element, so no lock is needed. The merge below relies on run having
// finished the jobs.
void prerender_plane(const frame& f, const rot_layer& e, pxu2_draw::plane_slot& slot, workers& pool) {
  const layer& l = e.dot_layer;
  const int32_t c = l.char_size ? 16 : 8;
  slot.map.assign(size_t(e.dots_w) * size_t(e.dots_h), 0);
  const int32_t rows = (e.dots_h + c - 1) / c;
  const int32_t jobs = std::min(rows, 32);
  std::vector<uint32_t> lo(size_t(jobs), 0xFFFFFFFFu), hi(size_t(jobs), 0);
  uint32_t* map = slot.map.data();
  pool.run(jobs, [&](int j) {
    // Bands join without gap or overlap because one job's end is the next one's start: with 50
    // rows and 32 jobs, job 0 takes row 0 and job 1 takes rows 1 and 2.
    for (int32_t r = int32_t(int64_t(j) * rows / jobs); r < int32_t(int64_t(j + 1) * rows / jobs); ++r)
      for (int32_t q = 0; q * c < e.dots_w; ++q) {
        const cell cl = fetch_cell(f, l, q, r);
        lo[size_t(j)] = std::min(lo[size_t(j)], cl.character);
        hi[size_t(j)] = std::max(hi[size_t(j)], cl.character);
        // The dot bounds cut off cells that overhang a plane whose size is no multiple of the
        // cell.
        for (int32_t v = 0; v < c && r * c + v < e.dots_h; ++v)
          for (int32_t u = 0; u < c && q * c + u < e.dots_w; ++u)
            map[size_t(r * c + v) * size_t(e.dots_w) + size_t(q * c + u)] = dot_word(f, l, cl,
                                                                                     cell_dot_value(f, l, cl, u, v));
      }
  });
  uint32_t mn = 0xFFFFFFFFu, mx = 0;
  for (int j = 0; j < jobs; ++j) {
    mn = std::min(mn, lo[size_t(j)]);
    mx = std::max(mx, hi[size_t(j)]);
  }
  // The characters a cell covers: four for 16-dot cells, each twice as long
  // in 256 colours.
  const uint32_t span = (l.char_size ? 4u : 1u) * (l.colours_code == 1 ? 2u : 1u);
  // Ranges are kept in 32-bit words, the unit ranges_differ takes, at 8 words per character
  // number; the end is exclusive. Characters 0x100 to 0x10F with a span of 4 give 0x800 up to
  // 0x898.
  slot.chars_lo = (mn * 8) & 0x3FFFFFF8;
  slot.chars_hi = ((mx + span) * 32) / 4;
  map_words(l, slot.map_lo, slot.map_hi);
}

// T(side, x, y, w): the brightness of a side pixel (value noise).
float lattice(int32_t ix, int32_t iy, uint32_t q) {
  // An integer hash of the lattice point and seed, so whichever job asks gets the same value. The
  // folded 16 bits are scaled to run from -1 (for 0) to 1 (for 65535).
  uint32_t h = (uint32_t(iy) * 0xD8163841u) ^ q ^ (uint32_t(ix) * 0x8DA6B343u);
  h ^= h >> 13;
  h *= 0x85EBCA6Bu;
  return float((h & 0xFFFF) ^ (h >> 16)) * (65537.0f / 2147483648.0f) - 1.0f;
}

// Blends the four lattice values around the point; sx and sy are the lattice spacing and must not
// be 0. The smoothed weights have zero slope at lattice points, which avoids visible creases: a
// fraction of 0.25 becomes 0.15625.
float noise(float x, float y, float sx, float sy, uint32_t q) {
  const float gx = x / sx, gy = y / sy;
  const float fx0 = std::floor(gx), fy0 = std::floor(gy);
  const int32_t ix = int32_t(fx0), iy = int32_t(fy0);
  const float fx = gx - fx0, fy = gy - fy0;
  const float ux = (3.0f - 2.0f * fx) * (fx * fx), uy = (3.0f - 2.0f * fy) * (fy * fy);
  const float a = lattice(ix, iy, q), b = lattice(ix + 1, iy, q);
  const float c = lattice(ix, iy + 1, q), d = lattice(ix + 1, iy + 1, q);
  // Interpolation as x (1 - a) + y a.
  const float top = a * (1.0f - ux) + b * ux, bottom = c * (1.0f - ux) + d * ux;
  return top * (1.0f - uy) + bottom * uy;
}

}  // namespace

// Returns a factor around 1. The side number shifts the seeds so that the two sides differ. Style
// 3 uses mostly square grain, the other non-zero styles use wide, flat streaks. The noise weights
// add up to at most 0.11.
float wing_value(int side, float x, float y, float w, int s) {
  if (s == 0) return 1.0f;
  const uint32_t z = uint32_t(side) * 0xCB1AB31Fu;
  const uint32_t q1 = z + 0xA25EFDC9u, q2 = z + 0x3019E3A2u, q3 = z + 0xF2BA165Cu;
  float r;
  if (s == 3)
    r = 0.07f * noise(x, y, 24.0f, 24.0f, q1) + 0.03f * noise(x, y, 7.0f, 7.0f, q2);
  else
    r = 0.06f * noise(x, y, 40.0f, 1.0f, q1) + 0.035f * noise(x, y, 9.0f, 2.5f, q2) +
        0.015f * noise(x, y, 2.5f, 0.8f, q3);
  if (s == 1) return 1.0f + r;
  // Darkening grows with the square of the distance: 0.945 at half the width, 0.78 from the full
  // width on. The floor of 1 avoids dividing by a zero width.
  const float b = std::min(x / std::max(1.0f, w), 1.0f);
  return (1.0f + r) * (1.0f - 0.22f * (b * b));
}

namespace {

// The four tile layers and their line scrolls.
void make_tile_layers(pxu2_draw& d, compose_ctx& c, const frame& f) {
  for (int i = 0; i < 4; ++i) {
    layer& l = c.nbg[i];
    // Layers 2 and 3 are built from the records of 0 and 1, so the loop has to run upwards.
    l = make_nbg(f, i, i >= 2 ? &c.nbg[0] : nullptr, i >= 2 ? &c.nbg[1] : nullptr);
    for (const std::string& n : nbg_limits(l, i)) d.note(n);
    if (l.on && l.colours_code < 3) c.nbg_scroll[i] = make_line_scroll(f, l);
  }
}

// Which tile layers are the HUD (still over the wide picture's sides): the
// given ones, else those that neither scroll nor lie under the rotation.
void mark_hud_layers(compose_ctx& c, const frame& f, int32_t hud_layers) {
  const uint32_t r20 = f.reg(0x020);
  for (int i = 0; i < 4; ++i) {
    layer& l = c.nbg[i];
    if (hud_layers >= 0) {
      // hud_layers is a bit mask here: 5 marks layers 0 and 2. A negative value selects the tests
      // below.
      l.hud = uint8_t((hud_layers >> i) & 1);
      continue;
    }
    bool still = l.scroll_x == 0 && l.scroll_x_frac == 0;
    if (still && l.line_scroll_x)
      for (int64_t x : c.nbg_scroll[i].x_pos) still = still && x == 0;
    if (i == 0 && (r20 & 0x20)) still = false;
    if (r20 & 0x10) {
      const int32_t rp = f.reg(0x0FC) & 7;
      // With a rotation priority of 4, a layer at 3 loses its HUD mark and one at 4 keeps it; a
      // zero on either side leaves it alone.
      if (!(l.priority >= rp || l.priority == 0 || rp == 0)) still = false;
    }
    l.hud = still;
  }
}

// The rotation layer's entries, their planes drawn again where the cache's
// VRAM or key changed.
std::vector<rot_layer> rotation_layers(pxu2_draw& d, const frame& f, workers& pool) {
  std::vector<rot_layer> rot;
  const layer rbase = make_rbg0_base(f);
  if (rbase.on) {
    bool drawable = true;
    if (rbase.bitmap) {
      d.note("PXU2 bitmap layer (RBG0)");
      drawable = false;
    }
    if (rbase.colours_code > 2) {
      d.note("PXU2 tile layer in RGB colours (RBG0)");
      drawable = false;
    }
    if (drawable) rot = make_rot_entries(f, rbase);
  }
  // The plane cache: slots whose VRAM ranges changed are dirty.
  for (pxu2_draw::plane_slot& s : d.slots)
    if (!s.dirty && (ranges_differ(d.vram, d.prev_vram, s.map_lo, s.map_hi) ||
                     ranges_differ(d.vram, d.prev_vram, s.chars_lo, s.chars_hi)))
      s.dirty = 1;
  for (rot_layer& e : rot) {
    if (!e.rotating) continue;
    prepare_rotating(e);
    // The flag is read again because an entry may have stopped rotating in prepare_rotating.
    if (!e.rotating || !d.quirks.rot_plane_prerender) continue;
    pxu2_draw::plane_slot& s = d.slots[e.param == 2 ? 1 : 0];
    std::vector<int32_t> key = plane_key(f, e, d.cram_generation);
    // The key catches changes outside VRAM, such as a new colour RAM generation, which the dirty
    // flag does not see.
    if (s.dirty || key != s.key || s.map.size() != size_t(e.dots_w) * size_t(e.dots_h)) {
      prerender_plane(f, e, s, pool);
      s.key = std::move(key);
      s.dirty = 0;
      ++d.rebuilds;
    }
    // Borrowed from the slot: the map must not be reassigned while this frame's entries are in
    // use.
    e.dot_map = s.map.data();
  }
  return rot;
}

// The HUD layers drawn over the sides, top priority first.
void side_layers(compose_ctx& c, const frame& f) {
  for (int i = 3; i >= 0; --i) {
    if (i == 0 && (f.reg(0x020) & 0x20)) continue;
    const layer& l = c.nbg[i];
    if (!l.on || !l.hud || l.priority <= 0) continue;
    layer open = l;
    open.hud = 0;
    // The scroll pointer refers into c, so c has to stay in place while the side layers are used.
    c.sides.push_back(side_layer{l, open, &c.nbg_scroll[i]});
  }
}

// The side texture, rebuilt when its key changes.
void build_wing_texture(pxu2_draw& d, const frame& f, workers& pool, int32_t G) {
  // These five values determine the texture's size and contents, so an equal key lets the old
  // texture stand.
  const std::array<int32_t, 5> key = {f.scale, f.scale * f.height, f.left, f.right, d.wings};
  if (d.wing_keyed && key == d.wing_key) return;
  d.wing_key = key;
  d.wing_keyed = true;
  ++d.wing_builds;
  const int32_t lines = f.scale * f.height;
  d.wing_tex.assign(size_t(lines) * size_t(G) * 2, 1.0f);
  const int32_t J = std::min(4 * (pool.threads() + 1), lines);
  const int32_t wings = d.wings;
  float* tex = d.wing_tex.data();
  pool.run(J, [&](int j) {
    for (int32_t i = int32_t(int64_t(j) * lines / J); i < int32_t(int64_t(j + 1) * lines / J); ++i)
      for (int side = 0; side < 2; ++side) {
        const int32_t w = side ? f.right : f.left;
        // A texture line is 2G floats, left side first. At scale 2 with sides of 40 and 30, G is
        // 80; the right side starts at float 80, fills 60 and leaves the last 20 at 1.0.
        float* row = tex + size_t(i) * size_t(2 * G) + size_t(side * G);
        // Sampling at pixel centres in unscaled units keeps the grain the same size at any scale:
        // at scale 2, k = 3 samples 1.75.
        for (int32_t k = 0; k < f.scale * w; ++k)
          row[k] = wing_value(side, (float(k) + 0.5f) / float(f.scale), (float(i) + 0.5f) / float(f.scale), float(w),
                              wings);
      }
  });
}

}  // namespace

void pxu2_draw::compose(const frame_packet& packet, const pxu1_draw& pxu1, workers& pool,
                        std::vector<uint32_t>& picture, int32_t& width, int32_t& height) {
  // reg() masks its index to 0..255 without a length check, so a shorter register block yields an
  // empty picture instead.
  if (packet.pxu2_regs.size() < 256) {
    width = height = 0;
    picture.clear();
    return;
  }
  // Must come before the frame takes its vram and cram pointers, which a reallocation would
  // invalidate.
  load_memories(packet);
  frame f;
  f.stage = this;
  f.regs = packet.pxu2_regs.data();
  f.vram = vram.data();
  f.cram = cram.data();
  f.scale = pxu1.scale();
  f.per_pixel = !quirks.tarv_compose;
  f.pxu1 = &pxu1;
  f.display_fb = packet.display_fb;
  f.fb_mode = packet.fb_mode == 0xFF ? 0 : packet.fb_mode;
  f.double_interlace = packet.double_interlace == 0xFF ? 0 : packet.double_interlace;
  f.side_limit = pxu1.margin;
  picture_geometry(f, this, true);
  width = f.row;
  height = f.scale * f.height;
  picture.resize(size_t(width) * size_t(height));
  make_colour_tables(f);
  const bool display_on = f.reg(0x000) & 0x8000;
  const bool sides = f.left > 0 || f.right > 0;

  compose_ctx c;
  c.f = &f;
  c.out = picture.data();
  c.W = width;
  c.H = height;
  c.display_on = display_on;
  c.rbg1_on = f.reg(0x020) & 0x20;
  make_tile_layers(*this, c, f);
  if (sides) mark_hud_layers(c, f, hud_layers);
  if (f.reg(0x020) & 0x20) note("PXU2 RBG1");
  if (f.per_pixel && (f.reg(0x0EC) & 0x8000)) note("PXU2 gradation colour calculation");
  if (f.reg(0x022) & 0x1F) note("PXU2 mosaic");

  std::vector<rot_layer> rot = rotation_layers(*this, f, pool);
  sprite_layer sl = make_sprite_layer(f);
  if (sl.double_down || sl.double_across) note("PXU2 sprite layer doubled across or down (approximate)");
  c.sprites = &sl;
  c.rot = &rot;
  c.nbg_priority[0] = f.reg(0x0F8) & 7;
  c.nbg_priority[1] = (f.reg(0x0F8) >> 8) & 7;
  c.nbg_priority[2] = f.reg(0x0FA) & 7;
  c.nbg_priority[3] = (f.reg(0x0FA) >> 8) & 7;
  c.rbg_priority = f.reg(0x0FC) & 7;
  // Painter mode inverts quirk 16: a setting of 0 gives 1, and 1 gives 0.
  c.codes = f.per_pixel ? 0 : 1 - quirks.byte(16);
  if (sides && display_on && wings >= 0) side_layers(c, f);
  c.keep_layer_codes = !f.per_pixel && (!quirks.painter_sprite_codes || !c.sides.empty());
  std::vector<side_plan> plans;
  if (!c.sides.empty() && height > 0) plans.resize(size_t(height) * 2);
  c.plans = &plans;
  c.jobs = std::min(4 * (pool.threads() + 1), height);
  // Has to follow rotation_layers, which compares against the previous frame's copy. Slots are
  // checked there even when no entry uses them, since a change not flagged now would be lost with
  // this overwrite.
  std::memcpy(prev_vram.data(), vram.data(), pxu2_vram_bytes);
  if (c.jobs > 0) pool.run(c.jobs, [&](int j) { compose_band(c, j); });
  if (c.sides.empty()) return;

  const int32_t G = f.scale * std::max(f.left, f.right);
  build_wing_texture(*this, f, pool, G);
  c.wing_tex = &wing_tex;
  c.wing_stride = 2 * G;
  // A second pass, started after the bands of the first, because it needs the side texture and
  // stride set just above.
  if (c.jobs > 0) pool.run(c.jobs, [&](int j) { fill_wings_band(c, j); });
}

namespace pxu2 {

// Spans the lowest to the highest plane address in words, plus one plane, or two when plane_size
// is 0. With 0x2000-byte planes and a highest address of 0x4000, the end is 0x4800 or 0x5000.
void map_words(const layer& l, uint32_t& lo, uint32_t& hi) {
  uint32_t a = 0xFFFFFFFFu, b = 0;
  for (int i = 0; i < 16; ++i) {
    a = std::min(a, l.plane_addr[i]);
    b = std::max(b, l.plane_addr[i]);
  }
  lo = a;
  hi = b + uint32_t(l.plane_bytes) / 4 + (l.plane_size == 0 ? uint32_t(l.plane_bytes) / 4 : 0);
}

bool ranges_differ(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, uint32_t lo, uint32_t hi) {
  // 0x20000 words are 512 KiB, the part of VRAM a packet fills. An empty range, as in a slot not
  // yet drawn, counts as unchanged.
  hi = std::min<uint32_t>(hi, 0x20000);
  if (lo >= hi) return false;
  return std::memcmp(a.data() + size_t(lo) * 4, b.data() + size_t(lo) * 4, size_t(hi - lo) * 4) != 0;
}

}  // namespace pxu2

}  // namespace wkz
