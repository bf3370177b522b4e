/*
 * Flies the free camera along a text script of timed keys and orbits. read() fills the lists, and
 * fly() then turns a clock value into a position and view angles, written into the pilot state it
 * is given. Places are handled as radius, angle and height around the fighters' smoothed middle,
 * so the path moves along with them. A started orbit takes over from the keys, and eval_keys()
 * interpolates between keys before and after it. The middle and each orbit's starting pose persist
 * between calls, so results depend on earlier calls as well as on the clock.
 */
#include "tesk2/video/freecam_path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace freecam {

namespace {

constexpr double radians_per_degree = 0.017453292519943295;
constexpr double pitch_limit = 1.5533430342749532;  // 89 degrees

using state = tesk2_video::freecam_pilot_state;

double number(const std::string& w) { return std::strtod(w.c_str(), nullptr); }

// A time word: absolute, or with "+" after the reference.
double time_of(const std::string& w, double reference) {
  // After a line at 100, "+30" means 130.
  if (!w.empty() && w[0] == '+') return reference + std::strtod(w.c_str() + 1, nullptr);
  return number(w);
}

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The rel triple (radius, angle, height) of p around the centre m.
void rel_of(const state& st, const double p[3], const double m[3], double out[3]) {
  double v[3] = {p[0] - m[0], p[1] - m[1], p[2] - m[2]};
  const double h = dot(v, st.up);
  double w[3];
  for (int i = 0; i < 3; ++i) w[i] = v[i] - h * st.up[i];
  out[0] = std::sqrt(dot(w, w));
  // Angle 0 lies on the side of the centre opposite to forward, and a quarter turn lies towards
  // right. point_of() undoes this, so the two must change together.
  out[1] = std::atan2(dot(w, st.right), -dot(w, st.forward));
  out[2] = h;
}

// The point of a rel triple around m.
void point_of(const state& st, const double rel[3], const double m[3], double out[3]) {
  const double s = std::sin(rel[1]), c = std::cos(rel[1]);
  for (int i = 0; i < 3; ++i) out[i] = m[i] + rel[2] * st.up[i] + rel[0] * (s * st.right[i] - c * st.forward[i]);
}

// The view angles of a direction (normalised here); false for a zero one.
bool angles_of(const state& st, const double d[3], double& yaw, double& pitch) {
  const double l2 = dot(d, d);
  // On a zero direction yaw and pitch are left untouched, so callers either set them beforehand or
  // test the result.
  if (!(l2 > 0)) return false;
  const double l = std::sqrt(l2);
  const double u[3] = {d[0] / l, d[1] / l, d[2] / l};
  pitch = std::asin(std::clamp(dot(u, st.up), -1.0, 1.0));
  yaw = std::atan2(dot(u, st.right), dot(u, st.forward));
  return true;
}

double smootherstep(double x) {
  x = std::clamp(x, 0.0, 1.0);
  // Speed and acceleration are zero at both ends, so blends start and stop without a jerk; 0.5
  // maps to 0.5.
  return x * x * x * (x * (6 * x - 15) + 10);
}

bool path_log() {
  static const bool on = std::getenv("ZK2_TEST_FREECAM_PATH_LOG") != nullptr;
  return on;
}

}  // namespace

// Stops at the first line it can't parse. Entries from the lines before it stay in the lists, but
// loaded is set only when the whole file was understood.
bool Path::read(const std::string& file) {
  std::FILE* f = std::fopen(file.c_str(), "r");
  if (!f) {
    error = "can't open " + file;
    return false;
  }
  char buffer[512];
  int line = 0;
  // The reference for "+" times: the time of the last event or key, or the end of the last orbit.
  double last = 0;
  while (std::fgets(buffer, sizeof buffer, f)) {
    ++line;
    if (char* hash = std::strchr(buffer, '#')) *hash = 0;
    std::vector<std::string> w;
    for (char* p = buffer; *p;) {
      while (*p && std::strchr(" \t\r\n", *p)) ++p;
      char* s = p;
      while (*p && !std::strchr(" \t\r\n", *p)) ++p;
      if (p > s) w.emplace_back(s, p);
    }
    const size_t n = w.size();
    if (n == 0) continue;
    bool ok = false;
    if (w[0] == "notoast") {
      notoast = true;
      ok = true;
    } else if (w[0] == "aim") {
      if (n == 2) aim = number(w[1]), ok = true;
    } else if (w[0] == "at") {
      if (n == 3) {
        Event e;
        e.time = last = time_of(w[1], last);
        e.name = w[2];
        events.push_back(e);
        ok = true;
      }
    } else if (w[0] == "key" && n >= 5) {
      Key k;
      // Index of the word where the look part begins; 0 means the place was not understood. In
      // "key 0 rel 5 90 1 lookat fighters" it is 6.
      size_t g = 0;
      if (w[2] == "game") {
        k.place = 0, g = 3;
      } else if ((w[2] == "rel" || w[2] == "pos") && n >= 6) {
        k.place = w[2] == "rel" ? 1 : 2;
        for (int i = 0; i < 3; ++i) k.values[i] = number(w[size_t(3 + i)]);
        // Only the angle of a rel place is in degrees; the values of a pos place are plain
        // coordinates.
        if (k.place == 1) k.values[1] *= radians_per_degree;
        g = 6;
      }
      if (g && g < n) {
        if (w[g] == "lookat" && g + 1 < n && (w[g + 1] == "game" || w[g + 1] == "fighters")) {
          k.look = w[g + 1] == "game" ? 0 : 1;
          ok = true;
        } else if (w[g] == "look" && g + 2 < n) {
          k.look = 2;
          k.yaw = number(w[g + 1]) * radians_per_degree;
          k.pitch = number(w[g + 2]) * radians_per_degree;
          ok = true;
        }
      }
      if (ok) {
        k.time = last = time_of(w[1], last);
        keys.push_back(k);
      }
    } else if (w[0] == "orbit" && n >= 5 && w[3] == "through") {
      Orbit o;
      o.start_time = time_of(w[1], last);
      // The end counts from the orbit's own start: after a line at 100, "+10 +60" runs from 110 to
      // 170.
      o.end_time = time_of(w[2], o.start_time);
      o.through = number(w[4]) * radians_per_degree;
      // fly() divides by this length, so it has to be positive.
      ok = o.end_time > o.start_time;
      for (size_t i = 5; ok && i + 1 < n; i += 2) {
        if (w[i] == "radius")
          o.has_radius = true, o.radius = number(w[i + 1]);
        else if (w[i] == "height")
          o.has_height = true, o.height = number(w[i + 1]);
        else
          ok = false;
      }
      if (ok) {
        last = o.end_time;
        orbits.push_back(o);
      }
    }
    if (!ok) {
      error = file + " line " + std::to_string(line) + ": not understood";
      std::fclose(f);
      return false;
    }
  }
  std::fclose(f);
  loaded = true;
  return true;
}

void Path::eval_keys(const std::vector<Key>& list, double t, const state& st, double game_yaw, double game_pitch,
                     double rel[3], double& yaw, double& pitch) const {
  // Expects the list sorted by time. An empty list yields the pose the camera already has.
  const size_t n = list.size();
  if (n == 0) {
    rel_of(st, st.pos, mid, rel);
    yaw = st.yaw, pitch = st.pitch;
    return;
  }
  double aim_at[3];
  for (int i = 0; i < 3; ++i) aim_at[i] = mid[i] + aim * st.up[i];
  std::vector<std::array<double, 3>> P(n);
  for (size_t k = 0; k < n; ++k) {
    const Key& key = list[k];
    if (key.place == 1) {
      for (int i = 0; i < 3; ++i) P[k][size_t(i)] = key.values[i];
      if (k > 0) {
        // Between two rel keys the angle difference is kept as written, so 0 followed by 720 makes
        // two full turns. In other cases the short way is taken: 350 followed by 10 continues to
        // 370.
        if (list[k - 1].place == 1)
          P[k][1] = P[k - 1][1] + (key.values[1] - list[k - 1].values[1]);
        else
          P[k][1] = P[k - 1][1] + std::remainder(key.values[1] - P[k - 1][1], 2 * M_PI);
      }
    } else {
      // A game key is worked out from the game camera's present position at each call, so it
      // follows that camera.
      rel_of(st, key.place == 0 ? st.game_pos : key.values, mid, P[k].data());
      if (k > 0) P[k][1] = P[k - 1][1] + std::remainder(P[k][1] - P[k - 1][1], 2 * M_PI);
    }
  }
  auto look = [&](const Key& key, const double E[3], double& y, double& p) {
    if (key.look == 2) {
      y = key.yaw, p = key.pitch;
    } else if (key.look == 0) {
      y = game_yaw, p = game_pitch;
    } else {
      const double d[3] = {aim_at[0] - E[0], aim_at[1] - E[1], aim_at[2] - E[2]};
      if (!angles_of(st, d, y, p)) y = st.yaw, p = st.pitch;
    }
  };
  // Finds the first key later than t. The key before it is then at or before t, so the interval d
  // below is above zero even when keys share a time.
  size_t j = 1;
  while (j < n && !(t < list[j].time)) ++j;
  if (j >= n || t <= list[0].time) {
    const size_t k = (j >= n && !(t <= list[0].time)) ? n - 1 : 0;
    for (int i = 0; i < 3; ++i) rel[i] = P[k][size_t(i)];
    double E[3];
    point_of(st, rel, mid, E);
    look(list[k], E, yaw, pitch);
    return;
  }
  const double d = list[j].time - list[j - 1].time;
  const double u = (t - list[j - 1].time) / d;
  const double h00 = 2 * u * u * u - 3 * u * u + 1, h10 = u * u * u - 2 * u * u + u, h01 = 3 * u * u - 2 * u * u * u,
               h11 = u * u * u - u * u;
  for (int i = 0; i < 3; ++i) {
    // Cubic Hermite with the slope at a key taken from its two neighbours, which gives the same
    // speed on both sides of it. At the first and last key the slope is 0, so the camera starts
    // and ends at rest.
    const double m0 = j >= 2 ? (P[j][size_t(i)] - P[j - 2][size_t(i)]) / (list[j].time - list[j - 2].time) * d : 0;
    const double m1 = j + 1 < n
                          ? (P[j + 1][size_t(i)] - P[j - 1][size_t(i)]) / (list[j + 1].time - list[j - 1].time) * d
                          : 0;
    rel[i] = h00 * P[j - 1][size_t(i)] + h10 * m0 + h01 * P[j][size_t(i)] + h11 * m1;
  }
  // The cubic can overshoot below zero, and a negative radius would put the camera on the opposite
  // side of the centre.
  rel[0] = std::max(rel[0], 0.0);
  double E[3];
  point_of(st, rel, mid, E);
  double y0, p0, y1, p1;
  // Both looks are taken from the interpolated point rather than from the keys' own places, so two
  // keys that look at the fighters keep them in view all along the way.
  look(list[j - 1], E, y0, p0);
  look(list[j], E, y1, p1);
  const double s = smootherstep(u);
  yaw = y0 + std::remainder(y1 - y0, 2 * M_PI) * s;
  pitch = p0 + (p1 - p0) * s;
}

void Path::fly(state& st, double clock) {
  if (keys.empty() && orbits.empty()) return;
  // The fighters' middle follows them with a time constant of 14.
  if (st.fighters_found) {
    // The first sighting jumps straight to the fighters. After that, 14 clock units close about 63
    // percent of the gap, and a clock that runs backwards moves nothing.
    const double e = mid_valid ? 1 - std::exp(-std::max(clock - mid_time, 0.0) / 14) : 1;
    for (int i = 0; i < 3; ++i) mid[i] += (st.fighters_mid[i] - mid[i]) * e;
    mid_valid = true;
    mid_time = clock;
  } else {
    // The time moves on while the fighters are missing, so their return doesn't count the whole
    // gap as one large step.
    mid_time = clock;
    if (!mid_valid) return;
  }
  // Preset because angles_of() leaves them alone when the game's direction is zero.
  double game_yaw = st.yaw, game_pitch = st.pitch;
  angles_of(st, st.game_dir, game_yaw, game_pitch);
  double aim_at[3];
  for (int i = 0; i < 3; ++i) aim_at[i] = mid[i] + aim * st.up[i];
  if (path_log()) {
    static double logged = -1e9;
    if (logged > clock || clock >= logged + 30) {
      logged = clock;
      double g[3];
      rel_of(st, st.game_pos, mid, g);
      std::fprintf(
          stderr,
          "(path) %.1f: the game's camera rel %.3f %.1f %.3f, looking %.1f %.1f; the fighters %s, their middle "
          "%.3f %.3f %.3f\n",
          clock, g[0], g[1] / radians_per_degree, g[2], game_yaw / radians_per_degree, game_pitch / radians_per_degree,
          st.fighters_found ? "found" : "not found", mid[0], mid[1], mid[2]);
    }
  }
  std::vector<Key> active;
  for (const Key& k : keys) {
    bool inside = false;
    // Keys inside an orbit are dropped, start excluded and end included: for 100 to 200, a key at
    // 100 stays and one at 200 goes.
    for (const Orbit& o : orbits) inside = inside || (o.start_time < k.time && k.time <= o.end_time);
    if (!inside) active.push_back(k);
  }
  std::stable_sort(active.begin(), active.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
  Orbit* current = nullptr;
  // The orbit that started last wins, even after its end, until a newer one starts.
  for (Orbit& o : orbits)
    if (o.start_time <= clock && (!current || o.start_time > current->start_time)) current = &o;
  double rel[3], yaw = st.yaw, pitch = st.pitch;
  if (current) {
    Orbit& o = *current;
    // The starting pose is taken once and kept, or the orbit would chase its own movement. With
    // earlier keys it is evaluated at the orbit's start time, even when the clock is already past
    // that.
    if (!o.started) {
      std::vector<Key> before;
      for (const Key& k : active)
        if (k.time <= o.start_time) before.push_back(k);
      if (before.empty()) {
        rel_of(st, st.pos, mid, o.start_rel);
        o.start_yaw = st.yaw, o.start_pitch = st.pitch;
      } else {
        eval_keys(before, o.start_time, st, game_yaw, game_pitch, o.start_rel, o.start_yaw, o.start_pitch);
      }
      o.started = true;
    }
    // The turn is added without wrapping, so 720 degrees is two rounds. A radius or height not
    // given stays as it was at the start.
    const double target[3] = {o.has_radius ? o.radius : o.start_rel[0], o.start_rel[1] + o.through,
                              o.has_height ? o.height : o.start_rel[2]};
    std::vector<Key> later;
    for (const Key& k : active)
      if (k.time > o.end_time) later.push_back(k);
    if (clock >= o.end_time && !later.empty()) {
      // The orbit's end stands in as a key, so the path to later keys continues from there. Being
      // a rel place, it keeps the full turns in its angle.
      Key end;
      end.time = o.end_time;
      end.place = 1;
      for (int i = 0; i < 3; ++i) end.values[i] = target[i];
      end.look = 1;
      later.insert(later.begin(), end);
      eval_keys(later, clock, st, game_yaw, game_pitch, rel, yaw, pitch);
    } else {
      // Stops at 1, so an orbit with no later keys holds its final place around the middle.
      const double p = std::clamp((std::min(o.end_time, clock) - o.start_time) / (o.end_time - o.start_time), 0.0, 1.0);
      const double s = smootherstep(p);
      for (int i = 0; i < 3; ++i) rel[i] = o.start_rel[i] + (target[i] - o.start_rel[i]) * s;
      double E[3];
      point_of(st, rel, mid, E);
      const double d[3] = {aim_at[0] - E[0], aim_at[1] - E[1], aim_at[2] - E[2]};
      double look_yaw = st.yaw, look_pitch = st.pitch;
      angles_of(st, d, look_yaw, look_pitch);
      // The view turns to the aim point within the first quarter of the orbit and follows it from
      // then on.
      const double q = smootherstep(4 * p);
      yaw = o.start_yaw + std::remainder(look_yaw - o.start_yaw, 2 * M_PI) * q;
      pitch = o.start_pitch + (look_pitch - o.start_pitch) * q;
    }
  } else {
    // Before the first key the state is left as it came, so the path doesn't take hold of the
    // camera yet.
    if (active.empty() || active.front().time > clock) return;
    // Keys beyond the next orbit's start are held back. With keys at 0 and 300 and an orbit from
    // 100 to 200, the camera rests at the first key until 100 instead of setting off for the
    // second.
    double next = 1e300;
    for (const Orbit& o : orbits)
      if (o.start_time > clock) next = std::min(next, o.start_time);
    std::vector<Key> due;
    for (const Key& k : active)
      if (k.time <= next) due.push_back(k);
    eval_keys(due, clock, st, game_yaw, game_pitch, rel, yaw, pitch);
  }
  point_of(st, rel, mid, st.pos);
  st.yaw = yaw;
  st.pitch = std::clamp(pitch, -pitch_limit, pitch_limit);
}

}  // namespace freecam
