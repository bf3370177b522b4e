// The main loop with a board that does nothing but hold its RAM: frame
// counts, the work RAM tests and the stage select, script shots.
#include <gtest/gtest.h>
#include <unistd.h>

#include <SDL3/SDL.h>

#include <cstring>
#include <set>

#include "app/board_port.h"
#include "app/display.h"
#include "app/main_loop.h"
#include "app/render.h"
#include "support/temp_folder.h"

namespace {

struct loop_fixture {
  std::unique_ptr<game_board> board = null_board();
  app_settings s;
  bool dirty = false;
  display screen;
  std::unique_ptr<render_frame> render;
  loop_options o;

  loop_fixture() {
    o.hidden = true;
    o.pass_floor = false;
    EXPECT_TRUE(SDL_InitSubSystem(SDL_INIT_VIDEO)) << SDL_GetError();
    std::string why;
    EXPECT_TRUE(screen.open(s, false, why)) << why;
    EXPECT_TRUE(screen.create_renderer(why)) << why;
    render = std::make_unique<render_frame>(screen, *board, s, dirty);
    EXPECT_TRUE(render->start(false, 1, why)) << why;
  }
  ~loop_fixture() {
    render.reset();
    screen.close();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  uint8_t* ram() { return board->work_ram(); }
};

// Runs passes with one frame owed each until the loop ends or n passes ran.
void run_passes(main_loop& loop, int n) {
  for (int i = 0; i < n && loop.running(); ++i) {
    loop.clock.owed = double(loop.clock.done) + 1.0;
    loop.clock.last = SDL_GetTicksNS();
    loop.pass();
  }
}

}  // namespace

TEST(MainLoop, QuitAfterRunsExactlyThatMany) {
  loop_fixture f;
  f.o.quit_after = 25;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  run_passes(loop, 1000);
  EXPECT_FALSE(loop.running());
  EXPECT_EQ(loop.frames_run, 25u);
  EXPECT_EQ(f.board->video_frame(), 25u) << "every frame counted ran on the board";
}

TEST(MainLoop, StageSelectAndItsLatch) {
  loop_fixture f;
  f.s.stage_select = 10;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  f.ram()[0x2B] = 6;
  f.ram()[0x54] = 1;
  testing::internal::CaptureStderr();
  run_passes(loop, 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(said.rfind("Arcade settings > Stage select: a versus from this select on stage 11 (Quessa's)\n", 0), 0u)
      << said;
  EXPECT_EQ(f.ram()[0x64], 10);
  EXPECT_EQ(f.ram()[0x5B], 10);
  // The fight begins: the chosen stage is cleared once.
  f.ram()[0x2B] = 9;
  run_passes(loop, 1);
  EXPECT_EQ(f.ram()[0x5B], 0);
  f.ram()[0x5B] = 10;
  run_passes(loop, 1);
  EXPECT_EQ(f.ram()[0x5B], 10) << "the latch went with the first fight frame";
}

TEST(MainLoop, KoTestWithinItsFrames) {
  loop_fixture f;
  f.o.ko_player = 2;
  f.o.ko_from = 3;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  f.ram()[0x2B] = 9;
  f.ram()[0x31] = 9;
  const int16_t energy = 120;
  std::memcpy(f.ram() + 0x12B2C, &energy, 2);
  run_passes(loop, 3);
  int16_t e = 0;
  std::memcpy(&e, f.ram() + 0x12B2C, 2);
  EXPECT_EQ(e, 120) << "before frame 3";
  run_passes(loop, 1);
  std::memcpy(&e, f.ram() + 0x12B2C, 2);
  EXPECT_EQ(e, 0);
  EXPECT_EQ(f.ram()[0x12980] & 0x20, 0x20);
  int ko_passes = loop.frame_notes == "ko," ? 1 : 0;
  run_passes(loop, 2);
  EXPECT_EQ(ko_passes, 1);
  EXPECT_EQ(loop.frame_notes, "") << "once KO'd, no more";

  int parsed = 0;
  uint64_t from = 0, to = 0;
  parse_ko("1@10-20", parsed, from, to);
  EXPECT_EQ(parsed, 1);
  EXPECT_EQ(from, 10u);
  EXPECT_EQ(to, 20u);
  parse_ko("3", parsed, from, to);
  EXPECT_EQ(parsed, 0);
}

TEST(MainLoop, ScriptShotsAreWritten) {
  temp_folder tmp;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(tmp.path.c_str()), 0);
  {
    loop_fixture f;
    input_script script;
    std::string error;
    ASSERT_TRUE(script.load_text("at 2\nshot second\n", "test.txt", error)) << error;
    main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, &script, f.o);
    run_passes(loop, 4);
  }
  EXPECT_EQ(chdir(old), 0);
  EXPECT_GT(get_file(tmp / "build/host_second.png").size(), 50u);
}

TEST(MainLoop, PokeAndScriptedKeys) {
  temp_folder tmp;
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(tmp.path.c_str()), 0);
  {
    loop_fixture f;
    f.o.poke = "1F=5a@2";
    f.o.keys = "P@2";  // pauses the game at frame 2
    f.o.game_thread = false;
    main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
    run_passes(loop, 4);
    EXPECT_EQ(f.ram()[0x1F], 0x5A);
    EXPECT_TRUE(loop.paused);
    EXPECT_EQ(loop.frames_run, 2u) << "the key came at the start of the pass after frame 2";
    loop.paused = false;
    run_passes(loop, 3);
  }
  EXPECT_EQ(chdir(old), 0);
  EXPECT_TRUE(std::filesystem::exists(tmp / "build/host_window_2.png")) << "the window 3 frames after the key";
}

TEST(MainLoop, ScreenshotNamesNeverOverwrite) {
  std::set<std::string> taken = {"/s/zk2_0001.png", "/s/zk2_0002.png"};
  auto exists = [&](const std::string& p) { return taken.count(p) > 0; };
  int last = 0;
  EXPECT_EQ(next_screenshot("/s", last, exists), "/s/zk2_0003.png");
  EXPECT_EQ(last, 3);
  EXPECT_EQ(next_screenshot("/s", last, exists), "/s/zk2_0004.png") << "on from the last number used";
  last = 9998;
  EXPECT_EQ(next_screenshot("/s", last, exists), "/s/zk2_9999.png");
  EXPECT_EQ(next_screenshot("/s", last, exists), "") << "all taken: none, rather than over the last";
}

TEST(MainLoop, F12SavesTheGamePicture) {
  temp_folder tmp;
  loop_fixture f;
  f.o.data_folder = tmp.path;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  run_passes(loop, 1);
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.scancode = SDL_SCANCODE_F12;
  e.key.down = true;
  SDL_PushEvent(&e);
  run_passes(loop, 1);
  EXPECT_GT(get_file(tmp / "Screenshots/zk2_0001.png").size(), 50u);
}

TEST(MainLoop, PlayerResizingTheWindowMakesItsSizeFree) {
  loop_fixture f;
  f.s.window_scale = 2;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  SDL_PumpEvents();
  f.render->fit_window_size();  // as at start-up: its own size events are dropped
  ASSERT_GT(f.s.window_scale, 0);
  f.dirty = false;
  SDL_SetWindowSize(f.screen.window, 700, 500);  // the player drags the window's edge
  SDL_SyncWindow(f.screen.window);
  testing::internal::CaptureStderr();
  run_passes(loop, 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("window size: resized to 700 x 500 pixels: Free\n"), std::string::npos) << said;
  EXPECT_EQ(f.s.window_scale, 0);
  EXPECT_TRUE(f.dirty);
}

TEST(MainLoop, PictureShapes) {
  EXPECT_FLOAT_EQ(shape_aspect(1, 0, 0), 4.0f / 3.0f);
  EXPECT_FLOAT_EQ(shape_aspect(3, 0, 0), 16.0f / 9.0f);
  EXPECT_FLOAT_EQ(shape_aspect(4, 0, 0), 2.3703704f) << "the 21:9 of wide screens, 64:27";
  EXPECT_FLOAT_EQ(shape_aspect(0, 1920, 1080), 1920.0f / 1080.0f);
  EXPECT_FLOAT_EQ(shape_aspect(0, 1000, 1000), 1.3333334f) << "never narrower than 4:3";
  EXPECT_FLOAT_EQ(shape_aspect(0, 10000, 100), 8.888889f);
  EXPECT_FLOAT_EQ(shape_aspect(0, 100, 0), 1.7777778f);
}

namespace {

void push_key(SDL_Scancode code, SDL_Keymod mod = SDL_KMOD_NONE) {
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.scancode = code;
  e.key.mod = mod;
  e.key.down = true;
  SDL_PushEvent(&e);
}

}  // namespace

TEST(MainLoop, DisplayKeysCycleAndWrap) {
  loop_fixture f;
  f.render.reset();
  f.s.scale = 6;
  f.render = std::make_unique<render_frame>(f.screen, *f.board, f.s, f.dirty);
  std::string why;
  ASSERT_TRUE(f.render->start(false, 8, why)) << why;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  ASSERT_EQ(f.render->player_scale, 6);
  push_key(SDL_SCANCODE_F5);
  run_passes(loop, 1);
  EXPECT_EQ(f.render->player_scale, 1) << "F5 after scale 6 gives scale 1";
  EXPECT_EQ(f.s.scale, 1);
  EXPECT_EQ(f.screen.picture_w, 496);
  push_key(SDL_SCANCODE_F5);
  run_passes(loop, 1);
  EXPECT_EQ(f.board->render_scale(), 2);

  std::vector<int> shapes;
  for (int i = 0; i < 5; ++i) {
    push_key(SDL_SCANCODE_F6);
    run_passes(loop, 1);
    shapes.push_back(f.s.picture_shape);
  }
  EXPECT_EQ(shapes, (std::vector<int>{1, 2, 3, 4, 0})) << "five presses come back to the first shape";
  EXPECT_EQ(f.render->shape_in_use, 0);

  // Alt+Return and F11 both toggle fullscreen.
  const bool before = f.screen.fullscreen_now();
  push_key(SDL_SCANCODE_RETURN, SDL_KMOD_LALT);
  run_passes(loop, 1);
  EXPECT_NE(f.screen.fullscreen_now(), before);
  EXPECT_EQ(f.s.fullscreen, !before);
  push_key(SDL_SCANCODE_F11);
  run_passes(loop, 1);
  EXPECT_EQ(f.screen.fullscreen_now(), before);
  push_key(SDL_SCANCODE_RETURN);
  run_passes(loop, 1);
  EXPECT_EQ(f.screen.fullscreen_now(), before) << "Return alone is no fullscreen key";
}

TEST(MainLoop, RendererResetMakesThePictureAgain) {
  loop_fixture f;
  main_loop loop(*f.board, *f.render, nullptr, f.s, f.dirty, nullptr, f.o);
  run_passes(loop, 2);
  SDL_Event e{};
  e.type = SDL_EVENT_RENDER_DEVICE_RESET;
  SDL_PushEvent(&e);
  testing::internal::CaptureStderr();
  run_passes(loop, 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("the renderer's device reset: its textures made again\n"), std::string::npos) << said;
  EXPECT_TRUE(loop.running());
  EXPECT_NE(f.screen.picture, nullptr);
  EXPECT_EQ(f.screen.picture_w, 496 * f.render->effective);
  EXPECT_NE(f.render->event_tags.find("texture,"), std::string::npos);
}
