/*
 * Shifts the edges of certain textured quads vertically so that they meet the rotation floor
 * without a gap. It picks the quads by command and draw mode, samples the floor around their
 * corners through an rbg_probe, and writes the moved corners into a copy of the packet. Quads are
 * handled in order, since one that moved whole records its bottom corners for later quads that
 * adjoin it.
 */
#include "wkz/video/snap.h"

#include <cmath>
#include <optional>
#include <vector>

#include "wkz/video/rbg_probe.h"

namespace wkz {

namespace {

// Big-endian signed words from byte 12 of the command, x at even k and y at odd k, so k = 3 is the
// second corner's y at byte 18. Both byte addresses wrap at 512 KB.
int16_t vertex(const std::vector<uint8_t>& v, uint32_t address, int k) {
  const uint32_t a = address + 12 + uint32_t(2 * k);
  return int16_t(uint16_t(v[a & 0x7FFFF] << 8 | v[(a + 1) & 0x7FFFF]));
}

int command_code(const std::vector<uint8_t>& v, uint32_t address) { return v[(address + 1) & 0x7FFFF] & 15; }

uint16_t draw_mode(const std::vector<uint8_t>& v, uint32_t address) {
  return uint16_t(v[(address + 4) & 0x7FFFF] << 8 | v[(address + 5) & 0x7FFFF]);
}

bool usable(const pxu1_event& e) {
  // The masked reads can reach address 0x7FFFF, so the memory must hold 0x80000 bytes; geometry is
  // looked up by command index, so the counts must agree.
  return e.kind == pxu1_event::draw && e.vram && e.vram->size() >= 0x80000 && !e.commands.empty() &&
         e.geometry.size() == e.commands.size();
}

// Corners the probe can take: finite and near the picture.
bool sane(const geometry_record& g) {
  for (int k = 0; k < 4; ++k)
    if (!(std::fabs(g.x[k]) <= 8192.0f) || !(std::fabs(g.y[k]) <= 8192.0f)) return false;
  return true;
}

struct searcher {
  rbg_probe& probe;
  bool at(double x, double y) { return probe.opaque_at(x, y); }

  // Halves twice between a point of opacity `near_v` and one of the other
  // opacity; the middle of the last interval, minus y0.
  double refine(double x, double near_y, double far_y, bool near_v, double y0) {
    // Callers pass an interval of 1/16 dot, which two halvings cut to 1/64, one row of the probe
    // at scale 64. From 0 to 0.0625 with the floor starting at 0.04, the result is 0.0390625.
    for (int i = 0; i < 2; ++i) {
      const double mid = (near_y + far_y) / 2;
      if (at(x, mid) == near_v)
        near_y = mid;
      else
        far_y = mid;
    }
    return (near_y + far_y) / 2 - y0;
  }

  // Distance down to the floor, searched up to 6 dots. Empty when the start is already on the
  // floor or none is found.
  std::optional<double> down(double x, double y) {
    if (at(x, y)) return std::nullopt;
    for (int t = 1; t <= 96; ++t)
      if (at(x, y + t / 16.0)) return refine(x, y + (t - 1) / 16.0, y + t / 16.0, false, y);
    return std::nullopt;
  }

  // Signed distance to the nearest change of opacity within 1.5 dots, negative upward. At equal
  // distance the one below wins.
  std::optional<double> both_ways(double x, double y) {
    const bool v = at(x, y);
    for (int a = 1; a <= 24; ++a) {
      if (at(x, y + a / 16.0) != v) return refine(x, y + (a - 1) / 16.0, y + a / 16.0, v, y);
      if (at(x, y - a / 16.0) != v) return refine(x, y - (a - 1) / 16.0, y - a / 16.0, v, y);
    }
    return std::nullopt;
  }

  // The floor edge under the line P..Q fitted by least squares, as the
  // shift of Q onto it.
  std::optional<double> edge_fit(double px, double py, double qx, double qy) {
    std::vector<std::pair<double, double>> hits;
    // Walks from P towards Q, stopping short of Q, and ends at the first miss or at a hit over 0.1
    // dot off the line through the first and last hits. A corner or hole in the floor thus cannot
    // bend the fit.
    for (int i = 0; i < 20; ++i) {
      const double sx = px + (i / 20.0) * (qx - px), sy = py + (i / 20.0) * (qy - py);
      const std::optional<double> d = down(sx, sy);
      if (!d) break;
      const double hy = sy + *d;
      if (hits.size() >= 2) {
        const auto& a = hits.front();
        const auto& b = hits.back();
        if (b.first == a.first) break;
        const double line = a.second + (b.second - a.second) * (sx - a.first) / (b.first - a.first);
        if (!(std::fabs(hy - line) <= 0.1)) break;
      }
      hits.emplace_back(sx, hy);
    }
    if (hits.size() < 3) return std::nullopt;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = double(hits.size());
    for (const auto& h : hits) {
      sx += h.first;
      sy += h.second;
      sxx += h.first * h.first;
      sxy += h.first * h.second;
    }
    // Near zero when the hits share one x, where no slope exists.
    const double det = n * sxx - sx * sx;
    if (std::fabs(det) < 1e-9) return std::nullopt;
    const double a = (n * sxy - sx * sy) / det, b = (sy - a * sx) / n;
    return a * qx + b - qy;
  }
};

struct strip {
  size_t event, command;
  bool agrees;
};

struct bottom_corner {
  size_t event;
  double x, y;
};

}  // namespace

// Estimates the shift between the geometry and the drawn vertices, plus 0.5, rounded to half dots:
// a mean of 0.02 gives 0.5 and -0.47 gives 0. Corners off by 2.5 or more are left out, and with
// fewer than 16 usable corners both stay at 0.5.
void p3d_offsets(const pxu1_event& e, double& ox, double& oy) {
  ox = oy = 0.5;
  if (!e.vram || e.vram->size() < 0x80000 || e.commands.empty() || e.geometry.size() != e.commands.size()) return;
  double sx = 0, sy = 0;
  int n = 0;
  for (size_t i = 0; i < e.commands.size(); ++i) {
    const geometry_record& g = e.geometry[i];
    const int code = command_code(*e.vram, e.commands[i].address);
    if (g.match != 1 || code < 2 || code > 4) continue;
    for (int k = 0; k < 4; ++k) {
      const double dx = vertex(*e.vram, e.commands[i].address, 2 * k) - double(g.x[k]);
      const double dy = vertex(*e.vram, e.commands[i].address, 2 * k + 1) - double(g.y[k]);
      if (std::fabs(dx) < 2.5 && std::fabs(dy) < 2.5) {
        sx += dx;
        sy += dy;
        ++n;
      }
    }
  }
  if (n < 16) return;
  ox = std::round(2 * (sx / n + 0.5)) / 2;
  oy = std::round(2 * (sy / n + 0.5)) / 2;
}

// `out` is written just when this returns true.
bool snap_ring_edges(const frame_packet& packet, const tarv_quirks& quirks, frame_packet& out) {
  std::vector<strip> strips;
  for (size_t ei = 0; ei < packet.events.size(); ++ei) {
    const pxu1_event& e = packet.events[ei];
    if (!usable(e)) continue;
    for (size_t ci = 0; ci < e.commands.size(); ++ci) {
      const geometry_record& g = e.geometry[ci];
      const uint32_t a = e.commands[ci].address;
      if (g.match != 1 || command_code(*e.vram, a) != 2 || draw_mode(*e.vram, a) != 0x10C0 || !sane(g)) continue;
      bool agrees = true;
      for (int k = 0; k < 4; ++k)
        agrees = agrees && std::fabs(vertex(*e.vram, a, 2 * k) - double(g.x[k])) <= 2.0 &&
                 std::fabs(vertex(*e.vram, a, 2 * k + 1) - double(g.y[k])) <= 2.0;
      strips.push_back(strip{ei, ci, agrees});
    }
  }
  if (strips.empty()) return false;
  // Scale 64 matches the finest step of searcher::refine.
  std::unique_ptr<rbg_probe> probe = make_rbg_probe(packet, quirks, 64);
  if (!probe) return false;
  searcher s{*probe};
  bool moved = false;
  std::vector<bottom_corner> bottoms;
  auto target = [&](const strip& st) -> geometry_record& {
    // The packet is copied on the first move. Later reads still use the original, so no shift is
    // applied on top of another quad's.
    if (!moved) {
      out = packet;
      moved = true;
    }
    return out.events[st.event].geometry[st.command];
  };
  for (const strip& st : strips) {
    if (!st.agrees) continue;
    const pxu1_event& e = packet.events[st.event];
    const geometry_record& g = e.geometry[st.command];
    double ox, oy;
    p3d_offsets(e, ox, oy);
    const double dx = e.commands[st.command].local_x + ox - 0.5, dy = e.commands[st.command].local_y + oy - 0.5;
    double X[4], Y[4];
    bool open[4];
    std::optional<double> drop[4];
    for (int k = 0; k < 4; ++k) {
      X[k] = double(g.x[k]) + dx;
      Y[k] = double(g.y[k]) + dy;
      open[k] = !s.at(X[k], Y[k]);
      drop[k] = s.down(X[k], Y[k]);
    }
    // Finds the edge with the smallest y sum as the top, whatever corner the quad starts from. b2
    // lies below u and b3 below t: with t = 3, u is 0, b2 is 1 and b3 is 2.
    int t = 0;
    for (int k = 1; k < 4; ++k)
      if (Y[k] + Y[(k + 1) & 3] < Y[t] + Y[(t + 1) & 3]) t = k;
    const int u = (t + 1) & 3, b2 = (t + 2) & 3, b3 = (t + 3) & 3;
    std::optional<double> st_ = drop[t], su = drop[u];
    // A top corner that found no floor gets its shift from the floor line seen from the other
    // corner, or failing that the same shift.
    if (!st_ && su && open[t]) st_ = s.edge_fit(X[u], Y[u], X[t], Y[t]);
    if (!su && st_ && open[u]) su = s.edge_fit(X[t], Y[t], X[u], Y[u]);
    if (!st_ && su) st_ = su;
    if (!su && st_) su = st_;
    // Two measured corners go 0.4 dot further, past the floor's edge, so a drop of 1.2 becomes
    // 1.6.
    if (drop[t] && drop[u]) {
      *st_ += 0.4;
      *su += 0.4;
    }
    auto move = [&](int k, double by) {
      geometry_record& o = target(st);
      o.y[k] = float(double(g.y[k]) + by);
      o.snapped = 1;
    };
    const bool all_open = open[0] && open[1] && open[2] && open[3];
    // The whole quad hangs above the floor, with floor at most 2.5 dots under its bottom: both
    // ends move down with the top corner above them, keeping its height.
    if (all_open && st_ && std::max(*st_, *su) > 0.001) {
      const bool any = drop[b2] || drop[b3];
      const bool within = (!drop[b2] || *drop[b2] <= 2.5) && (!drop[b3] || *drop[b3] <= 2.5);
      if (any && within) {
        move(t, *st_);
        move(b3, *st_);
        move(u, *su);
        move(b2, *su);
        bottoms.push_back(bottom_corner{st.event, X[b2], Y[b2]});
        // The positions before the move are stored, since an adjoining quad is compared by its own
        // unmoved corners.
        bottoms.push_back(bottom_corner{st.event, X[b3], Y[b3]});
        continue;
      }
    }
    auto listed = [&](int k) {
      for (const bottom_corner& c : bottoms)
        if (c.event == st.event && std::fabs(c.x - X[k]) <= 0.01 && std::fabs(c.y - Y[k]) <= 0.01) return true;
      return false;
    };
    // The top joins a quad already moved down, so it follows to keep the seam closed. It must stay
    // above the bottom corners, or the quad would fold over.
    if (listed(t) && listed(u) && open[t] && open[u] && st_ && std::max(*st_, *su) > 0.001 && *st_ <= 2.5 &&
        *su <= 2.5 && Y[b3] > Y[t] + *st_ && Y[b2] > Y[u] + *su) {
      move(t, *st_);
      move(u, *su);
      continue;
    }
    // Otherwise a single edge is moved: the one whose worse corner is closest to a floor boundary,
    // with both its corners having found one.
    std::optional<double> c[4];
    for (int k = 0; k < 4; ++k) c[k] = s.both_ways(X[k], Y[k]);
    int best = -1;
    double best_v = 1e9;
    for (int k = 0; k < 4; ++k) {
      const int k1 = (k + 1) & 3;
      if (!c[k] || !c[k1]) continue;
      const double v = std::max(std::fabs(*c[k]), std::fabs(*c[k1]));
      if (v < best_v) {
        best_v = v;
        best = k;
      }
    }
    if (best >= 0 && best_v >= 0.001) {
      for (int k : {best, (best + 1) & 3}) {
        // Looks 1/32 dot past the boundary to learn which side the floor is on, then goes 0.4 dot
        // into it: a shift of 0.25 with floor below becomes 0.65.
        const bool below = s.at(X[k], Y[k] + *c[k] + 0.03125);
        move(k, *c[k] + (below ? 0.4 : -0.4));
      }
    }
  }
  return moved;
}

}  // namespace wkz
