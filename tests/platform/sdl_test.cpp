/*
 * Brings up SDL without a display: a hidden window with a software renderer, whose cleared colour
 * is read back, then a playback stream that accepts samples.
 */
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

TEST(sdl, starts_headless_with_window_renderer_and_audio) {
  ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO | SDL_INIT_GAMEPAD)) << SDL_GetError();
  // No driver is chosen here, so the test's environment has to select this one.
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
  SDL_Window* w = SDL_CreateWindow("Zorvak 2", 640, 480, SDL_WINDOW_HIDDEN);
  ASSERT_NE(w, nullptr) << SDL_GetError();
  SDL_Renderer* r = SDL_CreateRenderer(w, "software");
  ASSERT_NE(r, nullptr) << SDL_GetError();
  SDL_SetRenderDrawColor(r, 10, 20, 30, 255);
  SDL_RenderClear(r);
  SDL_Surface* s = SDL_RenderReadPixels(r, nullptr);
  ASSERT_NE(s, nullptr) << SDL_GetError();
  Uint8 cr, cg, cb, ca;
  // The clear fills the whole target, so any pixel would do.
  ASSERT_TRUE(SDL_ReadSurfacePixel(s, 3, 3, &cr, &cg, &cb, &ca));
  EXPECT_EQ(cr, 10);
  EXPECT_EQ(cg, 20);
  EXPECT_EQ(cb, 30);
  SDL_DestroySurface(s);

  SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, 44100};
  SDL_AudioStream* a = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
  ASSERT_NE(a, nullptr) << SDL_GetError();
  int16_t samples[64] = {};
  EXPECT_TRUE(SDL_PutAudioStreamData(a, samples, sizeof samples));
  // A failed query returns -1; the amount still queued is not checked.
  EXPECT_GE(SDL_GetAudioStreamQueued(a), 0);
  SDL_DestroyAudioStream(a);
  SDL_DestroyRenderer(r);
  SDL_DestroyWindow(w);
  SDL_Quit();
}
