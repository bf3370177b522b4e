// The CPU polygon rasteriser: drawn polygons from pushed ones, scan
// conversion in bands of rows, the four span kinds and the texel fetch.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/workers.h"
#include "tesk2/video/tesk2_video.h"

namespace t2r {

namespace {
[[gnu::noinline]] int32_t round_edge(float v) {
  if (std::isnan(v)) return std::numeric_limits<int32_t>::min();
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v < -2147483648.0f) return std::numeric_limits<int32_t>::min();
  // floor(v) by truncation: exact, as v is whole from 2^23 on.
  int64_t i = int64_t(v);
  float f = float(i);
  if (f > v) f = float(--i);
  if (v - f > 0.5f) i += 1;
  if (i > std::numeric_limits<int32_t>::max()) i = std::numeric_limits<int32_t>::max();
  return int32_t(i);
}
}  // namespace

[[gnu::always_inline]] inline int32_t round_fast(float v) {
#if defined(__SSE2__)
  // Inside the i32 range the processor's truncation is the same as the
  // truncation of round_edge; it answers the least i32 for the rest.
  if (int32_t t = _mm_cvttss_si32(_mm_set_ss(v)); t != std::numeric_limits<int32_t>::min()) {
    float f = float(t);
    if (f > v) f = float(--t);
    if (v - f > 0.5f) t += 1;
    return t;
  }
#endif
  return round_edge(v);
}

int32_t round_coordinate(float v) { return round_fast(v); }

namespace {
[[gnu::noinline]] int32_t trunc_edge(float v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}
}  // namespace

// Truncation saturated at both ends, 0 for NaN. The processor's conversion
// answers the least i32 for NaN and out-of-range values; only then is the
// value looked at again.
[[gnu::always_inline]] inline int32_t trunc_sat(float v) {
#if defined(__SSE2__)
  const int32_t i = _mm_cvttss_si32(_mm_set_ss(v));
  return i != std::numeric_limits<int32_t>::min() ? i : trunc_edge(v);
#else
  return trunc_edge(v);
#endif
}

int32_t to_int(float v) { return trunc_sat(v); }

namespace {
struct log2_table {
  uint8_t v[128];
  log2_table() {
    for (int k = 0; k < 128; ++k) v[k] = uint8_t(std::floor(256.0 * std::log2(1.0 + k / 128.0)));
  }
};
const log2_table s_log2_table;
}  // namespace

int32_t fast_log2(float z) {
  if (z < 0) return 0;
  uint32_t b = std::bit_cast<uint32_t>(z);
  return int32_t((((b >> 23) << 8) | s_log2_table.v[(b >> 16) & 127])) - 127 * 256;
}

inline int32_t log2_of(float z) {
  const uint32_t b = std::bit_cast<uint32_t>(z);
  const int32_t l = int32_t((((b >> 23) << 8) | s_log2_table.v[(b >> 16) & 127])) - 127 * 256;
  return z < 0 ? 0 : l;
}

struct fetch_src {
  int32_t width, height, tx, ty;
  const uint32_t* sheet;
};

inline uint32_t lerp_in(uint32_t a, uint32_t b, uint32_t w) { return (a + (((b - a) * w) >> 8)) & 0x00FF00FFu; }

// lerp_in of values of one channel (0..255, the other channel 0), weights
// 0..256: a + floor((b - a) w / 256), which never leaves 0..255, is
// (a (256 - w) + b w) >> 8, that is a + floor((b - a) w / 256). Two such
// lerps side by side in the channels.
inline uint32_t lerp_one(uint32_t a, uint32_t b, uint32_t w) {
  return uint32_t(int32_t(a) + ((int32_t(b) - int32_t(a)) * int32_t(w) >> 8));
}
inline uint32_t lerp_two(uint32_t a, uint32_t b, uint32_t w) { return ((a * (256 - w) + b * w) >> 8) & 0x00FF00FFu; }

// A decoded level as the fetch reads it (sides powers of two, at least 2).
struct decoded_level {
  const uint8_t* texels;  // null: not (yet) decoded
  int32_t wmask, hmask, wshift;
  const uint32_t* quads;  // null until made
};

// Texture levels decoded to one byte a texel (the value a fetch reads),
// for one piece of rows of a raster pass, while the memories stay as they
// are. Levels whose sides are not powers of two of at least 2, and levels
// beyond the room kept, are read from their sheets instead.
class texture_cache {
 public:
  static constexpr int max_levels = 32;
  // A polygon texture met in the piece. It is kept once the polygons drawn
  // with it cover (by their bounding boxes) an eighth of the texels of the
  // levels they may read, so that decoding never costs much more than the
  // reads it saves.
  struct texture {
    const uint32_t *sheet0, *sheet1;
    int32_t texw, texh, texx, texy;
    uint64_t area;
    uint8_t kept, refused;
    // The kept levels, each with its texels and quads (each texel's wrapped
    // right, lower and lower right neighbours beside it: the four texels a
    // bilinear read takes) null until made.
    decoded_level* levels;
  };
  void clear() {
    textures_.clear();
    last_ = nullptr;
    ++pass_;
    used_ = 0;
    quads_used_ = 0;
    levels_used_ = 0;
    textures_.reserve(max_textures);
    if (slots_.empty()) slots_.resize(table_slots);
    if (level_room_.empty()) level_room_.resize(level_entries);
    if (!room_) room_.reset(new uint8_t[room_size]), quad_room_.reset(new uint32_t[room_size]);
  }
  // The entry of a polygon's texture; null when the table is full.
  texture* find(const t2_poly_extra_data& e) { return find(e.sheet0, e.sheet1, e.texw, e.texh, e.texx, e.texy); }
  // The microtexture's entry: its one level (128 x 128 at utexx, utexy of
  // the second sheet) under a place no polygon texture has (texx from 2048).
  texture* find_micro(const t2_poly_extra_data& e) {
    return find(e.sheet1, e.sheet1, 128, 128, e.utexx + 2048, e.utexy + 1024);
  }
  texture* find(const uint32_t* sheet0, const uint32_t* sheet1, int32_t texw, int32_t texh, int32_t texx,
                int32_t texy) {
    auto same = [&](const texture& t) {
      return t.sheet0 == sheet0 && t.sheet1 == sheet1 && t.texw == texw && t.texh == texh && t.texx == texx &&
             t.texy == texy;
    };
    // Polygons drawn one after another mostly share their texture.
    if (last_ && same(*last_)) return last_;
    uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(sheet0)) ^ uint64_t(reinterpret_cast<uintptr_t>(sheet1)) >> 4) *
                 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t(uint32_t(texw)) << 48 ^ uint64_t(uint32_t(texh)) << 32 ^ uint64_t(uint32_t(texx)) << 16 ^
          uint64_t(uint32_t(texy))) *
         0xC2B2AE3D27D4EB4Full;
    for (size_t i = size_t(h >> 50) & (table_slots - 1);; i = (i + 1) & (table_slots - 1)) {
      slot& s = slots_[i];
      if (s.pass != pass_) {
        // Never met in this pass.
        if (textures_.size() >= max_textures) return nullptr;
        s.pass = pass_, s.index = uint32_t(textures_.size());
        texture& t = textures_.emplace_back();
        t.sheet0 = sheet0, t.sheet1 = sheet1;
        t.texw = texw, t.texh = texh, t.texx = texx, t.texy = texy;
        t.area = 0;
        t.kept = t.refused = 0;
        t.levels = nullptr;
        return last_ = &t;
      }
      if (same(textures_[s.index])) return last_ = &textures_[s.index];
    }
  }
  // Adds a polygon's area; true once the texture is kept, its levels
  // 0..max_level then decoded as the pixels first read them (make). texels:
  // the texels of the levels the polygon may read.
  bool use(texture& t, uint64_t area, int32_t max_level, uint64_t texels) {
    if (t.kept) return true;
    if (t.refused) return false;
    t.area += area;
    if (t.area * 8 < texels) return false;
    if (size_t(max_level) + 1 > level_entries - levels_used_) {
      t.refused = 1;
      return false;
    }
    t.levels = level_room_.data() + levels_used_;
    levels_used_ += size_t(max_level) + 1;
    for (int L = 0; L <= max_level; ++L) t.levels[L] = {nullptr, 0, 0, 0, nullptr};
    t.kept = 1;
    return true;
  }
  // Level L of a kept texture, its texels (and quads) decoded on first use;
  // false when there is no room left for them.
  [[gnu::noinline]] bool make(texture& t, int L, bool quads) {
    decoded_level& d = t.levels[L];
    const int32_t w = t.texw >> L, h = t.texh >> L;
    const size_t n = size_t(w) * size_t(h);
    if (!d.texels) {
      if (n > room_size - used_) return false;
      uint8_t* out = room_.get() + used_;
      used_ += n;
      decode({w, h, ((t.texx - 2048) >> L) & 2047, ((t.texy - 1024) >> L) & 1023, (L & 1) ? t.sheet1 : t.sheet0}, out);
      d = {out, w - 1, h - 1, int32_t(std::countr_zero(uint32_t(w))), nullptr};
    }
    if (quads && !d.quads) {
      if (n > room_size - quads_used_) return false;
      uint32_t* q = quad_room_.get() + quads_used_;
      quads_used_ += n;
      const uint8_t* b = d.texels;
      for (int32_t y = 0; y < h; ++y) {
        const uint8_t* r0 = b + size_t(y) * size_t(w);
        const uint8_t* r1 = b + size_t((y + 1) & (h - 1)) * size_t(w);
        uint32_t* o = q + size_t(y) * size_t(w);
        for (int32_t x = 0; x < w; ++x) {
          const int32_t x1 = (x + 1) & (w - 1);
          o[x] = uint32_t(r0[x]) | uint32_t(r0[x1]) << 8 | uint32_t(r1[x]) << 16 | uint32_t(r1[x1]) << 24;
        }
      }
      d.quads = q;
    }
    return true;
  }

  // Texel colours by key for the piece's polygons of one colour key (see
  // poly_sampler), made as the pixels ask for them: 0 is not yet made (a
  // colour always has its top byte set).
  uint32_t* colours(uint64_t key, const void* video) {
    if (sets_.empty()) sets_.resize(colour_sets);
    colour_set& c = sets_[(key * 0x9E3779B97F4A7C15ull) >> 58];
    if (c.key != key || c.video != video || c.pass != pass_) {
      c.key = key, c.video = video, c.pass = pass_;
      std::memset(c.colour, 0, sizeof c.colour);
    }
    return c.colour;
  }

 private:
  // Textures a piece tells apart (the rest are read from their sheets),
  // found through a table of twice as many slots, each valid in the pass
  // that set it.
  static constexpr size_t max_textures = 4096;
  static constexpr size_t table_slots = 8192;
  // Decoded levels kept a piece, all textures together.
  static constexpr size_t level_entries = 32768;
  // Texels decoded a piece (and again as quads).
  static constexpr size_t room_size = size_t(1) << 22;
  static constexpr size_t colour_sets = 64;
  struct slot {
    uint64_t pass = 0;
    uint32_t index = 0;
  };
  struct colour_set {
    uint64_t key = 0, pass = 0;
    const void* video = nullptr;
    uint32_t colour[128];
  };
  static void decode(const fetch_src& s, uint8_t* out);
  std::vector<colour_set> sets_;
  uint64_t pass_ = 0;
  std::vector<slot> slots_;
  std::vector<texture> textures_;  // room reserved: entries never move
  texture* last_ = nullptr;
  std::vector<decoded_level> level_room_;
  size_t levels_used_ = 0;
  std::unique_ptr<uint8_t[]> room_;
  size_t used_ = 0;
  std::unique_ptr<uint32_t[]> quad_room_;
  size_t quads_used_ = 0;
};

// The texture reads of one polygon: the per-polygon settings worked out
// once, the fetch specialised for opaque and translucent texels.
struct poly_sampler {
  // The polygon's settings, held by value so that the span loop keeps them
  // in registers.
  struct settings {
    const uint32_t *sheet0, *sheet1;
    int32_t texw, texh, texx, texy, texlod;
    uint32_t lumabase, luma;
    uint8_t utexminlod;
  } e;
  fetch_src micro;
  // With a cache, levels whose sides are powers of two (at least 2) are
  // read from their decoded texels once they are made (the cache's levels,
  // with quads when they were asked for).
  bool all_decoded = false;
  bool want_quads = false;
  texture_cache* cache = nullptr;
  texture_cache::texture* tex = nullptr;
  const decoded_level* dl = nullptr;
  const decoded_level* micro_dl = nullptr;  // the microtexture decoded, else null
  int32_t max_level;
  int micro_shift;
  bool mirrorx, mirrory, wrapx, wrapy, utex;
  // Colour: the luma RAM and the three colour-table rows of the polygon's word.
  const uint8_t* luma;
  const uint16_t *red, *green, *blue;
  const uint8_t* gamma;
  // What the colours depend on besides the unit's memories: the luma base
  // (as its index wraps), the luma and the colour word.
  uint64_t colour_key;

  // area: the polygon's bounding box in pixels, for the cache's decision;
  // verts, count: its vertices, whose depths bound the levels it reads.
  // quads: the decoded levels' quads are wanted too (opaque polygons whose
  // texture wraps both ways unmirrored).
  explicit poly_sampler(const t2_poly_extra_data& x, texture_cache* c = nullptr, uint64_t area = 0, bool quads = false,
                        const t2_vertex* verts = nullptr, int count = 0)
      : e{x.sheet0, x.sheet1, x.texw, x.texh, x.texx, x.texy, x.texlod, x.lumabase, x.luma, x.utexminlod} {
    int32_t m = std::min(e.texw, e.texh);
    max_level = m >= 2 ? int32_t(std::bit_width(uint32_t(m))) - 2 : 0;
    if (max_level < 0) max_level = 0;
    if (c && max_level < texture_cache::max_levels && x.sheet0 && x.sheet1 && x.texw >= 2 && x.texh >= 2 &&
        (x.texw & (x.texw - 1)) == 0 && (x.texh & (x.texh - 1)) == 0)
      if (texture_cache::texture* t = c->find(x); t && c->use(*t, area, max_level, read_texels(verts, count))) {
        all_decoded = true;
        want_quads = quads;
        cache = c, tex = t;
        dl = t->levels;
      }
    micro = {128, 128, x.utexx, x.utexy, x.sheet1};
    if (c && x.utex && x.sheet1)
      if (texture_cache::texture* t = c->find_micro(x); t && c->use(*t, area, 0, 128 * 128) && c->make(*t, 0, quads))
        micro_dl = t->levels;
    micro_shift = 1 << x.utexminlod;
    mirrorx = x.mirrorx, mirrory = x.mirrory, wrapx = x.wrapx, wrapy = x.wrapy, utex = x.utex;
    const tesk2_video* vd = x.video;
    luma = vd ? vd->luma_ram : nullptr;
    const uint16_t* ct = vd ? vd->colour_tables : nullptr;
    gamma = vd ? vd->gamma : nullptr;
    red = green = blue = nullptr;
    colour_key = uint64_t(1) << 48;
    if (ct && gamma) {
      uint32_t word = x.colour_word;
      if (!word) word = vd->palette ? vd->palette[(0x1000 + x.colorbase) & 0x1FFF] : 0;
      red = ct + (word & 31) * 256;
      green = ct + 0x2000 + ((word >> 5) & 31) * 256;
      blue = ct + 0x4000 + ((word >> 10) & 31) * 256;
      colour_key = uint64_t(x.lumabase & 0x7FFF) << 32 | uint64_t(x.luma) << 16 | (word & 0xFFFF);
    }
  }

  // The texels of the levels a polygon may read: those of its vertices'
  // depths, a level more each way (and all of them when a depth is not a
  // positive finite value).
  uint64_t read_texels(const t2_vertex* verts, int count) const {
    int32_t lo = 0, hi = max_level;
    if (verts && count > 0) {
      int32_t a = max_level, b = 0;
      for (int k = 0; k < count && k < 8; ++k) {
        const float p = verts[k].p[0];
        if (!(p > 0) || !std::isfinite(p) || !std::isfinite(1.0f / p)) {
          a = 0, b = max_level;
          break;
        }
        const int32_t lv = std::clamp((log2_of(1.0f / p) - e.texlod) >> 7, 0, max_level);
        a = std::min(a, lv), b = std::max(b, lv);
      }
      lo = std::max(a - 1, 0), hi = std::min(b + 1, max_level);
    }
    uint64_t texels = 0;
    for (int L = lo; L <= hi; ++L) texels += uint64_t(e.texw >> L) * uint64_t(e.texh >> L);
    return texels;
  }

  fetch_src level(int L) const {
    return {e.texw >> L, e.texh >> L, ((e.texx - 2048) >> L) & 2047, ((e.texy - 1024) >> L) & 1023,
            (L & 1) ? e.sheet1 : e.sheet0};
  }

  // plain: both directions wrap and neither mirrors.
  // The four texels' columns and rows and the two weights at (u, v) of a
  // level width x height.
  struct quad {
    int32_t u0, u1, v0, v1;
    uint32_t ufrac, vfrac;
  };
  template <bool plain>
  [[gnu::always_inline]] quad coords(int32_t u, int32_t v, int32_t width, int32_t height) const {
    if (!plain && mirrorx && (u & (width << 8))) u = ~u;
    if (!plain && mirrory && (v & (height << 8))) v = ~v;
    u = int32_t(uint32_t(u) - 128u);
    v = int32_t(uint32_t(v) - 128u);
    quad q;
    q.ufrac = uint32_t(u) & 0xFF, q.vfrac = uint32_t(v) & 0xFF;
    q.u0 = (u >> 8) & (width - 1), q.u1 = (q.u0 + 1) & (width - 1);
    q.v0 = (v >> 8) & (height - 1), q.v1 = (q.v0 + 1) & (height - 1);
    if (!plain && !wrapx && q.u1 == 0) {
      if (q.ufrac >= 0x80)
        q.u0 = 0, q.u1 = 1, q.ufrac = 0;
      else
        q.u1 = q.u0, q.u0 = q.u0 - 1, q.ufrac = 0x100;
    }
    if (!plain && !wrapy && q.v1 == 0) {
      if (q.vfrac >= 0x80)
        q.v0 = 0, q.v1 = 1, q.vfrac = 0;
      else
        q.v1 = q.v0, q.v0 = q.v0 - 1, q.vfrac = 0x100;
    }
    return q;
  }

  // A level read from its sheet.
  template <bool translucent, bool plain>
  [[gnu::always_inline]] uint32_t fetch(const fetch_src& s, int32_t u, int32_t v) const {
    if (!s.sheet || s.width <= 0 || s.height <= 0) return 0;
    const quad q = coords<plain>(u, v, s.width, s.height);
    uint32_t t00, t01, t10, t11;
    sheet_quad(s, q.u0, q.u1, q.v0, q.v1, t00, t01, t10, t11);
    return mix<translucent>(t00, t01, t10, t11, q.ufrac, q.vfrac);
  }

  // Texels (x0, y0), (x1, y0), (x0, y1), (x1, y1) of a level in its sheet.
  [[gnu::always_inline]] static void sheet_quad(const fetch_src& s, int32_t u0, int32_t u1, int32_t v0, int32_t v1,
                                                uint32_t& t00, uint32_t& t01, uint32_t& t10, uint32_t& t11) {
    // The two columns' word offsets and nibble shifts, then the two rows'.
    auto column = [&](int32_t x, uint32_t& part, uint32_t& shift) {
      int32_t xs = s.tx + x;
      uint32_t f = 0;
      if (xs >= 1024) xs -= 1024, f = 0x40000;
      part = uint32_t(xs >> 1);
      shift = uint32_t((xs >> 1) & 1) * 16 + uint32_t(~x & 1) * 4;
      return f;
    };
    uint32_t p0, s0, p1, s1;
    const uint32_t f0 = column(u0, p0, s0), f1 = column(u1, p1, s1);
    auto row_of = [&](int32_t y, uint32_t& ys) {
      ys = uint32_t(~y & 1) * 8;
      return uint32_t((s.ty + y) >> 1) << 9;
    };
    uint32_t ys0, ys1;
    const uint32_t r0 = row_of(v0, ys0), r1 = row_of(v1, ys1);
    auto at = [&](uint32_t r, uint32_t f, uint32_t part, uint32_t shift) {
      return ((s.sheet[(((r ^ f) | part) >> 1) & 0x7FFFF] >> shift) & 15) << 4;
    };
    t00 = at(r0, f0, p0, s0 + ys0), t01 = at(r0, f1, p1, s1 + ys0);
    t10 = at(r1, f0, p0, s0 + ys1), t11 = at(r1, f1, p1, s1 + ys1);
  }

  template <bool translucent>
  [[gnu::always_inline]] static uint32_t mix(uint32_t t00, uint32_t t01, uint32_t t10, uint32_t t11, uint32_t ufrac,
                                             uint32_t vfrac) {
    if constexpr (!translucent) {
      return lerp_in(lerp_in(t00, t01, ufrac), lerp_in(t10, t11, ufrac), vfrac);
    } else {
      auto fix = [](uint32_t& a, uint32_t& b) {
        uint32_t a2 = a == 0xF0 ? b : (a | 0x800000);
        uint32_t b2 = b == 0xF0 ? (a2 & 0xFFFF) : (b | 0x800000);
        a = a2, b = b2;
      };
      fix(t00, t01);
      fix(t10, t11);
      uint32_t a = lerp_in(t00, t01, ufrac), b = lerp_in(t10, t11, ufrac);
      if (a == 0xF0) a = b & 0xFF;
      if (b == 0xF0) b = a & 0xFFFF;
      return lerp_in(a, b, vfrac);
    }
  }

  // The fetch from a decoded level (sides powers of two of at least 2).
  template <bool translucent, bool plain>
  [[gnu::always_inline]] uint32_t fetch_decoded(const decoded_level& d, int32_t u, int32_t v) const {
    if constexpr (!translucent && plain) {
      // The four texels in one word: left column in bytes 0 and 2, right
      // column in bytes 1 and 3.
      u = int32_t(uint32_t(u) - 128u);
      v = int32_t(uint32_t(v) - 128u);
      const uint32_t ufrac = uint32_t(u) & 0xFF, vfrac = uint32_t(v) & 0xFF;
      const int32_t u0 = (u >> 8) & d.wmask, v0 = (v >> 8) & d.hmask;
      const uint32_t q = d.quads[(size_t(v0) << d.wshift) + size_t(u0)];
      const uint32_t h = lerp_two(q & 0x00FF00FFu, (q >> 8) & 0x00FF00FFu, ufrac);
      return lerp_one(h & 0xFF, h >> 16, vfrac);
    }
    const quad q = coords<plain>(u, v, d.wmask + 1, d.hmask + 1);
    const int32_t u0 = q.u0, u1 = q.u1, v0 = q.v0, v1 = q.v1;
    const uint32_t ufrac = q.ufrac, vfrac = q.vfrac;
    const uint8_t* r0 = d.texels + (size_t(v0) << d.wshift);
    const uint8_t* r1 = d.texels + (size_t(v1) << d.wshift);
    if constexpr (!translucent) {
      // Both rows at once, row 1 in the upper channel.
      const uint32_t h = lerp_two(uint32_t(r0[u0]) | uint32_t(r1[u0]) << 16, uint32_t(r0[u1]) | uint32_t(r1[u1]) << 16,
                                  ufrac);
      return lerp_one(h & 0xFF, h >> 16, vfrac);
    }
    return mix<translucent>(r0[u0], r0[u1], r1[u0], r1[u1], ufrac, vfrac);
  }

  // The level of detail at a z, kept while the bits it depends on (the top
  // sixteen of z and its sign test) stay the same from pixel to pixel. The
  // top sixteen bits alone decide the sign test but for 0x8000 (-0 and
  // negative subnormals) and 0xFF80 (-infinity and NaNs): those are never kept.
  struct lod {
    uint32_t key = ~0u;
    int32_t level = 0;
    uint32_t weight = 0;
    bool blend = false;  // with the next level
    bool micro = false;  // with the microtexture, by micro_weight
    uint32_t micro_weight = 0;
    const decoded_level* at = nullptr;  // the level's decoded texels
    fetch_src src[2] = {};              // else the level and the next in their sheets
  };
  // decoded: the levels are read from the cache's texels, made here as they
  // are first met.
  template <bool decoded>
  [[gnu::always_inline]] void lod_at(float z, lod& d) const {
    const uint32_t k = std::bit_cast<uint32_t>(z) >> 16;
    if (k == d.key) return;
    d.key = k == 0x8000u || k == 0xFF80u ? ~0u : k;
    const int32_t mml = log2_of(z) - e.texlod;
    d.level = std::clamp(mml >> 7, 0, max_level);
    d.blend = mml > 0 && d.level < max_level;
    d.weight = uint32_t(mml * 2) & 0xFF;
    d.micro = !d.blend && mml < 0;
    d.micro_weight = uint32_t(std::min((-mml) >> e.utexminlod, 127));
    if constexpr (decoded) {
      d.at = dl + d.level;
      if ((ready(d.at[0]) || cache->make(*tex, d.level, want_quads)) &&
          (!d.blend || ready(d.at[1]) || cache->make(*tex, d.level + 1, want_quads)))
        return;
      d.at = nullptr;  // no room left: read from the sheets
    }
    d.src[0] = level(d.level);
    if (d.blend) d.src[1] = level(d.level + 1);
  }
#if defined(__SSE2__)
  // fetch_decoded of opaque plain texels in four lanes, each the same
  // integer steps: (a (256 - w) + b w) >> 8 is lerp_one's a + floor((b - a) w
  // / 256) and never leaves 16 bits.
  [[gnu::always_inline]] static __m128i quads4(const decoded_level& l, __m128i u, __m128i v, int32_t shift) {
    const __m128i s = _mm_cvtsi32_si128(shift), half = _mm_set1_epi32(128), low = _mm_set1_epi32(0xFF);
    u = _mm_sub_epi32(_mm_sra_epi32(u, s), half);
    v = _mm_sub_epi32(_mm_sra_epi32(v, s), half);
    const __m128i uf = _mm_and_si128(u, low), vf = _mm_and_si128(v, low);
    const __m128i u0 = _mm_and_si128(_mm_srai_epi32(u, 8), _mm_set1_epi32(l.wmask));
    const __m128i v0 = _mm_and_si128(_mm_srai_epi32(v, 8), _mm_set1_epi32(l.hmask));
    alignas(16) uint32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_add_epi32(_mm_sll_epi32(v0, _mm_cvtsi32_si128(l.wshift)), u0));
    const __m128i q = _mm_set_epi32(int32_t(l.quads[at[3]]), int32_t(l.quads[at[2]]), int32_t(l.quads[at[1]]),
                                    int32_t(l.quads[at[0]]));
    // Left column (bytes 0 and 2) and right column (1 and 3) in 16-bit halves.
    const __m128i pair = _mm_set1_epi32(0x00FF00FF);
    const __m128i left = _mm_and_si128(q, pair), right = _mm_and_si128(_mm_srli_epi32(q, 8), pair);
    const __m128i w = _mm_or_si128(uf, _mm_slli_epi32(uf, 16));
    const __m128i rest = _mm_sub_epi16(_mm_set1_epi16(256), w);
    const __m128i h = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(left, rest), _mm_mullo_epi16(right, w)), 8);
    return mix4(_mm_and_si128(h, low), _mm_srli_epi32(h, 16), vf);
  }
  // lerp_one in four lanes of values 0..255, weights 0..255.
  [[gnu::always_inline]] static __m128i mix4(__m128i a, __m128i b, __m128i w) {
    const __m128i rest = _mm_sub_epi32(_mm_set1_epi32(256), w);
    return _mm_srli_epi32(_mm_add_epi32(_mm_mullo_epi16(a, rest), _mm_mullo_epi16(b, w)), 8);
  }
  // Whether four depths read one level and no other: 1 all at the first
  // level without blending (mml at most 0), 2 all at the last (mml from
  // max_level * 128, never with the microtexture), each lane's mml the
  // integer steps of lod_at.
  [[gnu::always_inline]] int one_level4(__m128 z) const {
    const __m128i b = _mm_castps_si128(z);
    alignas(16) uint32_t bits[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(bits), b);
    const __m128i fraction = _mm_set_epi32(s_log2_table.v[(bits[3] >> 16) & 127], s_log2_table.v[(bits[2] >> 16) & 127],
                                           s_log2_table.v[(bits[1] >> 16) & 127],
                                           s_log2_table.v[(bits[0] >> 16) & 127]);
    __m128i l = _mm_sub_epi32(_mm_or_si128(_mm_slli_epi32(_mm_srli_epi32(b, 23), 8), fraction),
                              _mm_set1_epi32(127 * 256));
    l = _mm_andnot_si128(_mm_castps_si128(_mm_cmplt_ps(z, _mm_setzero_ps())), l);
    const __m128i mml = _mm_sub_epi32(l, _mm_set1_epi32(e.texlod));
    return (_mm_movemask_epi8(_mm_cmpgt_epi32(mml, _mm_setzero_si128())) ? 0 : 1) |
           (_mm_movemask_epi8(_mm_cmpgt_epi32(_mm_set1_epi32(max_level * 128), mml)) ? 0 : 2);
  }
  // texel_at of four opaque plain lanes sharing a lod whose levels are made.
  [[gnu::always_inline]] __m128i texels4(const lod& d, __m128i u, __m128i v) const {
    __m128i t = quads4(d.at[0], u, v, d.level);
    if (d.blend) t = mix4(t, quads4(d.at[1], u, v, d.level + 1), _mm_set1_epi32(int32_t(d.weight)));
    return t;
  }
#endif
  bool ready(const decoded_level& l) const { return want_quads ? l.quads != nullptr : l.texels != nullptr; }

  // The texel at (u, v) at a known lod; micro_on: the polygon blends in the
  // microtexture.
  template <bool translucent, bool plain, bool decoded, bool micro_on>
  [[gnu::always_inline]] uint32_t texel_at(const lod& d, int32_t u, int32_t v) const {
    const int32_t lv = d.level;
    uint32_t t;
    if (decoded && d.at) [[likely]] {
      t = fetch_decoded<translucent, plain>(d.at[0], u >> lv, v >> lv);
      if (d.blend) {
        const int L = lv + 1;
        const uint32_t t2 = fetch_decoded<translucent, plain>(d.at[1], u >> L, v >> L);
        t = translucent ? lerp_in(t, t2, d.weight) : lerp_one(t, t2, d.weight);
        return t;
      }
    } else {
      t = fetch<translucent, plain>(d.src[0], u >> lv, v >> lv);
      if (d.blend) {
        const int L = lv + 1;
        return lerp_in(t, fetch<translucent, plain>(d.src[1], u >> L, v >> L), d.weight);
      }
    }
    if (micro_on && d.micro) {
      int32_t mu = int32_t(uint32_t(u) << micro_shift), mv = int32_t(uint32_t(v) << micro_shift);
      const uint32_t m = micro_dl ? fetch_decoded<translucent, plain>(*micro_dl, mu, mv)
                                  : fetch<translucent, plain>(micro, mu, mv);
      t = lerp_in(t, m, d.micro_weight);
    }
    return t;
  }

  template <bool translucent, bool plain>
  uint32_t texel(float z, int32_t u, int32_t v) const {
    lod d;
    if (all_decoded) {
      lod_at<true>(z, d);
      return utex ? texel_at<translucent, plain, true, true>(d, u, v)
                  : texel_at<translucent, plain, true, false>(d, u, v);
    }
    lod_at<false>(z, d);
    return utex ? texel_at<translucent, plain, false, true>(d, u, v)
                : texel_at<translucent, plain, false, false>(d, u, v);
  }

  // The colour of a texel depends on its low byte only (the luma RAM index
  // drops the other channel's bits): 128 colours a polygon.
  static uint32_t key(uint32_t t) { return (t & 0xFF) >> 1; }

  template <bool translucent>
  [[gnu::always_inline]] uint32_t colour(uint32_t t) const {
    if (translucent) t &= 0xFF;
    uint32_t lv = luma ? luma[(e.lumabase + (t >> 1)) & 0x7FFF] : 0;
    uint32_t l = std::min<uint32_t>((lv * e.luma) >> 8, 63);
    if (!red) return 0xFF000000u;
    return 0xFF000000u | uint32_t(gamma[red[l] & 0xFF]) << 16 | uint32_t(gamma[green[l] & 0xFF]) << 8 |
           gamma[blue[l] & 0xFF];
  }
};

void texture_cache::decode(const fetch_src& s, uint8_t* out) {
  // The texels of sheet_quad, row by row: columns from split on lie in the
  // sheet's right half.
  const int32_t split = std::clamp(1024 - s.tx, 0, s.width);
  for (int32_t y = 0; y < s.height; ++y) {
    const uint32_t r = uint32_t((s.ty + y) >> 1) << 9, ys = uint32_t(~y & 1) * 8;
    uint8_t* o = out + size_t(y) * size_t(s.width);
    auto run = [&](int32_t xa, int32_t xb, int32_t back, uint32_t f) {
      for (int32_t x = xa; x < xb; ++x) {
        const int32_t xs = s.tx + x - back;
        const uint32_t w = s.sheet[(((r ^ f) | uint32_t(xs >> 1)) >> 1) & 0x7FFFF];
        o[x] = uint8_t(((w >> (uint32_t((xs >> 1) & 1) * 16 + uint32_t(~x & 1) * 4 + ys)) & 15) << 4);
      }
    };
    run(0, split, 0, 0);
    run(split, s.width, 1024, 0x40000);
  }
}

uint32_t texel(const t2_poly_extra_data& e, float z, int32_t u, int32_t v, bool translucent) {
  poly_sampler s(e);
  return translucent ? s.texel<true, false>(z, u, v) : s.texel<false, false>(z, u, v);
}

namespace {
inline uint32_t table_colour(const tesk2_video& vd, uint32_t word, uint32_t i) {
  const uint16_t* ct = vd.colour_tables;
  const uint8_t* g = vd.gamma;
  if (!ct || !g) return 0xFF000000u;
  i &= 0xFF;
  uint32_t r = g[ct[(word & 31) * 256 + i] & 0xFF];
  uint32_t gr = g[ct[0x2000 + ((word >> 5) & 31) * 256 + i] & 0xFF];
  uint32_t b = g[ct[0x4000 + ((word >> 10) & 31) * 256 + i] & 0xFF];
  return 0xFF000000u | r << 16 | gr << 8 | b;
}
inline uint32_t colour_word_of(const t2_poly_extra_data& e) {
  if (e.colour_word) return e.colour_word;
  const uint16_t* pal = e.video->palette;
  return pal ? pal[(0x1000 + e.colorbase) & 0x1FFF] : 0;
}
}  // namespace

uint32_t flat_colour(const t2_poly_extra_data& e) {
  if (e.fixed_colour) return e.fixed_colour;
  return table_colour(*e.video, colour_word_of(e), (e.luma >> 2) & 0xFF);
}

}  // namespace t2r

using t2r::round_fast;

namespace {

// The spans read three parameters (1/z, u/z, v/z); the fourth a vertex
// carries is never read, so it is not interpolated.
constexpr int params = 3;

struct extent {
  int32_t startx = 0, stopx = 0;
  float start[4] = {0, 0, 0, 0};
  float dpdx[4] = {0, 0, 0, 0};
};

template <class Span>
void render_triangle(const rectangle& clip, const t2_vertex* vin, Span&& span) {
  const t2_vertex* t = &vin[0];
  const t2_vertex* m = &vin[1];
  const t2_vertex* b = &vin[2];
  if (m->y < t->y) std::swap(t, m);
  if (b->y < m->y) {
    std::swap(b, m);
    if (m->y < t->y) std::swap(t, m);
  }
  float x1 = t->x, y1 = t->y, x2 = m->x, y2 = m->y, x3 = b->x, y3 = b->y;
  int32_t ys = std::max(clip.min_y, round_fast(y1));
  int32_t ye = std::min(clip.max_y + 1, round_fast(y3));
  if (ys >= ye) return;
  float dxdy12 = y2 == y1 ? 0.0f : (x2 - x1) / (y2 - y1);
  float dxdy13 = y3 == y1 ? 0.0f : (x3 - x1) / (y3 - y1);
  float dxdy23 = y3 == y2 ? 0.0f : (x3 - x2) / (y3 - y2);
  float a00 = y2 - y3, a01 = x3 - x2, a02 = x2 * y3 - x3 * y2;
  float a10 = y3 - y1, a11 = x1 - x3, a12 = x3 * y1 - x1 * y3;
  float a20 = y1 - y2, a21 = x2 - x1, a22 = x1 * y2 - x2 * y1;
  float det = a02 + a12 + a22;
  float dpdx[4], dpdy[4], org[4];
  if (std::fabs(det) < 0.00001f) {
    for (int k = 0; k < params; ++k) dpdx[k] = 0, dpdy[k] = 0, org[k] = t->p[k];
  } else {
    float i = 1.0f / det;
    for (int k = 0; k < params; ++k) {
      float p1 = t->p[k], p2 = m->p[k], p3 = b->p[k];
      dpdx[k] = (p3 * a20 + (p1 * a00 + p2 * a10)) * i;
      dpdy[k] = (p3 * a21 + (p1 * a01 + p2 * a11)) * i;
      org[k] = (p3 * a22 + (p1 * a02 + p2 * a12)) * i;
    }
  }
  extent ex;
  for (int32_t y = ys; y < ye; ++y) {
    float fy = float(y) + 0.5f;
    float startx = x1 + (fy - y1) * dxdy13;
    float stopx = fy < y2 ? x1 + (fy - y1) * dxdy12 : x2 + (fy - y2) * dxdy23;
    int32_t s = round_fast(startx), e = round_fast(stopx);
    if (s > e) std::swap(s, e);
    s = std::max(s, clip.min_x);
    e = std::min(e, clip.max_x + 1);
    if (s >= e) s = e = 0;
    ex.startx = s, ex.stopx = e;
    for (int k = 0; k < params; ++k) {
      ex.start[k] = fy * dpdy[k] + ((float(s) + 0.5f) * dpdx[k] + org[k]);
      ex.dpdx[k] = dpdx[k];
    }
    span(y, ex);
  }
}

struct edge {
  const t2_vertex* v1;
  const t2_vertex* v2;
  float dxdy;
  float dpdy[4];
};

template <class Span>
void render_polygon(const rectangle& clip, const t2_vertex* v, int n, Span&& span) {
  int top = 0, bottom = 0;
  for (int i = 1; i < n; ++i) {
    if (v[i].y < v[top].y)
      top = i;
    else if (v[i].y > v[bottom].y)
      bottom = i;
  }
  int32_t ys = std::max(clip.min_y, round_fast(v[top].y));
  int32_t ye = std::min(clip.max_y + 1, round_fast(v[bottom].y));
  if (ys >= ye) return;
  edge fw[8], bw[8];
  int nf = 0, nb = 0;
  auto make = [&](const t2_vertex& a, const t2_vertex& b) {
    edge e;
    e.v1 = &a, e.v2 = &b;
    float ooy = 1.0f / (b.y - a.y);
    e.dxdy = (b.x - a.x) * ooy;
    for (int k = 0; k < params; ++k) e.dpdy[k] = (b.p[k] - a.p[k]) * ooy;
    e.dpdy[3] = 0;
    return e;
  };
  for (int i = top, guard = 0; i != bottom && guard < n; ++guard) {
    int j = (i + 1) % n;
    if (v[j].y != v[i].y) fw[nf++] = make(v[i], v[j]);
    i = j;
  }
  for (int i = top, guard = 0; i != bottom && guard < n; ++guard) {
    int j = (i + n - 1) % n;
    if (v[j].y != v[i].y) bw[nb++] = make(v[i], v[j]);
    i = j;
  }
  if (nf == 0 || nb == 0) return;
  bool forward_left;
  if (fw[0].v1 == bw[0].v1)
    forward_left = bw[0].dxdy > fw[0].dxdy;
  else
    forward_left = bw[0].v1->x > fw[0].v1->x;
  const edge* lc = forward_left ? fw : bw;
  const edge* rc = forward_left ? bw : fw;
  int ln = forward_left ? nf : nb, rn = forward_left ? nb : nf;
  int li = 0, ri = 0;
  float bottom_y = v[bottom].y;
  extent ex;
  for (int32_t y = ys; y < ye; ++y) {
    float fy = float(y) + 0.5f;
    while (li + 1 < ln && lc[li].v2->y < fy && fy < bottom_y) ++li;
    while (ri + 1 < rn && rc[ri].v2->y < fy && fy < bottom_y) ++ri;
    const edge& le = lc[li];
    const edge& re = rc[ri];
    float startx = le.v1->x + (fy - le.v1->y) * le.dxdy;
    float stopx = re.v1->x + (fy - re.v1->y) * re.dxdy;
    int32_t rs = round_fast(startx), rt = round_fast(stopx);
    int32_t s = std::max(std::min(rs, rt), clip.min_x);
    int32_t e = std::min(std::max(rs, rt), clip.max_x + 1);
    if (s >= e) s = e = 0;
    ex.startx = s, ex.stopx = e;
    float ood = 1.0f / (stopx - startx);
#if defined(__SSE2__)
    // The parameters side by side, each lane the scalar steps below.
    {
      const __m128 lv = _mm_add_ps(_mm_loadu_ps(le.v1->p),
                                   _mm_mul_ps(_mm_set1_ps(fy - le.v1->y), _mm_loadu_ps(le.dpdy)));
      const __m128 rv = _mm_add_ps(_mm_loadu_ps(re.v1->p),
                                   _mm_mul_ps(_mm_set1_ps(fy - re.v1->y), _mm_loadu_ps(re.dpdy)));
      const __m128 step = _mm_mul_ps(_mm_sub_ps(rv, lv), _mm_set1_ps(ood));
      _mm_storeu_ps(ex.dpdx, step);
      _mm_storeu_ps(ex.start, _mm_add_ps(_mm_mul_ps(_mm_set1_ps(float(s) + 0.5f - startx), step), lv));
    }
#else
    for (int k = 0; k < params; ++k) {
      float lv = le.v1->p[k] + (fy - le.v1->y) * le.dpdy[k];
      float rv = re.v1->p[k] + (fy - re.v1->y) * re.dpdy[k];
      float step = (rv - lv) * ood;
      ex.dpdx[k] = step;
      ex.start[k] = (float(s) + 0.5f - startx) * step + lv;
    }
#endif
    span(y, ex);
  }
}

template <class Span>
void scan(const tesk2_video::drawn_poly& poly, int scale, const rectangle& clip, Span&& span) {
  // Room for the vertices, left unset: only the first count are copied in.
  alignas(t2_vertex) unsigned char room[sizeof(t2_vertex) * 8];
  t2_vertex* const v = reinterpret_cast<t2_vertex*>(room);
  float s = float(scale);
  if (poly.count < 3 || poly.count > 8) return;
  for (int k = 0; k < poly.count; ++k) {
    std::memcpy(&v[k], &poly.verts[k], sizeof(t2_vertex));
    if (!std::isfinite(v[k].x) || !std::isfinite(v[k].y)) return;
    v[k].x *= s;
    v[k].y *= s;
    if (!std::isfinite(v[k].x) || !std::isfinite(v[k].y)) return;
  }
  if (poly.count == 3)
    render_triangle(clip, v, span);
  else if (poly.count >= 4 && poly.count <= 8)
    render_polygon(clip, v, poly.count, span);
}

// Walks the pixels of one span, honouring the checker pattern.
template <class Pixel>
inline void walk_span(int32_t y, const extent& ex, bool checker, Pixel&& pixel) {
  float p[4] = {ex.start[0], ex.start[1], ex.start[2], ex.start[3]};
  int32_t x = ex.startx;
  int32_t step = 1;
  float d[4] = {ex.dpdx[0], ex.dpdx[1], ex.dpdx[2], ex.dpdx[3]};
  if (checker) {
    if (((x ^ y) & 1) == 0) {
      for (int k = 0; k < 4; ++k) p[k] += d[k];
      ++x;
    }
    step = 2;
    for (int k = 0; k < 4; ++k) d[k] = d[k] * 2;
  }
  for (; x < ex.stopx; x += step) {
    pixel(x, p);
    for (int k = 0; k < 4; ++k) p[k] += d[k];
  }
}

// One past the last pixel of [x, stop) the coverage leaves free (x when
// none is): a span ends there, the pixels after it being drawn already.
inline int32_t free_end(const uint8_t* cr, int32_t x, int32_t stop) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (stop - x >= 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + stop - 16));
    const uint32_t free = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(c, zero)));
    if (free) return stop - 16 + 32 - std::countl_zero(free);
    stop -= 16;
  }
  if (stop - x >= 8) {
    const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + stop - 8));
    const uint32_t free = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(c, zero))) & 0xFF;
    if (free) return stop - 8 + 32 - std::countl_zero(free);
    stop -= 8;
  }
#endif
  while (stop > x && cr[stop - 1]) --stop;
  return stop;
}

// The first pixel of [x, stop) the coverage leaves free (stop when none is).
inline int32_t free_start(const uint8_t* cr, int32_t x, int32_t stop) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (stop - x >= 16) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x));
    const uint32_t free = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(c, zero)));
    if (free) return x + std::countr_zero(free);
    x += 16;
  }
  if (stop - x >= 8) {
    const __m128i c = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + x));
    const uint32_t free = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(c, zero))) & 0xFF;
    if (free) return x + std::countr_zero(free);
    x += 8;
  }
#endif
  while (x < stop && cr[x]) ++x;
  return x;
}

inline int32_t clamp_scaled(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

}  // namespace

tesk2_renderer::tesk2_renderer(tesk2_video& v) : video(v) {
  own_picture.allocate(512, 512);
  coverage.assign(512 * 512, 0);
  coverage_pitch = 512;
  target = &own_picture;
}

void tesk2_renderer::resize(int width, int height) {
  own_picture.allocate(width, height);
  coverage.assign(size_t(width) * size_t(height), 0);
  coverage_pitch = width;
  target = &own_picture;
}

void tesk2_renderer::clear_rows(int width, int first, int end) {
  for (int y = first; y < end; ++y) {
    std::memset(target->row(y), 0, size_t(width) * 4);
    std::memset(coverage.data() + size_t(y) * size_t(coverage_pitch), 0, size_t(width));
  }
}

void tesk2_renderer::prepare(const tesk2_video::polygon* poly, const rectangle& clip, tesk2_video::drawn_poly& d) {
  prepare(poly, clip, d, h_offset, v_offset, video.ext);
}

void tesk2_renderer::prepare(const tesk2_video::polygon* poly, const rectangle& clip, tesk2_video::drawn_poly& d,
                             int16_t h_offset, int16_t v_offset, int32_t ext) {
  d.extra = t2_poly_extra_data{};
  t2_poly_extra_data& e = d.extra;
  const uint16_t* th = poly->texheader;
  d.mode = (th[0] >> 13) & 3;
  d.window[0] = std::max(clip.min_x, h_offset + ext + poly->viewport[0]);
  d.window[1] = std::min(clip.max_x, h_offset + ext + poly->viewport[2]);
  d.window[2] = std::max(clip.min_y, v_offset - poly->viewport[3] + 384);
  d.window[3] = std::min(clip.max_y, v_offset - poly->viewport[1] + 384);
  d.count = poly->count;
  int nv = std::min<int>(poly->count, 8);
  auto copy_plain = [&]() {
    for (int k = 0; k < nv; ++k) {
      d.verts[k].x = poly->v[k][0];
      d.verts[k].y = poly->v[k][1];
      for (int j = 0; j < 4; ++j) d.verts[k].p[j] = poly->v[k][2 + j];
    }
  };
  copy_plain();
  e.video = &video;
  e.checker = (th[0] >> 15) & 1;
  e.lumabase = uint32_t(th[1] & 0xFF) * 128;
  e.colorbase = th[3] >> 6;
  e.luma = poly->luma;
  e.texlod = poly->texlod;
  bool textured = th[0] & 0x4000;
  if (textured) {
    bool swap = th[2] & 0x1000;
    e.sheet0 = swap ? video.texture_ram1 : video.texture_ram0;
    e.sheet1 = swap ? video.texture_ram0 : video.texture_ram1;
    e.texw = 32 << (th[0] & 7);
    e.texh = 32 << ((th[0] >> 3) & 7);
    e.texx = 32 * (th[2] & 0x3F);
    e.texy = 32 * ((th[2] >> 6) & 0x1F);
    e.wrapx = (th[0] & 0x40) && !(th[0] & 0x100);
    e.wrapy = (th[0] & 0x80) && !(th[0] & 0x200);
    e.mirrorx = (th[0] >> 8) & 1;
    e.mirrory = (th[0] >> 9) & 1;
    e.utex = (th[0] >> 12) & 1;
    e.utexminlod = (th[0] >> 10) & 3;
    e.utexx = 128 * ((th[2] >> 13) & 1);
    e.utexy = 128 * ((th[2] >> 14) & 3);
    for (int k = 0; k < nv; ++k) {
      float z = 1.0f / (poly->v[k][2] + 1.17549435e-38f);
      d.verts[k].p[0] = z;
      d.verts[k].p[1] = poly->v[k][3] * z * 0.125f;
      d.verts[k].p[2] = poly->v[k][4] * z * 0.125f;
    }
  }
  if (poly->colour_override >= 0 && textured && (th[1] & 0xFF) == 0 && video.palette) {
    uint32_t r = tesk2_video::hair_colour(video.palette[(0x1000 + e.colorbase) & 0x1FFF] & 0x7FFF,
                                          poly->colour_override);
    e.colour_word = uint16_t(r);
    if (r > 0xFFFF) e.luma = uint16_t(std::min<uint32_t>(((r >> 16) * poly->luma) >> 4, 0xFFFF));
  }
  if (poly->tint >= 2) {
    d.mode = 0;
    e.checker = 0;
    uint32_t c = 255, b = 255;
    if (poly->tint != 2) {
      c = ((9u * poly->luma) >> 4) + 64;
      b = std::min<uint32_t>(c, 249) + 6;
    }
    e.fixed_colour = 0xFF000000u | c << 16 | c << 8 | b;
    copy_plain();
  }
  d.min_y = d.max_y = d.verts[0].y;
  for (int k = 0; k < nv; ++k) {
    if (std::isnan(d.verts[k].x) || std::isnan(d.verts[k].y)) {
      d.min_y = -std::numeric_limits<float>::infinity();
      d.max_y = std::numeric_limits<float>::infinity();
      break;
    }
    d.min_y = std::min(d.min_y, d.verts[k].y);
    d.max_y = std::max(d.max_y, d.verts[k].y);
  }
}

// The polygon's bounding box area inside the clip, plus one (0: none).
static inline uint64_t box_area(const tesk2_video::drawn_poly& poly, int scale, const rectangle& clip) {
  float x0 = poly.verts[0].x, x1 = x0;
  for (int k = 1; k < poly.count && k < 8; ++k) x0 = std::min(x0, poly.verts[k].x), x1 = std::max(x1, poly.verts[k].x);
  const float s = float(scale);
  const float w = std::min(float(clip.max_x + 1), x1 * s) - std::max(float(clip.min_x), x0 * s);
  const float h = std::min(float(clip.max_y + 1), poly.max_y * s) - std::max(float(clip.min_y), poly.min_y * s);
  return w > 0 && h > 0 ? uint64_t(std::min(w * h, 1e12f)) + 1 : 0;
}

template <bool translucent, bool plain>
void tesk2_renderer::draw_textured(const tesk2_video::drawn_poly& poly, int scale, const rectangle& clip,
                                   t2r::texture_cache* cache) {
  bitmap_rgb32& tg = *target;
  uint8_t* cov = coverage.data();
  const int64_t cp = coverage_pitch;
  const uint64_t area = cache ? box_area(poly, scale, clip) : 0;
  const t2r::poly_sampler smp(poly.extra, cache, area, !translucent && plain, poly.verts, poly.count);
  const bool checker = poly.extra.checker;
  // Bounding box area from which the colours are made eagerly.
  constexpr uint64_t eager_area = 1024;
  // Texel colours by key, made as the pixels ask for them (0: not yet
  // made), shared with the piece's polygons of the same colour key; a large
  // polygon's are all made before its spans.
  uint32_t own[128];
  uint32_t* cs = cache ? cache->colours(smp.colour_key, poly.extra.video) : nullptr;
  if (!cs) {
    std::memset(own, 0, sizeof own);
    cs = own;
  }
  // checker_on: every second pixel, the step a constant.
  auto spans_of = [&]<bool decoded, bool micro_on, bool eager, bool checker_on>() {
    t2r::poly_sampler::lod lod;
    scan(
        poly, scale, clip, [&](int32_t y, const extent& ex) __attribute__((always_inline)) {
          const t2r::poly_sampler& ps = smp;
          uint32_t* row = tg.row(y);
          uint8_t* cr = cov + y * cp;
          const int32_t stop = free_end(cr, ex.startx, ex.stopx);
          if (stop <= ex.startx) return;
          float p0 = ex.start[0], p1 = ex.start[1], p2 = ex.start[2];
          float d0 = ex.dpdx[0], d1 = ex.dpdx[1], d2 = ex.dpdx[2];
          int32_t x = ex.startx;
          constexpr int32_t step = checker_on ? 2 : 1;
          if constexpr (checker_on) {
            if (((x ^ y) & 1) == 0) {
              p0 += d0, p1 += d1, p2 += d2;
              ++x;
            }
            d0 = d0 * 2, d1 = d1 * 2, d2 = d2 * 2;
          }
          // A covered start: the parameters step on as over drawn pixels.
          for (const int32_t first = free_start(cr, x, stop); x < first; x += step) p0 += d0, p1 += d1, p2 += d2;
          if (x >= stop) return;
          // Locals the loop's byte stores cannot alias, so they stay in registers.
          t2r::poly_sampler::lod ld = lod;
          uint32_t* const cl = cs;
          // One pixel from its 1/z and texel place.
          auto shade = [&](int32_t x, float z, int32_t u, int32_t v) __attribute__((always_inline)) {
            ps.lod_at<decoded>(z, ld);
            const uint32_t t = ps.texel_at<translucent, plain, decoded, micro_on>(ld, u, v);
            if (translucent && t < 0x400000) return;
            if constexpr (eager) {
              row[x] = cl[t2r::poly_sampler::key(t)];
            } else {
              uint32_t& c = cl[t2r::poly_sampler::key(t)];
              if (!c) c = ps.colour<translucent>(t);
              row[x] = c;
            }
            cr[x] = 0xFF;
          };
#if defined(__SSE2__)
          // Four pixels' divides and products at once: the parameters step on
          // pixel by pixel as below, each lane the same operations as one pixel.
          // The three parameters side by side, stepped pixel by pixel.
          __m128 pv = _mm_setr_ps(p0, p1, p2, 0.0f);
          const __m128 dv = _mm_setr_ps(d0, d1, d2, 0.0f);
          for (; x + 3 * step < stop; x += 4 * step) {
            __m128 a0 = pv, a1 = _mm_add_ps(a0, dv), a2 = _mm_add_ps(a1, dv), a3 = _mm_add_ps(a2, dv);
            pv = _mm_add_ps(a3, dv);
            _MM_TRANSPOSE4_PS(a0, a1, a2, a3);  // each parameter's four pixels
            const __m128 z4 = _mm_div_ps(_mm_set1_ps(1.0f), a0);
            const __m128 k = _mm_set1_ps(256.0f);
            const __m128 uf = _mm_mul_ps(_mm_mul_ps(a1, z4), k);
            const __m128 vf = _mm_mul_ps(_mm_mul_ps(a2, z4), k);
            alignas(16) float zs[4], us[4], vs[4];
            alignas(16) int32_t ui[4], vi[4];
            _mm_store_ps(zs, z4), _mm_store_ps(us, uf), _mm_store_ps(vs, vf);
            const __m128i u4 = _mm_cvttps_epi32(uf), v4 = _mm_cvttps_epi32(vf);
            _mm_store_si128(reinterpret_cast<__m128i*>(ui), u4);
            _mm_store_si128(reinterpret_cast<__m128i*>(vi), v4);
            if constexpr (decoded && plain && !translucent) {
              // The four texels at once when the four pixels share the first
              // one's level of detail (without the microtexture) and every
              // conversion is in range.
              ps.lod_at<decoded>(zs[0], ld);
              const __m128i least = _mm_set1_epi32(std::numeric_limits<int32_t>::min());
              const __m128i keys = _mm_srli_epi32(_mm_castps_si128(z4), 16);
              if (ld.at && !_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(u4, least), _mm_cmpeq_epi32(v4, least))) &&
                  (micro_on ? (_mm_movemask_epi8(_mm_cmpeq_epi32(keys, _mm_set1_epi32(int32_t(ld.key)))) == 0xFFFF &&
                               !ld.micro) ||
                                  (!ld.blend && (ps.one_level4(z4) & 2))
                            : _mm_movemask_epi8(_mm_cmpeq_epi32(keys, _mm_set1_epi32(int32_t(ld.key)))) == 0xFFFF ||
                                  (!ld.blend && ps.one_level4(z4)))) {
                alignas(16) uint32_t ts[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(ts), ps.texels4(ld, u4, v4));
                for (int i = 0; i < 4; ++i) {
                  const int32_t xi = x + i * step;
                  if (cr[xi]) continue;
                  if constexpr (eager) {
                    row[xi] = cl[t2r::poly_sampler::key(ts[i])];
                  } else {
                    uint32_t& c = cl[t2r::poly_sampler::key(ts[i])];
                    if (!c) c = ps.colour<translucent>(ts[i]);
                    row[xi] = c;
                  }
                  cr[xi] = 0xFF;
                }
                continue;
              }
            }
            for (int i = 0; i < 4; ++i) {
              const int32_t xi = x + i * step;
              if (cr[xi]) continue;
              // The least i32 is the conversion's answer out of range: trunc_sat
              // looks again.
              const int32_t u = ui[i] != std::numeric_limits<int32_t>::min() ? ui[i] : t2r::trunc_sat(us[i]);
              const int32_t v = vi[i] != std::numeric_limits<int32_t>::min() ? vi[i] : t2r::trunc_sat(vs[i]);
              shade(xi, zs[i], u, v);
            }
          }
          alignas(16) float pl[4];
          _mm_store_ps(pl, pv);
          p0 = pl[0], p1 = pl[1], p2 = pl[2];
#endif
          for (; x < stop; x += step, p0 += d0, p1 += d1, p2 += d2) {
            if (cr[x]) continue;
            const float z = 1.0f / p0;
            shade(x, z, t2r::trunc_sat((p1 * z) * 256.0f), t2r::trunc_sat((p2 * z) * 256.0f));
          }
          lod = ld;
        });
  };
  auto spans = [&]<bool decoded, bool micro_on, bool eager = false>() {
    if (checker)
      spans_of.template operator()<decoded, micro_on, eager, true>();
    else
      spans_of.template operator()<decoded, micro_on, eager, false>();
  };
  if (smp.all_decoded && !smp.utex && area >= eager_area) {
    for (uint32_t k = 0; k < 128; ++k)
      if (!cs[k]) cs[k] = smp.colour<translucent>(k << 1);
    spans.template operator()<true, false, true>();
  } else if (smp.all_decoded)
    smp.utex ? spans.template operator()<true, true>() : spans.template operator()<true, false>();
  else
    smp.utex ? spans.template operator()<false, true>() : spans.template operator()<false, false>();
}

void tesk2_renderer::draw(const tesk2_video::drawn_poly& poly, int scale, const rectangle& rows) {
  draw_cached(poly, scale, rows, nullptr);
}

void tesk2_renderer::draw_rows(const std::vector<tesk2_video::drawn_poly>& list, int scale, int width, int first,
                               int end) {
  clear_rows(width, first, end);
  thread_local t2r::texture_cache cache;
  cache.clear();
  const rectangle rows(0, width - 1, first, end - 1);
  for (const tesk2_video::drawn_poly& p : list) draw_cached(p, scale, rows, &cache);
}

void tesk2_renderer::draw_list(const std::vector<tesk2_video::drawn_poly>& list, int scale, int width, int first,
                               int end, row_pool& pool) {
  if (end <= first) return;
  pool.run(
      end - first, [&](int b, int e) { draw_rows(list, scale, width, first + b, first + e); }, 4);
}

void tesk2_renderer::draw_cached(const tesk2_video::drawn_poly& poly, int scale, const rectangle& rows,
                                 t2r::texture_cache* cache) {
  float s = float(scale);
  if (float(rows.min_y - 1) > poly.max_y * s || poly.min_y * s > float(rows.max_y + 2)) return;
  if (std::isnan(poly.min_y) || std::isnan(poly.max_y)) return;
  rectangle clip;
  clip.min_x = std::max<int64_t>(rows.min_x, int64_t(scale) * poly.window[0]);
  clip.max_x = clamp_scaled(std::min<int64_t>(rows.max_x, int64_t(scale) * (int64_t(poly.window[1]) + 1) - 1));
  clip.min_y = std::max<int64_t>(rows.min_y, int64_t(scale) * poly.window[2]);
  clip.max_y = clamp_scaled(std::min<int64_t>(rows.max_y, int64_t(scale) * (int64_t(poly.window[3]) + 1) - 1));
  if (clip.max_y < clip.min_y || clip.max_x < clip.min_x || poly.count == 0) return;
  bitmap_rgb32& tg = *target;
  uint8_t* cov = coverage.data();
  int64_t cp = coverage_pitch;
  const t2_poly_extra_data& e = poly.extra;
  bool checker = e.checker;
  switch (poly.mode) {
    case 0: {
      uint32_t colour = t2r::flat_colour(e);
      scan(poly, scale, clip, [&](int32_t y, const extent& ex) {
        uint32_t* row = tg.row(y);
        uint8_t* cr = cov + y * cp;
        const int32_t stop = free_end(cr, ex.startx, ex.stopx);
        if (!checker) {
          // Covered runs are passed at once; each free run is filled.
          for (int32_t x = free_start(cr, ex.startx, stop); x < stop; x = free_start(cr, x, stop)) {
            int32_t e = x;
            while (e < stop && !cr[e]) ++e;
            std::fill(row + x, row + e, colour);
            std::memset(cr + x, 0xFF, size_t(e - x));
            x = e;
          }
        } else {
          int32_t x = ex.startx;
          if (((x ^ y) & 1) == 0) ++x;
          for (; x < stop; x += 2)
            if (!cr[x]) row[x] = colour, cr[x] = 0xFF;
        }
      });
      break;
    }
    case 1: break;
    default: {
      const t2_poly_extra_data& x = poly.extra;
      const bool plain = x.wrapx && x.wrapy && !x.mirrorx && !x.mirrory;
      if (poly.mode == 3)
        plain ? draw_textured<true, true>(poly, scale, clip, cache)
              : draw_textured<true, false>(poly, scale, clip, cache);
      else
        plain ? draw_textured<false, true>(poly, scale, clip, cache)
              : draw_textured<false, false>(poly, scale, clip, cache);
    } break;
  }
}

void tesk2_renderer::draw_owner(const tesk2_video::drawn_poly& poly, int scale, uint32_t id, bitmap_rgb32& owners) {
  if (poly.mode == 1) return;
  rectangle clip;
  clip.min_x = std::max<int64_t>(0, int64_t(scale) * poly.window[0]);
  clip.max_x = clamp_scaled(std::min<int64_t>(owners.width, int64_t(scale) * (int64_t(poly.window[1]) + 1)) - 1);
  clip.min_y = std::max<int64_t>(0, int64_t(scale) * poly.window[2]);
  clip.max_y = clamp_scaled(std::min<int64_t>(owners.height, int64_t(scale) * (int64_t(poly.window[3]) + 1)) - 1);
  if (clip.empty()) return;
  const t2_poly_extra_data& e = poly.extra;
  bool translucent = poly.mode == 3;
  scan(poly, scale, clip, [&](int32_t y, const extent& ex) {
    uint32_t* row = owners.row(y);
    walk_span(y, ex, e.checker, [&](int32_t x, const float* p) {
      if (row[x] != 0xFFFFFFFFu) return;
      if (translucent) {
        float z = 1.0f / p[0];
        int32_t u = t2r::to_int((p[1] * z) * 256.0f);
        int32_t v = t2r::to_int((p[2] * z) * 256.0f);
        if (t2r::texel(e, z, u, v, true) < 0x400000) return;
      }
      row[x] = id;
    });
  });
}

uint32_t tesk2_video::hair_colour(uint16_t colour, int32_t value) {
  float r = float(colour & 31) / 31.0f;
  float g = float((colour >> 5) & 31) / 31.0f;
  float b = float((colour >> 10) & 31) / 31.0f;
  float V = std::max({r, g, b});
  float k = V - std::min({r, g, b});
  float S = V == 0 ? 0.0f : k / V;
  float H = 0;
  if (k != 0) {
    if (V == r)
      H = (g - b) / k;
    else if (V == g)
      H = (b - r) / k + 2;
    else
      H = (r - g) / k + 4;
    H = H / 6;
    if (H < 0) H = H + 1;
  }
  if (H > 0.015f && H < 0.13f && S > 0.15f && S < 0.75f && V > 0.45f) return 0;
  uint32_t boost = 0;
  if (value < 1000 && V < 0.5f) {
    float m = 0.55f / std::max(0.12f, V);
    boost = uint32_t(std::round(std::clamp(m, 1.0f, 2.0f) * 16.0f));
    V = 0.9f;
  }
  int32_t vm = value % 1000;
  if (vm < 0) vm += 1000;
  float h6 = float(vm) / 1000.0f * 6.0f;
  float c = std::max(0.6f, S) * V;
  float x = c * (1 - std::fabs(h6 - 2 * std::trunc(h6 / 2) - 1));
  float R = 0, G = 0, B = 0;
  switch (int(std::trunc(h6)) % 6) {
    case 0: R = c, G = x; break;
    case 1: R = x, G = c; break;
    case 2: G = c, B = x; break;
    case 3: G = x, B = c; break;
    case 4: R = x, B = c; break;
    default: R = c, B = x; break;
  }
  auto ch = [&](float q) {
    float v = std::round((V - c + q) * 31.0f);
    return uint32_t(std::clamp(v, 0.0f, 31.0f));
  };
  return 0x8000u | ch(B) << 10 | ch(G) << 5 | ch(R) | boost << 16;
}
