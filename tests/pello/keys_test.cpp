// The second game's keys and window events as its loop brings them: pause,
// reset, render scale, picture shape, timing title, fullscreen, menu,
// screenshot, and a reset of the renderer's targets.
#include <gtest/gtest.h>

#include <filesystem>

#include "session_fixture.h"

namespace {

SDL_Event key(SDL_Scancode sc, SDL_Keymod mod = SDL_KMOD_NONE, bool repeat = false) {
  SDL_Event e{};
  e.type = SDL_EVENT_KEY_DOWN;
  e.key.scancode = sc;
  e.key.key = SDL_GetKeyFromScancode(sc, mod, false);
  e.key.mod = mod;
  e.key.down = true;
  e.key.repeat = repeat;
  return e;
}

}  // namespace

struct PelloKeys : session_fixture {};

TEST_F(PelloKeys, RenderScalePauseResetAndTimings) {
  testing::internal::CaptureStderr();
  // F5 walks the render scale 1..6 and round again; nothing stored steps to 1.
  const struct { int from, to; } scales[] = {{6, 1}, {1, 2}, {2, 3}, {5, 6}, {0, 1}, {-3, 1}, {12, 1}};
  for (const auto& c : scales) {
    s->settings.scale = c.from;
    s->settings_dirty = false;
    const int calls = board->picture_options_calls;
    s->handle_event(key(SDL_SCANCODE_F5));
    EXPECT_EQ(s->settings.scale, c.to) << c.from;
    EXPECT_EQ(int(s->options.scale), c.to) << c.from;
    EXPECT_TRUE(s->settings_dirty);
    EXPECT_EQ(board->picture_options_calls, calls + 1) << "the board draws at the new scale";
  }
  EXPECT_EQ(std::string(SDL_GetWindowTitle(s->win.window)).rfind("Zorvak Pello  1x  ", 0), 0u)
      << SDL_GetWindowTitle(s->win.window);

  // A held key's repeats do nothing.
  s->settings.scale = 3;
  s->handle_event(key(SDL_SCANCODE_F5, SDL_KMOD_NONE, true));
  EXPECT_EQ(s->settings.scale, 3);

  // P pauses and goes on; F3 goes on too, and asks the thread for a reset.
  s->handle_event(key(SDL_SCANCODE_P));
  EXPECT_TRUE(s->user_paused);
  s->handle_event(key(SDL_SCANCODE_P));
  EXPECT_FALSE(s->user_paused);
  s->handle_event(key(SDL_SCANCODE_P));
  s->handle_event(key(SDL_SCANCODE_F3));
  EXPECT_FALSE(s->user_paused);
  EXPECT_TRUE(s->shared.reset_request.exchange(false));

  // F6 steps the shape, 21:9 round to fit.
  s->shape = s->settings.picture_shape = 4;
  s->handle_event(key(SDL_SCANCODE_F6));
  EXPECT_EQ(s->shape, 0);
  s->handle_event(key(SDL_SCANCODE_F6));
  EXPECT_EQ(s->settings.picture_shape, 1);

  // F9: the timing title on, and off again with the plain title back.
  s->settings.frame_timings = false;
  s->settings_dirty = false;
  s->handle_event(key(SDL_SCANCODE_F9));
  EXPECT_TRUE(s->settings.frame_timings);
  EXPECT_TRUE(s->settings_dirty);
  SDL_SetWindowTitle(s->win.window, "timings");
  s->handle_event(key(SDL_SCANCODE_F9));
  EXPECT_FALSE(s->settings.frame_timings);
  EXPECT_EQ(std::string(SDL_GetWindowTitle(s->win.window)).rfind("Zorvak Pello  3x  4:3", 0), 0u)
      << SDL_GetWindowTitle(s->win.window);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("render state (the render scale): "), std::string::npos) << log;
}

TEST_F(PelloKeys, FullscreenKeysAndTheBoundF) {
  // Each row: the key with its modifiers, and whether the window's
  // fullscreen setting turns over.
  const struct {
    SDL_Scancode sc;
    SDL_Keymod mod;
    bool toggles;
    const char* what;
  } rows[] = {
      {SDL_SCANCODE_F, SDL_KMOD_NONE, true, "F"},
      {SDL_SCANCODE_F, SDL_KMOD_LCTRL, false, "Ctrl+F"},
      {SDL_SCANCODE_F, SDL_KMOD_LALT, false, "Alt+F"},
      {SDL_SCANCODE_F, SDL_KMOD_LGUI, false, "Cmd+F"},
      {SDL_SCANCODE_F11, SDL_KMOD_NONE, true, "F11"},
      {SDL_SCANCODE_RETURN, SDL_KMOD_LALT, true, "Alt+Return"},
      {SDL_SCANCODE_RETURN, SDL_KMOD_NONE, false, "Return"},
  };
  for (const auto& r : rows) {
    const bool was = s->settings.fullscreen;
    s->handle_event(key(r.sc, r.mod));
    EXPECT_EQ(s->settings.fullscreen != was, r.toggles) << r.what;
    if (s->settings.fullscreen) s->set_fullscreen(false);
  }
  // F bound to a control (player 2's second key for kick) is the control's.
  s->settings.controls[1].key2[6] = SDL_SCANCODE_F;
  s->handle_event(key(SDL_SCANCODE_F));
  EXPECT_FALSE(s->settings.fullscreen) << "F is a player's key";
}

TEST_F(PelloKeys, EscapeOpensTheMenuAndF12SavesTheBoardsPicture) {
  with_menu();
  testing::internal::CaptureStderr();
  s->handle_event(key(SDL_SCANCODE_ESCAPE));
  EXPECT_TRUE(s->menu->shown);
  // The menu open: Alt+Return still reaches the window before the menu.
  const bool was = s->settings.fullscreen;
  s->handle_event(key(SDL_SCANCODE_RETURN, SDL_KMOD_LALT));
  EXPECT_NE(s->settings.fullscreen, was);
  s->set_fullscreen(false);
  s->menu->close();

  s->handle_event(key(SDL_SCANCODE_F12));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("saved " + tmp / "data/Screenshots/zkpello_"), std::string::npos) << log;
  EXPECT_NE(log.find(".png (320x224)"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::is_empty(tmp / "data/Screenshots"));
}

TEST_F(PelloKeys, ARenderTargetsResetLetsThePicturesTexturesGo) {
  s->settings.screen_filter = 1;
  s->update_picture_texture();
  ASSERT_NE(s->pic.picture, nullptr);
  s->draw_and_present(true);
  ASSERT_NE(s->glass.texture, nullptr) << "the glass over the picture";

  SDL_Event e{};
  e.type = SDL_EVENT_RENDER_TARGETS_RESET;
  s->handle_event(e);
  EXPECT_EQ(s->pic.picture, nullptr);
  EXPECT_EQ(s->pic.cpu_texture, nullptr);
  EXPECT_EQ(s->glass.texture, nullptr);
  EXPECT_FALSE(s->colours.shader_in_use());

  // The next picture makes them again.
  s->update_picture_texture();
  EXPECT_NE(s->pic.picture, nullptr);
  s->draw_and_present(true);
  EXPECT_NE(s->glass.texture, nullptr);
}
