// Motion smoothing: the pairing of two recorded frames, the camera fit,
// the recordings and the in-between pictures drawn from replayed lists.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tesk2/video/smooth_fixture.h"

namespace {

using namespace smooth_test;

struct Pairing : ::testing::Test {
  fake_board board;
  std::unique_ptr<tesk2_video> video = make_video(board);
  std::vector<int32_t> pair(const std::vector<object>& older, const std::vector<object>& newer) {
    o = record(10, older);
    n = record(11, newer);
    video->smooth_pair(*o, *n);
    return video->match;
  }
  std::shared_ptr<rec> o, n;
};

// Twelve objects with keys of their own, spread at depths 10 to 40.
std::vector<object> scenery(int count = 12) {
  std::vector<object> out;
  for (int i = 0; i < count; ++i)
    out.push_back(
        {uint32_t(0x100 + 32 * i), pose::at(float(i % 4) * 3 - 4, float(i / 4) * 2 - 2, 10.0f + 2.5f * float(i))});
  return out;
}

TEST_F(Pairing, TheWalkByKeyAndItsRuns) {
  // The same keys in the same order pair object for object.
  const std::vector<object> same = scenery(5);
  EXPECT_EQ(pair(same, same), (std::vector<int32_t>{0, 1, 2, 3, 4}));
  EXPECT_EQ(video->run_mismatch, std::vector<uint8_t>(5, 0));
  EXPECT_FALSE(video->pair_jump);

  // A run of three against five: the three facing their best fit, the two
  // left over unpaired, all five marked.
  std::vector<object> three, five;
  for (int i = 0; i < 3; ++i) three.push_back({7, pose::at(float(i), 0, 10)});
  for (int i = 0; i < 5; ++i) five.push_back({7, pose::at(float(i - 1), 0, 10)});
  EXPECT_EQ(pair(three, five), (std::vector<int32_t>{-1, 0, 1, 2, -1}));
  EXPECT_EQ(video->run_mismatch, std::vector<uint8_t>(5, 1));
  EXPECT_FALSE(video->pair_jump);

  // A key that changes while its neighbours stay: paired by its place in
  // the walk, then dropped when it lies far from where it should be.
  std::vector<object> changed = scenery(5);
  changed[2].key = 0x999;
  changed[2].p.m[9] += 5;
  EXPECT_EQ(pair(scenery(5), changed), (std::vector<int32_t>{0, 1, -1, 3, 4}));
  // Close by, it stays paired.
  changed[2].p.m[9] -= 5;
  EXPECT_EQ(pair(scenery(5), changed)[2], 2);
}

TEST_F(Pairing, JumpsAndCuts) {
  struct run {
    const char* what;
    std::vector<object> older, newer;
    bool cut;
  };
  std::vector<object> moved = scenery();
  for (object& x : moved) x.p.m[9] += 5 * (1 + x.p.m[11] / 10);  // most move by more than 0.3 of their depth
  const pose pan = pose::at(0.4f, 0, 0, 0.03f);                  // the camera turns a little
  std::vector<object> still = scenery();
  // A camera that slides sideways past near objects: those move by more
  // than the moving threshold, but they are few and agree with the rest.
  std::vector<object> near = scenery();
  near[0].p.m[11] = near[1].p.m[11] = near[2].p.m[11] = 3;
  const run runs[] = {
      {"all objects moved far", scenery(), moved, true},
      {"a pan over still scenery", still, seen_by(pan, still), false},
      {"a slide past near scenery", near, seen_by(pose::at(1.5f, 0, 0), near), false},
      {"objects against none", {}, scenery(), true},
      {"two empty frames", {}, {}, false},
  };
  for (const run& r : runs) {
    SCOPED_TRACE(r.what);
    const std::vector<int32_t> m = pair(r.older, r.newer);
    EXPECT_EQ(video->pair_jump, r.cut);
    if (!r.cut) {
      for (int32_t k : m) EXPECT_GE(k, 0);
    }
  }
  // The pan's camera change is found from the still objects.
  pair(still, seen_by(pan, still));
  EXPECT_EQ(video->still_count, 12);
  for (int k = 0; k < 12; ++k) EXPECT_NEAR(video->pair_camera[k], pan.m[k], 1e-5) << k;
}

TEST_F(Pairing, AFighterTurningFastSnapsItsTurn) {
  std::vector<object> older = scenery(), newer = scenery();
  older.push_back({0x555, pose::at(0, 0, 12)});
  newer.push_back({0x555, pose::at(0.1f, 0, 12, 1.0f)});  // 57 degrees in one frame
  const std::vector<int32_t> m = pair(older, newer);
  EXPECT_EQ(m.back(), -(12 + 3)) << "turned: the turn is the newer frame's, the place blended";
  EXPECT_FALSE(video->pair_jump);
  EXPECT_EQ(video->still_count, 12);
  EXPECT_FALSE(video->still_flags.back());
}

TEST_F(Pairing, TheCameraFitRecoversAMotion) {
  // A known rigid motion, small noise, and two wrong pairs near the eye.
  const float a = 0.35f;
  const double R[3][3] = {{std::cos(a), 0, std::sin(a)}, {0, 1, 0}, {-std::sin(a), 0, std::cos(a)}};
  const double t[3] = {1.5, -0.5, 2};
  std::vector<object> older, newer;
  for (int i = 0; i < 12; ++i) {
    const double p[3] = {double(i % 3) * 4 - 4, double(i % 5) - 2, 10.0 + 3 * i};
    double q[3];
    for (int r = 0; r < 3; ++r)
      q[r] = R[r][0] * p[0] + R[r][1] * p[1] + R[r][2] * p[2] + t[r] + 1e-4 * ((i * 7 + r) % 3 - 1);
    if (i < 2) q[0] += 8;  // two near pairs that are wrong
    older.push_back({uint32_t(i), pose::at(float(p[0]), float(p[1]), float(p[2]))});
    newer.push_back({uint32_t(i), pose::at(float(q[0]), float(q[1]), float(q[2]))});
  }
  o = record(1, older);
  n = record(2, newer);
  video->match.clear();
  for (int i = 0; i < 12; ++i) video->match.push_back(i);
  double fR[3][3], ft[3];
  ASSERT_TRUE(video->fit_camera(*o, *n, fR, ft));
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(fR[r][c], R[r][c], 1e-3);
    EXPECT_NEAR(ft[r], t[r], 1e-2);
  }
  // Fewer than eight pairs, or points on one line, fit nothing.
  video->match.assign(12, -1);
  for (int i = 0; i < 7; ++i) video->match[size_t(i)] = i;
  EXPECT_FALSE(video->fit_camera(*o, *n, fR, ft));
  for (size_t i = 0; i < 12; ++i) {
    o->objects[i].matrix[9] = o->objects[i].matrix[10] = 0;
    n->objects[i].matrix[9] = n->objects[i].matrix[10] = 0;
    video->match[i] = int32_t(i);
  }
  EXPECT_FALSE(video->fit_camera(*o, *n, fR, ft));
}

// ------------------------------------------------------------- recording

TEST(Recording, SixRecordsAndTheirHolders) {
  scene s;
  tesk2_video& v = *s.video;
  v.set_smooth(true);
  const auto* replay = v.replay_raster.get();
  ASSERT_NE(replay, nullptr);
  v.set_smooth(true);
  for (uint64_t f = 1; f <= 7; ++f) s.frame(f, {{0, pose::at(float(f), 0, 10)}});
  ASSERT_EQ(v.records.size(), 6u);
  EXPECT_EQ(v.records.front()->frame, 2u) << "the seventh parse took the oldest";
  EXPECT_FLOAT_EQ(v.records.back()->objects.at(0).matrix[9], 7);

  // A record still held by a kept picture is left to it; a new one takes its place.
  const std::shared_ptr<rec> kept = v.records.front();
  s.frame(8, {});
  EXPECT_EQ(kept->frame, 2u);
  EXPECT_FLOAT_EQ(kept->objects.at(0).matrix[9], 2);
  EXPECT_TRUE(v.records.back()->objects.empty()) << "a list that draws no object";
  EXPECT_NE(v.records.back(), kept);

  // A rollback parses frame 7 again: the records of 7 and 8 from before go.
  s.frame(7, {{0, pose::at(70, 0, 10)}});
  ASSERT_EQ(v.records.back()->frame, 7u);
  EXPECT_FLOAT_EQ(v.records.back()->objects.at(0).matrix[9], 70);
  EXPECT_EQ(v.records.size(), 5u);
  EXPECT_EQ(v.records[v.records.size() - 2]->frame, 6u);

  // Switching off and on starts an empty history over the same replay state.
  v.set_smooth(false);
  EXPECT_TRUE(v.records.empty());
  v.set_smooth(true);
  EXPECT_EQ(v.replay_raster.get(), replay);

  // Cuts: with nothing shown and nothing recorded the cut is 0; frames 10
  // and 12 are not a pair.
  v.smooth_reset();
  v.history[0] = v.history[1] = v.history[2] = -1;
  v.smooth_cut();
  EXPECT_EQ(v.cut_frame, 0u);
  s.frame(10, {{0, pose::at(0, 0, 10)}});
  s.frame(12, {{0, pose::at(9, 0, 10)}});
  EXPECT_FALSE(v.newest_cut());
  EXPECT_EQ(v.paired_to, nullptr) << "not paired at all";
}

// ---------------------------------------------------- in-between pictures

struct Between : ::testing::Test {
  scene s;
  tesk2_video& v = *s.video;
  // Five objects 2 units apart in height; each moves right by 2 (40
  // pixels) from frame 10 to 11 but the last, which only frame 11 draws.
  std::vector<object> at(float dx, bool with_new) {
    std::vector<object> out;
    for (int i = 0; i < 4; ++i) out.push_back({uint32_t(32 * i), pose::at(dx + float(i) - 6, float(i) * 3 - 6, 10)});
    if (with_new) out.push_back({128, pose::at(6, -8, 10)});
    return out;
  }
  void SetUp() override {
    v.set_smooth(true);
    s.frame(10, at(0, false));
    s.frame(11, at(2, true));
  }
  std::vector<middle> between(float fraction) {
    const bitmap_rgb32* out = nullptr;
    EXPECT_EQ(v.smooth_layer(11, fraction, out), 3);
    EXPECT_EQ(out, &v.slots[3].bitmap);
    return middles(v.slots[3].list);
  }
};

TEST_F(Between, PairedObjectsGoPartWayUnpairedOnesStay) {
  const std::vector<middle> newer = middles(v.slots[v.shown_slot()].list);
  ASSERT_EQ(newer.size(), 5u);
  for (float f : {1.0f, 0.5f, 0.25f, 0.0f}) {
    SCOPED_TRACE(f);
    const std::vector<middle> m = between(f);
    ASSERT_EQ(m.size(), 5u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(m[size_t(i)].x, newer[size_t(i)].x - 40 * (1 - f), 1.0);
      EXPECT_NEAR(m[size_t(i)].y, newer[size_t(i)].y, 0.01);
    }
    EXPECT_NEAR(m[4].x, newer[4].x, 0.01) << "no partner: drawn as recorded";
    EXPECT_FLOAT_EQ(v.last_moment.fraction, f);
    EXPECT_EQ(v.last_moment.to->frame, 11u);
  }
  // The in-between picture is drawn from its list.
  v.raster_drawn(3, nullptr, 0, -1);
  int lit = 0;
  for (int y = 0; y < 384; ++y)
    for (int x = 0; x < 496; ++x) lit += v.slots[3].bitmap.pix(y, x) != 0;
  EXPECT_NEAR(lit, 5 * 40 * 40, 5 * 80) << "five quads of 40 x 40 pixels";
}

TEST_F(Between, CutsAreNotBridged) {
  const std::vector<middle> newer = middles(v.slots[v.shown_slot()].list);
  // A cut marked at frame 11: frame 10 is before it.
  v.cut_frame = 11;
  std::vector<middle> m = between(0.5f);
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(m[i].x, newer[i].x, 0.01);
  EXPECT_EQ(v.last_moment.from, nullptr);
  EXPECT_FLOAT_EQ(v.last_moment.fraction, 1);
  // A scene change (every object moved far) is a jump: drawn unblended.
  v.cut_frame = 0;
  s.frame(12, at(12, true));
  EXPECT_TRUE(v.newest_cut());
  m = between(0.5f);
  const std::vector<middle> shown = middles(v.slots[v.shown_slot()].list);
  for (size_t i = 0; i < 5; ++i) EXPECT_NEAR(m[i].x, shown[i].x, 0.01);
  // Before the RAM log's start the frame is not drawn again.
  v.ram_log_start = 20;
  const bitmap_rgb32* out = nullptr;
  EXPECT_EQ(v.smooth_layer(12, 0.5f, out), -1);
  EXPECT_EQ(out, nullptr);
}

TEST(BetweenLights, VeryDifferentLightsSwitchHalfWay) {
  scene s;
  tesk2_video& v = *s.video;
  v.set_smooth(true);
  const std::vector<object> objs = {{0, pose::at(0, 0, 10)}, {32, pose::at(3, 0, 10)}};
  s.frame(10, objs, {{0, 0, 1}, {0, 0, 1}}, 200);
  s.frame(11, objs, {{0, 0, 3}, {0, 0, 8}}, 300);
  const bitmap_rgb32* out = nullptr;
  struct want {
    float f, light0, light1, focal;
  };
  // Lights 1 -> 3 blend; 1 -> 8 (more than four times as long) switch at 0.5.
  for (const want w : {want{0.25f, 1.5f, 1, 225}, want{0.5f, 2, 8, 250}, want{0.75f, 2.5f, 8, 275}}) {
    ASSERT_EQ(v.smooth_layer(11, w.f, out), 3);
    ASSERT_EQ(v.replay_lights.size(), 2u);
    EXPECT_FLOAT_EQ(v.replay_lights[0][2], w.light0);
    EXPECT_FLOAT_EQ(v.replay_lights[1][2], w.light1);
    ASSERT_EQ(v.replay_focals.size(), 1u);
    EXPECT_FLOAT_EQ(v.replay_focals[0][0], w.focal);
  }
}

// An in-between picture replays an older frame's list (here at delay 1).
// The random fighters' parts that the next frame's list meets before their
// fighters' own parts go to the fighter last seen nearest; the replay must
// not make that the older frame's nearest, so the next frame draws the
// same whether a picture was replayed before it or not. Player 1's parts
// are tinted, player 2's are not.
TEST(BetweenParts, AReplayLeavesTheNextFrameAsItWouldBe) {
  const uint32_t part = 0, first = 32, second = 64;
  std::vector<uint32_t> colours[2];
  for (const int replays : {0, 1}) {
    scene s;
    tesk2_video& v = *s.video;
    v.set_smooth(true);
    v.set_delay(1, true);
    v.part_table[part] = part_entry{part, 3, {0, 0}, 1};
    v.part_table[first] = part_entry{first, 1, {0, 0}, 1};
    v.part_table[second] = part_entry{second, 2, {0, 0}, 1};
    v.tint_start[0] = 0;
    s.frame(10, {{first, pose::at(-3, 0, 10)}, {second, pose::at(3, 0, 10)}});
    s.frame(11, {{first, pose::at(3, 0, 10)}, {second, pose::at(-3, 0, 10)}});
    if (replays) {
      const bitmap_rgb32* out = nullptr;
      ASSERT_EQ(v.smooth_layer(11, 0.5f, out), 3);
      ASSERT_EQ(v.last_moment.to->frame, 10u) << "the frame shown at delay 1";
    }
    s.frame(12, {{part, pose::at(-3, 0, 10)}, {first, pose::at(3, 0, 10)}, {second, pose::at(-3, 0, 10)}});
    const int slot = v.history[2];
    ASSERT_GE(slot, 0);
    for (const auto& d : v.drawn_list(slot)) colours[replays].push_back(d.extra.fixed_colour);
  }
  ASSERT_EQ(colours[0].size(), 3u);
  EXPECT_EQ(colours[0], colours[1]);
  EXPECT_EQ(std::count(colours[0].begin(), colours[0].end(), 0u), 2) << "the part is the second player's, untinted";
}

TEST(Rebuild, SlotsAreProjectedAgainForANewWidth) {
  scene s;
  tesk2_video& v = *s.video;
  v.set_smooth(true);
  s.frame(10, {{0, pose::at(0, 0, 10)}});
  const int slot = v.shown_slot();
  const float x = middles(v.slots[slot].list).at(0).x;
  v.set_ext(83);
  EXPECT_TRUE(v.slots[slot].list.empty());
  EXPECT_TRUE(v.rebuild_picture(slot));
  EXPECT_NEAR(middles(v.slots[slot].list).at(0).x, x + 83, 0.01) << "the same frame, in the wider picture";
  EXPECT_FALSE(v.rebuild_picture(3));
  v.smooth_reset();
  EXPECT_FALSE(v.rebuild_picture(slot)) << "no record of its frame";
  EXPECT_TRUE(v.slots[slot].list.empty());
}

}  // namespace
