// The widescreen sides of a narrow picture: plain colours, the wall or a screen picture.
#include "tesk2/video/picture.h"

#include <algorithm>
#include <cmath>

// Paints the strips beside a 496 x 384 game picture, each output pixel block scale_ wide.
// sides_into samples the picture's outermost columns through edges_from, so the game picture must
// be drawn first, and passes them to fill_sides. A hash of some tile RAM rows, or its bare seed
// without tile RAM, then picks the source: a loaded screen with that fingerprint, else a repeated
// block of the layers for one fixed hash, else a plain colour for each side.
uint32_t tesk2_picture::backdrop_print() const {
  uint32_t h = 0x811C9DC5u;
  if (!view_.tile_ram) return h;
  auto rows = [&](int a, int b) {
    for (int r = a; r <= b; ++r)
      for (int c = 0; c <= 61; ++c) h = (h ^ view_.tile_ram[0x2000 + 64 * r + c]) * 16777619u;
  };
  rows(0, 7);
  rows(29, 47);
  return h;
}

bool tesk2_picture::load_screen(const std::string& name, std::vector<uint32_t> pixels, int w, int h) {
  // Surplus pixels are accepted but too few are refused, because fill_sides indexes by w and h
  // without checking the size again.
  if (name != "select" || w < 1 || h < 1 || pixels.size() < size_t(w) * size_t(h)) return false;
  std::erase_if(screens_, [&](const screen& s) { return s.name == name; });
  screens_.push_back({name, 0xF045D4E6u, std::move(pixels), w, h});
  return true;
}

void tesk2_picture::wall_sides(uint32_t* dst, uint64_t pitch, int shift) {
  int s = scale_, W = width();
  uint32_t bg = background();
  for (int i = 0; i < 384; ++i) {
    int b = i % 96, c = (i >= 96 && i < 192) ? -48 : 0;
    auto fill = [&](int k) {
      // The second remainder brings negative columns into 0..95: with ext_ 56, k 0 and c 0, -56
      // becomes 40, so layer column 40 + 56 + 384 = 480 is read.
      int src = ((c + k - ext_) % 96 + 96) % 96 + ext_ + 384;
      uint32_t v = mid.pix(b, src);
      if (!v) v = back.pix(b, src);
      if (!v) v = bg;
      int sh = k >= ext_ + 496 ? shift : 0;
      for (int yy = i * s; yy < i * s + s; ++yy)
        for (int xx = k * s; xx < k * s + s; ++xx) dst[size_t(yy) * pitch + xx - sh] = v;
    };
    for (int k = 0; k < ext_; ++k) fill(k);
    for (int k = ext_ + 496; k < W; ++k) fill(k);
  }
}

// Returns 1 with dst untouched when the sides are plain and colours is given, leaving the painting
// to the caller; 2 means dst is painted.
int tesk2_picture::fill_sides(uint32_t* dst, uint64_t pitch, const uint32_t* edges, int shift, uint32_t* colours) {
  int s = scale_, W = width();
  uint32_t plain[2];
  for (int side = 0; side < 2; ++side) {
    const uint32_t* e = edges + 384 * side;
    uint32_t cand = 0;
    int cnt = 0;
    for (int i = 0; i < 384; ++i) {
      uint32_t v = e[i] & 0xFFFFFF;
      if (cnt == 0)
        cand = v, cnt = 1;
      else
        cnt += v == cand ? 1 : -1;
    }
    // The vote yields only a candidate: rows a, b, c would leave c. Counting again demands 365 of
    // 384 rows, otherwise the side is black.
    int same = 0;
    for (int i = 0; i < 384; ++i) same += (e[i] & 0xFFFFFF) == cand;
    plain[side] = same >= 365 ? (cand | 0xFF000000u) : 0xFF000000u;
  }
  uint32_t fp = backdrop_print();
  const screen* pic = nullptr;
  for (const screen& sc : screens_)
    if (sc.fingerprint == fp) pic = &sc;
  if (!pic) {
    if (fp == 0xFB0DDA39u) {
      wall_sides(dst, pitch, shift);
      return 2;
    }
    if (colours) {
      colours[0] = plain[0], colours[1] = plain[1];
      return 1;
    }
    for (int r = 0; r < 384 * s; ++r) {
      uint32_t* d = dst + size_t(r) * pitch;
      for (int x = 0; x < ext_ * s; ++x) d[x] = plain[0];
      for (int x = (ext_ + 496) * s - shift; x < W * s - shift; ++x) d[x] = plain[1];
    }
    return 2;
  }
  // A screen picture, centred on the game picture and scaled to its height.
  int Pw = pic->width, Ph = pic->height;
  double G = double(Ph) / 384.0;
  int WS = W * s;
  side_map_.assign(size_t(WS), -1);
  side_fade_.assign(size_t(WS), 0);
  for (int k = 0; k < WS; ++k) {
    // With s 1, ext_ 56, Pw 1200 and Ph 768, G is 2: k 4 gives (4.5 - 304) * 2 + 600 = 1, while k
    // 3 gives -1 and falls back to the plain colour.
    double c = std::floor(((k + 0.5) / s - ext_ - 248) * G + Pw * 0.5);
    side_map_[k] = (c >= 0 && c < Pw) ? int(c) : -1;
    // The fade runs from nearly 65536 beside the game picture to 0 at 24 game pixels out.
    double d = k < s * ext_ ? s * ext_ - k - 0.5 : k + 0.5 - s * (ext_ + 496);
    side_fade_[k] = int(std::max(0.0, 1 - d / s / 24) * 65536);
  }
  auto screen_col = [&](int game_col) {
    double c = std::floor(((game_col + 0.5) - 248) * G + Pw * 0.5);
    return (c >= 0 && c < Pw) ? int(c) : -1;
  };
  int32_t gain[2][3], off[2][3];
  for (int side = 0; side < 2; ++side) {
    double gs[3] = {0, 0, 0}, ss[3] = {0, 0, 0}, gn[3] = {0, 0, 0}, sn[3] = {0, 0, 0};
    for (int j = 0; j < 8; ++j) {
      int gc = side == 0 ? j : 495 - j;
      int sc = screen_col(side == 0 ? -1 - j : 496 + j);
      for (int row = 0; row < 384; row += 2) {
        uint32_t gp = mid.pix(row, gc + ext_);
        if (!gp) gp = back.pix(row, gc + ext_);
        if (!gp || sc < 0) continue;
        int sr = std::clamp(int((row + 0.5) * G), 0, Ph - 1);
        uint32_t sp = pic->pixels[size_t(sr) * Pw + sc];
        if (!(sp & 0x80000000u)) continue;
        for (int ch = 0; ch < 3; ++ch) {
          double a = (gp >> (16 - 8 * ch)) & 0xFF, b = (sp >> (16 - 8 * ch)) & 0xFF;
          gs[ch] += a, ss[ch] += b;
          if (j == 0) gn[ch] += a, sn[ch] += b;
        }
      }
    }
    for (int ch = 0; ch < 3; ++ch) {
      double g = ss[ch] == 0 ? 1.0 : std::clamp(gs[ch] / ss[ch], 0.0, 2.0);
      // The offset closes what the gain leaves at the touching columns, averaged over 192 sampled
      // rows: gain 1.25 with averages 110 and 84 leaves 110 - 105 = 5.
      double o = std::clamp((gn[ch] - g * sn[ch]) / 192.0, -32.0, 32.0);
      gain[side][ch] = int32_t(g * 65536), off[side][ch] = int32_t(o * 65536);
    }
  }
  for (int i = 0; i < 384 * s; ++i) {
    int sr = std::clamp(int((i + 0.5) / s * G), 0, Ph - 1);
    uint32_t* d = dst + size_t(i) * pitch;
    auto put = [&](int k, int side) {
      int sc = side_map_[k];
      uint32_t v = plain[side];
      if (sc >= 0) {
        uint32_t sp = pic->pixels[size_t(sr) * Pw + sc];
        if (sp & 0x80000000u) {
          v = 0xFF000000u;
          for (int ch = 0; ch < 3; ++ch) {
            // Fade times offset can exceed 32 bits, hence int64_t. Value 80 at gain 1.25, offset 5
            // and half fade gives 102.5, rounded to 103.
            int64_t c = int64_t((sp >> (16 - 8 * ch)) & 0xFF) * gain[side][ch] +
                        (int64_t(side_fade_[k]) * off[side][ch]) / 65536 + 0x8000;
            v |= uint32_t(std::clamp<int64_t>(c >> 16, 0, 255)) << (16 - 8 * ch);
          }
        }
      }
      d[k - (side ? shift : 0)] = v;
    };
    for (int k = 0; k < ext_ * s; ++k) put(k, 0);
    for (int k = (ext_ + 496) * s; k < WS; ++k) put(k, 1);
  }
  return 2;
}

void tesk2_picture::edges_from(const uint32_t* dst, uint64_t pitch, uint32_t* edges) const {
  int s = scale_;
  for (int k = 0; k < 384; ++k) {
    edges[k] = dst[size_t(s * k) * pitch + size_t(s * ext_)];
    edges[384 + k] = dst[size_t(s * k) * pitch + size_t(s * (ext_ + 496) - 1)];
  }
}

// Passing no colours makes fill_sides paint plain sides too, so its result needs no check.
void tesk2_picture::sides_into(uint32_t* dst, uint64_t pitch) {
  std::vector<uint32_t> edges(768);
  edges_from(dst, pitch, edges.data());
  fill_sides(dst, pitch, edges.data(), 0, nullptr);
}
