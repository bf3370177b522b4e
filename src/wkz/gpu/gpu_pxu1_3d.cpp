// 3D polygons of the GPU builder: captured corners drawn as perspective-
// correct quads with edge functions and attribute planes, and the lighting
// of 3D models.
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "wkz/gpu/gpu_pxu1_build.h"
#include "wkz/video/snap.h"

namespace wkz::gpu {

namespace {

// The tolerance is absolute and setup applies it to scaled pixel coordinates, so only practically
// identical corners match.
bool close(double a, double b) { return std::fabs(a - b) <= 0.000000001; }

struct pt {
  double x, y;
};

double cross(pt a, pt b) { return a.x * b.y - a.y * b.x; }
pt sub(pt a, pt b) { return {a.x - b.x, a.y - b.y}; }

// The plane through three points (the first at the origin) of values f.
void plane(pt p1, pt p2, double f0, double f1, double f2, float* out) {
  // Solves f = a x + b y + f0 through the three points; det is twice the triangle's signed area.
  // Points (10,0) and (0,10) with values 0, 5 and 20 give a = 0.5 and b = 2. A triangle without
  // area keeps the flat value f0 instead of dividing by zero.
  const double det = p1.x * p2.y - p2.x * p1.y;
  double a = 0, b = 0;
  if (std::fabs(det) > 1e-12) {
    a = ((f1 - f0) * p2.y - (f2 - f0) * p1.y) / det;
    b = ((f2 - f0) * p1.x - (f1 - f0) * p2.x) / det;
  }
  out[0] = float(a);
  out[1] = float(b);
  out[2] = float(f0);
}

// The box limits are inclusive. colours counts only with gouraud, and lights only without it;
// lights borrows the context's array and must not outlive it.
struct setup_in {
  int32_t tex_w = 0, tex_h = 0;
  bool hflip = false, vflip = false;
  bool gouraud = false;
  uint32_t colours[4] = {};
  const float* lights = nullptr;
  int32_t box_x0 = 0, box_x1 = 0, box_y0 = 0, box_y1 = 0;
};

// The texture's size and flips, as the command gives them.
setup_in texture_in(const build_ctx& c, int32_t tex_w, int32_t tex_h) {
  setup_in in;
  in.tex_w = tex_w;
  in.tex_h = tex_h;
  in.hflip = c.cmd.control() & 0x10;
  in.vflip = c.cmd.control() & 0x20;
  return in;
}

// False: the 2D path draws the command. True with r.rows 0: nothing drawn.
bool setup(build_ctx& c, const setup_in& in, v1command& r) {
  const geometry_record& g = *c.geo;
  // Corners need a positive finite w, because the attributes are weighted by it, and positions
  // within 8192, which also rejects NaN and infinity before any integer cast.
  for (int k = 0; k < 4; ++k) {
    if (!(g.w[k] > 0) || !std::isfinite(g.w[k])) return false;
    if (!std::isfinite(g.x[k]) || !std::isfinite(g.y[k])) return false;
    if (std::fabs(g.x[k]) > 8192 || std::fabs(g.y[k]) > 8192) return false;
  }
  const double s = c.s;
  pt P[4];
  for (int k = 0; k < 4; ++k) P[k] = {(double(g.x[k]) + c.lx + c.off_x) * s, (double(g.y[k]) + c.ly + c.off_y) * s};
  double area = 0;
  for (int k = 0; k < 4; ++k) area += cross(P[k], P[(k + 1) & 3]);
  // G carries the winding, so the tests below work for quads drawn in either direction, mirrored
  // ones included.
  const double G = area >= 0 ? 1 : -1;
  for (int k = 0; k < 4; ++k) {
    const pt in_e = sub(P[k], P[(k + 3) & 3]), out_e = sub(P[(k + 1) & 3], P[k]);
    // Every turn must go the same way as the whole. A concave or self-crossing quad fails and
    // returns to the 2D path, as edge functions can only describe a convex shape; the small
    // tolerance lets straight or repeated corners through.
    if (cross(in_e, out_e) * G < -0.000001 * s * s) return false;
  }
  auto thin = [&](pt a, pt b, pt d) {
    const double l = std::max(
        {std::hypot(b.x - a.x, b.y - a.y), std::hypot(d.x - b.x, d.y - b.y), std::hypot(a.x - d.x, a.y - d.y)});
    // The cross product is base times height, so dividing by the longest side gives the triangle's
    // height, which must reach a quarter of an unscaled pixel. One thin half is tolerated and
    // handled by the split below.
    return l == 0 || std::fabs(cross(sub(b, a), sub(d, a))) / l < 0.25 * s;
  };
  const bool thin0 = thin(P[0], P[1], P[2]), thin1 = thin(P[0], P[2], P[3]);
  if (thin0 && thin1) return false;

  // Edges are pushed outward by half a pixel times this factor. It shrinks at sharp corners, where
  // the widened edges would otherwise meet far outside the tip. Snapped geometry keeps the full 1.
  double factor[4] = {1, 1, 1, 1};
  if (!g.snapped) {
    auto same = [&](int a, int b) { return close(P[a].x, P[b].x) && close(P[a].y, P[b].y); };
    for (int i = 0; i < 4; ++i) {
      int p = (i + 3) & 3, n = (i + 1) & 3;
      const bool p_same = same(p, i);
      // When a neighbour coincides with this corner, the opposite corner takes its place so that
      // the angle is measured along a real edge.
      if (p_same) p = i ^ 2;
      if (same(n, i)) n = i ^ 2;
      if (p == n || same(p, i) || same(n, i)) continue;
      const pt dp = sub(P[p], P[i]), dn = sub(P[n], P[i]);
      const double lp = std::hypot(dp.x, dp.y), ln = std::hypot(dn.x, dn.y);
      if (lp <= 0 || ln <= 0) continue;
      const double cosv = (dp.x * dn.x + dp.y * dn.y) / (lp * ln);
      // This is twice the sine of half the angle, at most 1: corners of 60 degrees and more keep
      // the full width, and one of 30 degrees gives about 0.52.
      const double F = cosv < -1 ? 1.0 : std::min(1.0, 2 * std::sqrt(std::max(0.0, (1 - std::min(cosv, 1.0)) / 2)));
      factor[i] = std::min(factor[i], F);
      factor[(i + 3) & 3] = std::min(factor[(i + 3) & 3], F);
      // The edge between two equal corners has no length, so the real incoming edge is the one
      // that starts at the opposite corner.
      if (p_same) factor[i ^ 2] = std::min(factor[i ^ 2], F);
    }
  }

  const double half = 0.5 * s;
  double mnx = P[0].x, mxx = P[0].x, mny = P[0].y, mxy = P[0].y;
  for (int k = 1; k < 4; ++k) {
    mnx = std::min(mnx, P[k].x), mxx = std::max(mxx, P[k].x);
    mny = std::min(mny, P[k].y), mxy = std::max(mxy, P[k].y);
  }
  // Keeps pixels whose centre lies within half an unscaled pixel of the bounds: at scale 2 a left
  // bound of 10 gives ceil(8.5) = 9, whose centre is 9.5.
  const int32_t x0 = std::max(int32_t(std::ceil(mnx - half - 0.5)), in.box_x0);
  const int32_t x1 = std::min(int32_t(std::floor(mxx + half - 0.5)), in.box_x1);
  const int32_t y0 = std::max(int32_t(std::ceil(mny - half - 0.5)), in.box_y0);
  const int32_t y1 = std::min(int32_t(std::floor(mxy + half - 0.5)), in.box_y1);
  r.rows = 0;
  // Fully clipped counts as handled; returning false would send the command to the 2D path
  // instead.
  if (x0 > x1 || y0 > y1) return true;

  v1poly poly;
  // Planes and edges are relative to corner 0, which keeps the numbers small when they are reduced
  // to float.
  poly.ox = float(P[0].x);
  poly.oy = float(P[0].y);
  poly.xmin = float(x0);
  poly.xmax = float(x1);
  for (int k = 0; k < 4; ++k) {
    const pt d = sub(P[(k + 1) & 3], P[k]);
    const double l = std::hypot(d.x, d.y);
    if (l < 0.000000001) {
      poly.edge_a[k] = poly.edge_b[k] = 0;
      // An edge without length gets the constant 1, which is positive everywhere and so never cuts
      // a pixel away.
      poly.edge_c[k] = 1;
      continue;
    }
    const pt rel = sub(P[k], P[0]);
    // Dividing by the length makes the function a distance in scaled pixels, positive inside. For
    // an edge from (0,0) to (10,0) with the quad below it, scale 2 and factor 1, the result is y +
    // 1, so pixels down to y = -1 are kept.
    poly.edge_a[k] = float(-G * d.y / l);
    poly.edge_b[k] = float(G * d.x / l);
    poly.edge_c[k] = float(G * (rel.x * d.y - rel.y * d.x) / l + factor[k] * 0.5 * s);
  }
  if (thin0) {
    // A constant sign selects the same triangle for every pixel: negative stands for the second
    // and positive for the first, so the thin half's unstable planes are not used.
    poly.split[0] = 0, poly.split[1] = 0, poly.split[2] = -1;
  } else if (thin1) {
    poly.split[0] = 0, poly.split[1] = 0, poly.split[2] = 1;
  } else {
    const pt ac = sub(P[2], P[0]), ab = sub(P[1], P[0]);
    double Q = 1;
    // -Q ac.y x + Q ac.x y is positive at B.
    if (-ac.y * ab.x + ac.x * ab.y < 0) Q = -1;
    poly.split[0] = float(-Q * ac.y);
    poly.split[1] = float(Q * ac.x);
    poly.split[2] = 0;
  }
  // Attributes per corner: w, then u, v and three channels, each times w.
  double attr[4][6] = {};
  for (int k = 0; k < 4; ++k) {
    const double w = g.w[k];
    double u = 0, v = 0;
    if (in.tex_w >= 1 && in.tex_h >= 1) {
      const bool right = k == 1 || k == 2, lower = k == 2 || k == 3;
      // Corners 1 and 2 are the right side and 2 and 3 the lower one. Coordinates run between
      // texel centres, so a width of 64 goes from 0.5 to 63.5 and a flip swaps the ends.
      u = (right != in.hflip) ? in.tex_w - 0.5 : 0.5;
      v = (lower != in.vflip) ? in.tex_h - 0.5 : 0.5;
    }
    double ch[3] = {0, 0, 0};
    if (in.gouraud) {
      ch[0] = in.colours[k] & 31;
      ch[1] = (in.colours[k] >> 5) & 31;
      ch[2] = (in.colours[k] >> 10) & 31;
    } else if (in.lights) {
      ch[0] = in.lights[k];
    }
    attr[k][0] = w;
    // Values multiplied by w change linearly across the screen. Dividing them by the interpolated
    // w at a pixel restores the perspective-correct value.
    attr[k][1] = u * w;
    attr[k][2] = v * w;
    for (int j = 0; j < 3; ++j) attr[k][3 + j] = ch[j] * w;
  }
  const pt B = sub(P[1], P[0]), C = sub(P[2], P[0]), D = sub(P[3], P[0]);
  for (int j = 0; j < 6; ++j) {
    // Both triangles start at corner 0 and share the diagonal to corner 2, so their attributes
    // agree along the seam.
    plane(B, C, attr[0][j], attr[1][j], attr[2][j], &poly.tri[0][3 * j]);
    plane(C, D, attr[0][j], attr[2][j], attr[3][j], &poly.tri[1][3 * j]);
  }
  r.type = 4;
  r.line0 = y0;
  r.rows = uint32_t(y1 - y0 + 1);
  // A chunk is 64 columns: columns 0 to 63 need one and 0 to 64 need two. make_batches multiplies
  // this by the rows for the hardware model.
  r.chunks = uint32_t((x1 - x0) / 64 + 1);
  r.dir = (c.cmd.control() >> 4) & 3;
  // For polygon records this field is the index into polys, so it is read before the push. Nothing
  // is added to the list on any earlier return.
  r.hwline_first = uint32_t(c.L.polys.size());
  c.L.polys.push_back(poly);
  return true;
}

}  // namespace

bool poly_tarv(build_ctx& c, const v1command& base, int32_t tex_w, int32_t tex_h) {
  const bool textured = c.type <= 3;
  if (textured && (tex_w == 0 || tex_h == 0)) return false;
  v1command r = base;
  setup_in in = texture_in(c, tex_w, tex_h);
  in.gouraud = c.cmd.draw_mode() & 4;
  if (in.gouraud)
    for (int k = 0; k < 4; ++k) in.colours[k] = c.vword(uint32_t(c.cmd.gouraud_table()) * 8 + uint32_t(2 * k));
  // The polygon must stay inside the clip window, the framebuffer with its left margin, and the
  // 1024 columns a row can address.
  in.box_x0 = std::max(c.clip_x1, -c.margin_px);
  in.box_x1 = std::min({c.clip_x2, c.fb_width - c.margin_px - 1, 1024 * c.s - 1});
  in.box_y0 = std::max(c.clip_y1, 0);
  in.box_y1 = std::min(c.clip_y2, c.fb_height - 1);
  if (!setup(c, in, r)) return false;
  if (textured && !(c.cmd.draw_mode() & 0x80) && !c.q.end_code_skips) r.flags |= f_end_codes;
  // True without an append tells tarv_command that the command is finished, although it has no
  // visible row.
  if (r.rows == 0) return true;
  r.span_first = uint32_t(c.L.spans.size());
  append(c, r);
  return true;
}

bool poly_hw(build_ctx& c, const v1command& base, int32_t tex_w, int32_t tex_h) {
  const bool textured = c.type <= 3;
  if (textured && (tex_w == 0 || tex_h == 0)) return false;
  v1command r = base;
  setup_in in = texture_in(c, tex_w, tex_h);
  in.box_x0 = std::max(-c.margin_px, r.clip[0]);
  in.box_x1 = std::min(c.fb_width - c.margin_px - 1, r.clip[1]);
  in.box_y0 = std::max(0, r.clip[2]);
  in.box_y1 = std::min(c.fb_height - 1, r.clip[3]);
  // Only the inside mode of user clipping, bit 7 without bit 8, narrows the box; the outside mode
  // is no rectangle and leaves it unchanged.
  if ((r.hwbits & 0x180) == 0x80) {
    in.box_x0 = std::max(in.box_x0, r.uclip[0]);
    in.box_x1 = std::min(in.box_x1, r.uclip[1]);
    in.box_y0 = std::max(in.box_y0, r.uclip[2]);
    in.box_y1 = std::min(in.box_y1, r.uclip[3]);
  }
  in.gouraud = r.hwbits & 16;
  if (in.gouraud)
    for (int k = 0; k < 4; ++k) in.colours[k] = r.vcol[k];
  bool lit = false;
  // The same conditions as quad_light, but here the four corner levels are interpolated across the
  // polygon instead of averaged.
  if (!c.lights.empty() && !(r.hwbits & 0x1C) && c.bpp8 && !(r.flags & f_solid_shadow) && c.lights[c.index][0] > 0) {
    in.lights = c.lights[c.index].data();
    lit = true;
  }
  if (!setup(c, in, r)) return false;
  static const int row_shift[8] = {2, 2, 1, 1, 1, 0, 0, 0};
  if (textured) {
    r.flags |= f_textured;
    if (!(r.hwbits & 1)) r.flags |= f_end_codes;
    if (c.b.sharp && !(r.hwbits & 0xC) && c.s > 1) r.flags |= f_sharp;
    r.tex_w = tex_w;
    r.tex_h = tex_h;
    r.row_words = tex_w >> row_shift[r.cmode & 7];
  }
  if (r.dir & 1) r.flags |= f_hflip;
  // Snapped geometry gets smoothed edges even with the option off, unless mode bits 8 or 15 are
  // set.
  if (!(r.hwbits & 0xC) && (c.b.edge_aa || c.geo->snapped)) r.flags |= f_edge_aa;
  if (lit) r.flags |= f_lit;
  if (r.rows == 0) return true;
  append(c, r);
  return true;
}

void event_offsets(build_ctx& c, const pxu1_event& e) {
  c.off_x = c.off_y = 0.5;
  if (c.s >= 2) {
    p3d_offsets(e, c.off_x, c.off_y);
    return;
  }
  // At scale 1 this finds out how the stored corners were rounded. Rounding to nearest averages
  // about 0 against the captured positions and rounding down about -0.5, so a mean below -0.25
  // selects offset 0, which hw_command reads as floor. Without usable corners the 0.5 stays.
  double sum = 0;
  int count = 0;
  for (size_t i = 0; i < e.commands.size(); ++i) {
    const geometry_record& g = e.geometry[i];
    if (g.match != 1) continue;
    const pxu1d::command_words w = pxu1d::read_command(c.vram, e.commands[i].address);
    const int t = w.control() & 15;
    if (t < 2 || t > 4) continue;
    for (int k = 0; k < 4; ++k) {
      const double dx = double(int16_t(w.w[6 + 2 * k])) - double(g.x[k]);
      const double dy = double(int16_t(w.w[7 + 2 * k])) - double(g.y[k]);
      if (std::fabs(dx) < 2 && std::fabs(dy) < 2) {
        sum += dx + dy;
        count += 2;
      }
    }
  }
  if (count != 0 && sum / count < -0.25) c.off_x = c.off_y = 0;
}

void event_lights(build_ctx& c, const pxu1_event& e) {
  const gpu_pxu1& b = c.b;
  const size_t n = e.commands.size();
  // All zero means unlit, which quad_light and poly_hw test on the first corner, so commands
  // skipped below need no further mark.
  c.lights.assign(n, std::array<float, 4>{0, 0, 0, 0});
  struct face {
    double nx, ny, nz, ux, uy, uz;
  };
  std::vector<int> face_of(n, -1);
  std::vector<face> faces;
  for (size_t i = 0; i < n; ++i) {
    const geometry_record& g = e.geometry[i];
    if (g.match != 1 || g.collapsed || g.tag) continue;
    const pxu1d::command_words w = pxu1d::read_command(c.vram, e.commands[i].address);
    const int t = w.control() & 15;
    if (t < 2 || t > 4 || (w.draw_mode() & (0x8000 | 0x100 | 4))) continue;
    bool ok = true;
    for (int k = 0; k < 4; ++k)
      ok = ok && g.w[k] > 0 && std::isfinite(g.w[k]) && std::isfinite(g.x[k]) && std::isfinite(g.y[k]);
    if (!ok) continue;
    double P[4][3];
    for (int k = 0; k < 4; ++k) {
      // Undoes the projection: depth is 1 / w, and x and y are scaled back by it around the view
      // centre. y is turned to point upward.
      const double wf = double(g.w[k]) * b.focal;
      P[k][0] = (double(g.x[k]) - b.centre_x) * b.x_factor / wf;
      P[k][1] = (b.centre_y - double(g.y[k])) / wf;
      P[k][2] = 1.0 / double(g.w[k]);
    }
    // Sums over all four edges, so a repeated corner or a slightly bent quad still gives a usable
    // normal. Its length grows with the face's area.
    double nx = 0, ny = 0, nz = 0;
    for (int k = 0; k < 4; ++k) {
      const double* a = P[k];
      const double* q = P[(k + 1) & 3];
      nx += (a[1] - q[1]) * (a[2] + q[2]);
      ny += (a[2] - q[2]) * (a[0] + q[0]);
      nz += (a[0] - q[0]) * (a[1] + q[1]);
    }
    const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
    if (!(len > 0)) continue;
    const double sx = P[0][0] + P[1][0] + P[2][0] + P[3][0], sy = P[0][1] + P[1][1] + P[2][1] + P[3][1],
                 sz = P[0][2] + P[1][2] + P[2][2] + P[3][2];
    // The corner sum points from the viewer at the origin to the face. A normal along it faces
    // away and is turned round, so the winding of the quad does not matter.
    if (nx * sx + ny * sy + nz * sz > 0) nx = -nx, ny = -ny, nz = -nz;
    face_of[i] = int(faces.size());
    // Keeps both forms: the raw normal weights a sum by area, and the unit normal is for comparing
    // angles.
    faces.push_back(face{nx, ny, nz, nx / len, ny / len, nz / len});
  }
  struct corner {
    uint32_t face;
    float x, y, w;
  };
  std::vector<corner> corners;
  std::vector<std::pair<uint64_t, uint32_t>> keys;
  // Cells are as wide as the matching distance, so a matching corner lies in the same cell or a
  // direct neighbour; 1.3 falls in cell 2.
  auto cell_of = [](float v) { return int32_t(std::floor(double(v) / 0.6)); };
  auto key_of = [](int32_t cx, int32_t cy) { return uint64_t(uint32_t(cx)) << 32 | uint32_t(cy); };
  if (b.lighting == 2) {
    for (size_t i = 0; i < n; ++i) {
      if (face_of[i] < 0) continue;
      const geometry_record& g = e.geometry[i];
      for (int k = 0; k < 4; ++k) {
        keys.push_back({key_of(cell_of(g.x[k]), cell_of(g.y[k])), uint32_t(corners.size())});
        corners.push_back(corner{uint32_t(face_of[i]), g.x[k], g.y[k], g.w[k]});
      }
    }
    // Sorted by cell and then corner index, so a search for a cell with index 0 lands on its first
    // corner.
    std::sort(keys.begin(), keys.end());
  }
  const double cos75 = 0.258819045102522;
  for (size_t i = 0; i < n; ++i) {
    if (face_of[i] < 0) continue;
    const face& fj = faces[size_t(face_of[i])];
    const geometry_record& g = e.geometry[i];
    for (int k = 0; k < 4; ++k) {
      double nx = fj.nx, ny = fj.ny, nz = fj.nz;
      if (b.lighting == 2) {
        nx = ny = nz = 0;
        std::vector<uint32_t> seen;
        const int32_t cx = cell_of(g.x[k]), cy = cell_of(g.y[k]);
        for (int32_t dx = -1; dx <= 1; ++dx)
          for (int32_t dy = -1; dy <= 1; ++dy) {
            const uint64_t want = key_of(cx + dx, cy + dy);
            auto it = std::lower_bound(keys.begin(), keys.end(), std::make_pair(want, uint32_t(0)));
            for (; it != keys.end() && it->first == want; ++it) {
              const corner& o = corners[it->second];
              // Besides the screen distance, w must agree within 2 percent, which keeps corners
              // that merely overlap on screen at different depths from being blended.
              if (std::fabs(o.x - g.x[k]) > 0.6f || std::fabs(o.y - g.y[k]) > 0.6f ||
                  std::fabs(o.w - g.w[k]) > 0.02f * g.w[k])
                continue;
              const face& fo = faces[o.face];
              // Faces more than 75 degrees apart are left out, so hard edges stay hard. The face
              // itself passes these tests, so the sum contains its own normal.
              if (fo.ux * fj.ux + fo.uy * fj.uy + fo.uz * fj.uz < cos75) continue;
              if (std::find(seen.begin(), seen.end(), o.face) != seen.end()) continue;
              if (seen.size() < 32) seen.push_back(o.face);
              nx += fo.nx, ny += fo.ny, nz += fo.nz;
            }
          }
      }
      const double len = std::sqrt(nx * nx + ny * ny + nz * nz);
      // Opposing normals can cancel out; the zero vector then leaves only the constant part
      // strength_a.
      if (len > 0) nx /= len, ny /= len, nz /= len;
      const double d = nx * b.light_x + ny * b.light_y + nz * b.light_z;
      double v = std::max(d, 0.0) * b.strength_b + b.strength_a;
      // A brightness of 1.0 is level 64: with both strengths 0.5 and d = 0.6 the sum is 0.8 and
      // the level 51.2, provided light_max allows it. The lower limit of 1 keeps a dark corner
      // distinct from the 0 of an unlit command.
      v = std::min(v, double(b.light_max)) * 64;
      c.lights[i][size_t(k)] = float(std::clamp(v, 1.0, 127.0));
    }
  }
}

}  // namespace wkz::gpu
