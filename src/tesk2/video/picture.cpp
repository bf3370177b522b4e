// Picture making: the entry points, the 2D layers, composition, edge
// smoothing and the widescreen sides.
#include "tesk2/video/picture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline int luma_of(uint32_t c) {
  return 77 * int((c >> 16) & 0xFF) + 150 * int((c >> 8) & 0xFF) + 29 * int(c & 0xFF);
}

inline uint32_t mix_rows(uint32_t u, uint32_t l, int w) {
  uint32_t out = 0xFF000000u;
  for (int sh = 0; sh <= 16; sh += 8) {
    int a = int((u >> sh) & 0xFF), b = int((l >> sh) & 0xFF);
    out |= uint32_t((a + (((b - a) * w) >> 8)) & 0xFF) << sh;
  }
  return out;
}

// d[k] for k in [a, e): the first of t[k] (with top), l[k] (with three_d),
// m[k] and b[k] that is not 0, else bg.
template <bool top, bool three_d>
void first_set(uint32_t* d, const uint32_t* t, const uint32_t* l, const uint32_t* m, const uint32_t* b,
               uint32_t bg, int a, int e) {
  int k = a;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), g = _mm_set1_epi32(int32_t(bg));
  auto over = [&](const uint32_t* row, __m128i under) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + k));
    return _mm_or_si128(v, _mm_and_si128(_mm_cmpeq_epi32(v, zero), under));
  };
  for (; k + 4 <= e; k += 4) {
    __m128i v = over(m, over(b, g));
    if constexpr (three_d) v = over(l, v);
    if constexpr (top) v = over(t, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + k), v);
  }
#endif
  for (; k < e; ++k) {
    uint32_t v = m[k] ? m[k] : b[k] ? b[k] : bg;
    if constexpr (three_d) v = l[k] ? l[k] : v;
    if constexpr (top) v = t[k] ? t[k] : v;
    d[k] = v;
  }
}

}  // namespace

tesk2_picture::tesk2_picture(tesk2_video& video, const board_2d_view& view)
    : video_(video), view_(view) {
  // The channel table, unless the board shares its own.
  for (int i = 0; i < 256; ++i) channel_[i] = i <= 64 ? 0 : uint8_t(std::min(255, (i - 64) * 255 / 191));
  if (!view_.channel) view_.channel = channel_;
  tile.tile_ram = view.tile_ram;
  tile.char_ram = view.char_ram;
  tile.char_words = view.char_words;
  resize_screen();
}

tesk2_picture::~tesk2_picture() {
  render_wait();
}

void tesk2_picture::render_wait() {
  if (!pending_ || !worker_) return;
  auto t0 = std::chrono::steady_clock::now();
  worker_->wait();
  pending_ = false;
  rolling_ = false;
  waited_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void tesk2_picture::resize_screen() {
  int W = width();
  if (scale_ != made_scale_ || ext_ != made_ext_) {
    picture.allocate(W * scale_, 384 * scale_);
    made_scale_ = scale_;
    made_ext_ = ext_;
  }
  if (W != made_w_) {
    back.allocate(W, 388);
    mid.allocate(W, 388);
    top.allocate(W, 388);
    made_w_ = W;
  }
}

void tesk2_picture::set_render_scale(int s) {
  render_wait();
  scale_ = s < 2 ? 1 : std::min(s, 8);
  resize_screen();
  video_.set_scale(scale_);
}

void tesk2_picture::set_aspect(float aspect) {
  render_wait();
  aspect = std::clamp(aspect, 1.3333334f, 8.888889f);
  aspect_ = aspect;
  float e = ((aspect * 496.0f * 3.0f * 0.25f) - 496.0f) * 0.5f;
  ext_ = std::max(0, int(std::lroundf(e)));
  if (ext_ > 1405) ext_ = 1405;
  resize_screen();
  video_.set_ext(ext_);
}

bool tesk2_picture::scene_test() const {
  return view_.tile_ram && int16_t(view_.tile_ram[0x5006]) > 0;
}

bool tesk2_picture::wide_frame() const { return scene_test() && ext_ > 0; }

void tesk2_picture::make_pens() {
  for (int i = 0; i < 4096; ++i) palette_written(i);
  pens_stale_ = 0;
}

void tesk2_picture::palette_written(int i) {
  if (i < 0 || i >= 8192 || !view_.palette || !view_.colour_tables || !view_.channel) return;
  uint16_t p = view_.palette[i];
  auto byte = [&](int table, int comp) {
    // The low byte of the 16-bit entry at luma 64 of that row.
    return uint8_t(view_.colour_tables[table * 8192 + comp * 256 + 64] & 0xFF);
  };
  uint32_t r = view_.channel[byte(0, p & 31)];
  uint32_t g = view_.channel[byte(1, (p >> 5) & 31)];
  uint32_t b = view_.channel[byte(2, (p >> 10) & 31)];
  pens[i] = 0xFF000000u | r << 16 | g << 8 | b;
}

// ---------------------------------------------------------------------------

void tesk2_picture::draw_2d(bool smooth, bool gpu) {
  if (pens_stale_) make_pens();
  int W = width();
  const bool scene = scene_test();
  bool is_wide = scene && ext_ > 0;
  tile.prepare(pens.data());
  // The free camera sweeps the backdrop with the sky and leaves out the
  // game's HUD and the layers between the backdrop and the 3D.
  const bool free_camera = smooth && video_.freecam_on && scene;
  bool hud_hidden = free_camera ||
                    (hud_switch && view_.work_ram && view_.work_size > 43 && view_.work_ram[43] == 9);
  tile.x_offset = ext_;
  tile.panorama = (is_wide || free_camera) ? find_panorama() : nullptr;
  const bool sweep = free_camera && view_.tile_ram && !(view_.tile_ram[0x5006] & 0x4000);
  auto layer_with_sides = [&](bitmap_rgb32& b, int layer, uint32_t flags, bool sides) {
    if (sides && sweep) {
      tile.draw_sweep(b, layer, flags, ext_, sky_x, sky_y);
      return;
    }
    tile.draw_layer(b, rectangle(0, b.width - 1, 0, b.height - 1), layer, flags);
    if (sides && is_wide) tile.draw_sides(b, layer, flags, ext_);
  };
  parallel_tasks(3, [&](int task) {
    bitmap_rgb32& b = task == 0 ? back : task == 1 ? mid : top;
    // The back layer needs no clear when one of its two opaque layers
    // writes every pixel.
    if (task != 0 || sweep || !(tile.fills(back, 6) || tile.fills(back, 4)))
      for (int y = 0; y < 384; ++y) std::memset(b.row(y), 0, size_t(W) * 4);
    if (task == 0) {
      layer_with_sides(back, 6, 0x10000, true);
      layer_with_sides(back, 4, 0x10000, true);
    } else if (task == 1) {
      if (free_camera) return;
      tile.draw_layer(mid, mid.bounds(), 2, 0);
      tile.draw_layer(mid, mid.bounds(), 0, 0);
    } else {
      layer_with_sides(top, 7, 0, true);
      layer_with_sides(top, 5, 0, true);
      if (!hud_hidden) {
        tile.draw_layer(top, top.bounds(), 3, 0);
        tile.draw_layer(top, top.bounds(), 1, 0);
      }
    }
  });
  // Room for the overlay: the game's champion and streak places are drawn
  // again without tilemap 0.
  if (overlay_switch && !hud_hidden) {
    std::vector<std::pair<int, int>> ranges;
    {
      std::lock_guard<std::mutex> lock(hud_mutex);
      for (int side = 0; side < 2; ++side) {
        int a, b;
        if (t2hud::champion_at(tile, side, a, b) || t2hud::challenger_at(tile, side, a, b))
          ranges.push_back({a, b});
        if (t2hud::streak_place(tile, side, int(streak_text[side].size()), a, b)) ranges.push_back({a, b});
      }
    }
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<int, int>> merged;
    for (auto r : ranges) {
      if (!merged.empty() && r.first <= merged.back().second + 2)
        merged.back().second = std::max(merged.back().second, r.second);
      else
        merged.push_back(r);
    }
    for (auto [a, b] : merged) {
      int c0 = std::max(8 * a, -ext_), c1 = std::min({8 * b + 7, 495, W - 1 - ext_});
      int r1 = std::min(mid.height - 1, 23);
      if (c0 > c1 || mid.height <= 8) continue;
      for (int y = 8; y <= r1; ++y)
        for (int c = c0; c <= c1; ++c) mid.pix(y, c + ext_) = top.pix(y, c + ext_) = 0;
      rectangle room(c0, c1, 8, r1);
      tile.clip = &room;
      tile.draw_layer(mid, mid.bounds(), 2, 0);
      for (int layer : {7, 5, 3}) tile.draw_layer(top, top.bounds(), layer, 0);
      tile.clip = nullptr;
    }
  }
  tile.x_offset = 0;
  tile.panorama = nullptr;
  if (!hud_hidden) {
    std::lock_guard<std::mutex> lock(hud_mutex);
    const std::string& text0 = plate_text[0].empty() ? random_names[0] : plate_text[0];
    const std::string& text1 = plate_text[1].empty() ? random_names[1] : plate_text[1];
    if (!text0.empty() || !text1.empty()) {
      int at[4];
      t2hud::draw(tile, top, ext_, text0, text1, flag[0].width ? &flag[0] : nullptr,
                  flag[1].width ? &flag[1] : nullptr, at);
      hud_placement[0] = at[0], hud_placement[1] = at[2];
      if (overlay_switch)
        for (int side = 0; side < 2; ++side) t2hud::draw_streak(tile, top, ext_, side, streak_text[side]);
    }
  }
  bool smoothed = scale_ > 1 && background_filter && is_wide && !(smooth && video_.framebuffer_mode);
  if (smoothed) backdrop_smooth(W, !gpu);
  wide = is_wide;
  backdrop_smoothed = smoothed;
  redraws++;
  if (gpu) {
    padded.resize(size_t(W + 64) * 448);
    uint32_t bg = background();
    row_pool::get().run(448, [&](int b, int e) {
      for (int r = b; r < e; ++r) {
        int sr = std::clamp(r - 32, 0, 383);
        for (int c = 0; c < W + 64; ++c) {
          int sc = std::clamp(c - 32, 0, W - 1);
          uint32_t v;
          if (smoothed) {
            v = smooth1x[size_t(sr) * W + sc] | 0xFF000000u;
          } else {
            v = back.pix(sr, sc);
            if (!v) v = bg;
          }
          padded[size_t(r) * (W + 64) + c] = v;
        }
      }
    }, 1);
  }
}

void tesk2_picture::backdrop_smooth(int W, bool widen) {
  uint32_t bg = background();
  work.resize(size_t(W) * 384);
  smooth1x.resize(size_t(W) * 384);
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
  row_pool::get().run(384, [&](int b, int e) {
    for (int y = b; y < e; ++y)
      for (int x = 0; x < W; ++x)
        work[size_t(y) * W + x] = filt([&](int d) {
          uint32_t p = back.pix(y, std::clamp(x + d, 0, W - 1));
          return p ? p : bg;
        });
  }, 1);
  row_pool::get().run(384, [&](int b, int e) {
    for (int y = b; y < e; ++y)
      for (int x = 0; x < W; ++x)
        smooth1x[size_t(y) * W + x] =
            filt([&](int d) { return work[size_t(std::clamp(y + d, 0, 383)) * W + x]; });
  }, 1);
  if (!widen) return;
  int s = scale_;
  int WS = W * s;
  widened.resize(size_t(WS) * 384);
  row_pool::get().run(384, [&](int b, int e) {
    for (int y = b; y < e; ++y) {
      const uint32_t* src = &smooth1x[size_t(y) * W];
      uint32_t* out = &widened[size_t(y) * WS];
      for (int l = 0; l < WS; ++l) {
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
  }, 1);
}

// ---------------------------------------------------------------------------
// Composition.

void tesk2_picture::compose(uint32_t* dst, uint64_t pitch, const bitmap_rgb32* l3, int x0, int x1,
                            bool bsm, uint32_t bg, int dx, int dy) {
  int s = scale_, W = width(), WS = W * s, HS = 384 * s;
  x0 = std::clamp(x0, 0, W), x1 = std::clamp(x1, x0, W);
  bool smooth_after = l3 && edge_smoothing && x0 == 0;
  bool offset = dx != 0 || dy != 0;
  bool widened_ok = bsm && widened.size() >= size_t(WS) * 384;
  row_pool::get().run(384, [&](int b, int e) {
    if (!widened_ok && !offset) {
      // The backdrop in place: mid or back layer, the 3D over it, the top
      // layer over that, each pixel written once.
      for (int j = b; j < e; ++j) {
        const uint32_t* mr = mid.row(j);
        const uint32_t* br = back.row(j);
        const uint32_t* tr = top.row(j);
        for (int R = j * s; R < j * s + s; ++R) {
          uint32_t* d = dst + size_t(R) * pitch;
          const uint32_t* lr = l3 && R < l3->height ? l3->row(R) : nullptr;
          const int ce = lr ? std::max(x0 * s, std::min(x1 * s, l3->width)) : x0 * s;
          if (s == 1) {
            const uint32_t* tp = smooth_after ? nullptr : tr;
            const int k = std::max(x0, ce);
            if (tp) {
              first_set<true, true>(d, tp, lr, mr, br, bg, x0, ce);
              first_set<true, false>(d, tp, lr, mr, br, bg, k, x1);
            } else {
              first_set<false, true>(d, tp, lr, mr, br, bg, x0, ce);
              first_set<false, false>(d, tp, lr, mr, br, bg, k, x1);
            }
            continue;
          }
          for (int k = x0; k < x1; ++k) {
            const uint32_t m = mr[k] ? mr[k] : br[k] ? br[k] : bg;
            const uint32_t t = smooth_after ? 0 : tr[k];
            for (int c = k * s; c < k * s + s; ++c) {
              uint32_t v = m;
              if (c < ce && lr[c]) v = lr[c];
              if (t) v = t;
              d[c] = v;
            }
          }
        }
      }
      return;
    }
    for (int j = b; j < e; ++j) {
      const uint32_t* mr = mid.row(j);
      const uint32_t* br = back.row(j);
      for (int R = j * s; R < j * s + s; ++R) {
        uint32_t* d = dst + size_t(R) * pitch;
        int upper = 0, lower = 0, w = 0;
        if (widened_ok) {
          int Y = std::clamp(R + dy, 0, HS - 1);
          int T = 2 * Y + 1 - s;
          if (T >= 0) {
            upper = std::min(T / (2 * s), 383);
            lower = std::min(T / (2 * s) + 1, 383);
            w = ((T - upper * 2 * s) * 256) / (2 * s);
          }
        }
        for (int k = x0; k < x1; ++k) {
          uint32_t m = mr[k];
          if (m) {
            for (int c = k * s; c < k * s + s; ++c) d[c] = m;
            continue;
          }
          for (int c = k * s; c < k * s + s; ++c) {
            uint32_t v;
            if (widened_ok) {
              int cc = std::clamp(c + dx, 0, WS - 1);
              v = mix_rows(widened[size_t(upper) * WS + cc], widened[size_t(lower) * WS + cc], w);
            } else if (offset) {
              int rr = std::clamp(R + dy, 0, HS - 1) / s, cc = std::clamp(c + dx, 0, WS - 1) / s;
              v = back.pix(rr, cc);
              if (!v) v = bg;
            } else {
              v = br[k];
              if (!v) v = bg;
            }
            d[c] = v;
          }
        }
        if (l3 && R < l3->height) {
          const uint32_t* lr = l3->row(R);
          int ce = std::min(x1 * s, l3->width);
          for (int c = x0 * s; c < ce; ++c)
            if (lr[c]) d[c] = lr[c];
        }
        if (!smooth_after) {
          const uint32_t* tr = top.row(j);
          for (int k = x0; k < x1; ++k)
            if (tr[k])
              for (int c = k * s; c < k * s + s; ++c) d[c] = tr[k];
        }
      }
    }
  }, 1);
  if (!smooth_after) return;
  edge_smooth(dst, pitch, l3, x0, x1, 0, HS, bsm, bg, dx, dy);
  row_pool::get().run(384, [&](int b, int e) {
    for (int j = b; j < e; ++j) {
      const uint32_t* tr = top.row(j);
      for (int R = j * s; R < j * s + s; ++R) {
        uint32_t* d = dst + size_t(R) * pitch;
        for (int k = x0; k < x1; ++k)
          if (tr[k])
            for (int c = k * s; c < k * s + s; ++c) d[c] = tr[k];
      }
    }
  }, 1);
}

uint32_t tesk2_picture::below_3d(int x, int y, bool bsm, uint32_t bg, int dx, int dy) const {
  int s = scale_, W = width(), WS = W * s, HS = 384 * s;
  int gx = std::clamp(x / s, 0, W - 1), gy = std::clamp(y / s, 0, 383);
  uint32_t m = mid.pix(gy, gx);
  if (m) return m;
  if (bsm && smooth1x.size() >= size_t(W) * 384) {
    float u = (float(x + dx) + 0.5f) / float(s) - 0.5f;
    float v = (float(y + dy) + 0.5f) / float(s) - 0.5f;
    float fu = std::floor(u), fv = std::floor(v);
    float au = u - fu, av = v - fv;
    int xa = std::clamp(int(fu), 0, W - 1), xb = std::clamp(int(fu) + 1, 0, W - 1);
    int ya = std::clamp(int(fv), 0, 383), yb = std::clamp(int(fv) + 1, 0, 383);
    uint32_t p00 = smooth1x[size_t(ya) * W + xa], p01 = smooth1x[size_t(ya) * W + xb];
    uint32_t p10 = smooth1x[size_t(yb) * W + xa], p11 = smooth1x[size_t(yb) * W + xb];
    uint32_t out = 0xFF000000u;
    for (int sh = 0; sh <= 16; sh += 8) {
      float a = float((p00 >> sh) & 0xFF), b = float((p01 >> sh) & 0xFF);
      float c = float((p10 >> sh) & 0xFF), d = float((p11 >> sh) & 0xFF);
      float t = a + (b - a) * au, bo = c + (d - c) * au;
      float val = t + (bo - t) * av;
      out |= uint32_t(std::clamp(int(std::floor(val + 0.5f)), 0, 255)) << sh;
    }
    return out;
  }
  uint32_t p;
  if (dx || dy)
    p = back.pix(std::clamp(y + dy, 0, HS - 1) / s, std::clamp(x + dx, 0, WS - 1) / s);
  else
    p = back.pix(gy, gx);
  return p ? p : bg;
}

void tesk2_picture::edge_smooth(uint32_t* dst, uint64_t pitch, const bitmap_rgb32* l3, int x0,
                                int x1, int row_from, int row_to, bool bsm, uint32_t bg, int dx,
                                int dy) {
  int s = scale_, HS = 384 * s;
  int X0 = s * x0, X1 = s * x1;
  if (l3) X1 = std::min(X1, l3->width);
  int r0 = std::max(row_from, 1), r1 = std::min(row_to, HS - 1);
  if (r1 <= r0 || X1 - X0 <= 2) return;
  int rows = r1 - r0;
  int band = (rows + 63) / 64;
  auto has3d = [&](int x, int y) {
    if (l3) return y < l3->height && l3->pix(y, x) != 0;
    return y >= row_from && y < row_to && dst[size_t(y) * pitch + x] != 0;
  };
  // The luma of every pixel the decisions may read, once.
  int la = r0 - 1, lb = r1 + 1;
  size_t lw = size_t(X1);
  luma_rows_.resize(size_t(lb - la) * lw);
  row_pool::get().run(lb - la, [&](int b, int e) {
    for (int y = la + b; y < la + e; ++y) {
      const uint32_t* d = dst + size_t(y) * pitch;
      int32_t* l = &luma_rows_[size_t(y - la) * lw];
      for (int x = 0; x < X1; ++x) l[x] = luma_of(d[x]);
    }
  }, 1);
  auto dst_luma = [&](int x, int y) { return luma_rows_[size_t(y - la) * lw + size_t(x)]; };
  parallel_tasks(64, [&](int bi) {
    auto& list = edge_lists_[bi];
    list.clear();
    int ya = r0 + bi * band, yb = std::min(r1, ya + band);
    for (int y = ya; y < yb; ++y) {
      for (int x = std::max(X0, 1); x <= X1 - 2; ++x) {
        static const int ox[5] = {0, 0, 0, -1, 1}, oy[5] = {0, -1, 1, 0, 0};  // c n s w e
        bool h[5];
        int any = 0;
        for (int i = 0; i < 5; ++i) any += (h[i] = has3d(x + ox[i], y + oy[i]));
        if (!any) continue;
        uint32_t col[5];
        int L[5];
        for (int i = 0; i < 5; ++i) {
          int px = x + ox[i], py = y + oy[i];
          if (h[i]) {
            L[i] = dst_luma(px, py);
          } else {
            col[i] = below_3d(px, py, bsm, bg, dx, dy);
            L[i] = luma_of(col[i]);
          }
        }
        int lo = *std::min_element(L, L + 5), hi = *std::max_element(L, L + 5);
        int range = hi - lo;
        if (range < 8192) continue;
        int c = L[0], n = L[1], so = L[2], w = L[3], e = L[4];
        float f = std::min(1.0f, float(std::abs(n + so + w + e - 4 * c)) / float(4 * range));
        f = f * f * (3 - 2 * f);
        int k = int(f * f * 96 + 0.5f);
        if (k == 0) continue;
        int other;
        if (std::abs(n + so - 2 * c) < std::abs(w + e - 2 * c))
          other = std::abs(w - c) >= std::abs(e - c) ? 3 : 4;
        else
          other = std::abs(n - c) >= std::abs(so - c) ? 1 : 2;
        uint32_t cc = h[0] ? dst[size_t(y) * pitch + x] : col[0];
        uint32_t oc = h[other] ? dst[size_t(y + oy[other]) * pitch + x + ox[other]] : col[other];
        uint32_t out = 0xFF000000u;
        for (int sh = 0; sh <= 16; sh += 8) {
          int a = int((cc >> sh) & 0xFF), b = int((oc >> sh) & 0xFF);
          out |= uint32_t((a + ((k * (b - a) + 128) >> 8)) & 0xFF) << sh;
        }
        list.emplace_back(uint32_t(size_t(y) * pitch + x), out);
      }
    }
  });
  for (auto& list : edge_lists_)
    for (auto& [i, c] : list) dst[i] = c;
}

// ---------------------------------------------------------------------------
// Sides.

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

int tesk2_picture::fill_sides(uint32_t* dst, uint64_t pitch, const uint32_t* edges, int shift,
                              uint32_t* colours) {
  int s = scale_, W = width();
  uint32_t plain[2];
  for (int side = 0; side < 2; ++side) {
    const uint32_t* e = edges + 384 * side;
    uint32_t cand = 0;
    int cnt = 0;
    for (int i = 0; i < 384; ++i) {
      uint32_t v = e[i] & 0xFFFFFF;
      if (cnt == 0) cand = v, cnt = 1;
      else cnt += v == cand ? 1 : -1;
    }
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
    double c = std::floor(((k + 0.5) / s - ext_ - 248) * G + Pw * 0.5);
    side_map_[k] = (c >= 0 && c < Pw) ? int(c) : -1;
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

void tesk2_picture::sides_into(uint32_t* dst, uint64_t pitch) {
  std::vector<uint32_t> edges(768);
  edges_from(dst, pitch, edges.data());
  fill_sides(dst, pitch, edges.data(), 0, nullptr);
}

// ---------------------------------------------------------------------------
// Entry points.

const bitmap_rgb32& tesk2_picture::render(bool smooth) {
  render_wait();
  draw_picture(picture.pixels, uint64_t(picture.pitch), smooth, false, -1, nullptr, nullptr, false);
  return picture;
}

void tesk2_picture::render_into(uint32_t* dst, uint64_t pitch, bool smooth) {
  render_wait();
  draw_picture(dst, pitch, smooth, false, -1, nullptr, nullptr, false);
}

void tesk2_picture::render_async(uint32_t* dst, uint64_t pitch) {
  render_wait();
  draw_picture(dst, pitch, true, true, -1, nullptr, nullptr, false);
}

void tesk2_picture::render_smooth(float fraction, uint32_t* dst, uint64_t pitch, bool async) {
  render_wait();
  draw_picture(dst, pitch, true, async, std::clamp(fraction, 0.0f, 1.0f), nullptr, nullptr, false);
}

bool tesk2_picture::render_parts(float fraction, uint32_t* dst, uint64_t pitch, bool async,
                                 tesk2_pic::picture_parts& parts, const tesk2_pic::hook_fn* hook,
                                 bool sides_decline, bool cpu_copy) {
  render_wait();
  if (video_.framebuffer_mode) return false;
  if (hook && sides_decline && ext_ > 0 && !scene_test()) return false;
  parts.settled = 0;
  const float f = fraction < 0 ? -1.0f : std::min(fraction, 1.0f);
  draw_picture(dst, pitch, true, async, f, &parts, hook, cpu_copy);
  return true;
}

void tesk2_picture::raster_at(int slot, uint64_t time, bool rollback) {
  if (slot < 0) return;
  if (rollback) ram_log_apply(time, true);
  video_.raster_drawn(slot, nullptr, 0, -1);
  if (rollback) ram_log_apply(time, false);
}

void tesk2_picture::draw_deferred_logged() {
  for (int i = 2; i >= 0; --i) {
    const int s = video_.history[i];
    if (s < 0 || !video_.picture_deferred(s)) continue;
    raster_at(s, video_.slot_frame[s], log_after(video_.slot_frame[s]));
    video_.picture_drawn(s);
  }
  for (int s = 0; s < 3; ++s)
    if (video_.picture_deferred(s)) {
      raster_at(s, video_.slot_frame[s], log_after(video_.slot_frame[s]));
      video_.picture_drawn(s);
    }
}

// The framebuffer shown under the 2D: back layer (opaque), mid layer, the
// framebuffer RAM in the middle columns, top layer.
void tesk2_picture::draw_framebuffer_picture(uint32_t* dst, uint64_t pitch, int x0, int x1, uint32_t bg) {
  const int s = scale_, W = width();
  bitmap_rgb32& p = picture;
  for (int j = 0; j < 384; ++j)
    for (int R = j * s; R < j * s + s; ++R) {
      uint32_t* d = p.row(R);
      for (int c = 0; c < W * s; ++c) {
        int k = c / s;
        if (k < x0 || k >= x1) {
          d[c] = 0xFF000000u;
          continue;
        }
        uint32_t v = back.pix(j, k);
        d[c] = v ? v : bg;
        if (mid.pix(j, k)) d[c] = mid.pix(j, k);
      }
    }
  video_.composite(p, rectangle(s * ext_, s * (ext_ + 496) - 1, 0, 384 * s - 1));
  for (int j = 0; j < 384; ++j)
    for (int R = j * s; R < j * s + s; ++R) {
      uint32_t* d = p.row(R);
      for (int k = x0; k < x1; ++k)
        if (top.pix(j, k))
          for (int c = k * s; c < k * s + s; ++c) d[c] = top.pix(j, k);
    }
  if (dst != p.pixels)
    for (int R = 0; R < 384 * s; ++R) std::memcpy(dst + size_t(R) * pitch, p.row(R), size_t(W * s) * 4);
}

void tesk2_picture::draw_picture(uint32_t* dst, uint64_t pitch, bool smooth, bool async, float fraction,
                                 tesk2_pic::picture_parts* parts, const tesk2_pic::hook_fn* hook,
                                 bool cpu_copy) {
  const int s = scale_, W = width();
  // An in-between picture of the motion smoothing?
  const bool between = smooth && fraction >= 0 && video_.smooth_on && !video_.framebuffer_mode;
  const bool scene = scene_test();
  video_.freecam_allowed = scene;
  freecam_sky_move(scene);
  // The 2D layers: drawn for every normal picture, and for an in-between
  // one only when what they show changed.
  const uint64_t key[6] = {frame_counter, uint64_t(s), uint64_t(ext_), background_filter, parts != nullptr,
                           (uint64_t(uint32_t(sky_x)) << 32) | uint32_t(sky_y) |
                               (video_.freecam_on ? 0x80000000ull : 0)};
  if (!between) {
    draw_2d(smooth, parts != nullptr);
    std::memcpy(key_, key, sizeof key_);
    key_[0] = ~0ull;
  } else if (std::memcmp(key, key_, sizeof key_) != 0) {
    draw_2d(smooth, parts != nullptr);
    std::memcpy(key_, key, sizeof key_);
  }
  const bool is_wide = wide;
  const int x0 = is_wide ? 0 : ext_, x1 = is_wide ? W : ext_ + 496;
  const bool fbflag = smooth && video_.framebuffer_mode;
  const uint32_t bg = background();

  // The 3D: a replayed moment (in between, or through the free camera).
  const bitmap_rgb32* ready = nullptr;
  int slot = -1;
  if (between)
    slot = video_.smooth_layer(frame_counter - 1, fraction, ready);
  else if (smooth && !fbflag && video_.freecam_on && video_.smooth_on)
    slot = video_.smooth_layer(frame_counter - 1, 1.0f, ready);
  const bool replayed = slot >= 0;
  const uint64_t replay_time = replayed ? video_.last_moment.to->frame : 0;

  // Where the backdrop stands at this picture's time.
  int bdx = sky_dx, bdy = sky_dy;
  int kind = 0;
  double mx = 0, my = 0;
  if (smooth && video_.smooth_on && !fbflag) {
    kind = backdrop_move(double(frame_counter) - 2 + (between ? fraction : 1.0), mx, my);
    int dx = 0, dy = 0;
    bd_pixels(kind, mx, my, dx, dy);
    bdx += dx, bdy += dy;
  }

  if (video_.smooth_on) {
    auto d = std::make_shared<tesk2_pic::picture_desc>();
    if (!current_2d || current_2d->frame != frame_counter) {
      current_2d = std::make_shared<tesk2_pic::frame_2d>();
      current_2d->frame = frame_counter;
    }
    d->two_d = current_2d;
    d->smooth = smooth;
    d->framebuffer = fbflag;
    if (replayed)
      d->moment = video_.last_moment;
    else if (smooth && !fbflag)
      d->moment.to = video_.shown_list();
    d->move_kind = uint32_t(kind);
    d->move_x = mx, d->move_y = my;
    last_desc = std::move(d);
  }

  if (parts) {
    parts->width = uint32_t(W);
    parts->scale = uint32_t(s);
    parts->generation = redraws;
    parts->backdrop = padded.empty() ? nullptr : padded.data();
    parts->mid = mid.pixels;
    parts->top = top.pixels;
    parts->backdrop_smoothed = backdrop_smoothed;
    parts->bdx = uint32_t(bdx), parts->bdy = bdy;
    parts->sides_result = 0;
    parts->sides_picture = nullptr;
    if ((is_wide || ext_ == 0) && hook && *hook && !fbflag) {
      const int hs = replayed ? slot : (smooth ? video_.shown_slot() : -1);
      if (hs >= 0) {
        const uint64_t time = replayed ? replay_time : video_.slot_frame[hs];
        const bool back_then = log_after(time);
        if (back_then) ram_log_apply(time, true);
        const bool drew = (*hook)(video_, hs);
        if (back_then) ram_log_apply(time, false);
        if (drew) {
          parts->ready_3d = 1;
          parts->layer = nullptr;
          parts->layer_pitch = 0;
          parts->first_row = 0, parts->end_row = 384 * s;
          parts->settled = 1;
          if (!cpu_copy) return;
        }
      }
    }
  }

  // The slot to raster on the CPU and the time of its 3D RAMs.
  uint64_t time = replay_time;
  if (!replayed && !fbflag) {
    slot = video_.layer_to_draw(ready);
    if (slot >= 0) time = video_.slot_frame[slot];
  }
  const bool rollback = slot >= 0 && log_after(time);
  last_layer = ready;

  if (parts && !cpu_copy) {
    if (!parts->settled) {
      parts->ready_3d = ready != nullptr;
      parts->layer = ready ? ready->pixels : nullptr;
      parts->layer_pitch = ready ? uint64_t(ready->pitch) : 0;
    }
    auto job = [this, dst, pitch, slot, time, rollback, ready, parts, s, W, bdx, bdy]() {
      int first = 0, past = 0;
      if (ready) video_.drawn_rows(ready, first, past);
      if (parts->settled) {
        first = 0, past = 384 * s;
        if (dst)
          for (int r = 0; r < 384 * s; ++r) std::memset(dst + size_t(r) * pitch, 0, size_t(W * s) * 4);
      } else {
        parts->first_row = first, parts->end_row = past;
      }
      raster_at(slot, time, rollback);
      if (!ready || !dst) return;
      row_pool::get().run(past - first, [&](int b, int e) {
        for (int r = first + b; r < first + e; ++r)
          std::memcpy(dst + size_t(r) * pitch, ready->row(r), size_t(std::min(W * s, ready->width)) * 4);
      }, 1);
      // Edge smoothing in place: dst itself tells where the 3D is.
      if (edge_smoothing && past > first && (wide || ext_ == 0)) {
        if (first >= 1) std::memset(dst + size_t(first - 1) * pitch, 0, size_t(W * s) * 4);
        if (past < 384 * s) std::memset(dst + size_t(past) * pitch, 0, size_t(W * s) * 4);
        int r0 = std::max(first - 1, 0), r1 = std::min(past + 1, 384 * s);
        edge_smooth(dst, pitch, nullptr, 0, W, r0, r1, backdrop_smoothed, background(), bdx, bdy);
        if (!parts->settled) parts->first_row = r0, parts->end_row = r1;
      }
    };
    bool now = parts->settled || !(wide || ext_ == 0) || !async;
    if (now) {
      job();
    } else {
      if (!worker_) worker_ = std::make_unique<job_worker>();
      pending_ = true;
      rolling_ = rollback;
      worker_->post(job);
    }
    if (!is_wide && ext_ > 0) {
      // Side colours from the topmost layer at the two edge columns.
      std::vector<uint32_t> edges(768);
      render_wait();
      for (int k = 0; k < 384; ++k)
        for (int side = 0; side < 2; ++side) {
          int gc = side ? ext_ + 495 : ext_;
          uint32_t v = top.pix(k, gc);
          if (!v && ready) v = ready->pix(k * s, gc * s);
          if (!v) v = mid.pix(k, gc);
          if (!v) v = back.pix(k, gc);
          if (!v) v = bg;
          edges[384 * side + k] = v;
        }
      sides_.assign(size_t(384 * s) * size_t(2 * ext_ * s), 0);
      int r = fill_sides(sides_.data(), uint64_t(2 * ext_ * s), edges.data(), 496 * s,
                         parts->side_colours);
      parts->sides_result = r;
      if (r == 2) parts->sides_picture = sides_.data();
    }
    return;
  }

  if ((is_wide || ext_ == 0) && async && !fbflag) {
    if (!worker_) worker_ = std::make_unique<job_worker>();
    pending_ = true;
    rolling_ = rollback;
    const bool smoothed = backdrop_smoothed;
    worker_->post([this, dst, pitch, slot, time, rollback, ready, x0, x1, bg, smoothed, bdx, bdy]() {
      raster_at(slot, time, rollback);
      compose(dst, pitch, ready, x0, x1, smoothed, bg, bdx, bdy);
    });
    return;
  }
  raster_at(slot, time, rollback);
  if (fbflag) {
    draw_framebuffer_picture(dst, pitch, x0, x1, bg);
    return;
  }
  compose(dst, pitch, ready, x0, x1, backdrop_smoothed, bg, bdx, bdy);
  if (!is_wide && ext_ > 0) sides_into(dst, pitch);
}

// ---------------------------------------------------------------------------
// Panoramas of the stages' backdrops, found in the game's ROMs.

namespace {
inline uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
}  // namespace

void tesk2_picture::read_panoramas() {
  if (panoramas_read_) return;
  panoramas_read_ = true;
  const uint8_t* rom = view_.program_rom;
  size_t n = view_.program_size;
  if (!rom || !view_.data_rom) return;
  for (size_t b = 0; b + 80 <= n; b += 4) {
    if (rom[b + 3] != 0) continue;
    uint32_t rows = le16(rom + b);
    if (rows < 8 || rows > 64) continue;
    uint32_t ptr[18];
    bool ok = true;
    for (int i = 0; i < 18 && ok; ++i) {
      ptr[i] = le32(rom + b + 4 + 4 * size_t(i));
      uint64_t off = uint64_t(ptr[i]) - 0x2000000u;
      ok = (ptr[i] >> 24) >= 2 && ptr[i] >= 0x2000000u && off + uint64_t(rows) * 64 <= view_.data_size;
    }
    for (int i = 8; i < 18 && ok; ++i) ok = ptr[i] == ptr[i - 8];
    if (!ok) continue;
    panorama p;
    p.rows = int32_t(rows);
    p.tiles.resize(size_t(rows) * 256);
    for (uint32_t k = 0; k < rows; ++k)
      for (int q = 0; q < 8; ++q)
        for (int w = 0; w < 32; ++w)
          p.tiles[size_t(k) * 256 + size_t(q) * 32 + size_t(w)] =
              le16(view_.data_rom + (ptr[q] - 0x2000000u) + 64 * k + 2 * size_t(w));
    panoramas_.push_back(std::move(p));
  }
}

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
    if (q_of[row] < 0) q_of[row] = int16_t((0u - (sw & 0x1FF)) & 0x1FF);
  }
  struct score {
    int matches = 0, total = 0;
    int lane[64];
  };
  auto score_of = [&](const panorama& p) {
    score s;
    for (int r = 0; r < 64; ++r) {
      s.lane[r] = -1;
      if (r >= p.rows || q_of[r] < 0) continue;
      int q = q_of[r];
      int counts[4] = {0, 0, 0, 0}, compared = 0;
      for (int j = 0; j < 64; ++j) {
        int sc = ((8 * j - q) % 512 + 512) % 512;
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
      if (counts[best] > counts[worst]) s.lane[r] = best;
      s.matches += counts[best];
      s.total += compared;
    }
    return s;
  };
  int pick = -1;
  score chosen;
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
      use_.alignment[r] = int16_t((q_of[r] + 512 * lane) & 0x7FF);
    } else {
      use_.scroll[r] = 0;
      use_.alignment[r] = -1;
    }
  }
  return &use_;
}

// ---------------------------------------------------------------------------
// The RAM log.

void tesk2_picture::ram_log_apply(uint64_t time, bool backward) {
  auto write = [&](const ram_log_entry& e, uint32_t v) {
    tesk2_video& u = video_;
    switch (e.kind) {
      case 0:
        if (u.colour_tables && e.index < 0x6000) u.colour_tables[e.index] = uint16_t(v), u.xlat_changes++;
        break;
      case 1:
        if (u.texture_ram0 && e.index < 0x80000) u.texture_ram0[e.index] = v, u.tex0_changes++;
        break;
      case 2:
        if (u.texture_ram1 && e.index < 0x80000) u.texture_ram1[e.index] = v, u.tex1_changes++;
        break;
      case 3:
        if (u.luma_ram && e.index < 0x8000) u.luma_ram[e.index] = uint8_t(v), u.luma_changes++;
        break;
      case 4:
        if (u.palette && e.index < 0x2000) u.palette[e.index] = uint16_t(v);
        break;
    }
  };
  if (backward) {
    for (size_t i = ram_log.size(); i-- > 0;)
      if (ram_log[i].time > time) write(ram_log[i], ram_log[i].old_value);
  } else {
    for (const ram_log_entry& e : ram_log)
      if (e.time > time) write(e, e.new_value);
  }
}

// ---------------------------------------------------------------------------
// Where the backdrop stands between two frames.

int tesk2_picture::backdrop_move(double t, double& x, double& y) const {
  x = y = 0;
  uint64_t c = frame_counter;
  if (c <= 1) return 0;
  uint64_t i = c - 1;
  const backdrop_position& p = backdrop_pos[i & 15];
  if (p.frame == i && p.valid) {
    int d = p.x, e = p.y;
    int f = 0, g = 0;
    const backdrop_position& q = backdrop_pos[(i - 1) & 15];
    if (q.frame == i - 1 && q.valid) {
      f = int16_t(uint16_t(d - q.x));
      g = e - q.y;
      if (f < -384 || f > 384 || g < -384 || g > 384) f = g = 0;
    }
    double a = t - double(i - 1);
    double w = a < 0 ? 1.0 : 1.0 - std::min(a, 1.0);
    x = (d - f * w) * 0.0625 - ((d + 15) >> 4);
    y = (e - g * w - 736) * -0.0625 - (46 - (e >> 4));
    return 1;
  }
  if (backdrop_regs[i & 15].frame != i) return 0;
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
    dx = int(-std::ceil(x * s)), dy = int(std::ceil(y * s));
  } else {
    dx = dy = 0;
  }
}

// ---------------------------------------------------------------------------
// Kept 2D states.

void tesk2_picture::keep_2d(uint64_t char_generation) {
  std::shared_ptr<tesk2_pic::frame_2d> f = std::move(current_2d);
  if (!f || f.use_count() < 2 || f->kept) return;
  if (view_.tile_ram) f->tile_ram.assign(view_.tile_ram, view_.tile_ram + 0x8000);
  if (view_.palette) f->palette.assign(view_.palette, view_.palette + 0x2000);
  if (view_.colour_tables) f->colour_tables.assign(view_.colour_tables, view_.colour_tables + 0x6000);
  if (!char_copy_ || char_copy_generation_ != char_generation) {
    char_copy_ = std::make_shared<const std::vector<uint16_t>>(view_.char_ram, view_.char_ram + view_.char_words);
    char_copy_generation_ = char_generation;
  }
  f->char_generation = char_generation;
  f->char_ram = char_copy_;
  f->kept = 1;
}

void tesk2_picture::swap_2d(tesk2_pic::frame_2d& f) {
  auto swap_with = [](uint16_t* live, std::vector<uint16_t>& kept, size_t n) {
    if (!live || kept.size() != n) return;
    std::swap_ranges(kept.begin(), kept.end(), live);
  };
  swap_with(view_.tile_ram, f.tile_ram, 0x8000);
  swap_with(view_.palette, f.palette, 0x2000);
  swap_with(view_.colour_tables, f.colour_tables, 0x6000);
  if (view_.char_ram && f.char_ram && f.char_ram->size() == view_.char_words) {
    std::vector<uint16_t> fresh(*f.char_ram);
    f.char_ram = std::make_shared<const std::vector<uint16_t>>(view_.char_ram, view_.char_ram + view_.char_words);
    std::copy(fresh.begin(), fresh.end(), view_.char_ram);
  }
  tile.all_changed = 1;
  pens_stale_ = 1;
}
