// The scene sync's delay steps and its holding back of unready 3D pictures.
#include <gtest/gtest.h>

#include "app/scene_sync.h"

namespace {

// Each test sets the inputs directly, and the two setters store into the same fields the getters
// read, so the sync sees its own last delay and fraction on the next call.
struct fake_view : scene_view {
  uint16_t a = 0, b = 0;
  uint8_t mode = 0, byte35 = 0;
  bool smooth = false;
  int video_delay = 0;
  float frac = 0;
  int shown = 0, drawn = 0;
  bool cut = false;
  int hard_sets = 0;

  uint16_t word_a() override { return a; }
  uint16_t word_b() override { return b; }
  // Two offsets answer from fields; any other reads 0.
  uint8_t work_byte(uint32_t o) override { return o == 0x2B ? mode : o == 0x35 ? byte35 : 0; }
  bool smoothing() override { return smooth; }
  int delay() override { return video_delay; }
  float fraction() override { return frac; }
  void set_fraction(float f) override { frac = f; }
  void set_delay(int d, bool hard) override {
    video_delay = d;
    // A bool adds 0 or 1, so this counts hard calls alone, while video_delay takes both kinds.
    hard_sets += hard;
  }
  int polygons_shown() override { return shown; }
  int polygons_drawn() override { return drawn; }
  bool newest_cut() override { return cut; }
};

}  // namespace

TEST(SceneSync, OffForcesNoDelayOnce) {
  fake_view v;
  scene_sync s;
  s.on = false;
  s.delay = 2;
  // No polygons are shown, yet update must return true while the sync is off.
  v.b = 5, v.shown = 0;
  EXPECT_TRUE(s.update(v));
  EXPECT_EQ(v.video_delay, 0);
  EXPECT_EQ(v.hard_sets, 1);
  EXPECT_TRUE(s.update(v));
  EXPECT_EQ(v.hard_sets, 1) << "forced once";
}

TEST(SceneSync, PlainModeStepsUpAtOnceAndDownSlowly) {
  fake_view v;
  scene_sync s;
  v.b = 1, v.shown = 100;
  s.update(v);
  EXPECT_EQ(s.delay, 1);
  s.update(v);
  EXPECT_EQ(s.delay, 2);
  v.b = 0;
  s.update(v);
  EXPECT_EQ(s.delay, 1) << "2 to 1 at once";
  // Counts the call that makes the change too; the cap of 50 ends the loop if the delay never
  // falls.
  int frames = 0;
  while (s.delay == 1 && frames < 50) s.update(v), ++frames;
  EXPECT_EQ(frames, 10) << "1 to 0 ten frames later";
}

TEST(SceneSync, SmoothModeSlidesBySixteenths) {
  fake_view v;
  scene_sync s;
  v.smooth = true;
  v.b = 1, v.shown = 100;
  int calls = 0;
  // 32 steps of 1/16 make 2. Sixteenths are exact in a float, so no rounding adds a call.
  while (s.delay_value < 2.0f && calls < 100) {
    s.update(v);
    ++calls;
    if (calls == 16) {
      EXPECT_EQ(s.delay, 1);
    }
  }
  EXPECT_EQ(calls, 32);
  EXPECT_EQ(s.delay, 2);
  EXPECT_FLOAT_EQ(v.frac, 0.0f);
}

TEST(SceneSync, BlankSceneStartIsHeldUntilTheCountSettles) {
  fake_view v;
  scene_sync s;
  v.b = 1, v.shown = 0;
  EXPECT_FALSE(s.update(v)) << "the 3D scene began with an empty picture";
  EXPECT_TRUE(s.blank_wait);
  v.shown = 50;
  EXPECT_FALSE(s.update(v));
  v.shown = 100;
  EXPECT_FALSE(s.update(v)) << "100 against 0 two calls before";
  v.shown = 110;
  EXPECT_FALSE(s.update(v)) << "110 against 50 two calls before";
  // The counts per call run 0, 50, 100, 110, 110, so this fifth call compares with the third.
  EXPECT_TRUE(s.update(v)) << "110 against 100 two calls before: within a quarter";
  EXPECT_FALSE(s.blank_wait);
}

TEST(SceneSync, BlankWaitEndsAfterThirtyCalls) {
  fake_view v;
  scene_sync s;
  v.b = 1, v.shown = 0;
  EXPECT_FALSE(s.update(v));
  // Starts at 1 for the held call above; the 31st call is the first to return true.
  int held = 1;
  while (!s.update(v) && held < 100) ++held;
  EXPECT_EQ(held, 30);
  EXPECT_FALSE(s.blank_wait);
}

TEST(SceneSync, CameraJumpAtFullDelayHoldsAThinPicture) {
  struct row {
    int da;
    bool held;
  };
  // Both sides of the limit, in both directions: a jump of 25 holds, 24 passes.
  for (const row r : {row{25, true}, row{-25, true}, row{24, false}, row{-24, false}}) {
    fake_view v;
    scene_sync s;
    v.b = 1, v.a = 100, v.shown = 100, v.drawn = 100;
    // Each call raises the delay by one, so two reach 2.
    s.update(v);
    s.update(v);
    ASSERT_EQ(s.delay, 2);
    v.a = uint16_t(100 + r.da);
    // The same thin picture in every row, so the jump alone decides the result.
    v.shown = 70, v.drawn = 100;
    EXPECT_EQ(!s.update(v), r.held) << r.da;
  }
}
