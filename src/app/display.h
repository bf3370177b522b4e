// The first game's window, its renderer and the picture texture; window
// captures; the audio stream.
#pragma once
#include <SDL3/SDL.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/bitmap.h"
#include "frame/settings.h"

// Where a saved window goes: the display that holds it whole keeps its place;
// else the display it overlaps most (the first usable one, the primary while
// no overlap is found) with the window centred on it.
struct window_place {
  bool found = false;
  int x = 0, y = 0, w = 0, h = 0;
  bool centred = false;
};
window_place place_window(const SDL_Rect& saved, const std::vector<SDL_Rect>& usable, int primary);

// The picture's shown width: the board's pixels are 4:3 at 496 + 2 x side.
int shown_width(int side);

struct display {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* picture = nullptr;  // streaming ARGB8888 at the picture's size
  int picture_w = 0, picture_h = 0;
  int vsync_state = -1;  // -1 unknown, 0 off, 1 on
  bool shown = false;
  bool forced_size = false;  // ZK2_WINDOW gave the size
  int fit_px_w = 0, fit_px_h = 0, fit_pt_w = 0, fit_pt_h = 0;
  int scale = 1;             // the render scale of the picture texture
  std::function<void(const std::string&)> log;

  // Opens the window (hidden until the first picture) where it was last
  // left, with a renderer and the picture texture. False with the reason.
  bool open(const app_settings& s, int width, int height, bool hidden, std::string& why);
  // The window scale: the window a whole multiple of the picture.
  void fit_window_size(app_settings& s, bool& dirty);
  int largest_window_scale(const app_settings& s);
  // Remakes the picture texture at a new size; false when it can't.
  bool make_picture_texture(int width, int height);
  // Copies pixels (rows pitch pixels apart) into the picture texture.
  bool send_rows(const uint32_t* pixels, int pitch);
  // Draws the picture into the window's letterboxed picture area.
  void draw_picture();
  // The window's rendered output as 0xAARRGGBB pixels; false when it can't be read.
  bool read_window(std::vector<uint32_t>& pixels, int& width, int& height);
  // Writes the window's output as a PNG; false when it can't.
  bool capture(const std::string& path);
  // The window's size and place into the settings; true when they changed.
  bool remember_place(app_settings& s);
  // Textures, then the renderer, then the window.
  void close();
};

// The d-times-smaller box average of a picture (each channel's truncated
// mean of a d x d block, alpha 0xFF) into dst, rows dst_pitch pixels apart.
void downscale_picture(const bitmap_rgb32& picture, int d, uint32_t* dst, int dst_pitch);

// Writes 0xAARRGGBB pixels as a PNG, making the file's folder first.
bool save_png(const std::string& path, const uint32_t* pixels, int width, int height);

// The audio stream: 16-bit stereo at 44,100 Hz on the default device; none
// when it can't open ("no audio: ..." is logged). Silent in hidden mode.
SDL_AudioStream* open_audio(bool hidden, std::string& log_line);

// Pauses or resumes the device with the menu; returns the new paused state.
bool sync_sound_pause(SDL_AudioStream* stream, bool menu_open, bool online_match, bool paused_by_menu);
