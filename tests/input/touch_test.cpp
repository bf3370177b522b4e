#include <gtest/gtest.h>

#include "input/touch.h"
#include "sdl_env.h"

namespace {

TEST(TouchLayout, UnitOneGivesTheListedPlaces) {
  touch_button b[touch_control_count];
  ASSERT_EQ(touch_controls::layout_for(640, 384, b), 9);
  const struct {
    float x, y, w, h;
    bool circular;
    const char* label;
  } want[] = {
      {57, 241, 46, 46, false, nullptr},  {57, 333, 46, 46, false, nullptr}, {11, 287, 46, 46, false, nullptr},
      {103, 287, 46, 46, false, nullptr}, {388, 304, 64, 64, true, "G"},     {458, 274, 64, 64, true, "P"},
      {528, 304, 64, 64, true, "K"},      {450, 30, 84, 40, false, "Start"}, {544, 30, 84, 40, false, "Menu"},
  };
  for (int i = 0; i < 9; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b[i].id, i);
    EXPECT_FLOAT_EQ(b[i].x, want[i].x);
    EXPECT_FLOAT_EQ(b[i].y, want[i].y);
    EXPECT_FLOAT_EQ(b[i].w, want[i].w);
    EXPECT_FLOAT_EQ(b[i].h, want[i].h);
    EXPECT_EQ(b[i].circular, want[i].circular);
    EXPECT_STREQ(b[i].label ? b[i].label : "", want[i].label ? want[i].label : "");
  }
}

TEST(TouchLayout, HitTests) {
  touch_button b[touch_control_count];
  touch_controls::layout_for(640, 384, b);
  // clang-format off
  const struct {
    float x, y;
    int want;
  } cases[] = {
      {80, 264, tc_up},      {57, 241, tc_up},       {103, 264, -1},  // just right of up
      {80, 356, tc_down},    {34, 310, tc_left},     {126, 310, tc_right},
      {80, 310, -1},         // the d-pad's centre holds nothing
      {420, 336, tc_guard},  {420 + 32, 336, tc_guard}, {420 + 31, 336 - 31, -1},  // outside the disc, in its box
      {490, 306, tc_punch},  {560, 336, tc_kick},    {451, 31, tc_start},
      {600, 50, tc_menu},    {0, 0, -1},             {639, 383, -1},
  };
  // clang-format on
  for (const auto& c : cases) EXPECT_EQ(touch_controls::hit(b, 9, c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(TouchLayout, InUse) {
  const struct {
    bool menu_open;
    int setting;
    bool seen, pad, want;
  } cases[] = {
      {false, 2, false, true, true}, {true, 2, true, false, false},   {false, 1, true, false, true},
      {false, 1, true, true, false}, {false, 1, false, false, false}, {false, 0, true, false, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(touch_controls_in_use(c.menu_open, c.setting, c.seen, c.pad), c.want)
        << c.menu_open << c.setting << c.seen << c.pad;
  EXPECT_FALSE(real_touch(SDL_MOUSE_TOUCHID));
  EXPECT_FALSE(real_touch(SDL_PEN_TOUCHID));
  EXPECT_TRUE(real_touch(1));
}

TEST(TouchFingers, HoldsSlidesAndTaps) {
  touch_controls t;
  const float W = 640, H = 384;
  // Two fingers on Start: count 2, one tap.
  t.touch_at(11, true, 460, 40, W, H);
  EXPECT_TRUE(t.start_tapped);
  t.start_tapped = false;
  t.touch_at(12, true, 470, 40, W, H);
  EXPECT_EQ(t.held[tc_start], 2);
  EXPECT_FALSE(t.start_tapped);
  t.touch_at(11, false, 0, 0, W, H);
  EXPECT_EQ(t.held[tc_start], 1);
  t.touch_at(12, false, 0, 0, W, H);
  EXPECT_EQ(t.held[tc_start], 0);

  // A finger sliding across the d-pad moves from one direction to the next,
  // stays tracked off every control, and taps Start again when it comes back.
  t.touch_at(5, true, 80, 264, W, H);
  EXPECT_EQ(t.held[tc_up], 1);
  t.touch_at(5, true, 126, 310, W, H);
  EXPECT_EQ(t.held[tc_up], 0);
  EXPECT_EQ(t.held[tc_right], 1);
  t.touch_at(5, true, 300, 200, W, H);
  EXPECT_EQ(t.held[tc_right], 0);
  EXPECT_TRUE(t.fingers[0].active);
  EXPECT_EQ(t.fingers[0].control, -1);
  t.touch_at(5, true, 600, 50, W, H);
  EXPECT_TRUE(t.menu_tapped);
  t.touch_at(5, true, 300, 200, W, H);
  t.menu_tapped = false;
  t.touch_at(5, true, 600, 50, W, H);
  EXPECT_TRUE(t.menu_tapped);

  // An eleventh finger is ignored; a lifted finger no slot follows changes nothing.
  for (int f = 20; f < 29; f++) t.touch_at(f, true, 420, 336, W, H);
  EXPECT_EQ(t.held[tc_guard], 9);
  t.touch_at(99, true, 420, 336, W, H);
  EXPECT_EQ(t.held[tc_guard], 9);
  t.touch_at(98, false, 0, 0, W, H);
  t.release_all();
  for (int c = 0; c < touch_control_count; c++) EXPECT_EQ(t.held[c], 0);
  for (const auto& f : t.fingers) EXPECT_FALSE(f.active);
  EXPECT_FALSE(t.menu_tapped);
  EXPECT_FALSE(t.start_tapped);
}

// Through SDL: a finger event on an offscreen window with a logical
// presentation of height 384, then the drawing.
TEST(TouchFingers, EventsAndDrawingThroughTheRenderer) {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  ASSERT_TRUE(SDL_CreateWindowAndRenderer("touch", 1280, 768, 0, &window, &renderer)) << SDL_GetError();
  ASSERT_TRUE(SDL_SetRenderLogicalPresentation(renderer, 640, 384, SDL_LOGICAL_PRESENTATION_STRETCH));
  touch_button b[touch_control_count];
  touch_controls::layout(renderer, b);
  EXPECT_FLOAT_EQ(b[tc_menu].x, 544);

  touch_controls t;
  SDL_TouchFingerEvent ev{};
  ev.fingerID = 7;
  ev.x = 420.0f / 640;  // G's centre
  ev.y = 336.0f / 384;
  t.touch(renderer, window, ev, true);
  EXPECT_EQ(t.held[tc_guard], 1);

  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  t.draw(renderer);
  SDL_Surface* shot = SDL_RenderReadPixels(renderer, nullptr);
  ASSERT_TRUE(shot);
  auto grey = [&](int lx, int ly) {  // logical point to output pixel
    Uint8 r = 0, g = 0, bl = 0, a = 0;
    SDL_ReadSurfacePixel(shot, lx * 2, ly * 2, &r, &g, &bl, &a);
    return static_cast<int>(r);
  };
  const int held_g = grey(420, 336 - 16), idle_k = grey(560, 336 - 16), blank = grey(300, 200);
  EXPECT_EQ(blank, 0);
  EXPECT_GT(idle_k, 20);           // a disc at 0.16 over black
  EXPECT_GT(held_g, idle_k + 40);  // a held one at 0.45
  EXPECT_GT(grey(80, 310), 30);    // the cross's centre is filled
  SDL_DestroySurface(shot);

  ev.x = 0;
  t.touch(renderer, window, ev, false);
  EXPECT_EQ(t.held[tc_guard], 0);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
}

}  // namespace
