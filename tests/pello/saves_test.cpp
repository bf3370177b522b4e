// The settings the second game shares with the first, its own saves, and
// its window: what is read at start, what is written back and where.
#include <gtest/gtest.h>

#include <cmath>

#include "session_fixture.h"

namespace {

using PelloSaves = session_fixture;

}  // namespace

// Each row writes a settings file, hands a new session the command line's values and reads. The
// first game's window_scale comes out one smaller but not below 1 (3 gives 2, 7 gives 6, 1 stays
// 1), unless the file has a pello_window_scale, which counts even when it is 0.
TEST_F(PelloSaves, TheWindowScaleAndTheCommandLineAtStart) {
  struct {
    const char* file;
    // 0 for the scale and -1 for the other two mean not given; the last row's scale of 6 wins over
    // the file's 3 and marks the scale as fixed.
    int scale, shape, fullscreen;  // the command line's, as the frame hands them
    int window_scale, render_scale;
    bool fixed;
  } cases[] = {
      {"window_scale = 1\n", 0, -1, -1, 1, 1, false},
      {"window_scale = 3\n", 0, -1, -1, 2, 1, false},
      {"window_scale = 7\n", 0, -1, -1, 6, 1, false},
      {"window_scale = 3\npello_window_scale = 0\n", 0, -1, -1, 0, 1, false},
      {"scale = 3\n", 6, 3, 1, 0, 6, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    put_file(s->settings_path, c.file);
    pello::start st = start;
    st.scale = c.scale, st.picture_shape = c.shape, st.fullscreen = c.fullscreen;
    // A new session for each row, so that nothing read for one row can pass for the next one's
    // result.
    pello::session run(st);
    run.settings_path = s->settings_path;
    run.pello_dir = s->pello_dir;
    testing::internal::CaptureStderr();
    run.read_settings();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.settings.window_scale, c.window_scale);
    EXPECT_EQ(run.settings.scale, c.render_scale);
    EXPECT_EQ(run.scale_fixed, c.fixed);
    if (c.shape >= 0) {
      EXPECT_EQ(run.shape, c.shape);
    }
    if (c.fullscreen >= 0) {
      EXPECT_TRUE(run.settings.fullscreen);
    }
  }
}

TEST_F(PelloSaves, WhatTheSettingsFileGetsBack) {
  s->settings_existed = false;
  s->first_window_scale = 3;
  s->settings.window_scale = 2;
  s->scale_fixed = false;
  // The scale in use equals the automatic one and isn't fixed, so the file has to get 0 and not
  // the 2 in use.
  s->auto_scale = 2;
  s->settings.scale = 2;
  ASSERT_TRUE(s->save_settings());
  app_settings back;
  settings::read(back, s->settings_path);
  EXPECT_EQ(back.window_scale, 3) << "the first game's window size survives";
  EXPECT_EQ(back.pello_window_scale, 2);
  // The raw text is searched too. The newline before "scale" ties it to the start of a line;
  // without it "window_scale = 0" would match as well.
  const std::string text = get_file(s->settings_path);
  EXPECT_NE(text.find("\nscale = 0\n"), std::string::npos) << "a scale chosen from the window is automatic";
  EXPECT_NE(text.find("settings_version = 4\n"), std::string::npos) << "the first game's start-up migrations stay due";

  // The switch to the first game empties the game setting, and only then writes.
  s->settings.game = "pello";
  s->settings_existed = true;
  ASSERT_TRUE(s->save_settings());
  pello::session::forget_game_choice(s->settings_path);
  app_settings after;
  settings::read(after, s->settings_path);
  EXPECT_EQ(after.game, "");
  const auto when = std::filesystem::last_write_time(s->settings_path);
  pello::session::forget_game_choice(s->settings_path);
  EXPECT_EQ(std::filesystem::last_write_time(s->settings_path), when) << "nothing to forget: nothing written";
}

TEST_F(PelloSaves, WhatTheSavesGiveAtStart) {
  s->read_saves();
  EXPECT_TRUE(s->nvram_bytes.empty());
  EXPECT_EQ(s->coins, -1) << "no file";
  std::filesystem::create_directories(tmp / "data/pello");
  // Longer than the saved RAM, to show that the read stops at 32897 bytes.
  put_file(s->nvram_path, std::string(40000, '\x5a'));
  // -1 stands for no kept setting. Text without a number, numbers below -1 and those past
  // 2147483647, the largest signed 32-bit value, all end as -1.
  const struct {
    const char* text;
    int64_t coins;
  } rows[] = {{"12\n", 12},
              {"0", 0},
              {"-1\n", -1},
              {"-2\n", -1},
              {"coins\n", -1},
              {"", -1},
              {"2147483647\n", 2147483647},
              {"2147483648\n", -1},
              {"3000000000\n", -1}};
  for (const auto& r : rows) {
    // One session reads every row, so a bad text must also clear the value before it: 2147483648
    // gives -1 and doesn't leave 2147483647 standing.
    put_file(s->coins_path, r.text);
    s->read_saves();
    EXPECT_EQ(s->coins, r.coins) << r.text;
  }
  // Still one copy after nine reads of the same file: each read replaces the bytes and doesn't
  // append.
  EXPECT_EQ(s->nvram_bytes.size(), 32897u) << "only the board's saved RAM is read";
  EXPECT_EQ(s->nvram_bytes.back(), 0x5a);
}

TEST_F(PelloSaves, NvramAndTheKeptCoinSetting) {
  s->save_nvram();
  EXPECT_FALSE(std::filesystem::exists(s->nvram_path)) << "nothing handed over yet";
  // The bytes count only together with the dirty flag; saving writes them and clears it.
  s->shared.nvram_out = {1, 2, 3, 4};
  s->shared.nvram_dirty = true;
  s->save_nvram();
  EXPECT_EQ(get_file(s->nvram_path), std::string("\x01\x02\x03\x04", 4));
  EXPECT_FALSE(s->shared.nvram_dirty);

  // coins is what the file is known to hold, board->coin the present value; save_coins writes only
  // when they differ.
  s->coins = 12;
  board->coin = 12;
  s->save_coins();
  EXPECT_FALSE(std::filesystem::exists(s->coins_path)) << "the same as read: not written again";
  board->coin = 7;
  s->save_coins();
  EXPECT_EQ(get_file(s->coins_path), "7\n");
  EXPECT_EQ(s->coins, 7);
  // A coin file that can't be replaced (a folder in the way of its
  // temporary file) stays whole; the menu's closing leaves it to be told
  // with the game's own saves, and the next closing tries again.
  std::filesystem::create_directories(s->coins_path + ".tmp");
  board->coin = 9;
  s->close_menu_steps();
  EXPECT_EQ(get_file(s->coins_path), "7\n");
  // Still the old value after the failed write, so 9 goes on differing from it and the next
  // closing has a reason to write.
  EXPECT_EQ(s->coins, 7);
  // Starts as another message, so that the comparison below proves take() filled it in.
  tr::text told = tr::SAVE_FAILED_SHOT;
  ASSERT_TRUE(s->save_failures.take(told));
  EXPECT_EQ(told, tr::SAVE_FAILED_NVRAM);
  std::filesystem::remove(s->coins_path + ".tmp");
  s->close_menu_steps();
  EXPECT_EQ(get_file(s->coins_path), "9\n");
  s->quit_after = 100;
  // 8 differs from the 9 on file, so only quit_after holds this write back.
  board->coin = 8;
  s->save_coins();
  EXPECT_EQ(get_file(s->coins_path), "9\n") << "a timed test run keeps it";
}

TEST_F(PelloSaves, TheWindowByItsScaleAndShape) {
  testing::internal::CaptureStderr();
  s->shape = 3;
  s->settings.window_scale = 1;
  s->fit_window_size();
  int w = 0, h = 0;
  SDL_GetWindowSizeInPixels(s->win.window, &w, &h);
  // A 16:9 window: 448 * 16 / 9 = 796.4, which ends as 796.
  EXPECT_EQ(w, 796);
  EXPECT_EQ(h, 448);

  s->set_picture_shape(-1);
  EXPECT_EQ(s->shape, 4);
  EXPECT_FLOAT_EQ(float(s->options.aspect), 64.0f / 27.0f);
  EXPECT_TRUE(s->shared.options_changed.exchange(false));
  EXPECT_FLOAT_EQ(float(s->shared.game_options.aspect), 64.0f / 27.0f) << "the widescreen patches follow";
  s->set_picture_shape(5);
  EXPECT_EQ(s->shape, 0);
  EXPECT_EQ(s->settings.picture_shape, 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("render state (the picture's shape): 2x (the CPU's: 2x at most), 21:9 2.37:1"), std::string::npos)
      << log;
  EXPECT_STREQ(SDL_GetWindowTitle(s->win.window), s->win.ws.title);
  // rfind from position 0 tries only the start, so this checks a prefix; the rest of the title may
  // vary.
  EXPECT_EQ(std::string(s->win.ws.title).rfind("Zorvak Pello  2x  fit (", 0), 0u) << s->win.ws.title;

  // An aspect change too small to see changes nothing.
  s->shared.options_changed = false;
  // Counted after the shape changes above, so that only a call made by the update below would
  // show.
  const int calls = board->picture_options_calls;
  s->update_picture_shape();
  EXPECT_EQ(board->picture_options_calls, calls);
  EXPECT_FALSE(s->shared.options_changed.load());

  // The timing title keeps the window's title.
  s->settings.frame_timings = true;
  SDL_SetWindowTitle(s->win.window, "timings");
  s->set_plain_title();
  EXPECT_STREQ(SDL_GetWindowTitle(s->win.window), "timings");
}

TEST_F(PelloSaves, APictureOnTheCpuThroughTheColourPass) {
  s->settings.brightness = 150;
  s->update_picture_texture();
  ASSERT_NE(s->pic.picture, nullptr);
  EXPECT_EQ(s->pic.picture, s->pic.cpu_texture);
  EXPECT_EQ(s->pic.cpu_w, 320);
  ASSERT_FALSE(s->colour_pixels.empty());
  // Above 254 leaves only 255: the raised brightness must stop at the byte's top and not wrap
  // round.
  EXPECT_GT(s->colour_pixels[0] & 0xFF, 0xFFu - 1) << "brighter blue stays full";
  EXPECT_FALSE(s->colours_changed());
  s->settings.brightness = 100;
  // colours_changed compares the settings with those last applied, so recolour_picture alone
  // settles it, without a new picture from the board.
  EXPECT_TRUE(s->colours_changed());
  s->recolour_picture();
  EXPECT_FALSE(s->colours_changed());
  // Without a picture from the board nothing is drawn.
  s->release_textures();
  board->pixels.clear();
  board->width = board->height = 0;
  s->update_picture_texture();
  EXPECT_EQ(s->pic.picture, nullptr);
}
