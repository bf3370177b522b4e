// The board's tile layers: decoding the tilemaps and drawing their layers.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tesk2/video/picture.h"

namespace {
// A line's column mask (four words, one bit per 8 columns, the first
// column group in the top bit) as bit g set for hidden group g, 0 to 61.
inline uint64_t hidden_groups(const uint16_t* mw, uint32_t flip) {
  uint64_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t r = mw[i];
    r = ((r >> 1) & 0x5555u) | ((r & 0x5555u) << 1);
    r = ((r >> 2) & 0x3333u) | ((r & 0x3333u) << 2);
    r = ((r >> 4) & 0x0F0Fu) | ((r & 0x0F0Fu) << 4);
    r = ((r >> 8) & 0x00FFu) | ((r & 0x00FFu) << 8);
    bits |= uint64_t(r) << (16 * i);
  }
  if (flip) bits = ~bits;
  return bits & ((uint64_t(1) << 62) - 1);
}

// Columns xa..xb of a line from a stage's panorama instead of the tilemap
// wrapped at 512.
[[gnu::always_inline]] inline void panorama_segment(uint32_t* out, int xa, int xb, uint32_t h, uint32_t ty,
                                                    const panorama_use& pano, const uint16_t* char_ram,
                                                    size_t char_words, const uint32_t* pen, bool opaque, uint8_t want) {
  const uint32_t trow = ty >> 3;
  const uint32_t hn = (0u - h) & 0x1FF;
  const int32_t d = int32_t((hn - uint32_t(pano.scroll[trow])) << 23) >> 23;
  const int32_t shift = d + pano.alignment[trow];
  const uint16_t* tiles = pano.tiles + size_t(trow) * 256;
  const size_t line = size_t(ty & 7) * 2;
  for (int x = xa; x <= xb; ++x) {
    const uint32_t col = uint32_t(x + shift) & 2047;
    const uint16_t w = tiles[col >> 3];
    const size_t wi = size_t(w & 0x3FFF) * 16 + line + ((col & 7) >> 2);
    const uint16_t cw = (char_ram && wi < char_words) ? char_ram[wi] : 0;
    const uint32_t p = (cw >> (12 - 4 * (col & 3))) & 15;
    const uint8_t mk = p ? uint8_t(0x10 | (w >> 15)) : 0;
    if (opaque || mk == want) out[x] = pen[(((w >> 7) & 0xFF) * 16 + p) & 0x1FFF];
  }
}

// n columns of an opaque layer: decode_tile's pen numbers are below 4096,
// no mask needed.
[[gnu::always_inline]] inline void opaque_run(uint32_t* dr, const uint16_t* pr, int n, const uint32_t* pen) {
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const uint32_t c0 = pen[pr[i]], c1 = pen[pr[i + 1]];
    const uint32_t c2 = pen[pr[i + 2]], c3 = pen[pr[i + 3]];
    dr[i] = c0, dr[i + 1] = c1, dr[i + 2] = c2, dr[i + 3] = c3;
  }
  for (; i < n; ++i) dr[i] = pen[pr[i]];
}

// The pixels of n columns whose mask is want. Eight mask bytes at a time:
// most runs of a layer hold no pixel of its priority.
[[gnu::always_inline]] inline void priority_run(uint32_t* dr, const uint16_t* pr, const uint8_t* mr, int n,
                                                const uint32_t* pen, uint8_t want) {
  const uint64_t ones = 0x0101010101010101ull, wanted = ones * want;
  int i = 0;
#if defined(__SSE2__)
  // Sixteen at a time, the drawn ones by their bits.
  const __m128i w16 = _mm_set1_epi8(char(want));
  for (; i + 16 <= n; i += 16) {
    uint32_t hits = uint32_t(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mr + i)), w16)));
    for (; hits; hits &= hits - 1) {
      const int k = i + std::countr_zero(hits);
      dr[k] = pen[pr[k] & 0x1FFF];
    }
  }
#endif
  for (; i + 8 <= n; i += 8) {
    uint64_t m8;
    std::memcpy(&m8, mr + i, 8);
    const uint64_t d = m8 ^ wanted;
    if (((d - ones) & ~d & (ones << 7)) == 0) continue;
    for (int k = i; k < i + 8; ++k)
      if (mr[k] == want) dr[k] = pen[pr[k] & 0x1FFF];
  }
  for (; i < n; ++i)
    if (mr[i] == want) dr[i] = pen[pr[i] & 0x1FFF];
}

// The runs of columns x_lo..x_hi that the column mask's hidden groups hid
// leave drawn, each to draw(a, b) (a > b for an empty one). The columns
// left of 0 read group 0, those right of 495 group 61.
template <class F>
[[gnu::always_inline]] inline void shown_runs(uint64_t hid, int x_lo, int x_hi, F&& draw) {
  int run = x_lo;
  auto hide = [&](int a, int b) {
    draw(run, a - 1);
    run = b + 1;
  };
  if (x_lo < 0 && (hid & 1)) hide(x_lo, std::min(x_hi, -1));
  const int ca = std::max(x_lo, 0), cb = std::min(x_hi, 495);
  if (ca <= cb) {
    const int ga = ca >> 3, gb = cb >> 3;
    uint64_t m = (hid >> ga) << ga;
    if (gb < 63) m &= (uint64_t(2) << gb) - 1;
    while (m) {
      // A run of hidden groups at once (m holds at most 62 bits).
      const int g = std::countr_zero(m);
      const int past = g + std::countr_zero(~(m >> g));
      hide(std::max(x_lo, 8 * g), std::min(x_hi, 8 * past - 1));
      m &= ~((uint64_t(1) << past) - 1);
    }
  }
  if (x_hi > 495 && ((hid >> 61) & 1)) hide(std::max(x_lo, 496), x_hi);
  draw(run, x_hi);
}
}  // namespace

void vexos24_tile::prepare(const uint32_t* p) {
  pens = p;
  bool fresh = pens_of[0].size() != 0x40000;
  if (all_changed || fresh) {
    for (int t = 0; t < 4; ++t) {
      pens_of[t].assign(0x40000, 0);
      mask_of[t].assign(0x40000, 0);
      shown_of[t].assign(1024, 0);
    }
    for (int i = 0; i < 16384; ++i) decode_tile(i);
  } else {
    if (chars_changed && tile_ram) {
      for (int i = 0; i < 16384; ++i)
        if (char_changed[tile_ram[i] & 0x3FFF]) tile_changed[i] = 1;
    }
    if (tiles_changed || chars_changed)
      for (int i = 0; i < 16384; ++i)
        if (tile_changed[i]) decode_tile(i);
  }
  std::fill(tile_changed.begin(), tile_changed.end(), 0);
  std::fill(char_changed.begin(), char_changed.end(), 0);
  all_changed = tiles_changed = chars_changed = 0;
}

void vexos24_tile::decode_tile(int i) {
  if (i < 0 || i >= 16384 || pens_of[0].size() != 0x40000) return;
  int t = i >> 12, row = (i >> 6) & 63, col = i & 63;
  uint16_t w = tile_ram ? tile_ram[i] : 0;
  if (i < 4096 && text_hide && w > 44927 && w < 44956 && row >= 34 && row <= 44) {
    if ((text_hide & 1) && w <= 44941)
      w = 32;
    else if ((text_hide & 2) && w > 44941)
      w = 32;
  }
  auto sub = substitutions.find(uint16_t(i));
  if (sub != substitutions.end()) w = sub->second;
  size_t base = size_t(w & 0x3FFF) * 16;
  uint32_t line = ((w >> 7) & 0xFF) * 16;
  uint8_t pri = uint8_t(0x10 | (w >> 15));
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      size_t wi = base + size_t(y) * 2 + size_t(x >> 2);
      uint16_t cw = (char_ram && wi < char_words) ? char_ram[wi] : 0;
      uint32_t p = (cw >> (12 - 4 * (x & 3))) & 15;
      size_t pos = size_t(8 * row + y) * 512 + size_t(8 * col + x);
      pens_of[t][pos] = uint16_t(line + p);
      const uint8_t was = mask_of[t][pos], now = p ? pri : 0;
      if (was) --shown_of[t][size_t(8 * row + y) * 2 + (was & 1)];
      if (now) ++shown_of[t][size_t(8 * row + y) * 2 + (now & 1)];
      mask_of[t][pos] = now;
    }
  }
}

void vexos24_tile::draw_layer(bitmap_rgb32& dst, const rectangle& c, int layer, uint32_t flags) {
  draw_columns(dst, c, layer, flags, 0, 495);
}

void vexos24_tile::draw_sides(bitmap_rgb32& dst, int layer, uint32_t flags, int ext) {
  rectangle all(-ext, dst.width - 1, 0, dst.height - 1);
  draw_columns(dst, all, layer, flags, -ext, -1, 1);
  draw_columns(dst, all, layer, flags, 496, 495 + ext, 1);
  if (panorama && ((layer >> 1) & 3) == 2) {
    draw_columns(dst, all, layer, flags, 0, 7, 2);
    draw_columns(dst, all, layer, flags, 488, 495, 2);
  }
}

bool vexos24_tile::fills(const bitmap_rgb32& dst, int layer) const {
  if (pens_of[0].size() != 0x40000 || !pens || !tile_ram || clip || x_offset != 0) return false;
  if (dst.width < 1 || dst.width > 496 || dst.height < 384) return false;
  const int t = (layer >> 1) & 3;
  if (reg(0x5004 + t) & 0x8000) return false;
  const uint16_t wmode = reg(t < 2 ? 0x5004 : 0x5006) & 0x6000;
  if (wmode) return !(t & 1);  // both window halves are drawn whole
  const int mask_base = t < 2 ? 0x6000 : 0x6800;
  for (int y = 0; y < 384; ++y)
    if (hidden_groups(tile_ram + mask_base + 4 * y, t & 1)) return false;
  return true;
}

// pano_mode 0: the tilemap; 1: tile rows a panorama covers come from it;
// 2: only those rows, from the panorama.
void vexos24_tile::draw_columns(bitmap_rgb32& dst, const rectangle& cl, int layer, uint32_t flags, int xa, int xb,
                                int pano_mode) {
  if (pens_of[0].size() != 0x40000 || !pens || !tile_ram) return;
  int t = (layer >> 1) & 3, q = layer & 1;
  uint16_t vreg = reg(0x5004 + t);
  if (vreg & 0x8000) return;
  uint32_t V = vreg & 0x1FF;
  uint16_t H = reg(0x5000 + t);
  uint16_t wmode = reg(t < 2 ? 0x5004 : 0x5006) & 0x6000;
  if (wmode && (t & 1)) return;
  int o = x_offset;
  // Columns and lines that may be written.
  int x_lo = std::max(xa, -o), x_hi = std::min(xb, dst.width - 1 - o);
  int y_lo = 0, y_hi = std::min(383, dst.height - 1);
  x_lo = std::max(x_lo, cl.min_x - o), x_hi = std::min(x_hi, cl.max_x - o);
  y_lo = std::max(y_lo, cl.min_y), y_hi = std::min(y_hi, cl.max_y);
  if (clip) {
    x_lo = std::max(x_lo, clip->min_x), x_hi = std::min(x_hi, clip->max_x);
    y_lo = std::max(y_lo, clip->min_y), y_hi = std::min(y_hi, clip->max_y);
  }
  if (x_lo > x_hi || y_lo > y_hi) return;
  const bool opaque = flags & 0x10000;
  const uint8_t want = uint8_t(0x10 | q);
  const int mask_base = t < 2 ? 0x6000 : 0x6800;
  const uint32_t* const pen = pens;
  for (int y = y_lo; y <= y_hi; ++y) {
    const uint16_t sw = (H & 0x8000) ? reg(0x4000 + 0x200 * t + y) : H;
    const uint32_t h = sw & 0x1FF;
    const uint32_t ty = (uint32_t(y) + V) & 511;
    const uint32_t trow = ty >> 3;
    uint32_t* const out = dst.row(y) + o;
    // Columns xa..xb of the line from tilemap m (or its panorama).
    auto segment = [&](int m, int xa, int xb) {
      if (xa > xb) return;
      if (pano_mode && m == 2 && panorama && panorama->alignment[trow] >= 0) {
        panorama_segment(out, xa, xb, h, ty, *panorama, char_ram, char_words, pen, opaque, want);
        return;
      }
      if (pano_mode == 2) return;
      // A line with no pixel of the layer's priority writes nothing.
      if (!opaque && !shown_of[m][size_t(ty) * 2 + q]) return;
      const uint16_t* prow = pens_of[m].data() + size_t(ty) * 512;
      const uint8_t* mrow = mask_of[m].data() + size_t(ty) * 512;
      // Runs of columns that do not wrap around the tilemap's 512 pixels.
      for (int x = xa; x <= xb;) {
        const uint32_t tx = uint32_t(x - int(h)) & 511;
        const int n = std::min(xb - x + 1, int(512 - tx));
        if (opaque)
          opaque_run(out + x, prow + tx, n, pen);
        else
          priority_run(out + x, prow + tx, mrow + tx, n, pen, want);
        x += n;
      }
    };
    if (wmode == 0x2000) {
      // A window split at a line: one tilemap for the whole line.
      const uint32_t negv = (0u - V) & 0x1FF;
      const bool above = uint32_t(y) < negv;
      const bool first = ((0u - V) >> 9) & 1;
      segment((above == first) ? t : t + 1, x_lo, x_hi);
    } else if (wmode) {
      // A window split at column h (the columns left of it as the nearest
      // column within 0..495 is).
      const bool first = (sw >> 9) & 1;
      const int split = h == 0 ? std::numeric_limits<int>::min() : h > 495 ? std::numeric_limits<int>::max() : int(h);
      const int left_end = split == std::numeric_limits<int>::min()
                               ? x_lo - 1
                               : std::min(x_hi, split == std::numeric_limits<int>::max() ? x_hi : split - 1);
      segment(first ? t : t + 1, x_lo, left_end);
      segment(first ? t + 1 : t, std::max(x_lo, left_end + 1), x_hi);
    } else {
      // The column mask, one bit per 8 columns (read at the nearest column
      // within 0..495); runs of drawn columns go together.
      const uint64_t hid = hidden_groups(tile_ram + mask_base + 4 * y, t & 1);
      if (!hid) {
        segment(t, x_lo, x_hi);
        continue;
      }
      shown_runs(hid, x_lo, x_hi, [&](int a, int b) { segment(t, a, b); });
    }
  }
}

void vexos24_tile::draw_sweep(bitmap_rgb32& dst, int layer, uint32_t flags, int ext, int sky_x, int sky_y) {
  if (pens_of[0].size() != 0x40000 || !pens || !tile_ram) return;
  const int t = (layer >> 1) & 3, q = layer & 1;
  const uint16_t vreg = reg(0x5004 + t);
  if (vreg & 0x8000) return;
  const int V = vreg & 0x1FF;
  const uint16_t H = reg(0x5000 + t);
  const uint16_t wmode = reg(t < 2 ? 0x5004 : 0x5006) & 0x6000;
  if (wmode && (t & 1)) return;
  const bool opaque = flags & 0x10000;
  const uint8_t want = uint8_t(0x10 | q);
  const int mask_base = t < 2 ? 0x6000 : 0x6800;
  const int o = x_offset;
  const int x_lo = std::max(-ext, -o), x_hi = std::min(ext + 495, dst.width - 1 - o);
  const int y_hi = std::min(383, dst.height - 1);
  if (x_lo > x_hi || y_hi < 0) return;
  // Tilemap 2's edges: the lines of the layer beyond them repeat the edge.
  const bool backdrop = t == 2;
  const int top_line = -V, bottom_line = 895 - ((V + 383) & 0x1FF);
  // The panorama row for a tile row: its own alignment, or the nearest
  // aligned row's (above before below, at most 63 rows away).
  auto pano_row = [&](int trow) -> int {
    if (!backdrop || !panorama || trow >= panorama->rows) return -1;
    if (panorama->alignment[trow] >= 0) return trow;
    for (int d = 1; d <= 63; ++d) {
      if (trow - d >= 0 && panorama->alignment[trow - d] >= 0) return trow - d;
      if (trow + d < panorama->rows && trow + d < 64 && panorama->alignment[trow + d] >= 0) return trow + d;
    }
    return -1;
  };
  // The layer's pixel at layer line l and screen column x (false: nothing drawn).
  auto pixel = [&](int l, int x, uint32_t& out) {
    const int y = std::clamp(l, 0, 383);
    const uint16_t sw = (H & 0x8000) ? reg(0x4000 + 0x200 * t + y) : H;
    const uint32_t h = sw & 0x1FF;
    const uint32_t ty = uint32_t(l + V) & 511;
    const int mx = std::clamp(x, 0, 495);
    int m = t;
    if (wmode == 0x2000) {
      const uint32_t negv = (0u - uint32_t(V)) & 0x1FF;
      const bool first = ((0u - uint32_t(V)) >> 9) & 1;
      m = ((uint32_t(y) < negv) == first) ? t : t + 1;
    } else if (wmode) {
      const bool first = (sw >> 9) & 1;
      m = ((uint32_t(mx) < h) == first) ? t : t + 1;
    } else {
      const uint16_t mw = reg(mask_base + 4 * y + (mx >> 7));
      uint32_t bit = (mw >> (15 - ((mx >> 3) & 15))) & 1;
      if (t & 1) bit ^= 1;
      if (bit) return false;
    }
    const int c = x + sky_x;
    const int pr = m == 2 ? pano_row(int(ty >> 3)) : -1;
    if (pr >= 0) {
      const uint32_t hn = (0u - h) & 0x1FF;
      const int32_t d = int32_t((hn - uint32_t(panorama->scroll[pr])) << 23) >> 23;
      const uint32_t col = uint32_t(c + d + panorama->alignment[pr]) & 2047;
      const uint16_t w = panorama->tiles[size_t(ty >> 3) * 256 + (col >> 3)];
      const size_t wi = size_t(w & 0x3FFF) * 16 + size_t(ty & 7) * 2 + ((col & 7) >> 2);
      const uint16_t cw = (char_ram && wi < char_words) ? char_ram[wi] : 0;
      const uint32_t p = (cw >> (12 - 4 * (col & 3))) & 15;
      const uint8_t mk = p ? uint8_t(0x10 | (w >> 15)) : 0;
      if (!opaque && mk != want) return false;
      out = pens[(((w >> 7) & 0xFF) * 16 + p) & 0x1FFF];
      return true;
    }
    const size_t pos = size_t(ty) * 512 + (uint32_t(c - int(h)) & 511);
    if (!opaque && mask_of[m][pos] != want) return false;
    out = pens[pens_of[m][pos] & 0x1FFF];
    return true;
  };
  // The mean colour of an edge line: every second pixel the layer draws.
  auto mean_of = [&](int l) {
    uint32_t sum[3] = {0, 0, 0}, n = 0;
    for (int x = x_lo; x <= x_hi; x += 2) {
      uint32_t v;
      if (!pixel(l, x, v)) continue;
      sum[0] += (v >> 16) & 0xFF, sum[1] += (v >> 8) & 0xFF, sum[2] += v & 0xFF;
      ++n;
    }
    if (!n) return 0u;
    return 0xFF000000u | (sum[0] / n) << 16 | (sum[1] / n) << 8 | (sum[2] / n);
  };
  uint32_t mean_top = 0, mean_bottom = 0;
  bool have_top = false, have_bottom = false;
  for (int y = 0; y <= y_hi; ++y) {
    int l = y + sky_y;
    int beyond = 0;
    uint32_t mean = 0;
    if (backdrop && l < top_line) {
      beyond = top_line - l, l = top_line;
      if (!have_top) mean_top = mean_of(l), have_top = true;
      mean = mean_top;
    } else if (backdrop && l >= bottom_line) {
      beyond = l - bottom_line + 1, l = bottom_line - 1;
      if (!have_bottom) mean_bottom = mean_of(l), have_bottom = true;
      mean = mean_bottom;
    }
    const int w = std::min(beyond, 48) * 256 / 48;
    uint32_t* row = dst.row(y);
    for (int x = x_lo; x <= x_hi; ++x) {
      uint32_t v;
      if (!pixel(l, x, v)) continue;
      if (w && mean) {
        uint32_t mixed = 0xFF000000u;
        for (int sh = 0; sh <= 16; sh += 8) {
          const int a = int((v >> sh) & 0xFF), b = int((mean >> sh) & 0xFF);
          mixed |= uint32_t(a + (((b - a) * w) >> 8)) << sh;
        }
        v = mixed;
      }
      row[x + o] = v;
    }
  }
}
