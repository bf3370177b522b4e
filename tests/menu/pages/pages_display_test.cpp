/*
 * Checks the rows of the display, picture, screen, quality and sound pages, and the summaries the
 * display page gives of its sub-pages. A step runs the row's change function, which reaches the
 * settings, the board or the fixture's recorded frame calls; the test then compares the text, the
 * stored value or the calls. What a row shows is read live, but which rows and help words exist is
 * settled when the page is built, so renderer, touch and V-Sync state must be set before that.
 */
#include "pages_fixture.h"

using display_test = pages_fixture;

TEST_F(display_test, summaries_for_a_table_of_settings) {
  // window, filter and crt are stored settings; the others are the state in use. For aa, 0 is Low
  // and 1 is off. A factor is named when the board draws at scale times aa: 2 x 2 = 4 gives "AA
  // 2x", but 4 x 3 is not reached by an internal scale of 4 and is left out.
  struct tcase {
    int shape, window, scale, aa, internal;
    bool full, gpu;
    int filter, crt;
    const char *picture, *quality, *screen;
  } cases[] = {
      {0, 0, 2, 1, 2, false, false, 0, 0, "Fit, Window", "2x, CPU", "Off"},
      {1, 2, 3, 0, 3, false, true, 1, 0, "4:3, Window 2x", "3x, AA Low, GPU", "Scanlines"},
      {4, 2, 2, 2, 4, true, false, 2, 3, "21:9, Fullscreen", "2x, AA 2x, CPU", "CRT, CRT colours"},
      {3, 0, 4, 3, 4, false, false, 0, 1, "16:9, Window", "4x, CPU", "Off, CRT colours"},
  };
  for (const auto& t : cases) {
    shape = t.shape;
    settings.window_scale = t.window;
    scale_in_use = t.scale;
    aa_in_use = t.aa;
    board.internal = t.internal;
    fullscreen = t.full;
    r3d.on_gpu = t.gpu;
    settings.screen_filter = t.filter;
    settings.crt_colours = t.crt;
    menu_page p = display_page(c);
    EXPECT_EQ(value(p, "Picture"), t.picture);
    EXPECT_EQ(value(p, "Quality"), t.quality);
    EXPECT_EQ(value(p, "Screen filter and colours"), t.screen);
  }
}

TEST_F(display_test, help_lists_follow_what_is_offered) {
  menu_page p = display_page(c);
  EXPECT_EQ(find(p, "Picture").help, "Picture shape, Window size, Fullscreen, HUD, Show FPS");
  EXPECT_EQ(find(p, "Quality").help,
            "Render scale, Antialiasing, 3D renderer, Background filter, Smooth motion, V-Sync, Frame limit");
  c.touch_found = true;
  r3d.backend = true;
  r3d.backend_name = "metal";
  renderer = "gpu";
  p = display_page(c);
  EXPECT_EQ(find(p, "Picture").help, "Picture shape, Window size, Fullscreen, HUD, Show FPS, On-screen controls");
  EXPECT_EQ(find(p, "Quality").help,
            "Render scale, Antialiasing, 3D renderer, GPU quality, Background filter, Smooth motion, V-Sync, Frame "
            "limit, GPU frames in flight");
}

TEST_F(display_test, free_camera_refused_while_playing_online) {
  menu_page p = display_page(c);
  step(p, "Free camera", -1);
  EXPECT_TRUE(free_camera);
  // 3 is playing and blocks the row: its text changes and a step raises a toast, but the flag
  // stays on, so with 4 the row reads On again.
  online = 3;
  EXPECT_EQ(value(p, "Free camera"), "Not while playing online");
  step(p, "Free camera", 1);
  EXPECT_TRUE(free_camera);
  EXPECT_EQ(menu.toast_text, "Free camera: not while playing online");
  online = 4;  // watching is not playing
  EXPECT_EQ(value(p, "Free camera"), "On");
}

TEST_F(display_test, picture_rows) {
  picture_page(c);
  const menu_page& p = top();
  EXPECT_EQ(labels(p),
            (std::vector<std::string>{"Picture shape", "Window size", "Fullscreen", "HUD", "Show FPS", "Back"}));
  shape = 4;
  step(p, "Picture shape", 1);
  EXPECT_EQ(shape, 0);
  EXPECT_EQ(value(p, "Picture shape"), "Fit the window");
  step(p, "Picture shape", -1);
  EXPECT_EQ(value(p, "Picture shape"), "21:9");

  // The sizes run from 0, Free, to the largest the frame offers, 3 in the fixture, and wrap both
  // ways.
  settings.window_scale = 3;
  step(p, "Window size", 1);
  EXPECT_EQ(settings.window_scale, 0);
  EXPECT_EQ(value(p, "Window size"), "Free");
  step(p, "Window size", -1);
  EXPECT_EQ(settings.window_scale, 3);
  settings.window_scale = 2;
  shape = 1;
  EXPECT_EQ(value(p, "Window size"), "2x (1024 x 768)");
  shape = 3;
  EXPECT_EQ(value(p, "Window size"), "2x (1024 x 768)");
  // A wide shape gets its extra width from the board's side width: with 0 the 16:9 window is as
  // wide as 4:3, with 64 it grows from 1024 to 1288 while the height stays.
  board.side = 64;
  EXPECT_EQ(value(p, "Window size"), "2x (1288 x 768)");
  fullscreen = true;
  EXPECT_EQ(value(p, "Window size"), "2x (1288 x 768) in a window");

  step(p, "Fullscreen", 1);
  EXPECT_FALSE(settings.fullscreen);
  step(p, "HUD", 1);
  EXPECT_FALSE(settings.hud);
  // The board's flag is the opposite of the setting, and the picture is redrawn after the change.
  EXPECT_TRUE(board.hide_hud);
  EXPECT_EQ(calls.back(), "redraw");
  menu.fps_text = "60";
  step(p, "Show FPS", 1);
  step(p, "Show FPS", 1);
  EXPECT_EQ(menu.fps_text, "");
}

TEST_F(display_test, on_screen_controls_row) {
  // Set before the page is built: with On stored, the row is offered even though touch_found is
  // not set.
  settings.on_screen_controls = 2;
  picture_page(c);
  const menu_page& p = top();
  EXPECT_EQ(value(p, "On-screen controls"), "On");
  calls.clear();
  step(p, "On-screen controls", 1);
  // 2 is followed by 0, and held touches are released then. From 0 a step down wraps to 2, and 1
  // is Auto.
  EXPECT_EQ(settings.on_screen_controls, 0);
  EXPECT_EQ(calls, std::vector<std::string>{"release touch"});
  step(p, "On-screen controls", -1);
  EXPECT_EQ(value(p, "On-screen controls"), "On");
  step(p, "On-screen controls", -1);
  EXPECT_EQ(value(p, "On-screen controls"), "Auto (no pad)");
}

TEST_F(display_test, screen_rows_and_their_check) {
  screen_page(c);
  const menu_page& p = top();
  settings.brightness = 150;
  step(p, "Brightness", 1);
  EXPECT_EQ(settings.brightness, 150);
  settings.brightness = 55;
  step(p, "Brightness", -1);
  EXPECT_EQ(value(p, "Brightness"), "50%");
  settings.gamma = 50;
  step(p, "Gamma", -1);
  EXPECT_EQ(settings.gamma, 50);
  settings.crt_colours = 5;
  step(p, "CRT colours", 1);
  EXPECT_EQ(value(p, "CRT colours"), "Off");
  step(p, "CRT colours", -1);
  EXPECT_EQ(value(p, "CRT colours"), "BT.601 PAL (6500 K, Europe, Australia)");
  step(p, "Screen filter", -1);
  EXPECT_EQ(value(p, "Screen filter"), "CRT");

  settings.crt_colours = 0;
  settings.brightness = 100;
  settings.gamma = 100;
  // The note depends on CRT colours, brightness and gamma together: with all three neutral it is
  // empty, and a brightness of 110 alone puts it on all three rows. Screen filter has no check
  // function.
  filter_failed = true;
  EXPECT_FALSE(find(p, "Screen filter").check);
  EXPECT_EQ(find(p, "Brightness").check(), "");
  settings.brightness = 110;
  for (auto name : {"CRT colours", "Brightness", "Gamma"}) EXPECT_EQ(find(p, name).check(), "Not with this renderer");
  EXPECT_FALSE(find(p, "Gamma").check_ok);
}

TEST_F(display_test, quality_rows) {
  quality_page(c);
  const menu_page& p = top();
  EXPECT_EQ(labels(p), (std::vector<std::string>{"Render scale", "Antialiasing", "3D renderer", "Background filter",
                                                 "Smooth motion", "V-Sync", "Frame limit", "Back"}));
  player_scale = scale_in_use = 6;
  step(p, "Render scale", 1);
  EXPECT_EQ(player_scale, 6);
  player_scale = 4;
  scale_in_use = 3;
  EXPECT_EQ(value(p, "Render scale"), "3x (4x narrower)");

  // Antialiasing steps off, low, 2x, 3x and stops at the ends.
  struct aa_step {
    // The row's order is 1, 0, 2, 3, because 1 is off and 0 is low. A stored 7 counts as 3, so a
    // step down gives 2.
    int from, s, to;
  } aa[] = {{1, -1, 1}, {3, 1, 3}, {0, 1, 2}, {7, -1, 2}, {1, 1, 0}};
  for (auto t : aa) {
    settings.antialiasing = t.from;
    step(p, "Antialiasing", t.s);
    EXPECT_EQ(settings.antialiasing, t.to) << t.from;
    EXPECT_EQ(aa_in_use, t.to);
  }
  aa_in_use = 2;
  scale_in_use = 3;
  // 2x at scale 3 needs an internal scale of 6. With 3 the board draws without it, and the row
  // says why.
  board.internal = 3;
  EXPECT_EQ(value(p, "Antialiasing"), "Off (too large here)");
  board.internal = 6;
  EXPECT_EQ(value(p, "Antialiasing"), "2x");

  struct r3 {
    int from, s, to;
  } rs[] = {{2, 1, 0}, {1, 1, 2}, {2, -1, 1}, {0, 1, 1}};
  for (auto t : rs) {
    settings.renderer_3d = t.from;
    // An old failure is planted before each step; choosing a renderer by hand must wipe it.
    settings.gpu_3d_failed = "x";
    step(p, "3D renderer", t.s);
    EXPECT_EQ(settings.renderer_3d, t.to);
    EXPECT_EQ(r3d.choice, t.to);
    EXPECT_EQ(settings.gpu_3d_failed, "");
  }
  EXPECT_EQ(calls.back(), "log_renderer the player's 3D renderer");
  // The flags below pile up, so each line shows which one wins: next_start over no_gpu, a running
  // GPU over both, and failed over a running GPU.
  r3d.choice = 2;
  EXPECT_EQ(value(p, "3D renderer"), "Auto");
  r3d.no_gpu = true;
  EXPECT_EQ(value(p, "3D renderer"), "CPU (no GPU support here)");
  r3d.next_start = true;
  EXPECT_EQ(value(p, "3D renderer"), "Auto (from the next start)");
  r3d.backend = true;
  r3d.on_gpu = true;
  EXPECT_EQ(value(p, "3D renderer"), "Auto (GPU)");
  r3d.choice = 1;
  r3d.failed = true;
  EXPECT_EQ(value(p, "3D renderer"), "GPU (failed: CPU)");

  struct fl {
    // The ring goes on from 144 to -1, the screen's rate, and then to 0, no limit. 75 is not one
    // of its entries, and a step up from there gives 0.
    int from, s, to;
  } fls[] = {{144, 1, -1}, {-1, 1, 0}, {0, -1, -1}, {75, 1, 0}, {30, 1, 60}};
  for (auto t : fls) {
    settings.frame_limit = t.from;
    step(p, "Frame limit", t.s);
    EXPECT_EQ(settings.frame_limit, t.to) << t.from;
  }
  EXPECT_EQ(log.back(), "Display > Frame limit: 60 (0 none, -1 the screen's)");
  settings.frame_limit = -1;
  // A rate of 0 means it is not known, and the row then assumes 60.
  hz = 0;
  EXPECT_EQ(value(p, "Frame limit"), "Screen's (60 Hz)");
  hz = 144;
  EXPECT_EQ(value(p, "Frame limit"), "Screen's (144 Hz)");
  vsync = 0;
  EXPECT_EQ(value(p, "V-Sync"), "Off");
}

TEST_F(display_test, quality_rows_that_depend_on_the_renderer) {
  r3d.backend = true;
  r3d.backend_name = "metal";
  renderer = "gpu";
  // With -1 the page leaves the V-Sync row out, as the labels below show.
  vsync = -1;
  quality_page(c);
  const menu_page& p = top();
  EXPECT_EQ(labels(p),
            (std::vector<std::string>{"Render scale", "Antialiasing", "3D renderer", "GPU quality", "Background filter",
                                      "Smooth motion", "Frame limit", "GPU frames in flight", "Back"}));
  settings.frames_in_flight = 3;
  step(p, "GPU frames in flight", 1);
  EXPECT_EQ(settings.frames_in_flight, 3);
  calls.clear();
  step(p, "GPU quality", -1);
  EXPECT_EQ(value(p, "GPU quality"), "Fast");
  // The order matters: the picture under way is finished before the quality changes, and the
  // redraw comes last, with the new setting.
  EXPECT_EQ(calls, (std::vector<std::string>{"finish", "fast", "use_cpu_3d the player's GPU quality", "redraw"}));
}

// One byte for each volume, the first one lowest: 100 + 50 * 256 + 7 * 65536 = 471652.
TEST(sound_volumes, pack) { EXPECT_EQ(pack_volumes(100, 50, 7), 100 | (50 << 8) | (7 << 16)); }

using sound_test = pages_fixture;

TEST_F(sound_test, volumes_clamp_and_reach_the_board) {
  menu_page p = sound_page(c);
  struct v {
    int from, s, to;
  } cases[] = {{100, 1, 100}, {0, -1, 0}, {95, 1, 100}, {5, -1, 0}, {40, 1, 50}};
  for (auto t : cases) {
    settings.volume = t.from;
    dirty = false;
    step(p, "Volume", t.s);
    EXPECT_EQ(settings.volume, t.to);
    EXPECT_TRUE(dirty);
  }
  EXPECT_FLOAT_EQ(board.gain, 1.4f);
  // Volume is at 50 from the last case. Music goes down to 40, which reaches the board as 0.4 and
  // fills the middle byte of the packed value.
  step(p, "Music", -1);
  EXPECT_FLOAT_EQ(board.music, 0.4f);
  EXPECT_FLOAT_EQ(board.effects, 1.0f);
  EXPECT_EQ(packed.load(), pack_volumes(50, 40, 100));
  EXPECT_EQ(value(p, "Effects and voices"), "100%");
}

TEST_F(display_test, quality_rows_ask_sdl_when_the_frame_gives_nothing) {
  // Without these functions the page has to ask SDL itself, for which it needs the renderer and
  // the window.
  c.vsync_now = nullptr;
  c.renderer_name = nullptr;
  c.refresh_rate = nullptr;
  c.renderer = pages_engine_env::renderer;
  c.window = pages_engine_env::window;
  ASSERT_TRUE(c.renderer);
  int v = 0;
  // Whether the software renderer can report V-Sync is up to SDL, so the same question is asked
  // here and the row is expected just when it succeeds.
  bool can = SDL_GetRenderVSync(c.renderer, &v);
  quality_page(c);
  const menu_page& p = top();
  auto names = labels(p);
  EXPECT_EQ(std::count(names.begin(), names.end(), "V-Sync"), can ? 1 : 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "GPU frames in flight"), 0);  // software renderer
  settings.frame_limit = -1;
  // The rate depends on the screen, so the test looks for the unit and not for a number.
  EXPECT_NE(value(p, "Frame limit").find(" Hz)"), std::string::npos);
}
