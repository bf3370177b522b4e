// The layers composed with the 3D, and the edge smoothing of the 3D.
#include "tesk2/video/picture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "tesk2/video/picture_pixels.h"

using tesk2_pic::mix_rows;

namespace {

// The weights add up to 256, so luma runs from 0 to 65280.
inline int luma_of(uint32_t c) { return 77 * int((c >> 16) & 0xFF) + 150 * int((c >> 8) & 0xFF) + 29 * int(c & 0xFF); }

// d[k] for k in [a, e): the first of t[k] (with top), l[k] (with three_d),
// m[k] and b[k] that is not 0, else bg.
template <bool top, bool three_d>
void first_set(uint32_t* d, const uint32_t* t, const uint32_t* l, const uint32_t* m, const uint32_t* b, uint32_t bg,
               int a, int e) {
  int k = a;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128(), g = _mm_set1_epi32(int32_t(bg));
  // The row below shows only where v is zero, so the OR never mixes two colours.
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
  // Handles the last pixels that don't fill a group of four, and the whole range where SSE2 is
  // absent.
  for (; k < e; ++k) {
    uint32_t v = m[k] ? m[k] : b[k] ? b[k] : bg;
    if constexpr (three_d) v = l[k] ? l[k] : v;
    if constexpr (top) v = t[k] ? t[k] : v;
    d[k] = v;
  }
}

// d[c] = l[c] where l[c] is not 0, for c in [a, e).
inline void over_set(uint32_t* d, const uint32_t* l, int a, int e) {
  int c = a;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; c + 4 <= e; c += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + c));
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + c), _mm_or_si128(v, _mm_and_si128(_mm_cmpeq_epi32(v, zero), u)));
  }
#endif
  for (; c < e; ++c)
    if (l[c]) d[c] = l[c];
}

}  // namespace

// Stacks the picture for columns x0 to x1: backdrop, mid layer, 3D, then the top layer. dx and dy
// shift only the backdrop and are in output pixels. pitch counts pixels, not bytes.
void tesk2_picture::compose(uint32_t* dst, uint64_t pitch, const bitmap_rgb32* l3, int x0, int x1, bool bsm,
                            uint32_t bg, int dx, int dy) {
  int s = scale_, W = width(), WS = W * s, HS = 384 * s;
  x0 = std::clamp(x0, 0, W), x1 = std::clamp(x1, x0, W);
  // The top layer has to wait until the 3D's edges are smoothed, since edge_smooth reads the
  // composed pixels and would otherwise blend HUD colours into them.
  bool smooth_after = l3 && edge_smoothing && x0 == 0;
  bool offset = dx != 0 || dy != 0;
  // The size test falls back to the unsmoothed backdrop when no widened copy of the right size
  // exists, as when draw_2d skipped the widening for the GPU.
  bool widened_ok = bsm && widened.size() >= size_t(WS) * 384;
  row_pool::get().run(
      384,
      [&](int b, int e) {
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
              // Without a 3D row, ce equals the left edge, so the ranges that read lr are empty
              // and the null pointer is never used. A 3D layer narrower than the range ends early
              // and the rest is drawn without it.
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
              // The backdrop's pixels repeated, the 3D over them, then the top
              // layer's.
              for (int k = x0; k < x1; ++k) std::fill_n(d + k * s, s, mr[k] ? mr[k] : br[k] ? br[k] : bg);
              if (lr) over_set(d, lr, x0 * s, ce);
              if (!smooth_after)
                for (int k = x0; k < x1; ++k)
                  if (tr[k]) std::fill_n(d + k * s, s, tr[k]);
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
              // The same centre alignment as in backdrop_smooth, now between rows. At scale 2, row
              // 3 gives T = 5: rows 1 and 2 are mixed with weight 64 of 256. Above the first row's
              // centre, row 0 is used alone.
              int T = 2 * Y + 1 - s;
              if (T >= 0) {
                upper = std::min(T / (2 * s), 383);
                lower = std::min(T / (2 * s) + 1, 383);
                w = ((T - upper * 2 * s) * 256) / (2 * s);
              }
            }
            for (int k = x0; k < x1; ++k) {
              uint32_t m = mr[k];
              // The mid layer covers the backdrop and doesn't move with dx and dy.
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
                  // The offset is added at output scale before dividing, so the backdrop can move
                  // by less than a game pixel: at scale 2, column 5 with dx = 3 reads source
                  // column 4.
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
      },
      1);
  if (!smooth_after) return;
  edge_smooth(dst, pitch, l3, x0, x1, 0, HS, bsm, bg, dx, dy);
  // The top layer goes on last, untouched by the smoothing.
  row_pool::get().run(
      384,
      [&](int b, int e) {
        for (int j = b; j < e; ++j) {
          const uint32_t* tr = top.row(j);
          for (int R = j * s; R < j * s + s; ++R) {
            uint32_t* d = dst + size_t(R) * pitch;
            for (int k = x0; k < x1; ++k)
              if (tr[k])
                for (int c = k * s; c < k * s + s; ++c) d[c] = tr[k];
          }
        }
      },
      1);
}

// Works out the colour that lies behind the 3D at an output pixel, since compose has already
// overwritten it there. It follows the same order: mid layer, then the smoothed or plain backdrop,
// then bg.
uint32_t tesk2_picture::below_3d(int x, int y, bool bsm, uint32_t bg, int dx, int dy) const {
  int s = scale_, W = width(), WS = W * s, HS = 384 * s;
  int gx = std::clamp(x / s, 0, W - 1), gy = std::clamp(y / s, 0, 383);
  uint32_t m = mid.pix(gy, gx);
  if (m) return m;
  if (bsm && smooth1x.size() >= size_t(W) * 384) {
    // Blends four smoothed pixels around the output pixel's centre. At scale 2, x + dx = 3 gives u
    // = 1.25, the position the widened rows use.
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

// Softens stair steps where the 3D meets itself or the backdrop. Each pixel is compared with its
// four neighbours, and where it stands out it is moved partway towards the one that differs most
// along the stronger direction. With l3 null, non-zero pixels of dst in the given rows count as
// 3D.
void tesk2_picture::edge_smooth(uint32_t* dst, uint64_t pitch, const bitmap_rgb32* l3, int x0, int x1, int row_from,
                                int row_to, bool bsm, uint32_t bg, int dx, int dy) {
  int s = scale_, HS = 384 * s;
  int X0 = s * x0, X1 = s * x1;
  if (l3) X1 = std::min(X1, l3->width);
  // The outermost rows are left out so that the neighbours above and below always exist; the
  // column loop does the same at the sides.
  int r0 = std::max(row_from, 1), r1 = std::min(row_to, HS - 1);
  if (r1 <= r0 || X1 - X0 <= 2) return;
  int rows = r1 - r0;
  // Rounded up so that 64 bands cover all rows: 766 rows give bands of 12. Bands past the end come
  // out empty.
  int band = (rows + 63) / 64;
  auto has3d = [&](int x, int y) {
    if (l3) return y < l3->height && l3->pix(y, x) != 0;
    return y >= row_from && y < row_to && dst[size_t(y) * pitch + x] != 0;
  };
  // The luma of every pixel the decisions may read, once.
  int la = r0 - 1, lb = r1 + 1;
  // The table spans one row more on either side of the smoothed rows, for the neighbours, and
  // starts at column 0 so that x indexes it directly.
  size_t lw = size_t(X1);
  luma_rows_.resize(size_t(lb - la) * lw);
  row_pool::get().run(
      lb - la,
      [&](int b, int e) {
        for (int y = la + b; y < la + e; ++y) {
          const uint32_t* d = dst + size_t(y) * pitch;
          int32_t* l = &luma_rows_[size_t(y - la) * lw];
          for (int x = 0; x < X1; ++x) l[x] = luma_of(d[x]);
        }
      },
      1);
  auto dst_luma = [&](int x, int y) { return luma_rows_[size_t(y - la) * lw + size_t(x)]; };
  parallel_tasks(64, [&](int bi) {
    // Each task fills its own list, so no lock is needed.
    auto& list = edge_lists_[bi];
    list.clear();
    int ya = r0 + bi * band, yb = std::min(r1, ya + band);
    for (int y = ya; y < yb; ++y) {
      for (int x = std::max(X0, 1); x <= X1 - 2; ++x) {
        static const int ox[5] = {0, 0, 0, -1, 1}, oy[5] = {0, -1, 1, 0, 0};  // c n s w e
        bool h[5];
        int any = 0;
        for (int i = 0; i < 5; ++i) any += (h[i] = has3d(x + ox[i], y + oy[i]));
        // Pixels with no 3D in or beside them stay as they are, which also spares the costly
        // below_3d calls.
        if (!any) continue;
        uint32_t col[5];
        int L[5];
        for (int i = 0; i < 5; ++i) {
          int px = x + ox[i], py = y + oy[i];
          // A 3D pixel takes its luma from the table; for others the backdrop is worked out. col
          // is set only in the second case, so later reads must test h first.
          if (h[i]) {
            L[i] = dst_luma(px, py);
          } else {
            col[i] = below_3d(px, py, bsm, bg, dx, dy);
            L[i] = luma_of(col[i]);
          }
        }
        int lo = *std::min_element(L, L + 5), hi = *std::max_element(L, L + 5);
        int range = hi - lo;
        // A contrast under 32 of 255 grey levels isn't treated as an edge.
        if (range < 8192) continue;
        int c = L[0], n = L[1], so = L[2], w = L[3], e = L[4];
        // f measures how far the centre is from its neighbours' average. If two of four neighbours
        // differ by the full range, f is 0.5, the curve leaves it at 0.5, and k becomes 24. The
        // largest k is 96, so at most 37.5 percent of the neighbour is mixed in.
        float f = std::min(1.0f, float(std::abs(n + so + w + e - 4 * c)) / float(4 * range));
        f = f * f * (3 - 2 * f);
        int k = int(f * f * 96 + 0.5f);
        if (k == 0) continue;
        int other;
        // The second differences show in which direction the change is stronger. On a tie the
        // vertical neighbours win.
        if (std::abs(n + so - 2 * c) < std::abs(w + e - 2 * c))
          other = std::abs(w - c) >= std::abs(e - c) ? 3 : 4;
        else
          other = std::abs(n - c) >= std::abs(so - c) ? 1 : 2;
        uint32_t cc = h[0] ? dst[size_t(y) * pitch + x] : col[0];
        uint32_t oc = h[other] ? dst[size_t(y + oy[other]) * pitch + x + ox[other]] : col[other];
        uint32_t out = 0xFF000000u;
        for (int sh = 0; sh <= 16; sh += 8) {
          int a = int((cc >> sh) & 0xFF), b = int((oc >> sh) & 0xFF);
          // Rounded mix in 256ths: from 100 towards 200 with k = 24 gives 109.
          out |= uint32_t((a + ((k * (b - a) + 128) >> 8)) & 0xFF) << sh;
        }
        list.emplace_back(uint32_t(size_t(y) * pitch + x), out);
      }
    }
  });
  // Written only after all tasks are done, so every decision was made on unsmoothed pixels and the
  // result doesn't depend on the order of the tasks.
  for (auto& list : edge_lists_)
    for (auto& [i, c] : list) dst[i] = c;
}
