// Widescreen sides: each line's edge is planned after it is composed (which
// head-up layer lies at the edge, whether it is flat, uniform or periodic),
// then the side pixels are filled from the plans.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>

#include "wkz/video/pxu2_compose.h"
#include "wkz/video/pxu2_lines.h"

namespace wkz::pxu2 {

namespace {

inline int ch(uint32_t c, int k) { return int((c >> (16 - 8 * k)) & 0xFF); }
inline bool is_dot(uint32_t v) { return v & 0x80000000u; }

// Sets `uniform`, or `period` (true), from the plan's strip.
bool edge_period(const frame& f, side_plan& p, int32_t len) {
  // One sample is taken from the middle of each dot, so at scale 4 sample 1 is strip pixel 6. This
  // keeps the search cost independent of the scale.
  const int32_t sc = f.scale;
  const int32_t n = len / sc;
  auto sample = [&](int32_t i) { return p.strip[size_t(sc / 2 + i * sc)]; };
  // Shorter runs from the edge are tried when a longer one has a gap or shows no pattern: 128 dots
  // give 128, 96, 64 and 48. The lengths only shrink, so the first below 8 ends the search.
  const int32_t lens[4] = {n, 3 * n / 4, n / 2, 3 * n / 8};
  for (int32_t b : lens) {
    if (b < 8) break;
    bool all = true;
    for (int32_t i = 0; i < b && all; ++i) all = is_dot(sample(i));
    if (!all) continue;
    float mean[3] = {0, 0, 0};
    for (int32_t i = 0; i < b; ++i)
      for (int k = 0; k < 3; ++k) mean[k] += float(ch(sample(i), k));
    for (float& m : mean) m /= float(b);
    float dev = 0;
    for (int32_t i = 0; i < b; ++i)
      for (int k = 0; k < 3; ++k) dev += std::fabs(float(ch(sample(i), k)) - mean[k]);
    // Mean distance of a channel from the run's average colour. Below 10 the run counts as one
    // colour and no period is sought.
    const float d = dev / float(3 * b);
    if (d < 10.0f) {
      p.uniform = 1;
      return false;
    }
    // Periods from 8 to b / 2 are tried, so a run needs at least 16 dots.
    if (b > 15) {
      // A shift must match at least four times better than the average colour does. Each better
      // shift lowers the limit, and the strict test below leaves a tie with the shorter period.
      // With d = 40 the limit starts at 10; a shift averaging 5 then becomes the one to beat.
      float limit = d / 4.0f;
      int32_t best = 0;
      for (int32_t o = 8; o <= b / 2; ++o) {
        const int32_t v = 3 * (b - o);
        const float cap = limit * float(v);
        int64_t sum = 0;
        bool abandoned = false;
        for (int32_t i = 0; i < b - o; ++i) {
          for (int k = 0; k < 3; ++k) sum += std::abs(ch(sample(i), k) - ch(sample(i + o), k));
          // The sum can only grow, so a shift already over its cap is dropped early.
          if (float(sum) > cap) {
            abandoned = true;
            break;
          }
        }
        if (abandoned) continue;
        const float a = float(sum) / float(v);
        if (a < limit) {
          best = o;
          limit = a;
        }
      }
      if (best) {
        // Scaled back to output pixels, the unit in which fill_wing walks the strip.
        p.period = best * sc;
        return true;
      }
    }
  }
  return false;
}

// Compares the drawn pixels nearest the edge, up to 16 dots and ending at the first gap in either
// strip. Fewer than 8 dots (or the picture's width, if smaller) is no match. The tolerance is a
// mean per channel: 6 over 48 pixels allows a total difference of 864.
bool edge_match(const frame& f, const side_plan& a, const side_plan& b, int tolerance) {
  int32_t c = f.scale * std::min(f.width, 16);
  if (int32_t(a.strip.size()) < c || int32_t(b.strip.size()) < c) return false;
  for (int32_t i = 0; i < c; ++i)
    if (!is_dot(a.strip[size_t(i)]) || !is_dot(b.strip[size_t(i)])) {
      c = i;
      break;
    }
  if (c < f.scale * std::min(f.width, 8)) return false;
  int64_t sum = 0;
  for (int32_t i = 0; i < c; ++i)
    for (int k = 0; k < 3; ++k) sum += std::abs(ch(a.strip[size_t(i)], k) - ch(b.strip[size_t(i)], k));
  return int64_t(tolerance) * 3 * c >= sum;
}

}  // namespace

void plan_sides(const compose_ctx& c, int32_t y, const line_buffers& b, const uint8_t* keys) {
  const frame& f = *c.f;
  const int32_t sc = f.scale;
  const int32_t s = std::min(f.width, 128);
  const int32_t len = sc * s, edge = sc * std::min(f.width, 8);
  const uint8_t* sw = f.per_pixel ? b.sw_bits.data() : nullptr;
  for (int side = 0; side < 2; ++side) {
    const int32_t sw_width = side ? f.right : f.left;
    if (sw_width <= 0) continue;
    side_plan& p = (*c.plans)[size_t(2 * y + side)];
    // Cleared first, because a line rejected below keeps its old strip and own pixels. Readers
    // must test planned before using them.
    p.planned = p.flat = p.uniform = 0;
    p.period = 0;
    const int32_t first_x = side ? f.width - s : 0;
    // Output x of edge pixel k (0 next to the side).
    auto edge_out = [&](int32_t k) { return side ? sc * (f.left + f.width) - 1 - k : sc * f.left + k; };
    // Mirrors the right side, so that k = 0 is the pixel touching the side and k grows into the
    // picture on both sides.
    auto strip_at = [&](const std::vector<uint32_t>& v, int32_t k) { return v[size_t(side ? len - 1 - k : k)]; };
    std::vector<uint8_t> marks(static_cast<size_t>(edge), 0);
    std::vector<uint32_t> strip(static_cast<size_t>(len));
    int winner = -1;
    int32_t best = -1;
    std::vector<uint32_t> won;
    for (size_t li = 0; li < c.sides.size(); ++li) {
      std::fill(strip.begin(), strip.end(), 0);
      sample_sink sink{strip.data(), sc * (f.left + first_x), len};
      plane_line(f, c.sides[li].record, *c.sides[li].scroll, y, sink, sw, 0, 1 << 30, first_x, first_x + s - 1);
      bool all = true;
      // marks gathers what the layers cover together, while `all` asks whether this one layer
      // covers the whole edge. Only such a layer can win; at equal priority the later one does.
      for (int32_t k = 0; k < edge; ++k) {
        if (is_dot(strip_at(strip, k)))
          marks[size_t(k)] = 1;
        else
          all = false;
      }
      if (all && c.sides[li].record.priority >= best) {
        best = c.sides[li].record.priority;
        winner = int(li);
        won = strip;
      }
    }
    bool ok = true;
    for (int32_t k = 0; k < edge && ok; ++k) {
      if (!marks[size_t(k)]) {
        ok = false;
        break;
      }
      const int32_t x = edge_out(k);
      // Coverage is not enough: the composed pixel must also have come from a head-up layer, or
      // the side would continue something hidden. The per-pixel key numbers planes in reverse, so
      // plane 3 is nbg[0]; painter codes index nbg directly.
      if (f.per_pixel) {
        const uint8_t key = keys[x];
        const int plane = key & 7;
        ok = key != 0 && plane <= 3 && c.nbg[3 - plane].hud;
      } else {
        if (b.layer_codes.empty()) {
          ok = false;
          break;
        }
        const uint8_t code = b.layer_codes[size_t(x)];
        ok = code <= 3 && c.nbg[code].hud;
      }
    }
    if (!ok) continue;
    p.planned = 1;
    const int32_t own_len = sc * sw_width;
    if (winner >= 0) {
      p.strip.resize(size_t(len));
      for (int32_t k = 0; k < len; ++k) p.strip[size_t(k)] = strip_at(won, k);
      // Draws the winner's `open` record beyond the picture's edge, to see whether the layer has
      // fitting content of its own there.
      p.own.assign(size_t(own_len), 0);
      const int32_t own_first = side ? f.width : -f.left;
      sample_sink own{p.own.data(), sc * (f.left + own_first), own_len};
      plane_line(f, c.sides[size_t(winner)].open, *c.sides[size_t(winner)].scroll, y, own, sw, 0, 1 << 30, own_first,
                 own_first + sw_width - 1);
      std::set<uint32_t> colours;
      // A side pixel is kept if its exact colour occurs in the 16 dots nearest the edge; anything
      // else is cleared as unrelated. The side is flat when at least 90% survive, such as 36 of 40
      // pixels.
      for (int32_t k = 0; k < std::min(2 * edge, len); ++k)
        if (is_dot(p.strip[size_t(k)])) colours.insert(p.strip[size_t(k)] & 0xFFFFFF);
      int32_t count = 0;
      for (uint32_t& o : p.own) {
        if (is_dot(o) && colours.count(o & 0xFFFFFF))
          ++count;
        else
          o = 0;
      }
      p.flat = float(count) >= 0.9f * float(p.own.size());
      // edge_period also sets `uniform` when it returns false, so a line that is neither flat nor
      // periodic may still be uniform.
      const bool periodic = !p.flat && edge_period(f, p, len);
      if (p.flat || periodic) {
        const int32_t m = sc * std::min(f.width, 4);
        uint32_t sums[3] = {0, 0, 0};
        for (int32_t k = 0; k < m; ++k)
          for (int q = 0; q < 3; ++q) sums[q] += uint32_t(ch(p.strip[size_t(k)], q));
        // Average of the 4 dots at the edge before composition effects; fill_wing divides the
        // composed edge colour by it to recover the brightness change.
        p.ref_colour = (sums[0] / uint32_t(m)) << 16 | (sums[1] / uint32_t(m)) << 8 | (sums[2] / uint32_t(m));
      }
    } else {
      p.strip.clear();
      p.own.clear();
    }
    // Indexed from the left end of the side in output pixels, on both sides, unlike the strip.
    p.sprite_here.assign(size_t(own_len), 0);
    const int32_t base = side ? sc * (f.left + f.width) : 0;
    for (int32_t k = 0; k < own_len; ++k) {
      const int32_t x = base + k;
      if (f.per_pixel) {
        p.sprite_here[size_t(k)] = ((b.planes[5][size_t(x)] >> 32) & 0xFF) != 0;
      } else {
        // A sprite lies here when it was painted last and its value is not
        // transparent.
        const uint32_t v = b.raw[size_t(x)];
        const bool rgb = (v & 0x8000) && c.sprites->rgb_allowed;
        const bool visible = rgb || (v & uint32_t(c.sprites->colour_mask)) != 0;
        p.sprite_here[size_t(k)] = b.layer_codes[size_t(x)] == 6 && b.sprite_codes[size_t(x)] != 0 && visible;
      }
    }
  }
}

namespace {

// Reads the plans of other lines too, so the whole picture must be planned before any side is
// filled.
void fill_wing(const compose_ctx& c, int32_t y, int side, uint32_t* row) {
  const frame& f = *c.f;
  const std::vector<side_plan>& plans = *c.plans;
  const side_plan& plan = plans[size_t(2 * y + side)];
  if (!plan.planned) return;
  const int32_t sc = f.scale;
  const side_plan* q = &plan;
  // A line with no pattern of its own borrows one from a line whose edge looks alike. Passes 0 and
  // 1 seek a periodic line at tolerance 6, then 12; passes 2 and 3 seek a uniform one, which a
  // line already uniform does not need.
  if (!plan.flat && !plan.period && !plan.strip.empty()) {
    bool found = false;
    for (int pass = 0; pass < 4 && !found; ++pass) {
      if (pass >= 2 && plan.uniform) break;
      const int tol = (pass & 1) ? 12 : 6;
      for (int32_t t = 1; t <= 160 && !found; ++t)
        for (int32_t yy : {y - sc * t, y + sc * t}) {
          if (yy < 0 || yy >= c.H) continue;
          const side_plan& o = plans[size_t(2 * yy + side)];
          if (!o.planned || (pass < 2 ? o.period == 0 : !o.uniform)) continue;
          if (!edge_match(f, plan, o, tol)) continue;
          q = &o;
          found = true;
          break;
        }
    }
  }
  const int32_t m = sc * std::min(f.width, 4);
  float mean[3] = {0, 0, 0};
  for (int32_t k = 0; k < m; ++k) {
    // These pixels lie inside the picture, where this function does not write, so filling one side
    // cannot disturb the other's average.
    const int32_t x = side ? sc * (f.left + f.width) - 1 - k : sc * f.left + k;
    for (int n = 0; n < 3; ++n) mean[n] += float(ch(row[x], n));
  }
  for (float& v : mean) v /= float(m);
  float gain[3];
  for (int n = 0; n < 3; ++n) {
    const int r = ch(q->ref_colour, n);
    // Fits the borrowed colours to this row: an edge averaging 60 against a reference of 120
    // halves them. A zero reference leaves the channel as it is, and the cap of 4 stops a very
    // dark one from blowing up.
    gain[n] = r == 0 ? 1.0f : std::min(4.0f, mean[n] / float(r));
  }
  const int32_t first = side ? sc * (f.left + f.width) : 0;
  const int32_t end = side ? f.row : sc * f.left;
  const int32_t G = c.wing_stride / 2;
  const float* tex = c.wing_tex->data() + size_t(y) * size_t(c.wing_stride) + size_t(side * G);
  auto clamp_ch = [](float v) { return uint32_t(std::min(std::max(v + 0.5f, 0.0f), 255.0f)); };
  for (int32_t x = first; x < end; ++x) {
    const int32_t k = x - first;
    if (plan.sprite_here[size_t(k)]) continue;
    const int32_t d = side ? k : sc * f.left - 1 - x;
    uint32_t sample = 0;
    // Donors are periodic or uniform, so this holds only when q is the line's own plan and `own`
    // has the side's width.
    if (q->flat)
      sample = q->own[size_t(k)];
    else if (q->period)
      sample = q->strip[size_t(q->period - 1 - (d % q->period))];
    uint32_t out = 0;
    if (is_dot(sample)) {
      for (int n = 0; n < 3; ++n) out |= clamp_ch(float(ch(sample, n)) * gain[n]) << (16 - 8 * n);
    } else {
      // Without a sample the side gets the edge's average colour, varied by the texture unless the
      // edge is uniform.
      const float fac = q->uniform ? 1.0f : tex[d];
      for (int n = 0; n < 3; ++n) out |= clamp_ch(mean[n] * fac) << (16 - 8 * n);
    }
    row[x] = out;
  }
}

}  // namespace

void fill_wings_band(const compose_ctx& c, int job) {
  // Neighbouring bands share a bound, so no row is missed or done twice: 480 rows in 7 jobs begin
  // 0 to 68, then 68 to 137. The product is taken in 64 bits to avoid overflow. A band writes its
  // own rows and just reads the plans.
  const int32_t y0 = int32_t(int64_t(job) * c.H / c.jobs), y1 = int32_t(int64_t(job + 1) * c.H / c.jobs);
  for (int32_t y = y0; y < y1; ++y) {
    uint32_t* row = c.out + size_t(y) * size_t(c.W);
    fill_wing(c, y, 0, row);
    fill_wing(c, y, 1, row);
  }
}

}  // namespace wkz::pxu2
