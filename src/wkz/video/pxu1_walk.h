// The TARV model's quad walk: two chains of edges leave the quad's top point
// and are stepped row by row with 16.16 slopes. The walk hands each stretch
// of rows between corners, a flat quad and the bottom row to a sink, which
// fills spans or shading rows.
#pragma once
#include <algorithm>
#include <cstdint>

namespace wkz::pxu1d {

inline int32_t add32(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
inline int32_t sub32(int32_t a, int32_t b) { return int32_t(uint32_t(a) - uint32_t(b)); }
inline int32_t mul32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }
inline int32_t div32(int32_t a, int32_t b) {
  if (b == 0) return 0;
  if (b == -1) return int32_t(0u - uint32_t(a));
  return a / b;
}

// A corner: x and the K attributes in 16.16, y a whole row.
template <int K>
struct walk_point {
  int32_t x = 0, y = 0;
  int32_t a[K] = {};
};

template <int K>
struct walk_edge {
  int32_t x = 0, dx = 0;
  int32_t a[K] = {}, da[K] = {};
  void advance(int32_t rows) {
    x = add32(x, mul32(rows, dx));
    for (int k = 0; k < K; ++k) a[k] = add32(a[k], mul32(rows, da[k]));
  }
};

template <int K>
walk_edge<K> make_edge(const walk_point<K>& p, const walk_point<K>& q) {
  walk_edge<K> e;
  const int32_t dy = sub32(q.y, p.y);
  e.x = p.x;
  e.dx = div32(sub32(q.x, p.x), dy);
  for (int k = 0; k < K; ++k) {
    e.a[k] = p.a[k];
    e.da[k] = div32(sub32(q.a[k], p.a[k]), dy);
  }
  return e;
}

// The left edge of a pair: the smaller x, on equal x the smaller slope.
template <int K>
bool first_is_left(const walk_edge<K>& a, const walk_edge<K>& b) {
  return a.x < b.x || (a.x == b.x && a.dx < b.dx);
}

// Walks a quad. Sink: flat(lo, hi, y) for a quad on one row (its leftmost and
// rightmost corners, first found on ties); slope(e1, e2, y1, y2) for the rows
// [y1, y2) between corners, advancing both edges as it fills; bottom(e1, e2, y)
// for the bottom row with chain 1's and chain 2's edges, not reordered.
template <int K, class Sink>
void walk_quad(const walk_point<K> (&in)[4], int32_t clip_y1, int32_t clip_y2, bool skip_touching_top, Sink& sink) {
  walk_point<K> p[8];
  for (int i = 0; i < 4; ++i) p[i] = p[i + 4] = in[i];
  int top = 0, bot = 0;
  for (int i = 1; i < 4; ++i) {
    if (p[i].y < p[top].y) top = i;
    if (p[i].y > p[bot].y) bot = i;
  }
  if (p[top].y == p[bot].y) {
    int lo = 0, hi = 0;
    for (int i = 1; i < 4; ++i) {
      if (p[i].x < p[lo].x) lo = i;
      if (p[i].x > p[hi].x) hi = i;
    }
    sink.flat(p[lo], p[hi], p[top].y);
    return;
  }
  if (p[top].y > clip_y2 || p[bot].y < clip_y1 || (skip_touching_top && p[bot].y == clip_y1)) return;
  const int32_t ybot = std::min(p[bot].y, clip_y2);
  const int32_t ty = p[top].y;
  int c1 = top + 4, c2 = top;
  while (c1 > 1 && p[c1 - 1].y == ty) --c1;
  while (c2 < 6 && p[c2 + 1].y == ty) ++c2;
  walk_edge<K> e1 = make_edge(p[c1], p[c1 - 1]), e2 = make_edge(p[c2], p[c2 + 1]);
  int32_t cur = ty;
  for (int guard = 0; guard < 16; ++guard) {
    const int32_t ny = std::min(p[c1 - 1].y, p[c2 + 1].y);
    sink.slope(e1, e2, cur, ny);
    cur = ny;
    if (cur >= ybot) break;
    bool moved = false;
    if (p[c1 - 1].y == cur && c1 > 1) {
      --c1;
      while (c1 > 1 && p[c1 - 1].y == cur) --c1;
      e1 = make_edge(p[c1], p[c1 - 1]);
      moved = true;
    }
    if (p[c2 + 1].y == cur && c2 < 6) {
      ++c2;
      while (c2 < 6 && p[c2 + 1].y == cur) ++c2;
      e2 = make_edge(p[c2], p[c2 + 1]);
      moved = true;
    }
    if (!moved) break;
  }
  if (cur == ybot) sink.bottom(e1, e2, ybot);
}

}  // namespace wkz::pxu1d
