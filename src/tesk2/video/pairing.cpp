// Pairing the objects of two recorded frames: a walk by key, a rigid fit of
// the camera's motion, repairs by that motion, the objects that stand still
// in the world, and the verdict whether the newer frame is a cut.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "tesk2/video/poses.h"
#include "tesk2/video/tesk2_video.h"

namespace {

using obj = tesk2_video::smooth_object;

bool smooth_log() {
  // The environment is read once, on the first call; setting or clearing the variable later in the
  // run changes nothing.
  static const bool on = std::getenv("ZK2_SMOOTH_LOG") != nullptr;
  return on;
}

struct vec {
  double x, y, z;
};
// Elements 9 to 11 of the matrix are the translation; the first nine are the 3 x 3 part that
// still_error and change_of compare.
vec t_of(const obj& o) { return {o.matrix[9], o.matrix[10], o.matrix[11]}; }
double z_of(const obj& o) { return o.matrix[11]; }
double dist2(const vec& a, const vec& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}
// The distance scale of two objects: tolerances grow with depth.
double scale_of(const obj& a, const obj& b) { return std::max({1.0, std::fabs(z_of(a)), std::fabs(z_of(b))}); }

using mat3 = double[3][3];

double det(const mat3 m) {
  return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
         m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The transposed inverse of m (its cofactors over the determinant).
void inverse_transposed(const mat3 m, double d, mat3 out) {
  // The caller must rule out a zero d; fit_camera does so before each call.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      // Taking the next two rows and columns cyclically gives each cofactor its sign without an
      // alternating factor: for r = 2 the rows are 0 and 1.
      const int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
      out[r][c] = (m[r1][c1] * m[r2][c2] - m[r1][c2] * m[r2][c1]) / d;
    }
}

// The error of the camera change Q explaining O[g] -> N[j]: the worst
// difference of the turned 3 x 3 part, relative to N[j]'s, or of the
// moved translation, relative to its depth.
double still_error(const double Q[12], const obj& o, const obj& n) {
  double qo[12];
  double od[12];
  t2pose::from_floats(o.matrix, od);
  t2pose::multiply(Q, od, qo);
  double worst = 0, biggest = 0;
  for (int k = 0; k < 9; ++k) {
    worst = std::max(worst, std::fabs(qo[k] - double(n.matrix[k])));
    biggest = std::max(biggest, std::fabs(double(n.matrix[k])));
  }
  // With an all-zero 3 x 3 part in n the difference stays absolute, which avoids a division by
  // zero.
  const double rot = worst / (biggest > 0 ? biggest : 1.0);
  const vec tn = t_of(n);
  // An offset of 0.01 at depth 200 counts as 0.00005; depths below 1 divide by 1, so near objects
  // are not held to an ever tighter limit.
  const double move = std::sqrt(dist2({qo[9], qo[10], qo[11]}, tn)) / std::max(1.0, std::fabs(tn.z));
  return std::max(rot, move);
}

}  // namespace

// Least squares over the pairs in match: centre both point sets, take the polar factor of their
// correlation as the turn, then derive the shift. Three passes let outliers drop out. Only
// translations are used, not the objects' own turns. R and t are written only on success, so a
// caller must not read them after false.
bool tesk2_video::fit_camera(const smooth_rec& O, const smooth_rec& N, double R[3][3], double t[3]) const {
  std::vector<vec> a, b;
  for (size_t j = 0; j < N.objects.size() && j < match.size(); ++j) {
    const int32_t k = match[j];
    // Negative entries are unpaired or cut and carry no index.
    if (k < 0 || size_t(k) >= O.objects.size()) continue;
    a.push_back(t_of(O.objects[size_t(k)]));
    b.push_back(t_of(N.objects[j]));
  }
  const size_t n = a.size();
  if (n < 8) return false;
  double Rw[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, tw[3] = {0, 0, 0};
  std::vector<char> active(n, 1);
  std::vector<double> residual(n), sorted(n);
  for (int pass = 0; pass < 3; ++pass) {
    size_t m = 0;
    vec ma{0, 0, 0}, mb{0, 0, 0};
    for (size_t i = 0; i < n; ++i)
      if (active[i]) {
        ++m;
        ma.x += a[i].x, ma.y += a[i].y, ma.z += a[i].z;
        mb.x += b[i].x, mb.y += b[i].y, mb.z += b[i].z;
      }
    // The outlier test may leave few pairs; fewer than four give no fit.
    if (m < 4) return false;
    ma = {ma.x / double(m), ma.y / double(m), ma.z / double(m)};
    mb = {mb.x / double(m), mb.y / double(m), mb.z / double(m)};
    double M[3][3] = {};
    for (size_t i = 0; i < n; ++i) {
      if (!active[i]) continue;
      const double da[3] = {a[i].x - ma.x, a[i].y - ma.y, a[i].z - ma.z};
      const double db[3] = {b[i].x - mb.x, b[i].y - mb.y, b[i].z - mb.z};
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) M[r][c] += db[r] * da[c];
    }
    // The orthogonal polar factor of M.
    double X[3][3];
    // Newton's iteration: averaging X with its transposed inverse drives every singular value
    // towards 1, which leaves the orthogonal part. A singular value of 2 goes to 1.25, then 1.025.
    std::memcpy(X, M, sizeof X);
    for (int it = 0; it < 30; ++it) {
      const double d = det(X);
      // A singular X, as from positions all in one plane, has no usable inverse. The negated
      // comparison also rejects NaN.
      if (!(std::fabs(d) >= 1e-30)) return false;
      double T[3][3];
      inverse_transposed(X, d, T);
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) X[r][c] = (X[r][c] + T[r][c]) * 0.5;
    }
    std::memcpy(Rw, X, sizeof Rw);
    const double mav[3] = {ma.x, ma.y, ma.z}, mbv[3] = {mb.x, mb.y, mb.z};
    // The shift takes the turned mean of the old points onto the mean of the new ones, so it must
    // follow the turn of the same pass.
    for (int r = 0; r < 3; ++r) tw[r] = mbv[r] - (Rw[r][0] * mav[0] + Rw[r][1] * mav[1] + Rw[r][2] * mav[2]);
    for (size_t i = 0; i < n; ++i) {
      const vec p{Rw[0][0] * a[i].x + Rw[0][1] * a[i].y + Rw[0][2] * a[i].z + tw[0],
                  Rw[1][0] * a[i].x + Rw[1][1] * a[i].y + Rw[1][2] * a[i].z + tw[1],
                  Rw[2][0] * a[i].x + Rw[2][1] * a[i].y + Rw[2][2] * a[i].z + tw[2]};
      residual[i] = std::sqrt(dist2(p, b[i])) / std::max({1.0, std::fabs(a[i].z), std::fabs(b[i].z)});
    }
    sorted = residual;
    std::nth_element(sorted.begin(), sorted.begin() + ptrdiff_t(n / 2), sorted.end());
    // The limit is three times the median error, but at least 0.002, so a nearly exact fit does
    // not reject pairs over rounding. A median of 0.001 gives 0.003; one of 0.0005 gives 0.002.
    const double tau = std::max(0.002, 3 * sorted[n / 2]);
    // All pairs are judged again, so one left out in an earlier pass can come back.
    for (size_t i = 0; i < n; ++i) active[i] = residual[i] <= tau;
  }
  std::memcpy(R, Rw, sizeof Rw);
  std::memcpy(t, tw, sizeof tw);
  return true;
}

// Refits the camera on the current pairs and rechecks just those from runs of unequal length,
// where align_runs may have picked the wrong shift. It does not maintain the reverse table, so it
// has to run after the steps that rely on it. Without a fit nothing changes.
void tesk2_video::repair_by_camera(const smooth_rec& O, const smooth_rec& N) {
  double R[3][3], t[3];
  if (!fit_camera(O, N, R, t)) return;
  auto predict = [&](const obj& o) {
    const vec a = t_of(o);
    return vec{R[0][0] * a.x + R[0][1] * a.y + R[0][2] * a.z + t[0],
               R[1][0] * a.x + R[1][1] * a.y + R[1][2] * a.z + t[1],
               R[2][0] * a.x + R[2][1] * a.y + R[2][2] * a.z + t[2]};
  };
  for (size_t i = 0; i < N.objects.size(); ++i) {
    const int32_t u = match[i];
    if (u < 0 || !run_mismatch[i]) continue;
    const obj& n = N.objects[i];
    const double D = std::sqrt(dist2(predict(O.objects[size_t(u)]), t_of(n))) / scale_of(n, O.objects[size_t(u)]);
    if (D <= 0.02) continue;
    // A replacement must be at least four times nearer than the present partner and within 0.01 of
    // the depth: D = 0.03 asks for less than 0.0075, D = 0.08 for less than 0.01.
    const double limit = std::min(0.01, D / 4);
    int best = -1;
    double best_d = 0;
    for (size_t k = 0; k < O.objects.size(); ++k) {
      if (int32_t(k) == u || O.objects[k].key != n.key) continue;
      const double d = std::sqrt(dist2(predict(O.objects[k]), t_of(n))) / scale_of(n, O.objects[k]);
      if (d < limit && (best < 0 || d < best_d)) best = int(k), best_d = d;
    }
    // With no better partner, an error above 0.06 cuts the pair, while one between 0.02 and 0.06
    // is tolerated.
    if (best >= 0)
      match[i] = best;
    else if (D > 0.06)
      match[i] = -2;
  }
}

// Finds the one rigid change that explains the most pairs almost exactly and marks what it
// explains as standing still in the world. Each same-key pair proposes a change and the others
// vote on it. With fewer than eight votes no object is marked, still_count stays 0 and pair_camera
// keeps its old value.
void tesk2_video::pair_still(const smooth_rec& O, const smooth_rec& N, std::vector<char>& still) {
  const size_t nO = O.objects.size(), nN = N.objects.size();
  still.assign(nN, 0);
  still_count = 0;
  if (nO < 8 || nN < 8) return;
  std::vector<std::array<double, 12>> inv(nO);
  std::vector<char> invertible(nO);
  for (size_t k = 0; k < nO; ++k) {
    double p[12];
    t2pose::from_floats(O.objects[k].matrix, p);
    invertible[k] = t2pose::invert(p, inv[k].data());
  }
  auto same_key_partner = [&](size_t j) -> int32_t {
    const int32_t g = j < match.size() ? match[j] : -1;
    if (g < 0 || size_t(g) >= nO || O.objects[size_t(g)].key != N.objects[j].key) return -1;
    return g;
  };
  std::vector<char> explained(nN, 0);
  int best_count = 0;
  double best_q[12];
  for (size_t i = 0; i < nN; ++i) {
    const int32_t e = same_key_partner(i);
    // A pair already explained by an earlier candidate would propose nearly the same change, so it
    // is skipped; this saves a full vote for each object of a static scene.
    if (e < 0 || !invertible[size_t(e)] || explained[i]) continue;
    double n[12], Q[12];
    t2pose::from_floats(N.objects[i].matrix, n);
    // Q is the new pose times the inverse of the old one, so Q applied to the old pose gives the
    // new pose.
    t2pose::multiply(n, inv[size_t(e)].data(), Q);
    int count = 0;
    for (size_t j = 0; j < nN; ++j) {
      const int32_t g = same_key_partner(j);
      if (g < 0 || still_error(Q, O.objects[size_t(g)], N.objects[j]) >= 1e-4) continue;
      ++count;
      explained[j] = 1;
    }
    if (count > best_count) {
      best_count = count;
      std::memcpy(best_q, Q, sizeof best_q);
    }
  }
  // This return also guards best_q, which is unset until some candidate has won a vote.
  if (best_count < 8) return;
  still_count = best_count;
  std::memcpy(pair_camera, best_q, sizeof pair_camera);
  for (size_t j = 0; j < nN; ++j) {
    const obj& n = N.objects[j];
    const vec tn = t_of(n);
    const double tol = 1e-4 * std::max(1.0, std::fabs(tn.z));
    const int32_t current = j < match.size() ? match[j] : -1;
    bool current_fits = false;
    int best = -1;
    bool best_keyed = false;
    double best_e = 0;
    for (size_t k = 0; k < nO; ++k) {
      const vec to = t_of(O.objects[k]);
      const double p[3] = {to.x, to.y, to.z};
      double q[3];
      t2pose::apply(best_q, p, q);
      // A cheap test on the translation alone. Its tolerance is the one still_error applies to the
      // move, so it spares the full comparison for objects that would fail anyway.
      if (std::fabs(q[0] - tn.x) > tol || std::fabs(q[1] - tn.y) > tol || std::fabs(q[2] - tn.z) > tol) continue;
      const double e = still_error(best_q, O.objects[k], n);
      if (!(e < 1e-4)) continue;
      if (int32_t(k) == current) current_fits = true;
      const bool keyed = O.objects[k].key == n.key;
      // A partner with the same key beats any other, whatever the errors; between equals the
      // smaller error wins.
      if (best < 0 || (keyed && !best_keyed) || (keyed == best_keyed && e < best_e)) {
        best = int(k), best_keyed = keyed, best_e = e;
      }
    }
    // A partner that fits is kept even if another fits better, so identical objects do not swap
    // partners. Otherwise the best fit replaces it, also where the entry was -1 or -2.
    if (current_fits) {
      still[j] = 1;
    } else if (best >= 0) {
      still[j] = 1;
      match[j] = best;
    }
  }
}

namespace {

using rec = tesk2_video::smooth_rec;

// Two runs of one key with different lengths: the shorter one is laid on the
// longer at the shift of least distance (up to 64 places).
void align_runs(const rec& O, const rec& N, size_t i, size_t j, size_t e, size_t n, std::vector<int32_t>& match) {
  // With e = 5 and n = 3 the shifts 0, 1 and 2 are tried; if 1 wins, the three new objects take
  // the old ones i + 1 to i + 3. When N has the longer run, its surplus objects stay unpaired.
  const size_t m = std::min(e, n), shifts = std::min<size_t>(e > n ? e - n : n - e, 64);
  size_t best = 0;
  double best_cost = std::numeric_limits<double>::infinity();
  for (size_t k = 0; k <= shifts; ++k) {
    double cost = 0;
    for (size_t l = 0; l < m; ++l) {
      const obj& nn = n < e ? N.objects[j + l] : N.objects[j + k + l];
      const obj& oo = n < e ? O.objects[i + k + l] : O.objects[i + l];
      cost += dist2(t_of(nn), t_of(oo));
    }
    // The strict comparison keeps the smallest shift on a tie.
    if (cost < best_cost) best_cost = cost, best = k;
  }
  for (size_t l = 0; l < m; ++l) {
    if (n < e)
      match[j + l] = int32_t(i + best + l);
    else
      match[j + best + l] = int32_t(i + l);
  }
}

// Walks both lists in step, relying on objects keeping roughly their order between frames. Equal
// keys are paired run by run; at a difference it looks up to eight places ahead in both lists to
// find which one has extra objects. Every branch advances i or j, so the walk ends.
void walk_by_key(const rec& O, const rec& N, std::vector<int32_t>& match, std::vector<uint8_t>& run_mismatch) {
  const size_t nO = O.objects.size(), nN = N.objects.size();
  size_t i = 0, j = 0;
  while (i < nO && j < nN) {
    const uint32_t key = N.objects[j].key;
    if (O.objects[i].key == key) {
      size_t e = 0, n = 0;
      while (i + e < nO && O.objects[i + e].key == key) ++e;
      while (j + n < nN && N.objects[j + n].key == key) ++n;
      if (e == n) {
        for (size_t k = 0; k < e; ++k) match[j + k] = int32_t(i + k);
      } else {
        // Marks the whole run, including objects that get no partner, for repair_by_camera to
        // recheck.
        for (size_t k = 0; k < n; ++k) run_mismatch[j + k] = 1;
        align_runs(O, N, i, j, e, n, match);
      }
      i += e;
      j += n;
    } else {
      size_t e = 0, g = 0;
      for (size_t d = 1; d <= 8 && i + d < nO && !e; ++d)
        if (O.objects[i + d].key == key) e = d;
      for (size_t d = 1; d <= 8 && j + d < nN && !g; ++d)
        if (N.objects[j + d].key == O.objects[i].key) g = d;
      if (!e && !g) {
        // Neither key turns up nearby, so the two are paired despite their keys. The pair is
        // provisional: repair_by_key may replace it and drop_bad_pairs may remove it.
        match[j] = int32_t(i);
        ++i, ++j;
      } else if (!e || (g && g < e)) {
        // The shorter skip wins and a tie skips in O. For O = A B C and N = B C, e is 1 and g is
        // 0, so A is passed over.
        j += g;
      } else {
        i += e;
      }
    }
  }
}

// Whether the camera stands still: enough objects of N rest where one of O was.
bool camera_stands_still(const rec& O, const rec& N) {
  const size_t nO = O.objects.size(), nN = N.objects.size();
  size_t resting = 0;
  for (size_t k = 0; k < nN; ++k)
    for (size_t l = 0; l < nO; ++l) {
      const double s = scale_of(N.objects[k], O.objects[l]);
      // Resting means within 0.001 of the depth, squared here to save the root. Keys are ignored.
      if (dist2(t_of(N.objects[k]), t_of(O.objects[l])) < 1e-6 * s * s) {
        ++resting;
        break;
      }
    }
  // Of 40 objects 10 must rest; of 20 it takes 8, since the minimum of eight then outweighs the
  // quarter.
  return resting >= 8 && 4 * resting >= nN;
}

// Where each object of O would be after the fitted camera motion.
std::vector<vec> predict_positions(const rec& O, bool fitted, const double R[3][3], const double t[3]) {
  const size_t nO = O.objects.size();
  std::vector<vec> predicted(nO);
  for (size_t k = 0; k < nO; ++k) {
    const vec a = t_of(O.objects[k]);
    // Without a fit R and t are unset, so the old positions stand in as the prediction.
    predicted[k] = fitted ? vec{R[0][0] * a.x + R[0][1] * a.y + R[0][2] * a.z + t[0],
                                R[1][0] * a.x + R[1][1] * a.y + R[1][2] * a.z + t[1],
                                R[2][0] * a.x + R[2][1] * a.y + R[2][2] * a.z + t[2]}
                          : a;
  }
  return predicted;
}

// The gap between O[k] and N[l].
struct pair_gap {
  // References only: the frames and the predicted positions must outlive this object.
  const rec& O;
  const rec& N;
  const std::vector<vec>& predicted;
  bool camera_still;
  // The result is a squared distance, so callers compare it with squared tolerances. With a still
  // camera the old place counts as well as the predicted one, and the nearer decides.
  double operator()(size_t k, size_t l) const {
    const vec tn = t_of(N.objects[l]);
    const double g = dist2(tn, predicted[k]);
    return camera_still ? std::min(g, dist2(tn, t_of(O.objects[k]))) : g;
  }
};

// Gives objects without a same-key partner the nearest old object of their key within 0.3 of the
// depth. match and reverse are updated together, as the later steps look up free old objects in
// reverse.
void repair_by_key(const rec& O, const rec& N, const std::unordered_map<uint32_t, std::vector<int32_t>>& by_key,
                   std::vector<int32_t>& match, std::vector<int32_t>& reverse) {
  if (by_key.empty()) return;
  const size_t nN = N.objects.size();
  for (size_t k = 0; k < nN; ++k) {
    const obj& n = N.objects[k];
    if (match[k] >= 0 && O.objects[size_t(match[k])].key == n.key) continue;
    auto it = by_key.find(n.key);
    if (it == by_key.end()) continue;
    int32_t win = -1;
    double win_s = 0;
    for (int32_t a : it->second) {
      const obj& o = O.objects[size_t(a)];
      const double s = scale_of(n, o);
      const double S = dist2(t_of(n), t_of(o));
      if (!(S < 0.09 * s * s)) continue;
      const int32_t b = reverse[size_t(a)];
      // A same-key owner keeps its partner unless the newcomer is over four times nearer, 16 in
      // squares: with S = 1 an owner at 20 loses it and one at 10 keeps it. An owner of another
      // key always gives way.
      if (b >= 0 && N.objects[size_t(b)].key == o.key && !(16 * S < dist2(t_of(N.objects[size_t(b)]), t_of(o))))
        continue;
      if (win < 0 || S < win_s) win = a, win_s = S;
    }
    if (win < 0) continue;
    // Both old ties are undone before the new one is made. The displaced object becomes unpaired
    // and may find a partner later in this loop or in pair_by_nearness.
    if (reverse[size_t(win)] >= 0) match[size_t(reverse[size_t(win)])] = -1;
    if (match[k] >= 0) reverse[size_t(match[k])] = -1;
    match[k] = win;
    reverse[size_t(win)] = int32_t(k);
  }
}

void drop_bad_pairs(const rec& O, const rec& N, const std::vector<vec>& predicted, const pair_gap& gap,
                    std::vector<int32_t>& match, std::vector<int32_t>& reverse) {
  const size_t nO = O.objects.size(), nN = N.objects.size();
  std::vector<size_t> drops;
  for (size_t k = 0; k < nN; ++k) {
    const int32_t m = match[k];
    if (m < 0) continue;
    const obj& n = N.objects[k];
    const obj& o = O.objects[size_t(m)];
    const double s = scale_of(n, o);
    // A pair within 0.1 of the depth of its predicted place is kept, whatever its keys.
    if (dist2(t_of(n), predicted[size_t(m)]) < 0.01 * s * s) continue;
    bool drop = o.key != n.key;
    for (size_t l = 0; l < nO && !drop; ++l) {
      const double sl = scale_of(n, O.objects[l]);
      // Far from the prediction, even a same-key pair is dropped if some old object lies within
      // 0.005 of the depth, as that one is the likelier partner.
      drop = gap(l, k) < 2.5e-5 * sl * sl;
    }
    if (drop) drops.push_back(k);
  }
  for (size_t k : drops) {
    const int32_t m = match[k];
    // The reverse entry is cleared only if it still names this object, so another object's tie
    // survives.
    if (m >= 0 && reverse[size_t(m)] == int32_t(k)) reverse[size_t(m)] = -1;
    match[k] = -1;
  }
}

// Joins what is still free on both sides by position alone, within 0.01 of the depth. Objects of N
// choose in list order, and a taken partner is no longer offered to later ones.
void pair_by_nearness(const rec& O, const rec& N, const pair_gap& gap, std::vector<int32_t>& match,
                      std::vector<int32_t>& reverse) {
  const size_t nO = O.objects.size(), nN = N.objects.size();
  for (size_t l = 0; l < nN; ++l) {
    if (match[l] >= 0) continue;
    int32_t best = -1;
    double best_gap = 0;
    for (size_t m = 0; m < nO; ++m) {
      if (reverse[m] >= 0) continue;
      const double s = scale_of(N.objects[l], O.objects[m]);
      const double g = gap(m, l);
      if (g < 1e-4 * s * s && (best < 0 || g < best_gap)) best = int32_t(m), best_gap = g;
    }
    if (best >= 0) {
      match[l] = best;
      reverse[size_t(best)] = int32_t(l);
    }
  }
}

// Copies take the partner of their first twin.
void pair_copies(const rec& N, std::vector<int32_t>& match) {
  // Twins are found by bytewise equal matrices. Several objects then share one partner, which
  // reverse cannot express, so this comes after the steps that use it.
  const size_t nN = N.objects.size();
  for (size_t l = 0; l < nN; ++l) {
    if (match[l] >= 0) continue;
    for (size_t q = 0; q < nN; ++q)
      if (q != l && match[q] >= 0 &&
          std::memcmp(N.objects[q].matrix, N.objects[l].matrix, sizeof N.objects[l].matrix) == 0) {
        match[l] = match[q];
        break;
      }
  }
}

// How a pair changed: 0 not, 1 moved, 2 turned.
int change_of(const obj& o, const obj& n) {
  const double s = scale_of(n, o);
  // A move of over 0.3 of the depth decides at once, so an object that both moved and turned
  // counts as moved.
  if (dist2(t_of(n), t_of(o)) > 0.09 * s * s) return 1;
  int change = 0;
  for (int c = 0; c < 3; ++c) {
    const double a[3] = {o.matrix[3 * c], o.matrix[3 * c + 1], o.matrix[3 * c + 2]};
    const double b[3] = {n.matrix[3 * c], n.matrix[3 * c + 1], n.matrix[3 * c + 2]};
    const double la = std::sqrt(t2pose::dot(a, a)), lb = std::sqrt(t2pose::dot(b, b));
    // A cosine below 0.77 is a turn of more than about 40 degrees. Vectors of zero length have no
    // direction and are passed over.
    if (la > 0 && lb > 0 && t2pose::dot(a, b) < 0.77 * la * lb) change = 2;
  }
  return change;
}

// Pairs that jumped are cut (-2 moved, -(m + 3) turned); the result is
// whether the whole frame is a cut.
bool cut_jumps(const rec& O, const rec& N, const std::vector<char>& still, std::vector<int32_t>& match) {
  const size_t nN = N.objects.size();
  std::vector<int> change(nN, 0);
  int S = 0, J = 0, T = 0, U = 0;
  for (size_t k = 0; k < nN; ++k) {
    const int32_t m = match[k];
    if (m < 0) continue;
    ++T;
    change[k] = change_of(O.objects[size_t(m)], N.objects[k]);
    if (still[k]) {
      ++S;
      if (change[k]) ++J;
    }
  }
  for (size_t k = 0; k < nN; ++k) {
    const int32_t m = match[k];
    // A still object's change comes from the camera, so it is cut only when more than half of the
    // still pairs changed, meaning the view itself jumped.
    if (m < 0 || !change[k] || (still[k] && !(2 * J > S))) continue;
    if (smooth_log())
      std::fprintf(stderr, "jump frame %llu obj %zu oba %06x moved %d turned %d\n", (unsigned long long)N.frame, k,
                   unsigned(N.objects[k].key), change[k] == 1 ? 1 : 0, change[k] == 2 ? 1 : 0);
    // The turned code keeps the partner recoverable and clear of -1 and -2: m = 0 gives -3, m = 5
    // gives -8, and m is -code - 3.
    match[k] = change[k] == 1 ? -2 : -(m + 3);
    ++U;
  }
  // The frame is a cut if over half of its pairs were cut or under half of its objects had a pair:
  // 49 pairs among 100 objects is a cut, 50 alone is not. An empty frame is none.
  return 2 * U > T || size_t(2 * T) < nN;
}

}  // namespace

// Afterwards match holds for each object of N the index of its partner in O, or -1 for none, -2
// for a cut pair and -3 or less for a turned one. The order matters: the walk feeds the first fit,
// the repairs improve the pairs for the second, and the jumps are judged last because their codes
// overwrite indices.
void tesk2_video::smooth_pair(const smooth_rec& O, const smooth_rec& N) {
  // Only the addresses are kept, not copies of the frames.
  paired_from = &O;
  paired_to = &N;
  const size_t nO = O.objects.size(), nN = N.objects.size();
  match.assign(nN, -1);
  run_mismatch.assign(nN, 0);

  walk_by_key(O, N, match, run_mismatch);

  // The reverse table and the key table.
  std::vector<int32_t> reverse(nO, -1);
  for (size_t k = 0; k < nN; ++k)
    if (match[k] >= 0) reverse[size_t(match[k])] = int32_t(k);
  std::unordered_map<uint32_t, std::vector<int32_t>> by_key;
  for (size_t k = 0; k < nO; ++k) by_key[O.objects[k].key].push_back(int32_t(k));

  // The camera's motion so far, and whether it stands still.
  double R[3][3], t[3];
  // This fit rests on the walk's pairs alone; repair_by_camera makes its own from the repaired
  // ones.
  const bool fitted = fit_camera(O, N, R, t);
  const bool camera_still = camera_stands_still(O, N);
  const std::vector<vec> predicted = predict_positions(O, fitted, R, t);
  const pair_gap gap{O, N, predicted, camera_still};

  repair_by_key(O, N, by_key, match, reverse);
  drop_bad_pairs(O, N, predicted, gap, match, reverse);
  pair_by_nearness(O, N, gap, match, reverse);
  pair_copies(N, match);

  // Repairs and the still objects.
  repair_by_camera(O, N);
  std::vector<char> still;
  pair_still(O, N, still);
  still_flags.assign(still.begin(), still.end());

  pair_jump = cut_jumps(O, N, still, match);
}
