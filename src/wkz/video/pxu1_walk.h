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

// The fill sinks' entry to a stretch of rows [y1, y2) under the clip rows
// [clip_y1, clip_y2]: false when no row of it is kept (edges past a stretch
// above the clip stepped to its end), else both edges at its first kept row.
template <int K>
bool enter_clip(walk_edge<K>& e1, walk_edge<K>& e2, int32_t y1, int32_t y2, int32_t clip_y1, int32_t clip_y2) {
  if (y1 > clip_y2) return false;
  if (y2 <= clip_y1) {
    e1.advance(sub32(y2, y1));
    e2.advance(sub32(y2, y1));
    return false;
  }
  if (y1 < clip_y1) {
    e1.advance(clip_y1 - y1);
    e2.advance(clip_y1 - y1);
  }
  return true;
}

// The shading set-up's sink: each row the walk reaches, within [0, row_limit),
// gets its left and right x and colours and the colours' steps across the
// row. `row_at(y)` gives the row's 11 values (left x, right x, the three
// left/right colour pairs, the three steps) or null for a row not kept.
template <class RowAt>
struct shade_walk {
  RowAt row_at;
  int32_t s, row_limit;
  void record(int32_t y, int32_t lx, int32_t rx, const int32_t* la, const int32_t* ra) {
    if (y < 0 || y >= row_limit) return;
    int32_t* r = row_at(y);
    if (!r) return;
    const int32_t w = sub32(rx >> 16, lx >> 16);
    r[0] = lx;
    r[1] = rx;
    for (int k = 0; k < 3; ++k) {
      r[2 + 2 * k] = la[k];
      r[3 + 2 * k] = ra[k];
      r[8 + k] = w == 0 ? 0 : div32(sub32(ra[k], la[k]), w);
    }
  }
  void pair(int32_t y, const walk_edge<3>& a, const walk_edge<3>& b) {
    const bool one = first_is_left(a, b);
    const walk_edge<3>& l = one ? a : b;
    const walk_edge<3>& r = one ? b : a;
    record(y, l.x, r.x, l.a, r.a);
  }
  void flat(const walk_point<3>& lo, const walk_point<3>& hi, int32_t y) {
    for (int k = 0; k < s; ++k) record(y + k, lo.x, hi.x, lo.a, hi.a);
  }
  void bottom(const walk_edge<3>& e1, const walk_edge<3>& e2, int32_t y) {
    for (int k = 0; k < s; ++k) pair(y + k, e1, e2);
  }
  void slope(walk_edge<3>& e1, walk_edge<3>& e2, int32_t y1, int32_t y2) {
    if (y2 <= y1) return;
    const int32_t first = std::clamp(y1, 0, row_limit), end = std::clamp(y2, first, row_limit);
    if (first > y1) {
      e1.advance(first - y1);
      e2.advance(first - y1);
    }
    for (int32_t y = first; y < end; ++y) {
      pair(y, e1, e2);
      e1.advance(1);
      e2.advance(1);
    }
    const int32_t done = std::max(first, end);
    if (y2 > done) {
      e1.advance(y2 - done);
      e2.advance(y2 - done);
    }
  }
};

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
