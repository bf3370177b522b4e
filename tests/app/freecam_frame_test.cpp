// The free camera in the application frame: its switch and toasts, the
// controls' flight, the test script and the path's events on the test clock.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/board_port.h"
#include "app/freecam_frame.h"
#include "base/files.h"
#include "support/temp_folder.h"
#include "tr/tr.h"

namespace {

// Stands in for the video's camera and records instead of drawing. Movement goes to flights and
// the other commands to calls, so a test can compare the whole list of commands without the
// movement mixed in.
struct fake_camera : freecam_view {
  struct flight {
    float forward, side, up, yaw, pitch;
  };
  std::vector<std::string> calls;
  std::vector<flight> flights;
  std::function<void(tesk2_video::freecam_pilot_state&)> pilot;
  void start() override { calls.push_back("start"); }
  void stop() override { calls.push_back("stop"); }
  void fly(float f, float s, float u, float y, float p) override { flights.push_back({f, s, u, y, p}); }
  void reset() override { calls.push_back("reset"); }
  // The expected distances rest on this 6: flight by the controls covers a third of it a second at
  // speed 1, and a scripted move of 1 covers all 6.
  float unit() override { return 6; }
  void find_fighters() override { calls.push_back("fighters"); }
  // The pilot is kept but not run here, so the tests can tell that it was installed and no more.
  void set_pilot(std::function<void(tesk2_video::freecam_pilot_state&)> p) override { pilot = std::move(p); }
};

// The hooks read and write these plain fields: a test flips online or paused to set the scene and
// reads toasts, lines and shots for the outcome. set_paused writes the same flag that paused
// reads, so a pause the frame asks for really holds.
struct FreecamFrame : ::testing::Test {
  fake_camera cam;
  std::vector<std::string> toasts, lines, shots;
  bool online = false, paused = false, quit = false;
  int redraws = 0;
  // Must stay below the camera and the fields above: members are built in the order they are
  // declared, and the hooks made here reach those fields through this.
  freecam_frame f{&cam, hooks()};
  freecam_frame::hooks hooks() {
    freecam_frame::hooks h;
    h.online_match_active = [this] { return online; };
    h.toast = [this](const std::string& t) { toasts.push_back(t); };
    h.log = [this](const std::string& l) { lines.push_back(l); };
    h.paused = [this] { return paused; };
    h.set_paused = [this](bool on) { paused = on; };
    h.quit = [this] { quit = true; };
    h.redraw_kept = [this] { ++redraws; };
    h.shot = [this](const std::string& path) { shots.push_back(path); };
    return h;
  }
};

TEST_F(FreecamFrame, TheSwitchAndWhatItTellsThePlayer) {
  // A speed other than 1, so that the check below proves switching on sets it back.
  f.speed = 4;
  // The second argument chooses the toast: true tells of the pad's controls, false of the keys.
  f.set_freecam(true, true);
  EXPECT_TRUE(f.on);
  EXPECT_TRUE(f.wanted);
  EXPECT_EQ(f.speed, 1);
  EXPECT_EQ(toasts, std::vector<std::string>{tr::get(tr::FREECAM_ON_PAD)});
  EXPECT_EQ(lines, std::vector<std::string>{"free camera: on\n"});
  f.set_freecam(true, false);  // already on: nothing
  EXPECT_EQ(toasts.size(), 1u);
  EXPECT_EQ(cam.calls, std::vector<std::string>{"start"});
  // Off while running: the next picture shows the game's camera; while
  // paused the kept picture is drawn again at once.
  f.set_freecam(false, false);
  EXPECT_EQ(redraws, 0);
  f.set_freecam(true, false);
  EXPECT_EQ(toasts.back(), tr::get(tr::FREECAM_ON_KEYS));
  paused = true;
  f.set_freecam(false, false);
  EXPECT_EQ(redraws, 1);
  EXPECT_EQ(lines.back(), "free camera: off\n");
  // During an online match it refuses, and says so even with notoast.
  online = true;
  f.path.notoast = true;
  lines.clear();
  f.set_freecam(true, false);
  EXPECT_FALSE(f.on);
  EXPECT_FALSE(f.wanted);
  EXPECT_EQ(toasts.back(), tr::get(tr::FREECAM_NOT_ONLINE));
  EXPECT_TRUE(lines.empty());
  online = false;
  // Counted after the refusal's own toast, so that an equal count later means the switch itself
  // added none.
  const size_t told = toasts.size();
  f.set_freecam(true, false);
  EXPECT_TRUE(f.on);
  EXPECT_EQ(toasts.size(), told) << "notoast";
  // An online match beginning while it is on switches it off in the next pass.
  online = true;
  f.tests(0);
  EXPECT_FALSE(f.on);
}

TEST_F(FreecamFrame, TheControlsFlight) {
  using reading = freecam_frame::reading;
  f.set_freecam(true, false);
  bool keys[SDL_SCANCODE_COUNT] = {};
  struct run {
    const char* what;
    std::vector<SDL_Scancode> held;
    Sint16 left_y;
    double pass_time;
    float forward, side, up, yaw;
  };
  const float k = 6.0f / 3 * 0.1f;  // the unit / 3, a pass of 0.1 s
  // With k = 0.2, the half-second pass still moves 0.2, since a pass counts for at most 0.1 s.
  // Shift makes it 0.8, and Alt with Shift brings it back to 0.2. The arrow turns 9 degrees in 0.1
  // s. Stick values are out of 32768: 4915 is just under the dead zone of 0.15, and 16384 is 0.5,
  // which gives 0.2 * (0.35 / 0.85)^2, about 0.034.
  const run runs[] = {
      {"W, a pass that took half a second", {SDL_SCANCODE_W}, 0, 0.5, k, 0, 0, 0},
      {"W and S cancel", {SDL_SCANCODE_W, SDL_SCANCODE_S}, 0, 0.1, 0, 0, 0, 0},
      {"W and the stick forward: at most 1", {SDL_SCANCODE_W}, -32768, 0.1, k, 0, 0, 0},
      {"Shift", {SDL_SCANCODE_D, SDL_SCANCODE_LSHIFT}, 0, 0.1, 0, 4 * k, 0, 0},
      {"Shift and Alt", {SDL_SCANCODE_SPACE, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RALT}, 0, 0.1, 0, 0, k, 0},
      {"Q down, the right arrow turns", {SDL_SCANCODE_Q, SDL_SCANCODE_RIGHT}, 0, 0.1, 0, 0, -k, 9},
      {"a stick at its dead zone", {}, -4915, 0.1, 0, 0, 0, 0},
      {"a stick half way", {}, -16384, 0.1, k * std::pow((0.5f - 0.15f) / 0.85f, 2.0f), 0, 0, 0},
  };
  for (const run& r : runs) {
    SCOPED_TRACE(r.what);
    // The rows share one key array, so a key left from the row before would steer this one too.
    std::fill(std::begin(keys), std::end(keys), false);
    for (SDL_Scancode c : r.held) keys[c] = true;
    reading in;
    in.pass_time = r.pass_time;
    in.keys = keys;
    in.pads[0].present = true;
    // Pushing the stick forward gives negative values, hence the minus signs in the rows.
    in.pads[0].axes[1] = r.left_y;
    cam.flights.clear();
    f.steer(in);
    // With nothing to move, fly must not be called at all; a call with zeros would fail here.
    if (r.forward == 0 && r.side == 0 && r.up == 0 && r.yaw == 0) {
      EXPECT_TRUE(cam.flights.empty());
      continue;
    }
    ASSERT_EQ(cam.flights.size(), 1u);
    EXPECT_NEAR(cam.flights[0].forward, r.forward, 1e-4);
    EXPECT_NEAR(cam.flights[0].side, r.side, 1e-6);
    EXPECT_NEAR(cam.flights[0].up, r.up, 1e-6);
    EXPECT_NEAR(cam.flights[0].yaw, r.yaw, 1e-4);
  }
  // The mouse turns by 0.12 degrees a unit.
  reading in;
  in.pass_time = 0.01;
  // 10 units across give 1.2 degrees of yaw. The pitch has the opposite sign to the mouse: -5
  // gives +0.6.
  in.mouse[0] = 10, in.mouse[1] = -5;
  cam.flights.clear();
  f.steer(in);
  ASSERT_EQ(cam.flights.size(), 1u);
  EXPECT_FLOAT_EQ(cam.flights[0].yaw, 1.2f);
  EXPECT_FLOAT_EQ(cam.flights[0].pitch, 0.6f);

  // A shoulder held changes the speed once; thirteen presses from 1 reach
  // 1/16, and it stays there. North puts the camera back.
  reading pad;
  pad.pads[1].present = true;
  pad.pads[1].buttons[0] = true;
  for (int i = 0; i < 5; ++i) f.steer(pad);
  EXPECT_DOUBLE_EQ(f.speed, 1 / 1.25);
  // The button is still down from the loop above, so each round lets go for one pass before it
  // presses again. The 12th press in all gives 1 / 1.25^12, about 0.069; the 13th would give 0.055
  // and is held at 0.0625, and the last two change nothing.
  for (int i = 0; i < 14; ++i) {
    pad.pads[1].buttons[0] = false;
    f.steer(pad);
    pad.pads[1].buttons[0] = true;
    f.steer(pad);
  }
  EXPECT_DOUBLE_EQ(f.speed, 0.0625);
  pad.pads[1].buttons[0] = false;
  pad.pads[1].buttons[2] = true;
  cam.calls.clear();
  // Two passes with the button held give one reset: the press counts, not the holding.
  f.steer(pad);
  f.steer(pad);
  EXPECT_EQ(cam.calls, std::vector<std::string>{"reset"});
}

TEST(FreecamScript, ItemsFromTheSwitch) {
  // Commas part the items and also a move's three numbers, so the parser has to tell the two
  // apart. Items keep the order they are written in: off@7 stays last although its frame is the
  // earliest.
  const auto items = freecam_frame::parse_script("on@10,yaw@100=45,move@200=0,0,1,shot@300=a,noat,pitch@-1=3,off@7,@5");
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].name, "on");
  EXPECT_EQ(items[0].frame, 10u);
  EXPECT_EQ(items[1].value, "45");
  EXPECT_EQ(items[2].name, "move");
  EXPECT_EQ(items[2].value, "0,0,1") << "a move reaches over two commas";
  EXPECT_EQ(items[3].value, "a");
  EXPECT_EQ(items[4].name, "pitch") << "the item without an at sign is dropped";
  // The minus sign isn't refused: -1 wraps to the largest 64-bit number, a frame no run gets to.
  EXPECT_EQ(items[4].frame, uint64_t(-1));
  EXPECT_EQ(items[5].name, "off") << "the item without a name is dropped too";
}

TEST_F(FreecamFrame, TheScriptRunsInOrderOnTheClock) {
  // pitch@250 is written behind shot@300 on purpose: an item waits for those before it, so it runs
  // at 300.
  f.script = freecam_frame::parse_script("yaw@100=45,move@200=0,0,1,shot@300=a,pitch@250=5,reset@260,shot@400=../x y");
  for (uint64_t frame = 0; frame <= 400; ++frame) f.tests(frame);
  // Nothing switched the camera on: the turn and the move are asked for
  // (the video does nothing while it is off) and the shot is saved.
  EXPECT_FALSE(f.on);
  ASSERT_EQ(cam.flights.size(), 3u);
  EXPECT_EQ(cam.flights[0].yaw, 45);
  EXPECT_EQ(cam.flights[1].up, 6) << "a move counts in the scene's unit";
  EXPECT_EQ(cam.flights[2].pitch, 5);
  // Characters unfit for a file name become underscores: "../x y" turns into "___x_y" after the
  // prefix, so the name can't lead out of the build folder.
  EXPECT_EQ(shots, (std::vector<std::string>{"build/host_fc_a.png", "build/host_fc____x_y.png"}));
  std::vector<std::string> said;
  // Other lines may be logged as well, so the script's own are picked out by their prefix before
  // they are counted.
  for (const std::string& l : lines)
    if (l.rfind("test: free camera: ", 0) == 0) said.push_back(l);
  ASSERT_EQ(said.size(), 6u);
  EXPECT_EQ(said[1], "test: free camera: move 0,0,1 at frame 200 (clock 200)\n");
  EXPECT_EQ(said[3], "test: free camera: pitch 5 at frame 300 (clock 300)\n") << "held back behind the shot";
}

TEST_F(FreecamFrame, ThePathsEventsOnAClockThatRunsThroughPauses) {
  temp_folder tmp;
  // The unknown event "other" still counts among the five; it is due after the quit, so this run
  // doesn't get to it.
  put_file(tmp / "path.txt", "at 600 on\nat 900 pause\nat 1200 unpause\nat 2000 quit\nat 2100 other\n");
  f.start_tests((tmp / "path.txt").c_str(), nullptr);
  EXPECT_EQ(lines.at(0), "(test) the free camera's path: 0 keys, 0 orbits, 5 events\n");
  EXPECT_TRUE(cam.pilot != nullptr) << "the pilot is installed";
  uint64_t frames = 0, on_at = 0, paused_at = 0, unpaused_at = 0, quit_at = 0, frames_at_quit = 0;
  // Each pass moves the clock by one, through a frame or through a still pass, before tests looks
  // at it. The limit of 2500 ends the loop should the quit never come.
  for (int pass = 0; pass < 2500 && !quit; ++pass) {
    if (paused) {
      f.count_still_pass();
      if (!paused_at) paused_at = f.clock(frames);
    } else {
      ++frames;
      if (paused_at && !unpaused_at) unpaused_at = f.clock(frames);
    }
    f.tests(frames);
    // Zero means not seen yet, which works because the clock already stands at 1 in the first
    // pass.
    if (f.on && !on_at) on_at = f.clock(frames);
    if (quit) quit_at = f.clock(frames), frames_at_quit = frames;
  }
  EXPECT_EQ(on_at, 600u);
  // The pause is asked for at 900, but this loop first sees it in the next pass, at 901; the
  // unpause at 1200 shows at 1201 in the same way.
  EXPECT_EQ(paused_at, 901u);
  EXPECT_EQ(unpaused_at, 1201u);
  EXPECT_EQ(quit_at, 2000u);
  EXPECT_EQ(frames_at_quit, 2000u - 300u) << "300 passes stood still";
  EXPECT_EQ(lines.at(1), "(test) the free camera's path: on at 600 (frame 600)\n");
  EXPECT_EQ(std::count(cam.calls.begin(), cam.calls.end(), std::string("fighters")) > 0, true);

  // A path that can't be read runs nothing.
  freecam_frame g(&cam, hooks());
  // The second frame logs through the same hooks, so the first one's lines must go for at(0) to be
  // its own.
  lines.clear();
  g.start_tests((tmp / "none.txt").c_str(), nullptr);
  EXPECT_EQ(lines.at(0), "(test) the free camera's path: can't open " + tmp / "none.txt" + "\n");
}

}  // namespace
