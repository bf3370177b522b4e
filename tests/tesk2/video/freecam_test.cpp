// The free camera: pose algebra, its controls, switching on (the world's up
// and the unit), the game camera chained from frame to frame and the view
// change that replays apply, the sky and the pilot's hand-over.
#include <gtest/gtest.h>

#include <cmath>

#include "tesk2/video/poses.h"
#include "tesk2/video/smooth_fixture.h"

namespace {

using namespace smooth_test;

constexpr double deg = 0.017453292519943295;

TEST(Poses, InverseAndProduct) {
  const pose cases[] = {pose::at(1, 2, 3), pose::at(-4, 0.5f, 20, 0.7f), pose::at(0, 0, 0, -2.5f)};
  for (const pose& c : cases) {
    double p[12], inv[12], id[12];
    t2pose::from_floats(c.m, p);
    ASSERT_TRUE(t2pose::invert(p, inv));
    t2pose::multiply(p, inv, id);
    for (int k = 0; k < 12; ++k) EXPECT_NEAR(id[k], (k == 0 || k == 4 || k == 8) ? 1 : 0, 1e-6) << k;
  }
  double singular[12] = {1, 0, 0, 2, 0, 0, 0, 0, 1, 5, 6, 7}, out[12];
  EXPECT_FALSE(t2pose::invert(singular, out));
  for (int k = 0; k < 12; ++k) EXPECT_EQ(out[k], (k == 0 || k == 4 || k == 8) ? 1 : 0);
}

struct Freecam : ::testing::Test {
  scene s;
  tesk2_video& v = *s.video;
  void SetUp() override { v.set_smooth(true); }
  void pose_of(double yaw, double pitch, const double at[3]) {
    v.freecam_yaw = yaw, v.freecam_pitch = pitch;
    for (int i = 0; i < 3; ++i) v.freecam_position[i] = at[i];
  }
};

TEST_F(Freecam, StartsOnTheGameCameraAndFlies) {
  // No record: the identity camera with the default up.
  v.freecam_start();
  EXPECT_TRUE(v.freecam_on);
  EXPECT_EQ(v.freecam_position[0], 0);
  EXPECT_EQ(v.freecam_yaw, 0);
  EXPECT_EQ(v.freecam_pitch, 0);
  EXPECT_FLOAT_EQ(v.freecam_unit, 10);

  // The pose and the camera it is made from turn into each other.
  const double at[3] = {1, -2, 3};
  pose_of(30, -20, at);
  double P[12], G[12];
  v.freecam_pose(P);
  t2pose::invert(P, G);
  pose_of(0, 0, at);
  v.freecam_pose_from(G);
  EXPECT_NEAR(v.freecam_yaw, 30, 1e-9);
  EXPECT_NEAR(v.freecam_pitch, -20, 1e-9);
  EXPECT_NEAR(v.freecam_position[2], 3, 1e-9);

  struct step {
    double yaw, pitch;
    float forward, side, up, yaw_step, pitch_step;
    double yaw_after, pitch_after, dx, dy, dz;
  };
  const double origin[3] = {0, 0, 0};
  const double s89 = std::sin(89 * deg);
  const step steps[] = {
      {0, 80, 0, 0, 0, 0, 15, 0, 89, 0, 0, 0},                    // pitch stops at 89
      {179, 0, 0, 0, 0, 3, 0, -178, 0, 0, 0, 0},                  // yaw wraps
      {0, 89, 1, 0, 0, 0, 0, 0, 89, 0, s89, std::cos(89 * deg)},  // forward while looking up
      {90, 45, 0, 1, 0, 0, 0, 90, 45, 0, 0, -1},                  // sideways keeps the height
      {0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0},                       // up
  };
  for (const step& st : steps) {
    pose_of(st.yaw, st.pitch, origin);
    v.freecam_fly(st.forward, st.side, st.up, st.yaw_step, st.pitch_step);
    EXPECT_NEAR(v.freecam_yaw, st.yaw_after, 1e-9);
    EXPECT_NEAR(v.freecam_pitch, st.pitch_after, 1e-9);
    EXPECT_NEAR(v.freecam_position[0], st.dx, 1e-6);
    EXPECT_NEAR(v.freecam_position[1], st.dy, 1e-6);
    EXPECT_NEAR(v.freecam_position[2], st.dz, 1e-6);
  }
  // Off, the controls do nothing.
  v.freecam_stop();
  v.freecam_fly(5, 5, 5, 5, 5);
  EXPECT_EQ(v.freecam_position[1], 2);
}

// Ten objects standing still in two frames, `agree` of them tilted so that
// their up axes are (0, cos 15, sin 15), the rest turned every way.
std::vector<object> tilted(int agree, float depth) {
  std::vector<object> out;
  for (int i = 0; i < 10; ++i) {
    const float t = i < agree ? float(15 * deg) : float(i) * 0.9f;
    pose p = pose::at(float(i % 5) * 2 - 4, float(i / 5) * 2 - 1, depth * (1 + 0.01f * float(i)));
    // Turned about the x axis: column 1 is the up axis.
    p.m[4] = std::cos(t), p.m[5] = std::sin(t), p.m[7] = -std::sin(t), p.m[8] = std::cos(t);
    out.push_back({uint32_t(32 * i), p});
  }
  return out;
}

TEST_F(Freecam, TheWorldsUpAndTheUnitFromTheStartFrame) {
  struct run {
    int agree;
    float depth;
    double up_y, up_z;
    float unit;
  };
  const run runs[] = {
      {8, 10, std::cos(15 * deg), std::sin(15 * deg), 21},  // eight of ten agree
      {3, 10, 1, 0, 21},                                    // three are too few
      {8, 0.1f, std::cos(15 * deg), std::sin(15 * deg), 0.5f},
      {8, 800, std::cos(15 * deg), std::sin(15 * deg), 1000},
  };
  for (const run& r : runs) {
    SCOPED_TRACE(r.agree);
    v.freecam_stop();
    v.smooth_reset();
    v.freecam_unit = 10;
    s.frame(9, tilted(r.agree, r.depth));
    s.frame(10, tilted(r.agree, r.depth));
    v.freecam_start();
    EXPECT_NEAR(v.freecam_up[1], r.up_y, 1e-6);
    EXPECT_NEAR(v.freecam_up[2], r.up_z, 1e-6);
    EXPECT_NEAR(v.freecam_unit, r.unit, r.unit * 0.02);
    EXPECT_NEAR(v.freecam_right[0], 1, 1e-9);
    EXPECT_NEAR(t2pose::dot(v.freecam_up, v.freecam_forward), 0, 1e-9);
  }
}

// A dozen objects; the game camera pans between frames 10 and 11.
std::vector<object> row_of_twelve() {
  std::vector<object> out;
  for (int i = 0; i < 12; ++i)
    out.push_back({uint32_t(32 * i), pose::at(float(i % 4) * 3 - 4.5f, float(i / 4) * 3 - 3, 20 + float(i % 3))});
  return out;
}

TEST_F(Freecam, ReplaysShowTheWorldFromTheFreeCamera) {
  const std::vector<object> world = row_of_twelve();
  const pose pan = pose::at(0.6f, 0.2f, 0, 0.05f);
  s.frame(10, world);
  v.freecam_start();
  const std::vector<middle> before = middles(v.slots[v.shown_slot()].list);
  s.frame(11, seen_by(pan, world));
  const std::vector<middle> game_view = middles(v.slots[v.shown_slot()].list);
  // The camera of frame 11 is the pan, chained from frame 10.
  const double* cam = v.freecam_cam(*v.records.back());
  for (int k = 0; k < 12; ++k) EXPECT_NEAR(cam[k], pan.m[k], 1e-5) << k;

  // Replayed through the free camera (still where the game's camera was at
  // frame 10) the world stands still although the game's camera moved.
  tesk2_video::moment m;
  m.to = v.records.back();
  v.replay_into(m, v.slots[3].list);
  const std::vector<middle> free_view = middles(v.slots[3].list);
  ASSERT_EQ(free_view.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_NEAR(free_view[i].x, before[i].x, 0.01);
    EXPECT_NEAR(free_view[i].y, before[i].y, 0.01);
  }
  EXPECT_GT(std::fabs(game_view[0].x - before[0].x), 5) << "the game's own view did move";
  EXPECT_TRUE(v.frame_camera_known);

  // The sky is where the game's camera looks after a reset.
  v.freecam_reset();
  double yaw = 9, pitch = 9;
  EXPECT_TRUE(v.freecam_sky(yaw, pitch));
  EXPECT_NEAR(yaw, 0, 1e-6);
  EXPECT_NEAR(pitch, 0, 1e-6);

  // A step forward brings the world nearer: the objects spread apart.
  v.freecam_fly(5, 0, 0, 0, 0);
  v.replay_into(m, v.slots[3].list);
  auto spread = [](const std::vector<middle>& m) {
    float lo = 1e9f, hi = -1e9f;
    for (const middle& x : m) lo = std::min(lo, x.x), hi = std::max(hi, x.x);
    return hi - lo;
  };
  EXPECT_GT(spread(middles(v.slots[3].list)), spread(before) * 1.2);

  // Not allowed for this picture (no 3D scene): the game's view.
  v.freecam_allowed = false;
  v.replay_into(m, v.slots[3].list);
  EXPECT_NEAR(middles(v.slots[3].list)[0].x, game_view[0].x, 0.01);
}

TEST_F(Freecam, ThePilotIsToldWhereTheFightersAre) {
  // Two fighters of four parts each, one of them `apart` units to the right.
  struct run {
    float apart;
    double mid_x;
  };
  for (const run& r : {run{6, 3}, run{10, 0}}) {
    std::vector<object> objs;
    for (int k = 0; k < 4; ++k) {
      objs.push_back({1000, pose::at(float(k % 2) * 0.2f - 0.1f, float(k) * 0.5f, 20)});
      objs.push_back({2000, pose::at(r.apart + float(k % 2) * 0.2f - 0.1f, float(k) * 0.5f, 20)});
    }
    v.smooth_reset();
    s.frame(10, objs);
    v.fighter_keys[0] = {1000};
    v.fighter_keys[1] = {2000};
    v.freecam_start();
    tesk2_video::freecam_pilot_state told;
    v.freecam_pilot = [&](tesk2_video::freecam_pilot_state& st) {
      told = st;
      st.pos[2] = -3;  // the pilot moves the camera back
      st.yaw = 10 * deg;
    };
    tesk2_video::moment m;
    m.to = v.records.back();
    v.replay_into(m, v.slots[3].list);
    EXPECT_TRUE(told.fighters_found);
    EXPECT_NEAR(told.fighters_mid[0], r.mid_x, 0.11);
    EXPECT_NEAR(told.fighters_mid[2], 20, 1e-4);
    EXPECT_NEAR(told.game_dir[2], 1, 1e-9) << "the game's camera looks ahead";
    EXPECT_NEAR(v.freecam_position[2], -3, 1e-9);
    EXPECT_NEAR(v.freecam_yaw, 10, 1e-9);
    v.freecam_pilot = nullptr;
  }
}

}  // namespace
