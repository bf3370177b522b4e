// Motion smoothing and the free camera in the real program, hidden, on the
// made-up set with its moving box. Recording at 120 pictures a second paces
// the game by the pictures (each one 1/120 s of game time), so what the runs
// show does not depend on how fast this machine is.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/hidden_run.h"
#include "base/files.h"
#include "support/temp_folder.h"
#include "synthset/synthset.h"

namespace {

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void make_box_set(const temp_folder& tmp) {
  synthset::options o;
  o.moving_box = true;
  make_set(tmp, o);
}

struct png {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
};
png load_png(const std::string& path) {
  png p;
  int n = 0;
  unsigned char* d = stbi_load(path.c_str(), &p.w, &p.h, &n, 4);
  if (d) p.rgba.assign(d, d + size_t(p.w) * size_t(p.h) * 4), stbi_image_free(d);
  return p;
}

// The box's red pixels left of the torus, between two heights (shares of
// the picture's): their count and mean column.
struct box {
  double x = -1;
  size_t pixels = 0;
};
box box_in(const png& p, double from = 1.0 / 8, double to = 1.0 / 3, double right = 0.23) {
  box b;
  double sum = 0;
  for (int y = int(p.h * from); y < int(p.h * to); ++y)
    for (int x = 0; x < int(p.w * right); ++x) {
      const uint8_t* c = &p.rgba[4 * (size_t(y) * size_t(p.w) + size_t(x))];
      if (c[0] >= 16 && c[1] * 4 < c[0] && c[2] * 4 < c[0]) sum += x, ++b.pixels;
    }
  if (b.pixels) b.x = sum / double(b.pixels);
  return b;
}

struct log_line {
  int64_t pass = 0;
  uint64_t frame = 0;
  int due = 0, delay = 0;
  std::string picture;
  double alpha = 0, moment = 0;
  double deferred_ms = 0;
  int deferred_n = 0, ram_changes = 0, polygons = 0;
  std::string notes;
};
std::vector<log_line> picture_log(const std::string& path) {
  std::vector<log_line> out;
  std::istringstream in(get_file(path));
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::istringstream f(line);
    log_line l;
    std::vector<std::string> rest(16);
    f >> l.pass >> l.frame >> l.due >> l.picture >> l.alpha;
    for (std::string& r : rest) f >> r;
    l.deferred_ms = std::atof(rest[7].c_str());
    l.deferred_n = std::atoi(rest[8].c_str());
    l.ram_changes = std::atoi(rest[9].c_str());
    l.delay = std::atoi(rest[10].c_str());
    l.moment = std::atof(rest[13].c_str());
    l.notes = rest[14];
    l.polygons = std::atoi(rest[15].c_str());
    out.push_back(l);
  }
  return out;
}

std::vector<std::string> recording(const temp_folder& tmp, int from, int to) {
  return {"ZK2_RECORD=" + tmp / "rec", "ZK2_RECORD_FROM=" + std::to_string(from), "ZK2_RECORD_TO=" + std::to_string(to),
          "ZK2_RECORD_HZ=120", "ZK2_WINDOW=496x384"};
}

// At 120 pictures a second, about two pictures a board frame: passes with a
// frame and passes between them take turns, each picture shows its own
// moment, evenly spaced, and the box moves by the same small step each
// picture (unsmoothed it would stand still and jump by turns).
TEST(SmoothRun, TwoPicturesAFrameWithTheBoxInBetween) {
  ZK_SKIP_WITHOUT(on_path("ffmpeg"), "ffmpeg");
  temp_folder tmp;
  make_box_set(tmp);
  std::string shots;
  for (int pass = 20; pass <= 45; ++pass) shots += (shots.empty() ? "" : ",") + std::to_string(pass);
  std::vector<std::string> env = recording(tmp, 60, 140);
  env.insert(env.end(), {"ZK2_PICTURE_LOG=" + tmp / "pictures.txt", "ZK2_PACE_LOG=1", "ZK2_SHOT_AT=" + shots});
  const game_run r = run_game(tmp, env, {"--scale", "1", "--aspect", "4:3", "--no-sound"});
  ASSERT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "smooth motion on,")) << r.log;
  EXPECT_TRUE(has(r.log, "\nframe 60 at ")) << r.log;

  const std::vector<log_line> lines = picture_log(tmp / "pictures.txt");
  std::vector<log_line> recorded;
  for (const log_line& l : lines)
    if (l.pass >= 20 && l.pass <= 60) recorded.push_back(l);
  ASSERT_EQ(recorded.size(), 41u);
  int frames = 0, pictures = 0;
  for (size_t i = 0; i < recorded.size(); ++i) {
    const log_line& l = recorded[i];
    SCOPED_TRACE(l.pass);
    frames += l.due;
    EXPECT_EQ(l.picture, "smooth");
    ++pictures;
    EXPECT_LE(l.due, 1);
    // The scene sync has slid the 3D to its full delay in sixteenths of a
    // frame: the pictures show the frames two behind the newest.
    EXPECT_EQ(l.delay, 2);
    EXPECT_GE(double(l.frame) - l.moment, 2.0 - 0.05);
    EXPECT_LE(double(l.frame) - l.moment, 3.0 + 0.05);
    if (i > 0) {
      EXPECT_FALSE(l.due == 1 && recorded[i - 1].due == 1) << "two frames in a row";
      // Each picture 57.52 / 120 of a frame after the one before.
      EXPECT_NEAR(l.moment - recorded[i - 1].moment, 57.52416 / 120, 0.02);
    }
  }
  EXPECT_NEAR(double(pictures) / frames, 120 / 57.52416, 0.15);

  std::vector<double> x;
  for (int pass = 20; pass <= 45; ++pass) {
    const box b = box_in(load_png(tmp / ("build/host_window_at_" + std::to_string(pass) + ".png")));
    ASSERT_GT(b.pixels, 500u) << "the box in the shot of pass " << pass;
    x.push_back(b.x);
  }
  // The box's step: box_step at box_z, 57.52 / 120 of it a picture (the
  // window shows the 496 x 384 picture at 372 rows).
  const double step = synthset::box_step * synthset::focal / synthset::box_z * 57.52416 / 120 * 372 / 384;
  int even = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    const double d = std::fabs(x[i] - x[i - 1]);
    EXPECT_LT(d, 1.5 * step) << "no jump of a whole frame, picture " << i;
    even += d > 0.6 * step && d < 1.4 * step;
  }
  EXPECT_GE(even, 20) << "of 25 steps (a turn of the box takes a few)";
}

// The free camera from a test path and script: switched on at clock 40,
// moved up at 60 and shot at 90; the same picture on every run, the box
// seen from above (lower in the picture), the game's HUD (the counter) left
// out.
TEST(SmoothRun, TheFreeCameraFromATestPath) {
  ZK_SKIP_WITHOUT(on_path("ffmpeg"), "ffmpeg");
  auto fly = [](const std::string& script, const std::string& shot) {
    temp_folder tmp;
    make_box_set(tmp);
    put_file(tmp / "path.txt", "notoast\nat 40 on\nat 100 quit\n");
    std::vector<std::string> env = recording(tmp, 20, 400);
    env.insert(env.end(), {"ZK2_TEST_FREECAM_PATH=" + tmp / "path.txt", "ZK2_TEST_FREECAM=" + script});
    const game_run r = run_game(tmp, env, {"--scale", "1", "--aspect", "4:3", "--no-sound"});
    EXPECT_EQ(r.code, 0) << r.log;
    EXPECT_TRUE(has(r.log, "(test) the free camera's path: 0 keys, 0 orbits, 2 events\n")) << r.log;
    EXPECT_TRUE(has(r.log, "(test) the free camera's path: on at 40 (frame 40)\nfree camera: on\n")) << r.log;
    EXPECT_TRUE(has(r.log, "(test) the free camera's path: quit at 100")) << r.log;
    EXPECT_TRUE(has(r.log, "test: free camera: shot " + shot + " at frame 90 (clock 90)\n")) << r.log;
    temp_folder keep;
    put_file(keep / "shot.png", get_file(tmp / ("build/host_fc_" + shot + ".png")));
    return load_png(keep / "shot.png");
  };
  const png up = fly("move@60=0,0,10,shot@90=up", "up");
  const png again = fly("move@60=0,0,10,shot@90=up", "up");
  const png still = fly("shot@90=still", "still");
  ASSERT_EQ(up.w, 496);
  ASSERT_EQ(still.w, 496);
  EXPECT_TRUE(up.rgba == again.rgba) << "the same flight, the same picture";
  // The scene's unit is 0.5 (the floor's objects stand at depth 0, the
  // smallest unit there is): five units up the box is seen below the camera.
  EXPECT_GT(box_in(still).pixels, 500u);
  EXPECT_EQ(box_in(up).pixels, 0u);
  EXPECT_GT(box_in(up, 0.7, 0.95).pixels, 500u);
  EXPECT_EQ(box_in(still, 0.7, 0.95).pixels, 0u);
  // No white counter digits over the 3D scene while the free camera is on.
  int white = 0;
  for (int y = 8; y < 16; ++y)
    for (int x = 8; x < 48; ++x) {
      const uint8_t* c = &still.rgba[4 * (size_t(y) * size_t(still.w) + size_t(x))];
      white += c[0] > 200 && c[1] > 200 && c[2] > 200;
    }
  EXPECT_EQ(white, 0);
}

// A test path's pilot: the free camera switched on at clock 20 takes a
// key's place 4 units in front of the box, looking 20 degrees right of it.
// The pilot flies once the fighters have been found (the made-up set's box
// is the first player's, found from the game's fighter record) and is told
// where they stand; the same flight gives the same picture on every run.
TEST(SmoothRun, ThePilotFliesAPathToTheFighter) {
  ZK_SKIP_WITHOUT(on_path("ffmpeg"), "ffmpeg");
  auto fly = [](std::string& log) {
    temp_folder tmp;
    make_box_set(tmp);
    put_file(tmp / "path.txt", "notoast\nat 20 on\nkey 30 pos -4.4 2.4 5 look 20 0\nat 100 quit\n");
    std::vector<std::string> env = recording(tmp, 10, 400);
    env.insert(env.end(), {"ZK2_TEST_FREECAM_PATH=" + tmp / "path.txt", "ZK2_TEST_FREECAM_PATH_LOG=1",
                           "ZK2_TEST_FREECAM=shot@90=pilot"});
    const game_run r = run_game(tmp, env, {"--scale", "1", "--aspect", "4:3", "--no-sound"});
    EXPECT_EQ(r.code, 0) << r.log;
    log = r.log;
    temp_folder keep;
    put_file(keep / "shot.png", get_file(tmp / "build/host_fc_pilot.png"));
    return load_png(keep / "shot.png");
  };
  std::string log, again_log;
  const png p = fly(log), again = fly(again_log);
  ASSERT_EQ(p.w, 496);
  EXPECT_TRUE(p.rgba == again.rgba) << "the same flight, the same picture";
  EXPECT_TRUE(has(log, "(test) the free camera's path: 1 keys, 0 orbits, 2 events\n")) << log;
  // The pilot's log: the fighter found, at the box's height and depth.
  const size_t at = log.find("the fighters found, their middle ");
  ASSERT_NE(at, std::string::npos) << log;
  double x = 0, y = 0, z = 0;
  ASSERT_EQ(std::sscanf(log.c_str() + at, "the fighters found, their middle %lf %lf %lf", &x, &y, &z), 3);
  EXPECT_NEAR(y, synthset::box_y, 1e-3);
  EXPECT_NEAR(z, synthset::box_z, 1e-3);
  EXPECT_GE(x, synthset::box_left - 1e-3);
  EXPECT_LE(x, synthset::box_left + synthset::box_step * synthset::box_period / 2 + 1e-3);
  // At clock 90 the box stands at x = -4.4, right ahead of the camera, 4
  // units away instead of 9 and level with the eye: it fills a square of
  // about 70 pixels at the picture's middle height, left of the torus, and
  // none of it is where the game's camera shows it.
  EXPECT_EQ(box_in(p).pixels, 0u);
  const box near = box_in(p, 0.38, 0.62, 0.35);
  EXPECT_GT(near.pixels, 4000u);
  EXPECT_NEAR(near.x, synthset::centre_x - synthset::focal * std::tan(20 / 57.29578), 12);
}

// The switch's keys and row: F4, and the Display page's Free camera row
// through the menu's keys.
TEST(SmoothRun, F4AndTheMenuRowSwitchTheFreeCamera) {
  temp_folder tmp;
  make_set(tmp);
  game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=80", "ZK2_KEYS=F4@20,F4@50"}, {"--no-sound"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "free camera: on\n")) << r.log;
  EXPECT_TRUE(has(r.log, "free camera: off\n")) << r.log;
  temp_folder tmp2;
  make_set(tmp2);
  r = run_game(tmp2, {"ZK2_QUIT_AFTER=200", "ZK2_MENU_KEYS=esc,down,enter,down,down,down,right,esc,esc"},
               {"--no-sound"});
  EXPECT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "free camera: on\n")) << r.log;
}

// Display > Quality > Smooth motion switches the in-between pictures off
// (the 3D on the CPU: no GPU quality row above it): the render state says
// so when the menu closes, the picture log shows none after, and the
// setting is kept.
TEST(SmoothRun, TheQualityPagesRowSwitchesSmoothMotionOff) {
  temp_folder tmp;
  make_set(tmp);
  const game_run r = run_game(
      tmp,
      {"ZK2_QUIT_AFTER=240", "ZK2_TEST_SAVES=1", "ZK2_3D=cpu", "ZK2_PICTURE_LOG=" + tmp / "pictures.txt",
       "ZK2_MENU_KEYS=esc,down,enter,down,enter,down,down,down,down,right,esc,esc,esc"},
      {"--no-sound"});
  ASSERT_EQ(r.code, 0) << r.log;
  EXPECT_TRUE(has(r.log, "render state (the start): ")) << r.log;
  const size_t closed = r.log.find("render state (the menu closed): ");
  ASSERT_NE(closed, std::string::npos) << r.log;
  EXPECT_TRUE(has(r.log.substr(closed, r.log.find('\n', closed) - closed), ", smooth motion off,")) << r.log;
  EXPECT_TRUE(has(get_file(tmp / "data/settings.ini"), "\nsmooth_motion = 0\n"));
  // In-between pictures before the menu opened; none in the last 30 passes.
  const std::vector<log_line> lines = picture_log(tmp / "pictures.txt");
  ASSERT_GT(lines.size(), 60u);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const log_line& l) { return l.picture == "smooth"; }));
  for (size_t i = lines.size() - 30; i < lines.size(); ++i) EXPECT_NE(lines[i].picture, "smooth") << lines[i].pass;
}

// The picture log's RAM columns through the real program: the made-up game
// rewrites texture RAM at frame 32 more often than the board's log of RAM
// changes holds, so the deferred pictures are drawn first (a draw and its
// time); those passes have more than 2000 changes, which makes them
// notable lines. Otherwise only the boot's uploads count. The polygons
// column gives the 3D picture's count.
TEST(SmoothRun, ThePictureLogShowsRamChangesDeferredDrawsAndPolygons) {
  temp_folder tmp;
  synthset::options o;
  o.texture_churn = true;
  make_set(tmp, o);
  const game_run r = run_game(tmp, {"ZK2_QUIT_AFTER=120", "ZK2_3D=cpu", "ZK2_PICTURE_LOG=" + tmp / "pictures.txt"},
                              {"--no-sound"});
  ASSERT_EQ(r.code, 0) << r.log;
  const std::vector<log_line> lines = picture_log(tmp / "pictures.txt");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].pass, 0);
  EXPECT_GT(lines[0].ram_changes, 2000) << "the boot's uploads";
  int64_t changes = 0;
  int deferred = 0;
  double deferred_ms = 0;
  bool polygons = false;
  for (const log_line& l : lines) {
    SCOPED_TRACE(l.pass);
    EXPECT_LE(l.polygons, synthset::polygons_per_frame(o));
    polygons = polygons || l.polygons > 0;
    if (l.pass == 0) continue;
    if (l.ram_changes > 0) {
      EXPECT_GT(l.ram_changes, 2000) << "a churn's pass";
    }
    changes += l.ram_changes;
    deferred += l.deferred_n;
    deferred_ms += l.deferred_ms;
  }
  EXPECT_TRUE(polygons);
  EXPECT_EQ(changes, synthset::texture_churn_changes) << "each of the churn's passes a line";
  EXPECT_GE(deferred, 1);
  EXPECT_GT(deferred_ms, 0.0);
}

}  // namespace
