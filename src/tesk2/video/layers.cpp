// The board's tile layers: decoding the tilemaps and drawing their layers.
#include <algorithm>
#include <cstring>

#include "tesk2/video/picture.h"

void vexos24_tile::prepare(const uint32_t* p) {
  pens = p;
  bool fresh = pens_of[0].size() != 0x40000;
  if (all_changed || fresh) {
    for (int t = 0; t < 4; ++t) {
      pens_of[t].assign(0x40000, 0);
      mask_of[t].assign(0x40000, 0);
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
    if ((text_hide & 1) && w <= 44941) w = 32;
    else if ((text_hide & 2) && w > 44941) w = 32;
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
      mask_of[t][pos] = p ? pri : 0;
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

// pano_mode 0: the tilemap; 1: tile rows a panorama covers come from it;
// 2: only those rows, from the panorama.
void vexos24_tile::draw_columns(bitmap_rgb32& dst, const rectangle& cl, int layer, uint32_t flags,
                                int xa, int xb, int pano_mode) {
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
  bool opaque = flags & 0x10000;
  uint8_t want = uint8_t(0x10 | q);
  int mask_base = t < 2 ? 0x6000 : 0x6800;
  for (int y = y_lo; y <= y_hi; ++y) {
    uint16_t sw = (H & 0x8000) ? reg(0x4000 + 0x200 * t + y) : H;
    uint32_t h = sw & 0x1FF;
    uint32_t ty = (uint32_t(y) + V) & 511;
    uint32_t* row = dst.row(y);
    // Tilemap for a window split at a line: the same for the whole line.
    int line_map = t;
    if (wmode == 0x2000) {
      uint32_t negv = (0u - V) & 0x1FF;
      bool above = uint32_t(y) < negv;
      bool first = ((0u - V) >> 9) & 1;
      line_map = (above == first) ? t : t + 1;
    }
    uint32_t trow = ty >> 3;
    for (int x = x_lo; x <= x_hi; ++x) {
      int m = t;
      if (wmode == 0x2000) {
        m = line_map;
      } else if (wmode) {
        bool left = uint32_t(std::clamp(x, 0, 495)) < h;
        bool first = (sw >> 9) & 1;
        m = (left == first) ? t : t + 1;
      } else {
        int mx = std::clamp(x, 0, 495);
        uint16_t mw = reg(mask_base + 4 * y + (mx >> 7));
        uint32_t bit = (mw >> (15 - ((mx >> 3) & 15))) & 1;
        if (t & 1) bit ^= 1;
        if (bit) continue;
      }
      if (pano_mode && m == 2 && panorama && panorama->alignment[trow] >= 0) {
        // The stage's panorama instead of the tilemap wrapped at 512.
        uint32_t hn = (0u - h) & 0x1FF;
        int32_t d = int32_t((hn - uint32_t(panorama->scroll[trow])) << 23) >> 23;
        uint32_t col = uint32_t(x + d + panorama->alignment[trow]) & 2047;
        uint16_t w = panorama->tiles[size_t(trow) * 256 + (col >> 3)];
        size_t wi = size_t(w & 0x3FFF) * 16 + size_t(ty & 7) * 2 + ((col & 7) >> 2);
        uint16_t cw = (char_ram && wi < char_words) ? char_ram[wi] : 0;
        uint32_t p = (cw >> (12 - 4 * (col & 3))) & 15;
        uint8_t mk = p ? uint8_t(0x10 | (w >> 15)) : 0;
        if (opaque || mk == want) row[x + o] = pens[(((w >> 7) & 0xFF) * 16 + p) & 0x1FFF];
        continue;
      }
      if (pano_mode == 2) continue;
      uint32_t tx = uint32_t(x - int(h)) & 511;
      size_t pos = size_t(ty) * 512 + tx;
      uint8_t mk = mask_of[m][pos];
      if (opaque || mk == want) row[x + o] = pens[pens_of[m][pos] & 0x1FFF];
    }
  }
}
