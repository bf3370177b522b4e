// The free camera's test path: the file's grammar and errors, and the pilot
// that flies its keys and orbits around the fighters.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/files.h"
#include "support/temp_folder.h"
#include "tesk2/video/freecam_path.h"
#include "tesk2/video/smooth_fixture.h"

namespace {

// Checks a camera script from text to picture. Small texts are written to a temporary file and
// read into a freecam::Path, whose counts, times, units and error text are compared. The Pilot
// tests then call fly with a hand-made camera state and a clock, and look at the position and
// angles it leaves there. A path remembers the smoothed middle of the fighters and which orbits
// have begun, so the order of the fly calls matters and each load starts afresh. The last test
// flies one path twice through a replayed scene and wants identical pictures.
constexpr double deg = 0.017453292519943295;

// One text and what reading it must give; a rejected text must leave all three counts at zero.
struct read_case {
  const char* what;
  std::string text;
  bool ok;
  size_t keys, orbits, events;
};

freecam::Path read_text(const temp_folder& tmp, const std::string& text) {
  put_file(tmp / "path.txt", text);
  // The result of read is dropped here, as callers look at loaded and error instead.
  freecam::Path p;
  p.read(tmp / "path.txt");
  return p;
}

TEST(PathFile, LinesAndTheirForms) {
  temp_folder tmp;
  // 7 + 504 = 511 characters come before "at 5 x", so a reader taking 511 at a time meets it as a
  // line of its own. Read as one line, all of it would follow notoast and give no event.
  const std::string long_line = "notoast" + std::string(504, ' ') + "at 5 x" + std::string(83, ' ') + "\n";
  const read_case cases[] = {
      {"empty", "", true, 0, 0, 0},
      {"comments and blank lines", "# a path\n\n   \t\r\n# more\n", true, 0, 0, 0},
      {"notoast with more words", "notoast and so on\n", true, 0, 0, 0},
      {"aim", "aim 1.5\n", true, 0, 0, 0},
      {"aim with two numbers", "aim 1 2\n", false, 0, 0, 0},
      {"aim with none", "aim\n", false, 0, 0, 0},
      {"an event", "at 600 on\n", true, 0, 0, 1},
      {"an event without its name", "at 600\n", false, 0, 0, 0},
      {"an event with one word too many", "at 600 on now\n", false, 0, 0, 0},
      {"the game's camera", "key 0 game lookat game\n", true, 1, 0, 0},
      {"words after the look clause", "key 5 game lookat fighters and more\n", true, 1, 0, 0},
      {"a rel key without a look", "key 5 rel 3 90 1.5\n", false, 0, 0, 0},
      {"a look with one angle", "key 5 pos 1 2 3 look 30\n", false, 0, 0, 0},
      {"lookat something else", "key 5 game lookat sky\n", false, 0, 0, 0},
      {"an unknown place", "key 5 far lookat game\n", false, 0, 0, 0},
      {"a comment cutting the place", "key 0 ga#me lookat game\n", false, 0, 0, 0},
      {"an orbit", "orbit +0 +300 through 360 radius 4\n", true, 0, 1, 0},
      {"an orbit ending where it starts", "orbit 10 10 through 90\n", false, 0, 0, 0},
      {"an orbit ending before it starts", "orbit 10 5 through 90\n", false, 0, 0, 0},
      {"an orbit's radius without its number", "orbit 0 100 through 90 radius\n", true, 0, 1, 0},
      {"an orbit's unknown option", "orbit 0 100 through 90 width 3\n", false, 0, 0, 0},
      {"an orbit without through", "orbit 0 100 around 90\n", false, 0, 0, 0},
      {"capitals", "KEY 0 game lookat game\n", false, 0, 0, 0},
      {"a line of 600 characters is two", long_line, true, 0, 0, 1},
  };
  for (const read_case& c : cases) {
    SCOPED_TRACE(c.what);
    const freecam::Path p = read_text(tmp, c.text);
    EXPECT_EQ(p.loaded, c.ok);
    EXPECT_EQ(p.error.empty(), c.ok) << p.error;
    if (!c.ok) {
      // Holds for each rejected case because its bad line is the first one.
      EXPECT_EQ(p.error, tmp / "path.txt" + " line 1: not understood");
    }
    EXPECT_EQ(p.keys.size(), c.keys);
    EXPECT_EQ(p.orbits.size(), c.orbits);
    EXPECT_EQ(p.events.size(), c.events);
  }
}

TEST(PathFile, ValuesTimesAndErrors) {
  temp_folder tmp;
  freecam::Path p = read_text(tmp,
                              "aim 0.8\n"
                              "at 100 on  # switched on\n"
                              "key +120 rel 3 90 1.5 lookat fighters\n"
                              "key 10 pos 1 2 3 look 30 -5\n"
                              "orbit +0 +300 through 360 radius 4\n"
                              "orbit 400 +50 through -90 height 2 radius 1 radius 5\n"
                              "at +10 quit\n");
  ASSERT_TRUE(p.loaded) << p.error;
  EXPECT_DOUBLE_EQ(p.aim, 0.8);
  ASSERT_EQ(p.keys.size(), 2u);
  // A plus counts from the time last given: 100 + 120 = 220. The next key's plain 10 goes back in
  // time, and the keys still stay in file order.
  EXPECT_DOUBLE_EQ(p.keys[0].time, 220);
  EXPECT_EQ(p.keys[0].place, 1);
  // Angles are written in degrees and kept in radians; radius and height are kept as written.
  EXPECT_DOUBLE_EQ(p.keys[0].values[1], 90 * deg);
  EXPECT_DOUBLE_EQ(p.keys[0].values[2], 1.5);
  EXPECT_EQ(p.keys[0].look, 1);
  EXPECT_EQ(p.keys[1].place, 2);
  EXPECT_DOUBLE_EQ(p.keys[1].values[2], 3);
  EXPECT_EQ(p.keys[1].look, 2);
  EXPECT_DOUBLE_EQ(p.keys[1].yaw, 30 * deg);
  EXPECT_DOUBLE_EQ(p.keys[1].pitch, -5 * deg);
  ASSERT_EQ(p.orbits.size(), 2u);
  // +0 counts from the key at 10, and +300 then gives the end, 310.
  EXPECT_DOUBLE_EQ(p.orbits[0].start_time, 10);
  EXPECT_DOUBLE_EQ(p.orbits[0].end_time, 310);
  EXPECT_DOUBLE_EQ(p.orbits[0].through, 2 * M_PI);
  EXPECT_TRUE(p.orbits[0].has_radius);
  EXPECT_FALSE(p.orbits[0].has_height);
  EXPECT_DOUBLE_EQ(p.orbits[1].end_time, 450);
  EXPECT_DOUBLE_EQ(p.orbits[1].radius, 5) << "the last one wins";
  EXPECT_DOUBLE_EQ(p.orbits[1].height, 2);
  ASSERT_EQ(p.events.size(), 2u);
  // Counted from the end of the orbit before it: 400 + 50 + 10.
  EXPECT_DOUBLE_EQ(p.events[1].time, 460);
  EXPECT_EQ(p.events[1].name, "quit");

  // The first rejected line stops the reading; what came before stays.
  p = read_text(tmp, "at 5 on\n\nkey 1 game\nat 9 off\n");
  EXPECT_FALSE(p.loaded);
  EXPECT_EQ(p.error, tmp / "path.txt" + " line 3: not understood");
  EXPECT_EQ(p.events.size(), 1u);
  p = read_text(tmp, "notoast" + std::string(504, ' ') + "at 5 x" + std::string(83, ' ') + "\nbogus\n");
  // The two pieces of the long line are numbered 1 and 2, which puts "bogus" on 3.
  EXPECT_EQ(p.error, tmp / "path.txt" + " line 3: not understood") << "600 characters are two lines";

  freecam::Path none;
  EXPECT_FALSE(none.read(tmp / "missing.txt"));
  EXPECT_EQ(none.error, "can't open " + tmp / "missing.txt");
}

// ------------------------------------------------------------- the pilot

struct Pilot : ::testing::Test {
  temp_folder tmp;
  freecam::Path path;
  tesk2_video::freecam_pilot_state st;
  // The fighters' middle is at (1, 0, 10) and the game's camera looks along +z from z = 0, so
  // expected positions can be worked out by hand.
  void SetUp() override {
    st.fighters_found = true;
    st.fighters_mid[0] = 1, st.fighters_mid[1] = 0, st.fighters_mid[2] = 10;
    st.game_pos[2] = 0;
    st.game_dir[2] = 1;
  }
  void load(const std::string& text) {
    // A new Path forgets the middle and the started orbits, while st keeps the camera where the
    // last flight left it.
    path = read_text(tmp, text);
    ASSERT_TRUE(path.loaded) << path.error;
  }
  // The rel triple of the state's position around the middle.
  void rel(double& r, double& a, double& h) const {
    const double v[3] = {st.pos[0] - path.mid[0], st.pos[1] - path.mid[1], st.pos[2] - path.mid[2]};
    h = v[1];
    r = std::hypot(v[0], v[2]);
    // Angle 0 is the -z side of the middle, where the game's camera stands, and 90 degrees is +x.
    a = std::atan2(v[0], -v[2]);
  }
};

TEST_F(Pilot, LeavesTheCameraAloneUntilThePathAsks) {
  load("at 10 on\nat 20 off\n");
  // 7 is a marker: no camera used in this test has that x, so any write by fly would show.
  st.pos[0] = 7;
  path.fly(st, 50);
  EXPECT_EQ(st.pos[0], 7) << "events only";
  load("key 100 game lookat game\n");
  st.fighters_found = false;
  // The clock is past the key at 100, yet without a middle ever seen the pilot does nothing.
  path.fly(st, 200);
  EXPECT_EQ(st.pos[0], 7) << "the fighters never seen";
  st.fighters_found = true;
  path.fly(st, 50);
  EXPECT_EQ(st.pos[0], 7) << "before the first key";
  // The middle is already taken before the first key is due.
  EXPECT_TRUE(path.mid_valid);
  path.fly(st, 100);
  EXPECT_NEAR(st.pos[0], 0, 1e-12) << "on the game's camera";
}

TEST_F(Pilot, KeysAndTheirTurns) {
  // One key holds; looking at the fighters follows them.
  load("key 10 rel 3 0 1.5 lookat fighters\n");
  path.fly(st, 20);
  EXPECT_NEAR(st.pos[0], 1, 1e-12);
  EXPECT_NEAR(st.pos[1], 1.5, 1e-12);
  // Radius 3 at angle 0 from the middle's z of 10 gives 7; the pitch below is negative because the
  // camera looks down from 1.5 above.
  EXPECT_NEAR(st.pos[2], 7, 1e-12);
  EXPECT_NEAR(st.yaw, 0, 1e-12);
  EXPECT_NEAR(st.pitch, -std::atan2(1.5, 3), 1e-12);
  st.fighters_mid[0] = 5;  // the middle follows with a time constant of 14
  path.fly(st, 20 + 14);
  // The first flight took the middle as it was, x = 1. One time constant later it has covered 1 -
  // 1/e of the 4 units to 5, so it is near 3.53.
  EXPECT_NEAR(path.mid[0], 1 + 4 * (1 - std::exp(-1.0)), 1e-9);

  struct turn {
    const char* text;
    double at, angle;
  };
  // Between two rel keys the written numbers are blended, so 0 to 350 is at 175 halfway. A pos key
  // has no written angle: its place works out as radius 3, angle 0, and the blend goes the short
  // way to -10, hence -5. After the last key its angle holds.
  const turn turns[] = {
      {"key 0 rel 3 0 0 lookat fighters\nkey 100 rel 3 350 0 lookat fighters\n", 50, 175},  // the long way
      {"key 0 pos 1 0 7 lookat fighters\nkey 100 rel 3 350 0 lookat fighters\n", 50, -5},   // the short way
      {"key 0 rel 3 0 0 lookat fighters\nkey 100 rel 3 350 0 lookat fighters\n", 150, 350},
      {"key 0 rel 3 40 0 lookat fighters\n", -5, 40},
  };
  for (const turn& t : turns) {
    SCOPED_TRACE(t.text);
    load(t.text);
    // Undoes the move to 5 above; the newly loaded path takes its middle from here.
    st.fighters_mid[0] = 1;
    const double x_before = st.pos[0];
    path.fly(st, t.at);
    double r, a, h;
    rel(r, a, h);
    if (t.at < 0) {
      EXPECT_EQ(st.pos[0], x_before) << "before the first key: untouched";
      continue;
    }
    EXPECT_NEAR(r, 3, 1e-9);
    // The remainder folds the difference into half a turn either way, so 350 and -10 degrees count
    // as the same angle.
    EXPECT_NEAR(std::remainder(a - t.angle * deg, 2 * M_PI), 0, 1e-9);
  }
  // A look beyond 89 degrees is kept at 89.
  load("key 0 game look 0 95\n");
  path.fly(st, 10);
  EXPECT_DOUBLE_EQ(st.pitch, 1.5533430342749532);
}

TEST_F(Pilot, OrbitsAroundTheFighters) {
  load(
      "key 100 rel 5 0 0 look 30 0\nkey 150 rel 9 0 0 lookat fighters\norbit 100 200 through 360 radius 4\n"
      "orbit 300 400 through 90\norbit 300 350 through -90\n");
  path.fly(st, 100);
  ASSERT_TRUE(path.orbits[0].started);
  // The key at 100 coincides with the orbit's start and supplies radius 5 and yaw 30, while the
  // key at 150 falls inside the orbit.
  EXPECT_NEAR(path.orbits[0].start_rel[0], 5, 1e-9) << "the key at the start fixes it; the one inside is ignored";
  EXPECT_NEAR(st.yaw, 30 * deg, 1e-9);
  path.fly(st, 125);
  double r, a, h;
  rel(r, a, h);
  // A quarter of the way the view is on the fighters; the radius eases in.
  const double toward_mid = std::atan2(path.mid[0] - st.pos[0], path.mid[2] - st.pos[2]);
  EXPECT_NEAR(st.yaw, toward_mid, 1e-9);
  // The easing curve at a quarter of the time: 0.015625 * 6.625, about 0.1035. The same share
  // applies to the radius, 5 toward 4, and to the full turn, about 37 degrees.
  const double s = 0.25 * 0.25 * 0.25 * (0.25 * (6 * 0.25 - 15) + 10);
  EXPECT_NEAR(r, 5 - s, 1e-9);
  EXPECT_NEAR(std::remainder(a - 2 * M_PI * s, 2 * M_PI), 0, 1e-9);
  path.fly(st, 260);  // after the end, with no later key: it stays
  rel(r, a, h);
  // The end values hold: radius 4, and 360 degrees is angle 0 again. Had the key at 150 taken
  // over, the radius would be 9.
  EXPECT_NEAR(r, 4, 1e-9);
  EXPECT_NEAR(std::remainder(a, 2 * M_PI), 0, 1e-9);
  // Two orbits from one start: the one that began last (file order on a tie: the first) governs.
  path.fly(st, 325);
  // The clock jumped from 260 to 325, so an orbit still starts when its exact start time was never
  // flown.
  EXPECT_TRUE(path.orbits[1].started);
  EXPECT_FALSE(path.orbits[2].started);
  // An orbit that starts without a key begins where the camera is.
  load("orbit 10 20 through 180\n");
  // Seen from the middle (1, 0, 10) this is 6 away on the -z side and 2 up, the start radius and
  // height expected below.
  st.pos[0] = 1, st.pos[1] = 2, st.pos[2] = 4;
  path.fly(st, 10);
  EXPECT_NEAR(path.orbits[0].start_rel[0], 6, 1e-9);
  EXPECT_NEAR(path.orbits[0].start_rel[2], 2, 1e-9);
}

// The pilot flying a path through the replays of a recorded scene: the same
// drawn pictures on every run.
std::vector<smooth_test::middle> fly_scene(const freecam::Path& script) {
  using namespace smooth_test;
  scene s;
  tesk2_video& v = *s.video;
  v.set_smooth(true);
  std::vector<object> objs;
  // Four parts for each fighter, eight objects in all, with x around -3 and 3 at depth 20.
  for (int k = 0; k < 4; ++k) {
    objs.push_back({1000, pose::at(float(k % 2) - 3, float(k) * 0.5f, 20)});
    objs.push_back({2000, pose::at(float(k % 2) + 3, float(k) * 0.5f, 20)});
  }
  s.frame(10, objs);
  // These keys match the objects' first values above and tell the video which objects are the two
  // fighters.
  v.fighter_keys[0] = {1000};
  v.fighter_keys[1] = {2000};
  v.freecam_start();
  // Flying changes a path, so each run works on its own copy and the caller's stays unflown.
  freecam::Path path = script;
  double clock = 0;
  // The pilot reads clock by reference, so the loop below sets the time of each replay.
  v.freecam_pilot = [&](tesk2_video::freecam_pilot_state& st) { path.fly(st, clock); };
  std::vector<middle> out;
  tesk2_video::moment m;
  m.to = v.records.back();
  // 7.5 is exact in binary, so the clock hits the same 17 values, 0 to 120, on every run.
  for (clock = 0; clock <= 120; clock += 7.5) {
    v.replay_into(m, v.slots[3].list);
    for (const middle& x : middles(v.slots[3].list)) out.push_back(x);
  }
  return out;
}

TEST_F(Pilot, TheSameFlightEveryRun) {
  load("key 0 game lookat game\nkey 30 rel 12 -40 3 lookat fighters\norbit 40 100 through 200 radius 9\n");
  const std::vector<smooth_test::middle> a = fly_scene(path), b = fly_scene(path);
  ASSERT_EQ(a.size(), b.size());
  ASSERT_FALSE(a.empty());
  bool moved = false;
  for (size_t i = 0; i < a.size(); ++i) {
    // Exact equality is meant: two runs must agree to the last bit, not just closely.
    EXPECT_EQ(a[i].x, b[i].x) << i;
    EXPECT_EQ(a[i].y, b[i].y) << i;
    // With eight objects in each picture, i % 8 is the same object in the first one. Without this
    // check a camera that never moved would pass too.
    moved = moved || std::fabs(a[i].x - a[i % 8].x) > 1;
  }
  EXPECT_TRUE(moved) << "the flight changes the picture";
}

}  // namespace
