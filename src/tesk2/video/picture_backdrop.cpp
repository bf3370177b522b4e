// The backdrop: smoothed, its stages' panoramas found in the ROMs, and where it stands between two frames.
#include "tesk2/video/picture.h"

#include <algorithm>
#include <cmath>

#include "tesk2/video/picture_pixels.h"

using tesk2_pic::mix_rows;

// Smooths the back layer with a five-tap filter, rows first into work and then columns into
// smooth1x. The vertical pass reads up to two rows above and below, so it can start only once the
// whole first pass is done. Both buffers hold one word per game pixel with a zero top byte.
void tesk2_picture::backdrop_smooth(int W, bool widen) {
  uint32_t bg = background();
  work.resize(size_t(W) * 384);
  smooth1x.resize(size_t(W) * 384);
  // The weights add up to 1, so a flat area keeps its colour.
  static const float k[5] = {0.0026f, 0.1655f, 0.6638f, 0.1655f, 0.0026f};
  auto filt = [&](auto get) {
    uint32_t out = 0;
    for (int sh = 0; sh <= 16; sh += 8) {
      float a = 0;
      for (int i = 0; i < 5; ++i) a = a + k[i] * float((get(i - 2) >> sh) & 0xFF);
      a = a + 0.5f;
      out |= uint32_t(std::min(255.0f, a)) << sh;
    }
    return out;
  };
  row_pool::get().run(
      384,
      [&](int b, int e) {
        for (int y = b; y < e; ++y)
          for (int x = 0; x < W; ++x)
            work[size_t(y) * W + x] = filt([&](int d) {
              uint32_t p = back.pix(y, std::clamp(x + d, 0, W - 1));
              // Empty pixels become the background colour before filtering, so smooth1x has no
              // see-through pixels and the second pass needs no such test.
              return p ? p : bg;
            });
      },
      1);
  row_pool::get().run(
      384,
      [&](int b, int e) {
        for (int y = b; y < e; ++y)
          for (int x = 0; x < W; ++x)
            smooth1x[size_t(y) * W + x] = filt([&](int d) { return work[size_t(std::clamp(y + d, 0, 383)) * W + x]; });
      },
      1);
  if (!widen) return;
  int s = scale_;
  int WS = W * s;
  widened.resize(size_t(WS) * 384);
  row_pool::get().run(
      384,
      [&](int b, int e) {
        for (int y = b; y < e; ++y) {
          const uint32_t* src = &smooth1x[size_t(y) * W];
          uint32_t* out = &widened[size_t(y) * WS];
          for (int l = 0; l < WS; ++l) {
            // Pixel centres are aligned: output l sits at source position g / (2 * s). With s = 2
            // and l = 3, g is 5, so h is 1 and m is 64, a quarter of the way from pixel 1 to pixel
            // 2. Only the width grows here; compose blends between rows.
            int g = 2 * l - s + 1;
            if (g < 0) {
              out[l] = src[0] & 0xFFFFFF;
              continue;
            }
            int h = std::min(g / (2 * s), W - 1);
            int m = (512 * l - (2 * h + 1) * 256 * s + 256) / (2 * s);
            out[l] = mix_rows(src[h], src[std::min(h + 1, W - 1)], m) & 0xFFFFFF;
          }
        }
      },
      1);
}

namespace {
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
}  // namespace

// Finds panorama records by their shape, in steps of four bytes: a row count, then 18
// little-endian pointers into the data ROM. The scan runs at most once, so pointers into
// panoramas_ stay good afterwards.
void tesk2_picture::read_panoramas() {
  if (panoramas_read_) return;
  panoramas_read_ = true;
  const uint8_t* rom = view_.program_rom;
  size_t n = view_.program_size;
  if (!rom || !view_.data_rom) return;
  for (size_t b = 0; b + 80 <= n; b += 4) {
    if (rom[b + 3] != 0) continue;
    uint32_t rows = le16(rom + b);
    // The upper limit matches the 64 rows of a tilemap, which the per-row arrays in find_panorama
    // rely on.
    if (rows < 8 || rows > 64) continue;
    uint32_t ptr[18];
    bool ok = true;
    for (int i = 0; i < 18 && ok; ++i) {
      ptr[i] = le32(rom + b + 4 + 4 * size_t(i));
      // The offset is 64 bits wide so that adding the strip's size, 64 bytes a row, can't wrap
      // past the bounds test.
      uint64_t off = uint64_t(ptr[i]) - 0x2000000u;
      ok = (ptr[i] >> 24) >= 2 && ptr[i] >= 0x2000000u && off + uint64_t(rows) * 64 <= view_.data_size;
    }
    // The pointers must repeat with a period of eight; this is what tells a real record from
    // chance data.
    for (int i = 8; i < 18 && ok; ++i) ok = ptr[i] == ptr[i - 8];
    if (!ok) continue;
    panorama p;
    p.rows = int32_t(rows);
    p.tiles.resize(size_t(rows) * 256);
    // Eight strips of 32 tiles are joined side by side, so each row has 256 tiles, or 2048 pixels.
    for (uint32_t k = 0; k < rows; ++k)
      for (int q = 0; q < 8; ++q)
        for (int w = 0; w < 32; ++w)
          p.tiles[size_t(k) * 256 + size_t(q) * 32 + size_t(w)] = le16(view_.data_rom + (ptr[q] - 0x2000000u) + 64 * k +
                                                                       2 * size_t(w));
    panoramas_.push_back(std::move(p));
  }
}

// Matches the tilemap in RAM against each panorama and works out, row by row, which part of it is
// on screen. The result points to the member use_, which the next successful call overwrites; null
// means that nothing matched well enough.
const panorama_use* tesk2_picture::find_panorama() {
  read_panoramas();
  const uint16_t* tr = view_.tile_ram;
  if (panoramas_.empty() || !tr || (tr[0x5006] & 0x8000)) return nullptr;
  uint32_t V = tr[0x5006] & 0x1FF;
  uint16_t H = tr[0x5002];
  uint16_t wmode = tr[0x5006] & 0x6000;
  int16_t q_of[64];
  for (auto& q : q_of) q = -1;
  for (int line = 0; line < 384; ++line) {
    uint16_t sw = (H & 0x8000) ? tr[0x4000 + 0x200 * 2 + line] : H;
    if (wmode == 0x2000) {
      uint32_t split = (0u - V) & 0x1FF;
      bool first = ((0u - V) >> 9) & 1;
      bool above = uint32_t(line) < split;
      if ((above == first) == false) continue;  // this line shows tilemap 3
    }
    int row = int(((V + uint32_t(line)) >> 3) & 63);
    // The first visible line of a tile row decides its scroll; later lines of that row are
    // ignored.
    if (q_of[row] < 0) q_of[row] = int16_t((0u - (sw & 0x1FF)) & 0x1FF);
  }
  struct score {
    int matches = 0, total = 0;
    int lane[64];
  };
  // The scroll covers 512 pixels but a panorama 2048, so each row is tried at four lanes 512
  // pixels apart.
  auto score_of = [&](const panorama& p) {
    score s;
    for (int r = 0; r < 64; ++r) {
      s.lane[r] = -1;
      if (r >= p.rows || q_of[r] < 0) continue;
      int q = q_of[r];
      int counts[4] = {0, 0, 0, 0}, compared = 0;
      for (int j = 0; j < 64; ++j) {
        int sc = ((8 * j - q) % 512 + 512) % 512;
        // Only columns that lie wholly within the 496 visible pixels are compared.
        if (sc > 488) continue;
        compared++;
        int pcol = sc + q;
        uint16_t w = tr[0x2000 + 64 * r + j];
        for (int l = 0; l < 4; ++l)
          if (p.tiles[size_t(r) * 256 + size_t(((pcol + 512 * l) & 2047) >> 3)] == w) counts[l]++;
      }
      int best = 0, worst = 0;
      for (int l = 1; l < 4; ++l) {
        if (counts[l] > counts[best]) best = l;
        if (counts[l] < counts[worst]) worst = l;
      }
      // A row that fits all four lanes equally well, such as a plain one, says nothing about the
      // lane and is left at -1.
      if (counts[best] > counts[worst]) s.lane[r] = best;
      s.matches += counts[best];
      s.total += compared;
    }
    return s;
  };
  int pick = -1;
  score chosen;
  // The panorama in use stays at three quarters matching, while a new one is chosen from half
  // upwards. This avoids the full search on most calls and flicker between similar panoramas.
  if (panorama_in_use_ >= 0 && panorama_in_use_ < int(panoramas_.size())) {
    score s = score_of(panoramas_[size_t(panorama_in_use_)]);
    if (s.total != 0 && s.matches * 4 >= s.total * 3) pick = panorama_in_use_, chosen = s;
  }
  if (pick < 0) {
    for (size_t i = 0; i < panoramas_.size(); ++i) {
      score s = score_of(panoramas_[i]);
      if (pick < 0 || s.matches > chosen.matches) pick = int(i), chosen = s;
    }
    if (chosen.total == 0 || chosen.matches * 2 < chosen.total) pick = -1;
  }
  panorama_in_use_ = pick;
  if (pick < 0) return nullptr;
  const panorama& p = panoramas_[size_t(pick)];
  // Rows without a lane of their own take the one most other rows voted for.
  int votes[4] = {0, 0, 0, 0};
  for (int r = 0; r < 64; ++r)
    if (chosen.lane[r] >= 0) votes[chosen.lane[r]]++;
  int common = 0;
  for (int l = 1; l < 4; ++l)
    if (votes[l] > votes[common]) common = l;
  use_.tiles = p.tiles.data();
  use_.width = 256;
  use_.rows = p.rows;
  for (int r = 0; r < 64; ++r) {
    if (r < p.rows && q_of[r] >= 0) {
      int lane = chosen.lane[r] >= 0 ? chosen.lane[r] : common;
      use_.scroll[r] = q_of[r];
      // The position within 2048 pixels: scroll 100 in lane 2 gives 1124. An alignment of -1 marks
      // a row without a panorama.
      use_.alignment[r] = int16_t((q_of[r] + 512 * lane) & 0x7FF);
    } else {
      use_.scroll[r] = 0;
      use_.alignment[r] = -1;
    }
  }
  return &use_;
}

// Gives the backdrop's offset at time t from where the newest finished frame drew it. It returns 1
// when taken from recorded positions, 2 when estimated from scroll registers and 0 for no
// movement; bd_pixels rounds according to this kind.
int tesk2_picture::backdrop_move(double t, double& x, double& y) const {
  x = y = 0;
  uint64_t c = frame_counter;
  if (c <= 1) return 0;
  uint64_t i = c - 1;
  const backdrop_position& p = backdrop_pos[i & 15];
  // The ring holds 16 frames, so the stored frame number must be checked to rule out an older
  // entry in the same slot.
  if (p.frame == i && p.valid) {
    int d = p.x, e = p.y;
    int f = 0, g = 0;
    const backdrop_position& q = backdrop_pos[(i - 1) & 15];
    if (q.frame == i - 1 && q.valid) {
      f = int16_t(uint16_t(d - q.x));
      g = e - q.y;
      // Positions are in sixteenths, so a step over 24 pixels counts as a jump and isn't
      // interpolated.
      if (f < -384 || f > 384 || g < -384 || g > 384) f = g = 0;
    }
    double a = t - double(i - 1);
    double w = a < 0 ? 1.0 : 1.0 - std::min(a, 1.0);
    // With d = 100, a step of 16 and t halfway, the position is 92 / 16 = 5.75; less the drawn 7,
    // x is -1.25. In y the 736 and the 46 cancel out.
    x = (d - f * w) * 0.0625 - ((d + 15) >> 4);
    y = (e - g * w - 736) * -0.0625 - (46 - (e >> 4));
    return 1;
  }
  if (backdrop_regs[i & 15].frame != i) return 0;
  // Fits a straight line through the recent registers by least squares. Times are relative to t,
  // so the line's value at zero is the position at t.
  auto fit = [&](bool vertical) {
    double st = 0, sp = 0, stp = 0, stt = 0;
    int n = 0;
    double newest = 0, pos = 0;
    uint32_t prev_reg = 0;
    for (uint64_t k = 0; k < 16 && k <= i; ++k) {
      uint64_t fr = i - k;
      const backdrop_registers& r = backdrop_regs[fr & 15];
      if (r.frame != fr || double(fr) < t - 4) break;
      uint32_t reg = (vertical ? r.vertical : r.horizontal) & 0x1FF;
      if (k == 0) {
        pos = newest = reg;
      } else {
        // The nine-bit difference is sign-extended to follow wraps: from 509 to 3 is a step of 6,
        // so the older position becomes -3.
        int step = int32_t(((prev_reg - reg) & 0x1FF) << 23) >> 23;
        if (step < -24 || step > 24) break;
        pos -= step;
      }
      prev_reg = reg;
      double tau = double(fr) - t;
      st += tau, sp += pos, stp += tau * pos, stt += tau * tau;
      n++;
    }
    if (n < 2) return 0.0;
    double div = n * stt - st * st;
    double slope = div > 1e-9 ? (n * stp - st * sp) / div : 0.0;
    double value = (sp - slope * st) / n;
    return value - newest;
  };
  x = fit(false);
  y = fit(true);
  if (std::fabs(x) > 24 || std::fabs(y) > 24) {
    x = y = 0;
    return 0;
  }
  return 2;
}

void tesk2_picture::bd_pixels(int kind, double x, double y, int& dx, int& dy) const {
  int s = scale_;
  if (kind == 2) {
    dx = int(std::lround(-x * s)), dy = int(std::lround(y * s));
  } else if (kind == 1) {
    // For kind 1, x = -1.25 at scale 2 gives -2.5, which rounds up to -2, so dx is 2.
    dx = int(-std::ceil(x * s)), dy = int(std::ceil(y * s));
  } else {
    dx = dy = 0;
  }
}
