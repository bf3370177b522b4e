// The hardware drawing model: every sprite and polygon is a series of lines
// between its left (A to D) and right (B to C) edges, stepped with error
// terms; lines get an extra pixel at diagonal steps, step their texels along
// the line, stop at the second end code and step gouraud colours per pixel.
#include <algorithm>
#include <cstdlib>

#include "wkz/video/pxu1_context.h"
#include "wkz/video/pxu1_hw.h"

namespace wkz::pxu1d {

// Draws a command as lines between two edges, or as one to four separate lines. draw decodes the
// command into fields that stay fixed while it runs, quad walks both edges and the texture row
// together, and line walks the pixels, texels and colour of one line. plot then applies the clip
// rectangles, and cell applies wrapping, the row band and blending. A line resets the end-code and
// clip state it uses, so none depends on an earlier one. Above scale 1, offset_walk spreads texels
// and texture rows exactly as the closed form scaled_offset does.
int64_t scaled_offset(int64_t i, int64_t P, int64_t D, int64_t s) {
  if (D == 0) return 0;
  // Wide case: with P = 4, D = 3 and s = 2 the positions give 4/8, 12/8, 20/8 and 28/8, so 0, 1,
  // 2, 3.
  if (s * D >= P) return std::min(D, ((2 * i + 1) * (D + 1)) / (2 * P));
  // Narrow case, where the first positions stay at 0: with P = 8, D = 2 and s = 2, i = 2 gives
  // 23/24 = 0 and i = 3 gives 31/24 = 1.
  if ((2 * i + 1 - s) * D > 0 && P > s) return std::min(D, (2 * (2 * i + 1 - s) * D + 2 * (P - s) - 1) / (4 * (P - s)));
  return 0;
}

// Keeps each scaled_offset quotient as q_ and remainder r_, so next() only adds. step_r_ and r_
// are both below den_, so one carry per position is enough. The case tests must match those in
// scaled_offset.
offset_walk::offset_walk(int64_t P, int64_t D, int64_t s) : P_(P), D_(D), s_(s) {
  if (D == 0) {
    kind_ = 0;
  } else if (s * D >= P) {
    kind_ = 1;
    den_ = 2 * P;
    q_ = (D + 1) / den_;  // i = 0: (2 i + 1)(D + 1)
    r_ = (D + 1) % den_;
    step_q_ = (2 * (D + 1)) / den_;
    step_r_ = (2 * (D + 1)) % den_;
  } else {
    // den_ can be zero or negative when P <= s, but kind_ is then 0 and next() never divides by
    // it.
    kind_ = P > s ? 2 : 0;
    den_ = 4 * (P - s);
  }
}

// Prepares k pixels, with current as the first one's colour. error holds -h - 1, so step() tests
// for a negative value where the set-up tests h >= 0. A channel going from 0 to 2 over k = 5 gets
// inc 4, adjust 8 and error 4, and reads 0, 0, 1, 1, 2.
void gouraud_stepper::start(uint32_t a, uint32_t b, int32_t k) {
  current = a & 0x7FFF;
  whole = 0;
  for (int c = 0; c < 3; ++c) {
    const int shift = 5 * c;
    const int32_t d = int32_t((b >> shift) & 31) - int32_t((a >> shift) & 31);
    const int32_t ad = std::abs(d);
    const int32_t u = d < 0 ? -(1 << shift) : (1 << shift);
    unit[c] = u;
    int32_t h;
    if (ad < k) {
      inc[c] = 2 * ad;
      adjust[c] = 2 * k - 2;
      h = (d < 0 ? 1 : 0) - k;
      if (h >= 0) {
        current += u;
        h -= adjust[c];
      }
      if (inc[c] >= adjust[c]) {
        whole += u;
        inc[c] -= adjust[c];
      }
    } else {
      // With at least k levels to cross, the first pixel may already lie past a. From 0 to 7 with
      // k = 4, h starts at 0, which moves current to 1, and whole becomes 2: 1, 3, 5, 7.
      inc[c] = 2 * ad + 2;
      adjust[c] = 2 * k;
      h = (d < 0 ? -1 : 0) + ad + 1 - 2 * k;
      while (h >= 0) {
        current += u;
        h -= adjust[c];
      }
      while (inc[c] >= adjust[c]) {
        whole += u;
        inc[c] -= adjust[c];
      }
    }
    error[c] = -h - 1;
  }
}

void gouraud_stepper::step() {
  int32_t sum = whole;
  for (int c = 0; c < 3; ++c) {
    error[c] -= inc[c];
    if (error[c] < 0) {
      error[c] += adjust[c];
      sum += unit[c];
    }
  }
  current += sum;
}

namespace {

struct rect {
  int32_t x1, x2, y1, y2;
  bool holds(int32_t x, int32_t y) const { return x >= x1 && x <= x2 && y >= y1 && y <= y2; }
};

// Walks one quad edge in time with the other: derr spreads the edge's m moves over the quad's n
// steps, while xerr and yerr spread its x and y distances over those moves.
struct edge_stepper {
  int32_t x = 0, y = 0, xs = 1, ys = 1;
  int64_t xerr = 0, xinc = 0, xdec = 0, xthr = 0;
  int64_t yerr = 0, yinc = 0, ydec = 0, ythr = 0;
  int64_t derr = 0, dinc = 0, ddec = 0, dthr = 0;
  bool gouraud = false;
  gouraud_stepper g;

  void start(int32_t px, int32_t py, int32_t qx, int32_t qy, int64_t n, bool shade, uint32_t ga, uint32_t gb) {
    const int64_t dx = int64_t(qx) - px, dy = int64_t(qy) - py;
    const int64_t m = std::max(std::llabs(dx), std::llabs(dy));
    x = px;
    y = py;
    xs = dx >= 0 ? 1 : -1;
    ys = dy >= 0 ? 1 : -1;
    xerr = ~m;
    xinc = 2 * std::llabs(dx);
    xdec = 2 * m;
    // Ties follow the direction of the other axis, so an edge covers the same pixels from either
    // end: (0, 0) to (1, 2) moves x on the second step, the reverse on the first, and both pass
    // (0, 1).
    xthr = dy < 0 ? -1 : 0;
    yerr = ~m;
    yinc = 2 * std::llabs(dy);
    ydec = 2 * m;
    ythr = dx < 0 ? -1 : 0;
    derr = ~n;
    dinc = 2 * m;
    ddec = 2 * n;
    dthr = (std::llabs(dx) >= std::llabs(dy) ? dx : dy) < 0 ? -1 : 0;
    gouraud = shade;
    if (shade) g.start(ga, gb, int32_t(std::min<int64_t>(m + 1, INT32_MAX)));
  }
  // Moves at most one pixel per call. With m = 2, n = 4 and a positive direction, derr starts at
  // -5 and the edge moves on calls 2 and 4 only. The colour steps only on a move, to match the m +
  // 1 colours it was started with.
  void step() {
    derr += dinc;
    if (derr < dthr) return;
    derr -= ddec;
    xerr += xinc;
    if (xerr >= xthr) {
      x += xs;
      xerr -= xdec;
    }
    yerr += yinc;
    if (yerr >= ythr) {
      y += ys;
      yerr -= ydec;
    }
    if (gouraud) g.step();
  }
};

class hw {
 public:
  explicit hw(context& c) : c_(c) {}
  void draw();

 private:
  struct texel {
    int32_t value = 0;
    bool skip = false;
  };

  // Returns -1 for an end code and sets bit 31 for a transparent texel unless tpd_ is set, so
  // callers just test for a negative value. Every end code read lowers budget_, so an additional
  // call can end a line early.
  int32_t read(uint32_t T, int32_t u);
  void line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t u0, int32_t u1, uint32_t g0, uint32_t g1,
            bool quad_line, bool textured, uint32_t T, bool skip_all);
  // Plots one pixel (a block for polyline edges); false ends the line.
  bool plot(int32_t x, int32_t y, const texel& t, uint32_t g, bool block);
  void cell(int32_t x, int32_t y, uint32_t value, uint32_t g);
  void quad(const int32_t (&vx)[4], const int32_t (&vy)[4], bool textured);
  bool probe_skips();

  context& c_;
  uint32_t M_ = 0;
  int cmode_ = 0;
  bool ecd_ = false, tpd_ = false, mesh_ = false, msb_ = false, gouraud_ = false, half_ = false, bg_ = false;
  bool uclip_ = false, outside_mode_ = false, hss_ = false, pcd_ = false;
  uint32_t tex_word_ = 0, bank_ = 0;
  uint32_t lut_[16] = {};
  int32_t row_words_ = 0;
  rect sys_{}, user_{};
  int64_t budget_ = 2;
  bool unlimited_ = false;
  // True until a pixel of the current line falls within the rectangle plot tracks.
  bool none_inside_ = true;
  uint32_t gcol_[4] = {};
};

inline uint32_t vword_at(const context& c, uint32_t byte_address) {
  return uint32_t(c.vram[byte_address & 0x7FFFF]) << 8 | c.vram[(byte_address + 1) & 0x7FFFF];
}

int32_t hw::read(uint32_t T, int32_t u) {
  const uint8_t* v = c_.vram;
  uint32_t value;
  bool transparent;
  switch (cmode_) {
    case 0:
    case 1: {
      const uint32_t word = (T + uint32_t(u >> 2)) & 0x3FFFF;
      const uint32_t w = vword_at(c_, word * 2);
      const uint32_t n = (w >> (12 - 4 * (u & 3))) & 15;
      if (!ecd_ && n == 15) {
        --budget_;
        return -1;
      }
      value = cmode_ == 0 ? (n | bank_) : lut_[n];
      transparent = n == 0;
      break;
    }
    case 2:
    case 3:
    case 4: {
      const uint32_t b = v[(2 * T + uint32_t(u)) & 0x7FFFF];
      if (!ecd_ && b == 255) {
        --budget_;
        return -1;
      }
      value = (b & (cmode_ == 2 ? 63u : cmode_ == 3 ? 127u : 255u)) | bank_;
      transparent = b == 0;
      break;
    }
    default: {
      const uint32_t w = cmode_ == 5 ? vword_at(c_, (2 * T + 2 * uint32_t(u)) & 0x7FFFE) : vword_at(c_, 0);
      if (!ecd_ && (w >> 8) >= 0x40 && (w >> 8) <= 0x7F) {
        --budget_;
        return -1;
      }
      value = w;
      transparent = (w >> 8) < 0x40;
      break;
    }
  }
  if (transparent && !tpd_) value |= 0x80000000u;
  return int32_t(value);
}

// Settles once whether an untextured command draws at all, by applying the texture skip rule to
// the texel before address 0, which wraps to the end of VRAM. budget_ is restored because read may
// lower it.
bool hw::probe_skips() {
  if (cmode_ > 5) return false;
  const int64_t saved = budget_;
  const int32_t v = read(0, -1);
  budget_ = saved;
  return v < 0 && !(tpd_ && ecd_);
}

[[gnu::always_inline]] inline void hw::cell(int32_t x, int32_t y, uint32_t value, uint32_t g) {
  const int32_t s = c_.s;
  // Adding the margin before dividing makes columns left of zero round down: with s = 2 and
  // margin_s = 8, x = -1 gives 7 / 2 - 4 = -1, not 0.
  auto column = [&] { return (x + c_.margin_s) / s - c_.margin_s / s; };
  if (mesh_ && ((column() ^ (y / s)) & 1)) return;
  int32_t row = y;
  if (row < 0 || row >= c_.rows) {
    row %= c_.rows;
    if (row < 0) row += c_.rows;
  }
  if (row < c_.mask_first || row >= c_.mask_end) return;
  int32_t col = x + c_.margin_s;
  if (col < 0 || col >= c_.pitch) {
    col %= c_.pitch;
    if (col < 0) col += c_.pitch;
  }
  const size_t at = size_t(row) * size_t(c_.pitch) + size_t(col);
  if (at >= c_.fb_cells) return;
  uint16_t& cellv = c_.fb[at];
  value &= 0xFFFF;
  // Level 16 leaves a channel unchanged; 20 with level 10 gives 14. Bit 15 is carried over.
  auto shade = [&](uint32_t col16) {
    uint32_t o = col16 & 0x8000;
    for (int k = 0; k < 15; k += 5)
      o |= uint32_t(std::clamp(int32_t((col16 >> k) & 31) + int32_t((g >> k) & 31) - 16, 0, 31)) << k;
    return o;
  };
  if (c_.bpp8) {
    if (msb_) {
      if (!(column() & 1)) cellv = uint16_t(cellv | 0x80);
    } else {
      cellv = uint16_t(value & 0xFF);
    }
    return;
  }
  if (msb_) {
    cellv = uint16_t(cellv | 0x8000);
    return;
  }
  // These modes look at bit 15 already in the cell. Where it is clear, half_ overwrites instead of
  // mixing, and with neither half_ nor gouraud_ the cell is left alone.
  if (bg_) {
    const uint32_t cv = cellv;
    if (cv & 0x8000) {
      if (half_) {
        const uint32_t cc = gouraud_ ? shade(value) : value;
        // Removing the lowest bits that differ stops an odd sum from spilling into the channel
        // below: 7 and 4 give (11 - 1) / 2 = 5. Bit 15 survives only if both colours have it.
        cellv = uint16_t((cv + cc - ((cv ^ cc) & 0x8421)) >> 1);
      } else {
        cellv = gouraud_ ? 0 : uint16_t(((cv >> 1) & 0x3DEF) | 0x8000);
      }
    } else if (half_) {
      cellv = uint16_t(gouraud_ ? shade(value) : value);
    } else if (gouraud_) {
      cellv = 0;
    }
    return;
  }
  uint32_t cc = gouraud_ ? shade(value) : value;
  if (half_) cc = (cc & 0x8000) | ((cc >> 1) & 0x3DEF);
  cellv = uint16_t(cc);
}

[[gnu::always_inline]] inline bool hw::plot(int32_t x, int32_t y, const texel& t, uint32_t g, bool block) {
  const bool inside_mode = uclip_ && !outside_mode_;
  const rect& track = inside_mode ? user_ : sys_;
  // Pixels before the rectangle are passed over, but the first one outside after one inside ends
  // the line. Skipped texels also count as inside.
  if (!track.holds(x, y)) return none_inside_;
  none_inside_ = false;
  if (t.skip) return true;
  if (!block) {
    if (uclip_ && outside_mode_ && user_.holds(x, y)) return true;
    if (inside_mode && !sys_.holds(x, y)) return true;
    cell(x, y, uint32_t(t.value), g);
    return true;
  }
  for (int32_t i = 0; i < c_.s; ++i)
    for (int32_t j = 0; j < c_.s; ++j) {
      const int32_t cx = x + j, cy = y + i;
      if (!sys_.holds(cx, cy)) continue;
      if (uclip_ && outside_mode_ && user_.holds(cx, cy)) continue;
      if (inside_mode && !user_.holds(cx, cy)) continue;
      cell(cx, cy, uint32_t(t.value), g);
    }
  return true;
}

void hw::line(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t u0, int32_t u1, uint32_t g0, uint32_t g1,
              bool quad_line, bool textured, uint32_t T, bool skip_all) {
  const bool user_rect = uclip_ && !outside_mode_;
  // Drops a line wholly beyond one side, and reverses a horizontal one that starts outside. Texel
  // ends and colours swap with it, so end codes are then met from the other end.
  if (!pcd_) {
    const rect& r = user_rect ? user_ : sys_;
    if ((x0 > r.x2 && x1 > r.x2) || (x0 < r.x1 && x1 < r.x1) || (y0 > r.y2 && y1 > r.y2) || (y0 < r.y1 && y1 < r.y1))
      return;
    if (y0 == y1 && (x0 > r.x2 || (user_rect && x0 < r.x1))) {
      std::swap(x0, x1);
      std::swap(u0, u1);
      std::swap(g0, g1);
    }
  }
  const int32_t size = quad_line ? 1 : c_.s;
  const int32_t lo = std::min(y0, y1), hi = std::max(y0, y1);
  // cell wraps rows, so only a line too far from the buffer's top and bottom to wrap may be
  // dropped for missing the band.
  if (lo > 0 && int64_t(hi) + size + 1 < c_.rows) {
    if (hi + size + 1 < c_.mask_first || lo - 1 >= c_.mask_end) return;
  }
  const int64_t dx = int64_t(x1) - x0, dy = int64_t(y1) - y0;
  const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
  const int64_t m = std::max(adx, ady);
  const bool xmajor = adx >= ady;
  const int64_t minor = std::min(adx, ady);
  const int32_t xs = dx >= 0 ? 1 : -1, ys = dy >= 0 ? 1 : -1;
  gouraud_stepper g;
  if (gouraud_) g.start(g0, g1, int32_t(std::min<int64_t>(m + 1, INT32_MAX)));

  texel tx;
  int64_t u = u0, tu1 = u1, D = 0, terr = 0, P = m + 1;
  int dir = 1;
  bool shrink = false;
  auto fetch = [&](int64_t at) {
    const int32_t idx = shrink ? int32_t(2 * at + c_.eos) : int32_t(at);
    tx.value = read(T, idx);
    tx.skip = tx.value < 0 && !(tpd_ && ecd_);
  };
  if (textured) {
    budget_ = 2;
    unlimited_ = false;
    // A shrunk line walks halved coordinates, and fetch doubles them and adds eos, so texels 0 to
    // 15 are walked as 0 to 7. End codes still hide pixels but no longer end the line.
    if (hss_ && P < int64_t(c_.s) * (std::llabs(int64_t(u1) - u0) + 1)) {
      shrink = true;
      unlimited_ = true;
      u = u0 >> 1;
      tu1 = u1 >> 1;
    }
    D = std::llabs(tu1 - u);
    dir = tu1 >= u ? 1 : -1;
    if (D > m)
      terr = (tu1 >= u ? 1 : 0) + D - 2 * P;
    else
      terr = (tu1 < u ? 1 : 0) - P;
    fetch(u);
  } else {
    tx.value = int32_t(c_.cmd.colour());
    tx.skip = skip_all;
  }
  const int64_t ubase = u;
  offset_walk walk(P, D, c_.s);
  int64_t err = ~m - 2 * minor;
  const int64_t major_delta = xmajor ? dx : dy;
  const int64_t thr = quad_line ? 0 : (major_delta < 0 ? -1 : 0);
  int32_t x = x0, y = y0;
  none_inside_ = true;
  for (int64_t j = 0; j <= m; ++j) {
    if (textured) {
      if (c_.s == 1) {
        // Texels passed over are fetched too, so their end codes count. Eight texels on four
        // pixels start terr at 1 + 7 - 8 = 0 and show texels 1, 3, 5 and 7.
        while (terr >= 0) {
          u += dir;
          fetch(u);
          terr -= D > m ? 2 * P : 2 * P - 2;
        }
        terr += D > m ? 2 * (D + 1) : 2 * D;
      } else {
        const int64_t target = ubase + dir * walk.next();
        while (dir > 0 ? u < target : u > target) {
          u += dir;
          fetch(u);
        }
      }
      // Tested before plotting, so the pixel that meets the second end code is not drawn.
      if (!ecd_ && !unlimited_ && budget_ < 1) return;
    }
    bool extra = false;
    int32_t ex = 0, ey = 0;
    if (j > 0) {
      const int32_t px = x, py = y;
      if (xmajor)
        x += xs;
      else
        y += ys;
      err += 2 * minor;
      if (err >= thr) {
        err -= 2 * m;
        if (xmajor)
          y += ys;
        else
          x += xs;
        // Without the extra pixel a diagonal step would touch only at a corner. From (0, 0) to (1,
        // 1) it is (1, 0); to (1, -1) it is (0, -1). It shares the texel but takes its own colour
        // step.
        if (quad_line) {
          extra = true;
          if ((dx >= 0) == (dy >= 0)) {
            ex = px + xs;
            ey = py;
          } else {
            ex = px;
            ey = py + ys;
          }
        }
      }
    } else {
      err += 2 * minor;
    }
    if (extra) {
      if (!plot(ex, ey, tx, g.current, false)) return;
      if (gouraud_) g.step();
    }
    if (!plot(x, y, tx, g.current, !quad_line && c_.s > 1)) return;
    if (gouraud_) g.step();
  }
}

// Draws n + 1 lines, reading both edges before stepping them, so the first line joins corners 0
// and 1. Texture rows use the error scheme of the texels in line, but rows jumped over are not
// read.
void hw::quad(const int32_t (&vx)[4], const int32_t (&vy)[4], bool textured) {
  int32_t X[4], Y[4];
  const int32_t s = c_.s;
  const int64_t n = hw_scaled_corners(vx, vy, s, X, Y);
  edge_stepper left, right;
  left.start(X[0], Y[0], X[3], Y[3], n, gouraud_, gcol_[0], gcol_[3]);
  right.start(X[1], Y[1], X[2], Y[2], n, gouraud_, gcol_[1], gcol_[2]);

  const bool skip_all = !textured && probe_skips();
  const int32_t tw = c_.cmd.tex_width(), th = c_.cmd.tex_height();
  const bool hflip = c_.cmd.control() & 0x10, vflip = c_.cmd.control() & 0x20;
  const int32_t ua = hflip ? tw - 1 : 0, ub = hflip ? 0 : tw - 1;
  const int64_t r0 = vflip ? th - 1 : 0, r1 = vflip ? 0 : std::max(th - 1, 0);
  const int64_t D = std::llabs(r1 - r0), k = n + 1;
  const int vdir = r1 >= r0 ? 1 : -1;
  int64_t row = r0;
  int64_t verr = D > n ? (r1 >= r0 ? 1 : 0) + D - 2 * k : (r1 < r0 ? 1 : 0) - k;
  offset_walk rows(k, D, s);
  for (int64_t i = 0; i <= n; ++i) {
    uint32_t T = tex_word_;
    if (textured) {
      if (s == 1) {
        while (verr >= 0) {
          verr -= D > n ? 2 * k : 2 * k - 2;
          row += vdir;
        }
        verr += D > n ? 2 * (D + 1) : 2 * D;
      } else {
        row = r0 + vdir * rows.next();
      }
      T = tex_word_ + uint32_t(row) * uint32_t(row_words_);
    }
    line(left.x, left.y, right.x, right.y, ua, ub, left.g.current, right.g.current, true, textured, T, skip_all);
    left.step();
    right.step();
  }
}

void hw::draw() {
  const command_words& w = c_.cmd;
  M_ = w.draw_mode();
  cmode_ = (M_ >> 3) & 7;
  ecd_ = M_ & 0x80;
  tpd_ = M_ & 0x40;
  mesh_ = M_ & 0x100;
  msb_ = M_ & 0x8000;
  gouraud_ = (M_ & 0x8004) == 4;
  half_ = M_ & 2;
  bg_ = M_ & 1;
  uclip_ = M_ & 0x400;
  outside_mode_ = M_ & 0x200;
  hss_ = M_ & 0x1000;
  pcd_ = M_ & 0x800;
  // The source counts units of four words; mode 5 drops its lowest bit, which aligns the texture
  // to 16 bytes.
  tex_word_ = (cmode_ == 5 ? (uint32_t(w.source()) & ~1u) : uint32_t(w.source())) * 4;
  static const uint32_t bank_masks[8] = {0xFFF0, 0, 0xFFC0, 0xFF80, 0xFF00, 0, 0, 0};
  bank_ = w.colour() & bank_masks[cmode_];
  if (cmode_ == 1) {
    const uint32_t base = uint32_t(w.colour() >> 2) * 32;
    for (int k = 0; k < 16; ++k) lut_[k] = vword_at(c_, base + uint32_t(2 * k));
  }
  static const int row_shift[8] = {2, 2, 1, 1, 1, 0, 0, 0};
  row_words_ = w.tex_width() >> row_shift[cmode_];

  // Clip rectangles in scaled cells.
  const int32_t s = c_.s;
  const hw_clip clip = hw_clip_of(*c_.rec, widescreen{c_.wide_open, c_.ext_left, c_.ext_right, c_.ext_from}, s);
  sys_ = rect{clip.sys[0], clip.sys[1], clip.sys[2], clip.sys[3]};
  user_ = rect{clip.user[0], clip.user[1], clip.user[2], clip.user[3]};

  const int type = w.control() & 15;
  const int32_t lx = c_.lx, ly = c_.ly;
  if (gouraud_)
    for (int k = 0; k < 4; ++k) gcol_[k] = vword_at(c_, uint32_t(w.gouraud_table()) * 8 + uint32_t(2 * k));
  int32_t vx[4], vy[4];
  pxu1d::hw_corners(w, lx, ly, vx, vy);
  if (type <= 3) {
    quad(vx, vy, true);
    return;
  }
  if (type == 4) {
    quad(vx, vy, false);
    return;
  }
  if (type > 7) return;
  const bool skip_all = probe_skips();
  // Type 6 is the single line from corner 0 to 1; types 5 and 7 close the loop from corner 3 back
  // to 0.
  const int edges = type == 6 ? 1 : 4;
  for (int k = 0; k < edges; ++k) {
    const int a = k, b = (k + 1) & 3;
    line(s * vx[a], s * vy[a], s * vx[b], s * vy[b], 0, 0, gcol_[a], gcol_[b], false, false, 0, skip_all);
  }
}

}  // namespace

void hardware_command(context& c) {
  hw h(c);
  h.draw();
}

}  // namespace wkz::pxu1d
