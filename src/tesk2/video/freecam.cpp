// The free camera: the game camera's motion chained from frame to frame out
// of the pairings, the free camera's own pose and its controls, the pilot's
// hand-over and the view change a replay applies.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tesk2/video/poses.h"
#include "tesk2/video/tesk2_video.h"

namespace {

constexpr double degrees = 57.29577951308232;

bool freecam_log() {
  static const bool on = std::getenv("ZK2_FREECAM_LOG") != nullptr;
  return on;
}

// A zero vector is left as it is, which avoids a division by zero.
void normalise(double v[3]) {
  const double l = std::sqrt(t2pose::dot(v, v));
  if (l > 0)
    for (int i = 0; i < 3; ++i) v[i] /= l;
}

// Pitch and yaw (degrees) of a camera pose's viewing direction in the
// reference frame of the controls.
void view_angles(const double pose[12], const double up[3], const double forward[3], const double right[3], double& yaw,
                 double& pitch) {
  double inv[12];
  t2pose::invert(pose, inv);
  // The pose takes world to camera, so the third row of its inverse is the viewing direction in
  // the world.
  double d[3] = {inv[6], inv[7], inv[8]};
  normalise(d);
  // The inner clamp keeps rounding from pushing asin out of its domain. The outer one stays off
  // the poles, where yaw loses its meaning.
  pitch = std::clamp(std::asin(std::clamp(t2pose::dot(d, up), -1.0, 1.0)) * degrees, -89.0, 89.0);
  yaw = std::atan2(t2pose::dot(d, right), t2pose::dot(d, forward)) * degrees;
}

}  // namespace

// Only position, yaw and pitch are kept, so a roll in the given pose is dropped.
void tesk2_video::freecam_pose_from(const double pose[12]) {
  double inv[12];
  t2pose::invert(pose, inv);
  for (int i = 0; i < 3; ++i) freecam_position[i] = inv[9 + i];
  view_angles(pose, freecam_up, freecam_forward, freecam_right, freecam_yaw, freecam_pitch);
}

// Builds the camera-to-world pose, the opposite direction to frame_camera: rows for right, up and
// viewing direction, then the position. At yaw and pitch 0 the rows are the reference axes
// themselves.
void tesk2_video::freecam_pose(double out[12]) const {
  const double y = freecam_yaw / degrees, p = freecam_pitch / degrees;
  const double cy = std::cos(y), sy = std::sin(y), cp = std::cos(p), sp = std::sin(p);
  for (int i = 0; i < 3; ++i) {
    const double f = cy * freecam_forward[i] + sy * freecam_right[i];
    out[i] = cy * freecam_right[i] - sy * freecam_forward[i];
    out[3 + i] = cp * freecam_up[i] - sp * f;
    out[6 + i] = cp * f + sp * freecam_up[i];
    out[9 + i] = freecam_position[i];
  }
}

// Goes back to the game's camera of the last replayed frame, or to the origin of the world when
// none has been replayed since freecam_start().
void tesk2_video::freecam_reset() {
  if (!freecam_on) return;
  double id[12];
  t2pose::identity(id);
  freecam_pose_from(frame_camera_known ? frame_camera : id);
}

// Forward follows the view with its pitch, side stays level, and up follows the world's up rather
// than the camera's. The move uses the angles from before this call's turn.
void tesk2_video::freecam_fly(float forward, float side, float up, float yaw_step, float pitch_step) {
  if (!freecam_on) return;
  const double y = freecam_yaw / degrees, p = freecam_pitch / degrees;
  const double cy = std::cos(y), sy = std::sin(y), cp = std::cos(p), sp = std::sin(p);
  for (int i = 0; i < 3; ++i) {
    const double ahead = cp * (cy * freecam_forward[i] + sy * freecam_right[i]) + sp * freecam_up[i];
    const double across = cy * freecam_right[i] - sy * freecam_forward[i];
    freecam_position[i] += double(forward) * ahead + double(side) * across + double(up) * freecam_up[i];
  }
  // Keeps yaw within half a turn either way: 170 plus 20 becomes -170.
  freecam_yaw = std::remainder(freecam_yaw + double(yaw_step), 360.0);
  freecam_pitch = std::clamp(freecam_pitch + double(pitch_step), -89.0, 89.0);
  if (freecam_log())
    std::fprintf(stderr, "freecam: at %.3f %.3f %.3f yaw %.1f pitch %.1f (unit %.3f)\n", freecam_position[0],
                 freecam_position[1], freecam_position[2], freecam_yaw, freecam_pitch, double(freecam_unit));
}

bool tesk2_video::freecam_sky(double& yaw, double& pitch) const {
  yaw = pitch = 0;
  if (!freecam_on || !frame_camera_known) return false;
  double gy = 0, gp = 0;
  view_angles(frame_camera, freecam_up, freecam_forward, freecam_right, gy, gp);
  // Takes the short way round: yaws of 170 and -170 differ by -20, not 340.
  yaw = std::remainder(freecam_yaw - gy, 360.0);
  pitch = freecam_pitch - gp;
  return true;
}

void tesk2_video::freecam_stop() {
  freecam_on = false;
  freecam_anchor.reset();
}

// Gives the record's world-to-camera pose, worked out once and then kept in the record. The world
// is the camera space of the frame freecam_start() chose, and other frames reach it by chaining
// the camera motion between pairs of frames.
const double* tesk2_video::freecam_cam(smooth_rec& r) {
  if (r.camera_known) return r.camera;
  // The neighbour with a known camera: earlier frames before later ones,
  // the nearest of either kind.
  smooth_rec* q = nullptr;
  auto consider = [&](smooth_rec* c) {
    if (!c || c == &r || !c->camera_known) return;
    if (!q) {
      q = c;
      return;
    }
    const bool c_earlier = c->frame < r.frame, q_earlier = q->frame < r.frame;
    if (c_earlier && !q_earlier)
      q = c;
    else if (c_earlier && q_earlier && c->frame > q->frame)
      q = c;
    else if (!c_earlier && !q_earlier && c->frame < q->frame)
      q = c;
  };
  // The anchor is offered separately because the shared pointer can outlive the record's place in
  // the list.
  consider(freecam_anchor.get());
  for (const auto& c : records) consider(c.get());
  r.camera_known = true;
  // With no known neighbour this frame becomes an origin of its own.
  if (!q) {
    t2pose::identity(r.camera);
  } else {
    const bool q_older = q->frame < r.frame;
    // The pair goes in with the older frame first, so pair_camera is the motion from older to
    // newer whichever of the two is known.
    pair_cached(q_older ? *q : r, q_older ? r : *q);
    // Fewer than 8 still objects are too weak a basis for a motion, so the neighbour's camera is
    // taken over as if it had not moved.
    if (still_count < 8) {
      std::memcpy(r.camera, q->camera, sizeof r.camera);
    } else if (q_older) {
      t2pose::multiply(pair_camera, q->camera, r.camera);
    } else {
      // Here the known frame is the newer one, so the motion has to be undone to get back to r.
      double inv[12];
      t2pose::invert(pair_camera, inv);
      t2pose::multiply(inv, q->camera, r.camera);
    }
  }
  // Moves the anchor on to r when r is in the list and newer, so the chain keeps a recent known
  // camera to continue from. The loop is there to find the shared pointer that owns r.
  for (const auto& c : records)
    if (c.get() == &r && (!freecam_anchor || freecam_anchor->frame < r.frame)) freecam_anchor = c;
  if (q && freecam_log())
    std::fprintf(stderr, "freecam: frame %llu from %llu: %d still (of %zu), camera at %.3f %.3f %.3f\n",
                 (unsigned long long)r.frame, (unsigned long long)q->frame, still_count, r.objects.size(), r.camera[9],
                 r.camera[10], r.camera[11]);
  return r.camera;
}

void tesk2_video::freecam_start() {
  // Cameras from an earlier session are measured in another world, so they must be forgotten
  // before the new origin is set.
  for (const auto& r : records) r->camera_known = false;
  freecam_on = true;
  frame_camera_known = false;
  freecam_up[0] = 0, freecam_up[1] = 1, freecam_up[2] = 0;
  freecam_anchor.reset();
  std::shared_ptr<smooth_rec> start = shown_list();
  if (!start && !records.empty()) start = records.back();
  if (start) {
    freecam_anchor = start;
    // The start frame's camera defines the world, so the axes found below in its camera space are
    // world axes as they stand.
    t2pose::identity(start->camera);
    start->camera_known = true;
    // The world's up: the up axes of the objects that stand still, when
    // enough of them agree.
    std::vector<std::array<double, 3>> candidates;
    // Stillness can only be judged against the frame before. Without one there are no candidates
    // and up stays the camera's y axis.
    std::shared_ptr<smooth_rec> before = start->frame >= 1 ? record_of(start->frame - 1) : nullptr;
    if (before) {
      pair_cached(*before, *start);
      for (size_t j = 0; j < start->objects.size() && j < still_flags.size(); ++j) {
        if (!still_flags[j]) continue;
        const float* m = start->objects[j].matrix;
        double v[3] = {m[3], m[4], m[5]};
        normalise(v);
        // Axes that point down are turned over, so that objects modelled upside down still vote
        // for the same up.
        if (v[1] < 0)
          for (double& x : v) x = -x;
        candidates.push_back({v[0], v[1], v[2]});
      }
    }
    int best = -1, best_count = 0;
    for (size_t c = 0; c < candidates.size(); ++c) {
      int n = 0;
      // The limit of 0.9995 is a cosine, about 1.8 degrees. Each candidate also counts itself.
      for (const auto& o : candidates) n += t2pose::dot(candidates[c].data(), o.data()) > 0.9995;
      if (n > best_count) best = int(c), best_count = n;
    }
    // At least 4 must agree, and at least a quarter of the candidates: 5 of 20 pass, 5 of 21
    // don't.
    if (best >= 0 && best_count >= 4 && 4 * size_t(best_count) >= candidates.size()) {
      // The x part is left out, so the up found can tilt forwards or backwards but never leans
      // sideways against the starting camera.
      double y = 0, z = 0;
      for (const auto& o : candidates)
        if (t2pose::dot(candidates[size_t(best)].data(), o.data()) > 0.9995) y += o[1], z += o[2];
      const double l = std::hypot(y, z);
      // Accepts a tilt below 60 degrees only. This also keeps up away from the z axis, from which
      // forward is derived below.
      if (l > 0 && y / l > 0.5) freecam_up[0] = 0, freecam_up[1] = y / l, freecam_up[2] = z / l;
    }
    if (freecam_log())
      std::fprintf(stderr, "freecam: on at frame %llu: %zu still, %d agree on up %.4f %.4f %.4f\n",
                   (unsigned long long)start->frame, candidates.size(), best >= 0 ? best_count : 0, freecam_up[0],
                   freecam_up[1], freecam_up[2]);
    // The unit of distance: twice the middle depth of the scene's objects.
    std::vector<double> depths;
    for (const smooth_object& o : start->objects) depths.push_back(std::fabs(double(o.matrix[11])));
    // With fewer than 8 objects the unit keeps its previous value. Otherwise a middle depth of 12
    // gives 24.
    if (depths.size() >= 8) {
      std::nth_element(depths.begin(), depths.begin() + ptrdiff_t(depths.size() / 2), depths.end());
      freecam_unit = float(std::clamp(2 * depths[depths.size() / 2], 0.5, 1000.0));
    }
    if (freecam_log()) std::fprintf(stderr, "freecam: unit %.3f\n", double(freecam_unit));
  }
  const double z[3] = {0, 0, 1};
  const double u = t2pose::dot(freecam_up, z);
  // Takes the part along up out of the z axis, which leaves the level direction the starting
  // camera looks in.
  for (int i = 0; i < 3; ++i) freecam_forward[i] = z[i] - u * freecam_up[i];
  normalise(freecam_forward);
  const double* a = freecam_up;
  const double* b = freecam_forward;
  freecam_right[0] = a[1] * b[2] - a[2] * b[1];
  freecam_right[1] = a[2] * b[0] - a[0] * b[2];
  freecam_right[2] = a[0] * b[1] - a[1] * b[0];
  if (freecam_right[0] < 0)
    for (double& x : freecam_right) x = -x;
  double id[12];
  t2pose::identity(id);
  // Must come after the axes are set, since the angles are measured against them. The free camera
  // starts where the game's camera is.
  freecam_pose_from(id);
}

// The middle of the fighters in the world, from the objects of their
// models in the frame drawn.
void tesk2_video::aim_point(const smooth_rec& to, freecam_pilot_state& st) {
  bool found[2] = {false, false};
  double at[2][3] = {};
  double world[12];
  // The objects' matrices are in camera space, so to.camera must already be known here; its
  // inverse takes the middle into the world.
  t2pose::invert(to.camera, world);
  for (int p = 0; p < 2; ++p) {
    const std::vector<uint32_t>& keys = fighter_keys[p];
    if (keys.empty()) continue;
    std::vector<double> axes[3];
    for (const smooth_object& o : to.objects)
      if (std::find(keys.begin(), keys.end(), o.key) != keys.end())
        for (int i = 0; i < 3; ++i) axes[i].push_back(o.matrix[9 + i]);
    const size_t n = axes[0].size();
    if (n < 4) continue;
    double mid[3];
    for (int i = 0; i < 3; ++i) {
      // The median is taken for each axis by itself, so a few far-flung parts don't pull it, and
      // the result need not be the place of any one object.
      std::nth_element(axes[i].begin(), axes[i].begin() + ptrdiff_t(n / 2), axes[i].end());
      mid[i] = axes[i][n / 2];
    }
    // Drops a middle behind the camera, and a NaN as well, because the test is negated.
    if (!(mid[2] > 0)) continue;
    t2pose::apply(world, mid, at[p]);
    found[p] = true;
  }
  st.fighters_found = found[0] || found[1];
  for (int i = 0; i < 3; ++i) st.fighters_mid[i] = 0;
  if (found[0] && found[1]) {
    double d2 = 0;
    for (int i = 0; i < 3; ++i) d2 += (at[0][i] - at[1][i]) * (at[0][i] - at[1][i]);
    // Up to 8 units apart the point between them is used; farther apart, the first fighter's. At x
    // = 0 and 6 the result is 3, at 0 and 10 it is 0.
    for (int i = 0; i < 3; ++i) st.fighters_mid[i] = d2 <= 64 ? (at[0][i] + at[1][i]) / 2 : at[0][i];
  } else if (found[0] || found[1]) {
    for (int i = 0; i < 3; ++i) st.fighters_mid[i] = at[found[0] ? 0 : 1][i];
  }
}

// Reads the records' cameras directly, so freecam_cam() must have filled them for both ends of the
// moment beforehand.
void tesk2_video::replay_freecam(const moment& m, bool blends) {
  const smooth_rec& to = *m.to;
  std::memcpy(frame_camera, to.camera, sizeof frame_camera);
  if (blends && m.from)
    for (int k = 0; k < 12; ++k) frame_camera[k] = m.from->camera[k] + (to.camera[k] - m.from->camera[k]) * m.fraction;
  frame_camera_known = true;
  if (freecam_pilot) {
    // The pilot works in radians while the members hold degrees. Only position, yaw and pitch are
    // read back; changes to the other fields are dropped.
    freecam_pilot_state st;
    for (int i = 0; i < 3; ++i) {
      st.pos[i] = freecam_position[i];
      st.up[i] = freecam_up[i], st.forward[i] = freecam_forward[i], st.right[i] = freecam_right[i];
    }
    st.yaw = freecam_yaw / degrees;
    st.pitch = freecam_pitch / degrees;
    double inv[12];
    t2pose::invert(frame_camera, inv);
    for (int i = 0; i < 3; ++i) st.game_pos[i] = inv[9 + i], st.game_dir[i] = inv[6 + i];
    aim_point(to, st);
    freecam_pilot(st);
    for (int i = 0; i < 3; ++i) freecam_position[i] = st.pos[i];
    freecam_yaw = std::remainder(st.yaw * degrees, 360.0);
    freecam_pitch = std::clamp(st.pitch * degrees, -89.0, 89.0);
  }
  double P[12], inv_p[12], inv_g[12];
  freecam_pose(P);
  t2pose::invert(P, inv_p);
  t2pose::invert(frame_camera, inv_g);
  // Applied right to left: from the game's camera space out to the world, then into the free
  // camera. When the two cameras coincide the change is the identity.
  t2pose::multiply(inv_p, inv_g, view_change);
  view_change_on = true;
}
